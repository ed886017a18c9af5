// The three exchanges as the game makes them, against alrankd on each store.
#include "platform/sjis_text.h"
#include "server/rank_service.h"
#include "tests/server/site.h"

#include <gtest/gtest.h>

using namespace rankharness;

namespace {

class Exchanges : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        site_ = std::make_unique<TSite>(GetParam());
        if (!site_->Ready()) GTEST_SKIP() << site_->Why();
        site_->store().PutSongs({{"AL01", "はじめの歌, その一"}, {"AL02", "Second"}, {"ZZ99", "Other set"}});
        site_->AddUser("alice", "pw=1&x");
        site_->AddUser("bob", "bobpw", "ボブ");
        site_->Serve(server_);
    }
    std::vector<std::string> Upload(const std::string& user, const std::string& pw, const std::string& song,
                                    const std::string& level, long long score, unsigned seed = kTestSeed) {
        return site_->Post(server_, kUploadScript, UploadBody(user, pw, song, level, score, seed));
    }
    std::vector<std::string> Ranking(const std::string& song, const std::string& level) {
        return site_->Post(server_, kRankingScript, "mid=" + song + "&level=" + level);
    }

    std::unique_ptr<TSite> site_;
    TServer server_;
};

TEST_P(Exchanges, SongListIsShiftJisWithAnOkTrailer) {
    std::vector<std::string> lines = site_->Get(server_, kSongListScript);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("200 OK"), std::string::npos) << lines[0];
    std::vector<std::string> body = BodyLines(lines);
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0], "AL01," + NxUtf8ToSjis("はじめの歌, その一"));
    EXPECT_EQ(body[1], "AL02,Second");
    EXPECT_EQ(body[2], "ZZ99,Other set");
    EXPECT_EQ(body[3], "OK:3");
}

TEST_P(Exchanges, UploadsRankBestFirstWithTiesToTheEarlierUpload) {
    EXPECT_EQ(BodyLines(Ranking("AL01", "hard")), (std::vector<std::string>{"OK:0"}));

    EXPECT_EQ(BodyLines(Upload("alice", "pw=1&x", "AL01", "hard", 5000)),
              (std::vector<std::string>{"RANKED=1", "alice,5000", "OK:2"}));
    // The same score later ranks behind; names are the display name in Shift-JIS.
    EXPECT_EQ(BodyLines(Upload("bob", "bobpw", "AL01", "hard", 5000)),
              (std::vector<std::string>{"RANKED=2", "alice,5000", NxUtf8ToSjis("ボブ") + ",5000", "OK:3"}));
    // A lower score keeps the best; a higher one takes the lead.
    EXPECT_EQ(BodyLines(Upload("alice", "pw=1&x", "AL01", "hard", 10)),
              (std::vector<std::string>{"RANKED=1", "alice,5000", NxUtf8ToSjis("ボブ") + ",5000", "OK:3"}));
    EXPECT_EQ(BodyLines(Upload("bob", "bobpw", "AL01", "hard", 999'999'999)),
              (std::vector<std::string>{"RANKED=1", NxUtf8ToSjis("ボブ") + ",999999999", "alice,5000", "OK:3"}));
    // Levels and songs are separate rankings.
    EXPECT_EQ(BodyLines(Upload("alice", "pw=1&x", "AL01", "easy", 0)),
              (std::vector<std::string>{"RANKED=1", "alice,0", "OK:2"}));
    EXPECT_EQ(BodyLines(Ranking("AL01", "normal")), (std::vector<std::string>{"OK:0"}));
    EXPECT_EQ(BodyLines(Ranking("AL01", "hard")),
              (std::vector<std::string>{NxUtf8ToSjis("ボブ") + ",999999999", "alice,5000", "OK:2"}));

    // Every accepted upload is in the log, refused ones are not.
    int uploads = 0;
    site_->store().ForEachUpload([&](const TUploadRecord&) { ++uploads; });
    EXPECT_EQ(uploads, 5);
}

TEST_P(Exchanges, RefusedRequestsRecordNothing) {
    struct Case {
        const char* what;
        std::string body;
        std::string path;
        const char* trailer;
    } cases[] = {
        {"wrong password", UploadBody("alice", "nope", "AL01", "hard", 100, kTestSeed), kUploadScript, "ERROR:2"},
        {"unknown user", UploadBody("carol", "pw", "AL01", "hard", 100, kTestSeed), kUploadScript, "ERROR:2"},
        {"password the game cannot type", UploadBody("alice", "a b", "AL01", "hard", 100, kTestSeed), kUploadScript,
         "ERROR:2"},
        {"wrong check value", UploadBody("alice", "pw=1&x", "AL01", "hard", 100, kTestSeed + 1), kUploadScript,
         "ERROR:6"},
        {"default seed on a server with another", UploadBody("alice", "pw=1&x", "AL01", "hard", 100, 305419896u),
         kUploadScript, "ERROR:6"},
        {"unknown song", UploadBody("alice", "pw=1&x", "AL77", "hard", 100, kTestSeed), kUploadScript, "ERROR:3"},
        {"bad level", UploadBody("alice", "pw=1&x", "AL01", "expert", 100, kTestSeed), kUploadScript, "ERROR:4"},
        {"score too high", UploadBody("alice", "pw=1&x", "AL01", "hard", 1'000'000'000, kTestSeed), kUploadScript,
         "ERROR:5"},
        {"missing check", "usrid=alice&passwd=pw%3D1%26x&mid=AL01&level=hard&score=1", kUploadScript, "ERROR:1"},
        {"bad escape", "usrid=alice%G1&passwd=x&mid=AL01&level=hard&score=1&error=00000000", kUploadScript, "ERROR:1"},
        {"ranking of unknown song", "mid=AL77&level=hard", kRankingScript, "ERROR:3"},
        {"ranking with bad level", "mid=AL01&level=HARD", kRankingScript, "ERROR:4"},
        {"ranking without level", "mid=AL01", kRankingScript, "ERROR:1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = site_->Post(server_, c.path, c.body);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_NE(lines[0].find("OK"), std::string::npos) << c.what << ": the game reads codes behind an OK status";
        EXPECT_EQ(BodyLines(lines), (std::vector<std::string>{c.trailer})) << c.what;
    }
    // A disabled account is refused like a wrong password.
    ASSERT_TRUE(site_->store().SetDisabled("alice", true));
    EXPECT_EQ(BodyLines(Upload("alice", "pw=1&x", "AL01", "hard", 100)), (std::vector<std::string>{"ERROR:2"}));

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
    std::vector<std::string> ids;
    for (int i = 0; i < 120; ++i) {
        std::string id = "p" + std::to_string(i);
        site_->AddUser(id, "pw");
        site_->store().Upload(id, "AL02", 0, 1000 + i);
        ids.push_back(id);
    }
    std::vector<std::string> body = BodyLines(Ranking("AL02", "normal"));
    ASSERT_EQ(body.size(), 101u);
    EXPECT_EQ(body.front(), "p119,1119");
    EXPECT_EQ(body[99], "p20,1020");
    EXPECT_EQ(body.back(), "OK:100");

    body = BodyLines(Upload("alice", "pw=1&x", "AL02", "normal", 1020));   // ties p20, uploaded later: 101st
    ASSERT_EQ(body.size(), 102u);
    EXPECT_EQ(body.front(), "RANKED=0");
    EXPECT_EQ(body.back(), "OK:101");
    body = BodyLines(Upload("alice", "pw=1&x", "AL02", "normal", 1050));
    EXPECT_EQ(body.front(), "RANKED=71");   // 69 higher, and p50 tied earlier
}

INSTANTIATE_TEST_SUITE_P(Stores, Exchanges, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
