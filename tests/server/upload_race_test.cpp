// Two uploads of one player racing on PostgreSQL: the one that has to wait
// for the other's transaction answers with the best score committed after
// both, never a stale one or a failure.
#include "tests/server/site.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <future>
#include <thread>

using namespace rankharness;

namespace {

// One libpq connection for statements the test sends itself.
class TRawConn {
public:
    explicit TRawConn(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {}
    ~TRawConn() { PQfinish(c_); }
    TRawConn(const TRawConn&) = delete;
    TRawConn& operator=(const TRawConn&) = delete;
    bool Ok() const { return PQstatus(c_) == CONNECTION_OK; }
    // The first value of the result, or "" (failures are test failures).
    std::string Run(const std::string& sql) {
        PGresult* r = PQexec(c_, sql.c_str());
        ExecStatusType st = PQresultStatus(r);
        EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(c_);
        std::string v = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return v;
    }

private:
    PGconn* c_;
};

TEST(PostgresUploadRace, TheWaitingUploadAnswersWithTheCommittedBest) {
    TSite site("postgresql");
    if (!site.Ready()) GTEST_SKIP() << site.Why();
    site.store().PutSongs({{"AL01", "A"}, {"AL02", "B"}, {"AL03", "C"}, {"AL04", "D"}});
    site.AddUser("alice", "pw");
    struct Case {
        const char* what;
        int64_t earlier;  // the player's best before, 0: none
        int64_t held;     // the upload whose transaction is held open
        int64_t waiting;  // the upload that waits for it
    } cases[] = {
        {"first upload, the held one higher", 0, 500, 100},
        {"earlier best, the held one higher", 50, 500, 100},
        {"first upload, the waiting one higher", 0, 100, 500},
        {"earlier best, the waiting one higher", 50, 100, 500},
    };
    TRawConn held(site.db()), watch(site.db());
    ASSERT_TRUE(held.Ok() && watch.Ok());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string song = "AL0" + std::to_string(i + 1);  // a ranking of its own per case
        const int lv = 1;
        if (c.earlier) site.store().Upload("alice", song, lv, c.earlier);

        // Another server's upload of the same player, its transaction left open.
        const std::string values = "'" + song + "'," + std::to_string(lv) + ",'alice'";
        held.Run("BEGIN");
        std::string upload_id = held.Run("INSERT INTO uploads(song_id,level,user_id,score) VALUES(" + values + "," +
                                         std::to_string(c.held) + ") RETURNING upload_id");
        held.Run("INSERT INTO best(song_id,level,user_id,score,upload_id) VALUES(" + values + "," +
                 std::to_string(c.held) + "," + upload_id +
                 ") ON CONFLICT(song_id,level,user_id) DO UPDATE SET score=EXCLUDED.score, "
                 "upload_id=EXCLUDED.upload_id WHERE EXCLUDED.score>best.score");

        auto waiting =
            std::async(std::launch::async, [&] { return site.store().Upload("alice", song, lv, c.waiting); });
        // Commit once the waiting upload is blocked on the held row.
        bool blocked = false;
        for (int i = 0; i < 1000 && !blocked; ++i) {
            blocked = watch.Run(
                          "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type='Lock' "
                          "AND datname=current_database()") != "0";
            if (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(blocked) << c.what;
        held.Run("COMMIT");

        TUploadResult r{};
        ASSERT_NO_THROW(r = waiting.get()) << c.what;
        const int64_t best = std::max({c.earlier, c.held, c.waiting});
        EXPECT_EQ(r.best_score, best) << c.what;
        EXPECT_EQ(r.rank, 1) << c.what;
        for (const TBestRecord& b : site.store().Bests())
            if (b.song_id == song && b.level == lv) {
                EXPECT_EQ(b.score, best) << c.what;
                if (c.held > c.waiting) {
                    EXPECT_EQ(std::to_string(b.upload_id), upload_id) << c.what;
                }
            }
    }
}

}  // namespace
