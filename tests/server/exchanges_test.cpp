// The three exchanges made by the game's own ranking client against alrankd
// on each store: the lines on the wire, and what the game reads from them.
#include "platform/sjis_text.h"
#include "server/rank_service.h"
#include "tests/server/site.h"

#include <gtest/gtest.h>

using namespace rankharness;

namespace {

using TLines = std::vector<std::string>;

uint32_t Check(int32_t score, uint32_t seed = kTestSeed) { return seed - static_cast<uint32_t>(score); }

class Exchanges : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        site_ = std::make_unique<TSite>(GetParam());
        if (!site_->Ready()) GTEST_SKIP() << site_->Why();
        site_->store().PutSongs({{"AL01", "はじめの歌, その一"}, {"AL02", "Second"}, {"ZZ99", "Other set"}});
        site_->AddUser("alice", "pw=1&x");
        site_->AddUser("bob", "bobpw", "ボブ");
        site_->Serve(server_);
        client_ = site_->Client(server_);
    }
    // The data lines and trailer of an upload as the game sends it.
    TLines UploadLines(const std::string& user, const std::string& pw, const std::string& song, int level,
                       int32_t score) {
        return BodyLines(site_->Post(server_, kUploadScript, UploadBody(user, pw, song, level, score, Check(score))));
    }
    TLines RankingLines(const std::string& song, int level) {
        return BodyLines(site_->Post(server_, kRankingScript, RankingBody(song, level)));
    }

    std::unique_ptr<TSite> site_;
    TServer server_;
    TRankingServer client_;
};

TEST_P(Exchanges, SongListIsShiftJisWithAnOkTrailer) {
    TLines lines = site_->Get(server_, kSongListScript);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("200 OK"), std::string::npos) << lines[0];
    EXPECT_EQ(BodyLines(lines), (TLines{"AL01," + NxUtf8ToSjis("はじめの歌, その一"), "AL02,Second",
                                        "ZZ99,Other set", "OK:3"}));

    std::vector<TNetSong> songs;
    std::string why;
    ASSERT_EQ(FetchSongList(client_, songs, &why), kRankOk) << why;
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].id, "AL01");
    EXPECT_EQ(NxSjisToUtf8(songs[0].title), "はじめの歌, その一");   // commas stay in the title
    EXPECT_EQ(songs[2].id, "ZZ99");
}

TEST_P(Exchanges, UploadsRankBestFirstWithTiesToTheEarlierUpload) {
    EXPECT_EQ(RankingLines("AL01", 1), (TLines{"OK:0"}));
    const std::string bob = NxUtf8ToSjis("ボブ");

    EXPECT_EQ(UploadLines("alice", "pw=1&x", "AL01", 1, 5000), (TLines{"RANKED=1", "alice,5000", "OK:2"}));
    // The same score later ranks behind; names are the display name in Shift-JIS.
    EXPECT_EQ(UploadLines("bob", "bobpw", "AL01", 1, 5000), (TLines{"RANKED=2", "alice,5000", bob + ",5000", "OK:3"}));
    // A lower score keeps the best.
    EXPECT_EQ(UploadLines("alice", "pw=1&x", "AL01", 1, 10), (TLines{"RANKED=1", "alice,5000", bob + ",5000", "OK:3"}));

    // What the game reads from an upload that takes the lead.
    int rank = 0;
    std::vector<TNetRankEntry> ranking;
    std::string why;
    ASSERT_EQ(UploadScore(client_, "bob", "bobpw", "AL01", 1, 999'999'999, Check(999'999'999), rank, ranking, &why),
              kRankOk)
        << why;
    EXPECT_EQ(rank, 1);
    ASSERT_EQ(ranking.size(), 2u);
    EXPECT_EQ(ranking[0].name, bob);
    EXPECT_EQ(ranking[0].score, 999'999'999);
    EXPECT_EQ(ranking[1].name, "alice");

    // Levels and songs are separate rankings.
    EXPECT_EQ(UploadLines("alice", "pw=1&x", "AL01", 2, 0), (TLines{"RANKED=1", "alice,0", "OK:2"}));
    EXPECT_EQ(RankingLines("AL01", 0), (TLines{"OK:0"}));
    ASSERT_EQ(FetchRanking(client_, "AL01", 1, ranking, &why), kRankOk) << why;
    ASSERT_EQ(ranking.size(), 2u);
    EXPECT_EQ(ranking[0].score, 999'999'999);
    EXPECT_EQ(ranking[1].score, 5000);

    // Every accepted upload is in the log.
    int uploads = 0;
    site_->store().ForEachUpload([&](const TUploadRecord&) { ++uploads; });
    EXPECT_EQ(uploads, 5);
}

TEST_P(Exchanges, RefusedRequestsRecordNothing) {
    struct Case {
        const char* what;
        std::string path, body;
        const char* trailer;
    } cases[] = {
        {"wrong password", kUploadScript, UploadBody("alice", "nope", "AL01", 1, 100, Check(100)), "ERROR:2"},
        {"unknown user", kUploadScript, UploadBody("carol", "pw", "AL01", 1, 100, Check(100)), "ERROR:2"},
        {"password the game cannot type", kUploadScript, UploadBody("alice", "a b", "AL01", 1, 100, Check(100)),
         "ERROR:2"},
        {"wrong check value", kUploadScript, UploadBody("alice", "pw=1&x", "AL01", 1, 100, Check(100) + 1), "ERROR:6"},
        {"default seed on a server with another", kUploadScript,
         UploadBody("alice", "pw=1&x", "AL01", 1, 100, Check(100, 305419896u)), "ERROR:6"},
        {"unknown song", kUploadScript, UploadBody("alice", "pw=1&x", "AL77", 1, 100, Check(100)), "ERROR:3"},
        {"score too high", kUploadScript,
         UploadBody("alice", "pw=1&x", "AL01", 1, 1'000'000'000, Check(1'000'000'000)), "ERROR:5"},
        {"bad level", kUploadScript,
         UploadForm("alice", "pw=1&x", "AL01", "expert", 100, kTestSeed), "ERROR:4"},
        {"missing check", kUploadScript, "usrid=alice&passwd=pw%3D1%26x&mid=AL01&level=hard&score=1", "ERROR:1"},
        {"bad escape", kUploadScript, "usrid=alice%G1&passwd=x&mid=AL01&level=hard&score=1&error=00000000",
         "ERROR:1"},
        {"ranking of unknown song", kRankingScript, RankingBody("AL77", 1), "ERROR:3"},
        {"ranking with bad level", kRankingScript, "mid=AL01&level=HARD", "ERROR:4"},
        {"ranking without level", kRankingScript, "mid=AL01", "ERROR:1"},
    };
    for (const Case& c : cases) {
        TLines lines = site_->Post(server_, c.path, c.body);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_NE(lines[0].find("OK"), std::string::npos) << c.what << ": the game reads codes behind an OK status";
        EXPECT_EQ(BodyLines(lines), (TLines{c.trailer})) << c.what;
    }

    // What the game makes of them: 2 (its authentication message) only for
    // bad credentials, another code for a wrong check value.
    int rank = 0;
    std::vector<TNetRankEntry> ranking;
    EXPECT_EQ(UploadScore(client_, "alice", "wrong", "AL01", 1, 100, Check(100), rank, ranking), kRankAuthFailed);
    int bad_check = UploadScore(client_, "alice", "pw=1&x", "AL01", 1, 100, Check(100) ^ 1, rank, ranking);
    EXPECT_NE(bad_check, kRankOk);
    EXPECT_NE(bad_check, kRankAuthFailed);
    EXPECT_EQ(FetchRanking(client_, "AL77", 0, ranking), 3);
    // A disabled account is refused like a wrong password.
    ASSERT_TRUE(site_->store().SetDisabled("alice", true));
    EXPECT_EQ(UploadScore(client_, "alice", "pw=1&x", "AL01", 1, 100, Check(100), rank, ranking), kRankAuthFailed);

    int uploads = 0;
    site_->store().ForEachUpload([&](const TUploadRecord&) { ++uploads; });
    EXPECT_EQ(uploads, 0);
    // The log names refusals but never a password.
    std::string log = server_.Log();
    EXPECT_NE(log.find("ERROR:6"), std::string::npos);
    EXPECT_EQ(log.find("pw=1"), std::string::npos);
    EXPECT_EQ(log.find("pw%3D1"), std::string::npos);
    EXPECT_EQ(log.find("nope"), std::string::npos);
}

TEST_P(Exchanges, RankingsStopAtOneHundredLines) {
    // 120 players, scores 1000..1119: the best 100 are listed, and a player
    // below them is told they are outside the ranking.
    for (int i = 0; i < 120; ++i) {
        std::string id = "p" + std::to_string(i);
        site_->AddUser(id, "pw");
        site_->store().Upload(id, "AL02", 0, 1000 + i);
    }
    TLines body = RankingLines("AL02", 0);
    ASSERT_EQ(body.size(), 101u);
    EXPECT_EQ(body.front(), "p119,1119");
    EXPECT_EQ(body[99], "p20,1020");
    EXPECT_EQ(body.back(), "OK:100");

    std::vector<TNetRankEntry> ranking;
    int rank = -1;
    ASSERT_EQ(UploadScore(client_, "alice", "pw=1&x", "AL02", 0, 1020, Check(1020), rank, ranking), kRankOk);
    EXPECT_EQ(rank, 0);   // ties p20 but uploaded later: 101st, outside the ranking
    EXPECT_EQ(ranking.size(), 100u);
    EXPECT_EQ(ranking.back().name, "p20");
    ASSERT_EQ(UploadScore(client_, "alice", "pw=1&x", "AL02", 0, 1050, Check(1050), rank, ranking), kRankOk);
    EXPECT_EQ(rank, 71);   // 69 higher, and p50 tied earlier
}

INSTANTIATE_TEST_SUITE_P(Stores, Exchanges, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
