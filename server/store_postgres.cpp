// PostgreSQL back end through libpq: a pool of connections per process;
// several server processes (on several hosts) may share one database.
// Migrations run under an advisory lock so processes starting together
// apply each one once.
#include "server/store.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>

namespace {

// Migration n is element n-1, and Migrate records n in schema_version. Existing entries must keep
// their position, and new ones go at the end. The best table holds one row per song, level and
// user. Its index best_order follows the ranking order, score descending and then upload_id.
const char* const kMigrations[] = {
    // 1: accounts, catalogue, upload log and best scores.
    R"(CREATE TABLE users(
         user_id TEXT PRIMARY KEY,
         pw_hash TEXT NOT NULL,
         display_name TEXT NOT NULL DEFAULT '',
         disabled BOOLEAN NOT NULL DEFAULT false,
         created_at TIMESTAMPTZ NOT NULL DEFAULT now());
       CREATE TABLE songs(
         song_id TEXT PRIMARY KEY,
         title TEXT NOT NULL);
       CREATE TABLE uploads(
         upload_id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
         user_id TEXT NOT NULL REFERENCES users(user_id),
         song_id TEXT NOT NULL REFERENCES songs(song_id),
         level INTEGER NOT NULL CHECK(level BETWEEN 0 AND 2),
         score BIGINT NOT NULL CHECK(score BETWEEN 0 AND 999999999),
         uploaded_at TIMESTAMPTZ NOT NULL DEFAULT now());
       CREATE TABLE best(
         song_id TEXT NOT NULL,
         level INTEGER NOT NULL,
         user_id TEXT NOT NULL,
         score BIGINT NOT NULL,
         upload_id BIGINT NOT NULL,
         PRIMARY KEY(song_id, level, user_id));
       CREATE INDEX best_order ON best(song_id, level, score DESC, upload_id);)",
};

// Key of the advisory lock Migrate takes. Every process sharing the database must use the same
// value for the lock to serialize them.
constexpr long long kMigrationLock = 0x414C524BLL;

// Owns one PGresult and frees it with PQclear; copying is deleted so it is freed once. Exec
// returns it as a prvalue, which C++17 constructs in place without a move.
class TResult {
public:
    explicit TResult(PGresult* r) : r_(r) {}
    ~TResult() { PQclear(r_); }
    TResult(const TResult&) = delete;
    TResult& operator=(const TResult&) = delete;
    int Rows() const { return PQntuples(r_); }
    // The length comes from PQgetlength, so the value is copied in full. A NULL field reads as an
    // empty string.
    std::string Text(int row, int col) const { return std::string(PQgetvalue(r_, row, col), PQgetlength(r_, row, col)); }
    int64_t Int(int row, int col) const {
        // A NULL number throws instead of reading as 0.
        if (PQgetisnull(r_, row, col)) throw TStoreError("postgresql: a number was missing from a result");
        return std::stoll(PQgetvalue(r_, row, col));
    }
    // Booleans arrive in text format as "t" or "f".
    bool Bool(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }
    // PQcmdTuples gives the affected-row count as text; atol turns an empty count into 0.
    long Affected() const { return std::atol(PQcmdTuples(r_)); }

private:
    PGresult* r_;
};

class TPgConn {
public:
    // PQconnectdb gives null only when out of memory; a failed connection object must still be
    // freed, so PQfinish runs before the throw.
    explicit TPgConn(const std::string& conninfo) : c_(PQconnectdb(conninfo.c_str())) {
        if (!c_ || PQstatus(c_) != CONNECTION_OK) {
            std::string msg = c_ ? PQerrorMessage(c_) : "out of memory";
            PQfinish(c_);
            c_ = nullptr;
            while (!msg.empty() && (msg.back() == '\n')) msg.pop_back();
            throw TStoreError("postgresql: cannot connect: " + msg);
        }
        // Keeps NOTICE-level messages, such as those CREATE TABLE IF NOT EXISTS emits, from
        // reaching libpq's notice output.
        Exec("SET client_min_messages TO warning");
    }
    ~TPgConn() { PQfinish(c_); }
    TPgConn(const TPgConn&) = delete;
    TPgConn& operator=(const TPgConn&) = delete;

    // TLease checks this when a connection comes back, to keep broken connections out of the pool.
    bool Ok() const { return PQstatus(c_) == CONNECTION_OK; }

    // Runs sql with text parameters; throws on failure.
    TResult Exec(const char* sql, std::initializer_list<std::string> params = {}) {
        // The pointers refer to strings in params, which live until Exec returns.
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        // Without parameters PQexec is used, which accepts several statements separated by
        // semicolons; migration 1 needs that. All parameters are sent as text and results are read
        // in text format.
        PGresult* r = params.size() == 0
                          ? PQexec(c_, sql)
                          : PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                         nullptr, nullptr, 0);
        // PQresultStatus of a null result is PGRES_FATAL_ERROR, so a null also lands in the error
        // branch, which then takes the message from the connection.
        ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(c_);
            PQclear(r);
            while (!msg.empty() && msg.back() == '\n') msg.pop_back();
            throw TStoreError("postgresql: " + msg);
        }
        return TResult(r);
    }

private:
    PGconn* c_;
};

class TPgStore final : public TRankStore {
public:
    TPgStore(std::string conninfo, const TStoreOptions& o)
        : conninfo_(std::move(conninfo)), max_(o.pool_size > 0 ? o.pool_size : 1) {
        // Connects and migrates at construction, so a bad conninfo or schema throws before the
        // store is handed out; the connection then stays pooled.
        TLease c(*this);
        Migrate(*c);
    }
    ~TPgStore() override {
        // Only idle connections are deleted; every lease must have ended by now.
        for (TPgConn* c : free_) delete c;
    }

    int SchemaVersion() override {
        TLease c(*this);
        // coalesce gives 0 for an empty schema_version.
        return static_cast<int>(c->Exec("SELECT coalesce(max(version),0) FROM schema_version").Int(0, 0));
    }

    bool AddUser(const TUserRecord& u) override {
        TLease c(*this);
        // On an existing ID, ON CONFLICT DO NOTHING affects 0 rows instead of raising, which gives
        // false.
        return c->Exec("INSERT INTO users(user_id,pw_hash,display_name,disabled) VALUES($1,$2,$3,$4) "
                       "ON CONFLICT(user_id) DO NOTHING",
                       {u.user_id, u.pw_hash, u.display_name, u.disabled ? "true" : "false"})
                   .Affected() == 1;
    }
    bool SetPassword(const std::string& id, const std::string& hash) override {
        TLease c(*this);
        return c->Exec("UPDATE users SET pw_hash=$1 WHERE user_id=$2", {hash, id}).Affected() == 1;
    }
    bool SetDisabled(const std::string& id, bool disabled) override {
        TLease c(*this);
        return c->Exec("UPDATE users SET disabled=$1 WHERE user_id=$2", {disabled ? "true" : "false", id})
                   .Affected() == 1;
    }
    std::optional<TUserRecord> FindUser(const std::string& id) override {
        TLease c(*this);
        TResult r = c->Exec("SELECT user_id,pw_hash,display_name,disabled FROM users WHERE user_id=$1", {id});
        if (r.Rows() == 0) return std::nullopt;
        return TUserRecord{r.Text(0, 0), r.Text(0, 1), r.Text(0, 2), r.Bool(0, 3)};
    }
    std::vector<TUserRecord> Users() override {
        TLease c(*this);
        TResult r = c->Exec("SELECT user_id,pw_hash,display_name,disabled FROM users ORDER BY user_id");
        std::vector<TUserRecord> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Bool(i, 3)});
        return out;
    }

    void PutSongs(const std::vector<TSongRecord>& songs) override {
        TLease c(*this);
        // All inserts share one transaction, so PutSongs adds all songs or none.
        c->Exec("BEGIN");
        try {
            for (const TSongRecord& s : songs)
                c->Exec("INSERT INTO songs(song_id,title) VALUES($1,$2) "
                        "ON CONFLICT(song_id) DO UPDATE SET title=EXCLUDED.title",
                        {s.song_id, s.title});
            c->Exec("COMMIT");
        } catch (...) {
            // Rolled back before the lease ends; otherwise the pooled connection would stay inside
            // a failed transaction.
            Rollback(*c);
            throw;
        }
    }
    std::vector<TSongRecord> Songs() override {
        TLease c(*this);
        TResult r = c->Exec("SELECT song_id,title FROM songs ORDER BY song_id");
        std::vector<TSongRecord> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Text(i, 0), r.Text(i, 1)});
        return out;
    }
    bool HasSong(const std::string& id) override {
        TLease c(*this);
        // song_id is the primary key, so there are 0 or 1 rows.
        return c->Exec("SELECT 1 FROM songs WHERE song_id=$1", {id}).Rows() == 1;
    }

    std::vector<TRankRow> Ranking(const std::string& song, int level, int limit) override {
        TLease c(*this);
        // The name falls back to the user ID when the display name is empty. The tie order by
        // upload_id is the one the rank count in Upload uses.
        TResult r = c->Exec(
            "SELECT CASE WHEN u.display_name<>'' THEN u.display_name ELSE u.user_id END, b.score "
            "FROM best b JOIN users u ON u.user_id=b.user_id "
            "WHERE b.song_id=$1 AND b.level=$2 AND NOT u.disabled "
            "ORDER BY b.score DESC, b.upload_id LIMIT $3",
            {song, std::to_string(level), std::to_string(limit)});
        std::vector<TRankRow> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Text(i, 0), r.Int(i, 1)});
        return out;
    }

    TUploadResult Upload(const std::string& user, const std::string& song, int level, int64_t score) override {
        TLease c(*this);
        // One statement records the upload and raises the best score in a
        // single implicit transaction. The best row is always written, so
        // the conflict path locks and returns the latest committed row (a
        // read of it in this statement would see the statement's snapshot,
        // which misses a racing upload of the same player committed meanwhile).
        TResult r = c->Exec(
            "WITH up AS (INSERT INTO uploads(user_id,song_id,level,score) VALUES($1,$2,$3,$4) "
            "            RETURNING upload_id), "
            "     nb AS (INSERT INTO best(song_id,level,user_id,score,upload_id) "
            "            SELECT $2,$3,$1,$4,upload_id FROM up "
            "            ON CONFLICT(song_id,level,user_id) DO UPDATE SET "
            "            score=greatest(best.score,EXCLUDED.score), "
            "            upload_id=CASE WHEN EXCLUDED.score>best.score THEN EXCLUDED.upload_id ELSE best.upload_id END "
            "            RETURNING score, upload_id) "
            "SELECT (SELECT upload_id FROM up), score, upload_id FROM nb",
            {user, song, std::to_string(level), std::to_string(score)});
        if (r.Rows() != 1) throw TStoreError("postgresql: the upload statement returned no best score");
        TUploadResult out;
        // Columns are the new upload's ID, the best score and the upload holding it. With a best
        // of 500 from upload 7: a new 600 as upload 12 gives (12, 600, 12); a new 500 gives (12,
        // 500, 7), so the earlier upload keeps its tie place.
        out.upload_id = r.Int(0, 0);
        out.best_score = r.Int(0, 1);
        int64_t best_upload = r.Int(0, 2);
        // Counts other enabled players ahead: a higher score, or the same score from an earlier
        // upload. For bests 900 and 800 (upload 3) against the user's 800 (upload 5), two are
        // ahead, so rank is 3. This separate statement sees uploads committed after the one above.
        TResult k = c->Exec(
            "SELECT count(*) FROM best b JOIN users u ON u.user_id=b.user_id "
            "WHERE b.song_id=$1 AND b.level=$2 AND NOT u.disabled AND b.user_id<>$3 AND "
            "(b.score>$4 OR (b.score=$4 AND b.upload_id<$5))",
            {song, std::to_string(level), user, std::to_string(out.best_score), std::to_string(best_upload)});
        out.rank = k.Int(0, 0) + 1;
        return out;
    }

    // --- Public leaderboard pages ---
    std::vector<TLevelTotal> LevelTotals() override {
        TLease c(*this);
        // Only enabled players are counted, so a level whose players are all disabled has no row.
        TResult r = c->Exec(
            "SELECT b.song_id, b.level, count(*), max(b.score) "
            "FROM best b JOIN users u ON u.user_id=b.user_id WHERE NOT u.disabled "
            "GROUP BY b.song_id, b.level ORDER BY b.song_id, b.level");
        std::vector<TLevelTotal> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Text(i, 0), int(r.Int(i, 1)), r.Int(i, 2), r.Int(i, 3)});
        return out;
    }
    std::vector<TBoardRow> Board(const std::string& song, int level, int64_t offset, int limit) override {
        TLease c(*this);
        // Uses the same order as Ranking, so pages taken with OFFSET line up with it.
        TResult r = c->Exec(
            "SELECT b.user_id, CASE WHEN u.display_name<>'' THEN u.display_name ELSE u.user_id END, b.score, "
            "to_char(p.uploaded_at AT TIME ZONE 'UTC','YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') "
            "FROM best b JOIN users u ON u.user_id=b.user_id JOIN uploads p ON p.upload_id=b.upload_id "
            "WHERE b.song_id=$1 AND b.level=$2 AND NOT u.disabled "
            "ORDER BY b.score DESC, b.upload_id LIMIT $3 OFFSET $4",
            {song, std::to_string(level), std::to_string(limit), std::to_string(offset)});
        std::vector<TBoardRow> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Text(i, 0), r.Text(i, 1), r.Int(i, 2), r.Text(i, 3)});
        return out;
    }
    TScoreSpread ScoreSpread(const std::string& song, int level, int bins) override {
        TLease c(*this);
        TScoreSpread out;
        // bins must be above 0 because SpreadWidth divides by it. An empty level gives players 0,
        // top 0, width 1 and all counts zero.
        TResult t = c->Exec(
            "SELECT count(*), coalesce(max(b.score),0) FROM best b JOIN users u ON u.user_id=b.user_id "
            "WHERE b.song_id=$1 AND b.level=$2 AND NOT u.disabled",
            {song, std::to_string(level)});
        out.players = t.Int(0, 0);
        out.top_score = t.Int(0, 1);
        // Top 999 with 10 bins gives width 100: score 999 falls in bin 9, and 0 in bin 0.
        out.width = SpreadWidth(out.top_score, bins);
        out.counts.assign(static_cast<size_t>(bins), 0);
        // Integer division of the score by the width gives its bin. The cast makes the text
        // parameter a bigint.
        TResult r = c->Exec(
            "SELECT b.score/$1::bigint, count(*) FROM best b JOIN users u ON u.user_id=b.user_id "
            "WHERE b.song_id=$2 AND b.level=$3 AND NOT u.disabled GROUP BY 1",
            {std::to_string(out.width), song, std::to_string(level)});
        // The two queries are separate statements, so a score raised between them could give a bin
        // past the end; such bins are dropped.
        for (int i = 0; i < r.Rows(); ++i)
            if (r.Int(i, 0) >= 0 && r.Int(i, 0) < bins) out.counts[static_cast<size_t>(r.Int(i, 0))] = r.Int(i, 1);
        return out;
    }
    std::vector<TPlayerBest> PlayerBests(const std::string& user) override {
        TLease c(*this);
        // The rank subquery uses Upload's rule. The player's own row is not counted, since it is
        // never ahead of itself. A disabled user gets no rows.
        TResult r = c->Exec(
            "SELECT b.song_id, s.title, b.level, b.score, "
            "to_char(p.uploaded_at AT TIME ZONE 'UTC','YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 1 + "
            "(SELECT count(*) FROM best o JOIN users ou ON ou.user_id=o.user_id "
            " WHERE o.song_id=b.song_id AND o.level=b.level AND NOT ou.disabled AND "
            " (o.score>b.score OR (o.score=b.score AND o.upload_id<b.upload_id))) "
            "FROM best b JOIN users u ON u.user_id=b.user_id JOIN songs s ON s.song_id=b.song_id "
            "JOIN uploads p ON p.upload_id=b.upload_id "
            "WHERE b.user_id=$1 AND NOT u.disabled ORDER BY b.song_id, b.level",
            {user});
        std::vector<TPlayerBest> out;
        for (int i = 0; i < r.Rows(); ++i)
            out.push_back({r.Text(i, 0), r.Text(i, 1), int(r.Int(i, 2)), r.Int(i, 3), r.Int(i, 5), r.Text(i, 4)});
        return out;
    }
    // --- end of the pages' operations ---

    std::vector<TBestRecord> Bests() override {
        TLease c(*this);
        // Unlike the page queries, this has no users join, so disabled players' bests are
        // included.
        TResult r = c->Exec("SELECT song_id,level,user_id,score,upload_id FROM best "
                            "ORDER BY song_id,level,score DESC,upload_id");
        std::vector<TBestRecord> out;
        for (int i = 0; i < r.Rows(); ++i)
            out.push_back({r.Text(i, 0), int(r.Int(i, 1)), r.Text(i, 2), r.Int(i, 3), r.Int(i, 4)});
        return out;
    }
    void ForEachUpload(const std::function<void(const TUploadRecord&)>& fn) override {
        TLease c(*this);
        // Keyset paging: each query resumes after the last upload_id seen, 10000 rows at a time,
        // on the same leased connection.
        int64_t after = 0;
        for (;;) {   // in pages, so a long log never sits in memory at once
            TResult r = c->Exec(
                "SELECT upload_id,user_id,song_id,level,score,"
                "to_char(uploaded_at AT TIME ZONE 'UTC','YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') "
                "FROM uploads WHERE upload_id>$1 ORDER BY upload_id LIMIT 10000",
                {std::to_string(after)});
            if (r.Rows() == 0) break;
            for (int i = 0; i < r.Rows(); ++i) {
                TUploadRecord u{r.Int(i, 0), r.Text(i, 1), r.Text(i, 2), int(r.Int(i, 3)), r.Int(i, 4), r.Text(i, 5)};
                after = u.upload_id;
                fn(u);
            }
        }
    }

private:
    class TLease {
    public:
        explicit TLease(TPgStore& s) : s_(s) {
            std::unique_lock<std::mutex> lock(s_.mu_);
            // open_ counts every connection this store holds, leased or idle. A lease waits until
            // one is idle or another may be opened.
            s_.cv_.wait(lock, [&] { return !s_.free_.empty() || s_.open_ < s_.max_; });
            if (!s_.free_.empty()) {
                c_ = s_.free_.back();
                s_.free_.pop_back();
                return;
            }
            // The slot is reserved before unlocking, so leases opening connections together never
            // exceed max_.
            ++s_.open_;
            lock.unlock();
            try {
                c_ = new TPgConn(s_.conninfo_);
            } catch (...) {
                // On a failed connect, the slot is returned and one waiter is woken, so it can try
                // instead of waiting forever.
                lock.lock();
                --s_.open_;
                s_.cv_.notify_one();
                throw;
            }
        }
        ~TLease() {
            std::lock_guard<std::mutex> lock(s_.mu_);
            // A broken connection is deleted and its slot freed. Either way one waiter is woken.
            if (c_->Ok()) {
                s_.free_.push_back(c_);
            } else {   // a broken connection is replaced on the next lease
                delete c_;
                --s_.open_;
            }
            s_.cv_.notify_one();
        }
        TPgConn* operator->() { return c_; }
        TPgConn& operator*() { return *c_; }

    private:
        TPgStore& s_;
        TPgConn* c_ = nullptr;
    };

    // Errors are swallowed so the caller's original exception is the one rethrown. A dead
    // connection then fails Ok and leaves the pool.
    static void Rollback(TPgConn& c) {
        try {
            c.Exec("ROLLBACK");
        } catch (const TStoreError&) {
        }
    }

    void Migrate(TPgConn& c) {
        // A session-level lock: other processes block here until this one finishes. It outlasts
        // transactions, so both paths release it explicitly.
        c.Exec("SELECT pg_advisory_lock($1)", {std::to_string(kMigrationLock)});
        try {
            c.Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL, "
                   "applied_at TIMESTAMPTZ NOT NULL DEFAULT now())");
            int64_t have = c.Exec("SELECT coalesce(max(version),0) FROM schema_version").Int(0, 0);
            const int64_t known = sizeof kMigrations / sizeof kMigrations[0];
            // A database migrated by a newer server is refused instead of being used with an
            // unknown schema.
            if (have > known)
                throw TStoreError("the database has schema version " + std::to_string(have) +
                                  ", newer than this server knows (" + std::to_string(known) + ")");
            // Each version and its schema_version row commit together. A failure leaves earlier
            // versions applied and the next start retries from the failed one.
            for (int64_t v = have + 1; v <= known; ++v) {
                c.Exec("BEGIN");
                try {
                    c.Exec(kMigrations[v - 1]);
                    c.Exec("INSERT INTO schema_version(version) VALUES($1)", {std::to_string(v)});
                    c.Exec("COMMIT");
                } catch (...) {
                    Rollback(c);
                    throw;
                }
            }
        } catch (...) {
            // An unlock error is ignored so the original exception propagates.
            try { c.Exec("SELECT pg_advisory_unlock($1)", {std::to_string(kMigrationLock)}); } catch (...) {}
            throw;
        }
        c.Exec("SELECT pg_advisory_unlock($1)", {std::to_string(kMigrationLock)});
    }

    std::string conninfo_;
    // Upper bound on open_.
    int max_;
    int open_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    // Owns the idle connections as raw pointers; TLease moves them out and back.
    std::vector<TPgConn*> free_;
};

}  // namespace

// The constructor connects and migrates, so failures surface from here as TStoreError.
std::unique_ptr<TRankStore> OpenPostgresStore(const std::string& conninfo, const TStoreOptions& options) {
    return std::make_unique<TPgStore>(conninfo, options);
}
