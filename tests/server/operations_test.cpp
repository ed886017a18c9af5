// What operators do with alrankd: accounts, catalogue, export, and a server
// that keeps its limits and stops cleanly.
#include "server/password.h"
#include "server/rank_service.h"
#include "tests/server/site.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace rankharness;

namespace {

// An unknown user ID, a wrong password and a disabled account get the same
// answer for the same work: one password hash check each, so neither the
// answer nor its time tells which user IDs exist.
TEST(Logins, EveryRefusalCostsOnePasswordHashCheck) {
    TTempDir dir("alrank_login");
    auto store = OpenRankStore("sqlite:" + dir.Str() + "/r.db");
    store->PutSongs({{"AL01", "Song"}});
    ASSERT_TRUE(store->AddUser({"alice", HashPassword("right", {1, 8}), "", false}));
    ASSERT_TRUE(store->AddUser({"gone", HashPassword("right", {1, 8}), "", true}));
    TRankService service(*store, kTestSeed, {1, 8});
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* body;
        uint64_t checks;
    } cases[] = {
        {"unknown user", "nobody", "right", "ERROR:2\r\n", 1},
        {"wrong password", "alice", "wrong", "ERROR:2\r\n", 1},
        {"disabled account", "gone", "right", "ERROR:2\r\n", 1},
        {"password the game cannot type", "nobody", "a b", "ERROR:2\r\n", 0},   // refused before any lookup
        {"right password", "alice", "right", "RANKED=1\r\nalice,100\r\nOK:2\r\n", 1},
        {"right password again", "alice", "right", "RANKED=1\r\nalice,100\r\nOK:2\r\n", 0},   // remembered
    };
    for (const Case& c : cases) {
        uint64_t before = PasswordVerifications();
        TRankAnswer a = service.Upload(UploadForm(c.user, c.password, "AL01", "hard", 100, kTestSeed));
        EXPECT_EQ(a.body, c.body) << c.what;
        EXPECT_EQ(PasswordVerifications() - before, c.checks) << c.what;
    }
}

TEST(AlrankdCommands, AccountsKeepOnlySaltedHashesAndFollowTheirCommands) {
    TTempDir dir("alrank_cli");
    std::string db = "sqlite:" + dir.Str() + "/r.db";
    const std::vector<std::string> cheap{"--kdf-ops", "1", "--kdf-mem", "8"};
    auto user = [&](std::vector<std::string> args, const std::string& in = "") {
        args.insert(args.begin() + 2, {"--db", db});
        return RunAlrankd(args, in);
    };

    TRunResult r = RunAlrankd({"user", "add", "--db", db, "--kdf-ops", "1", "--kdf-mem", "8", "alice"}, "first!pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(user({"user", "add", "--kdf-ops", "1", "--kdf-mem", "8", "alice"}, "x\n").status, 1);   // exists
    EXPECT_EQ(user({"user", "add", "bad id"}, "x\n").status, 2);
    EXPECT_EQ(user({"user", "add", "carol"}, "").status, 1);              // no password given
    EXPECT_EQ(user({"user", "add", "carol"}, "has space\n").status, 1);   // one the game cannot type
    EXPECT_EQ(user({"user", "passwd", "nobody"}, "x\n").status, 1);
    EXPECT_EQ(user({"user", "disable", "nobody"}).status, 1);

    auto store = OpenRankStore(db);
    std::string first_hash = store->FindUser("alice")->pw_hash;
    EXPECT_TRUE(VerifyPassword(first_hash, "first!pw"));
    EXPECT_EQ(first_hash.find("first!pw"), std::string::npos);
    EXPECT_NE(first_hash.find("m=8,t=1"), std::string::npos) << first_hash;   // the cost asked for

    ASSERT_EQ(user({"user", "passwd", "--kdf-ops", "1", "--kdf-mem", "8", "alice"}, "second!pw\r\n").status, 0);
    std::string second_hash = store->FindUser("alice")->pw_hash;
    EXPECT_TRUE(VerifyPassword(second_hash, "second!pw"));   // the CR of a CR LF line is not part of it
    EXPECT_FALSE(VerifyPassword(second_hash, "first!pw"));

    ASSERT_EQ(user({"user", "disable", "alice"}).status, 0);
    EXPECT_TRUE(store->FindUser("alice")->disabled);
    ASSERT_EQ(user({"user", "enable", "alice"}).status, 0);
    EXPECT_FALSE(store->FindUser("alice")->disabled);

    // The default cost is a real one.
    ASSERT_EQ(user({"user", "add", "dave"}, "dave!pw\n").status, 0);
    EXPECT_NE(store->FindUser("dave")->pw_hash.find("m=19456,t=2"), std::string::npos);
    (void)cheap;
}

TEST(AlrankdCommands, CatalogueImportIsAllOrNothingAndExportHoldsEverything) {
    TTempDir dir("alrank_cli");
    std::string db = "sqlite:" + dir.Str() + "/r.db";
    ASSERT_EQ(RunAlrankd({"song", "add", "--db", db, "AL01", "はじめの歌"}).status, 0);
    EXPECT_EQ(RunAlrankd({"song", "add", "--db", db, "al01", "x"}).status, 2);
    EXPECT_EQ(RunAlrankd({"song", "add", "--db", db, "AL02", "line\nbreak"}).status, 2);

    std::ofstream(dir.Str() + "/good.csv") << "AL01,Renamed\nAL02,\"Second, \"\"quoted\"\"\"\n";
    std::ofstream(dir.Str() + "/bad.csv") << "AL03,Fine\nAL04\n";
    ASSERT_EQ(RunAlrankd({"song", "import", "--db", db, dir.Str() + "/good.csv"}).status, 0);
    TRunResult bad = RunAlrankd({"song", "import", "--db", db, dir.Str() + "/bad.csv"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;

    {
        auto store = OpenRankStore(db);
        EXPECT_FALSE(store->HasSong("AL03"));
        ASSERT_TRUE(store->AddUser({"alice", HashPassword("pw!", {1, 8}), "", false}));
        store->Upload("alice", "AL02", 2, 4321);
    }
    TRunResult ex = RunAlrankd({"export", "--db", db});
    ASSERT_EQ(ex.status, 0) << ex.err;
    for (const char* want : {"\"schema_version\": 1", "{\"id\": \"AL01\", \"title\": \"Renamed\"}",
                             "\"title\": \"Second, \\\"quoted\\\"\"", "\"id\": \"alice\"", "\"password_hash\": \"$argon2id$",
                             "{\"song\": \"AL02\", \"level\": 2, \"user\": \"alice\", \"score\": 4321, \"upload\": 1}",
                             "\"uploads\": [\n    {\"id\": 1, \"user\": \"alice\""})
        EXPECT_NE(ex.out.find(want), std::string::npos) << want << "\n" << ex.out;
    EXPECT_EQ(ex.out.find("pw!"), std::string::npos);

    EXPECT_EQ(RunAlrankd({"export", "--db", "mysql://x"}).status, 1);
    EXPECT_EQ(RunAlrankd({"serve", "--db", db}).status, 2);   // no certificate given
    EXPECT_EQ(RunAlrankd({"--help"}).status, 0);
}

class ServerLimits : public ::testing::Test {
protected:
    void SetUp() override {
        site_ = std::make_unique<TSite>("sqlite");
        site_->store().PutSongs({{"AL01", "Song"}});
    }
    std::string StatusOf(const std::string& request) {
        std::vector<std::string> lines;
        EXPECT_TRUE(Exchange(server_.port(), site_->pki().ca_path, request, lines));
        return lines.empty() ? "" : lines[0];
    }
    std::unique_ptr<TSite> site_;
    TServer server_;
};

TEST_F(ServerLimits, LargeBodiesAndFastClientsAreTurnedAway) {
    ASSERT_TRUE(server_.Start(site_->db(), site_->pki(), {"--rate-limit", "0.01", "--rate-burst", "3"},
                              site_->dir() + "/server.log"));
    EXPECT_NE(StatusOf(PostRequest(kRankingScript, "mid=AL01&level=easy&pad=" + std::string(4096, 'x'))).find("413"),
              std::string::npos);
    // The burst allows three requests in a row (the one refused above never
    // reached the handlers); at one request per 100 seconds, the fourth and
    // later are refused.
    for (int i = 0; i < 3; ++i) EXPECT_NE(StatusOf(GetRequest(kSongListScript)).find("200 OK"), std::string::npos);
    int refused = 0;
    for (int i = 0; i < 3; ++i) refused += StatusOf(GetRequest(kSongListScript)).find("429") != std::string::npos;
    EXPECT_EQ(refused, 3);
    EXPECT_NE(server_.Log().find("rate limited"), std::string::npos);
}

TEST_F(ServerLimits, ASilentClientIsDisconnected) {
    ASSERT_TRUE(server_.Start(site_->db(), site_->pki(), {"--timeout", "1"}, site_->dir() + "/server.log"));
    // No TLS handshake and no request: the server hangs up on its own; the
    // client's own 30-second limit is never reached.
    TTlsConn idle;
    ASSERT_TRUE(idle.Connect(server_.port(), "", false));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(idle.ReadToClose(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    // After a handshake, a request that stops halfway is dropped the same way.
    TTlsConn half;
    ASSERT_TRUE(half.Connect(server_.port(), site_->pki().ca_path));
    ASSERT_TRUE(half.Send("POST " + std::string(kRankingScript) + " HTTP/1.0\r\nContent-Length: 50\r\n\r\nmid="));
    EXPECT_EQ(half.ReadToClose().find("OK:"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
}

TEST_F(ServerLimits, ConnectionsBeyondTheCapWaitTheirTurn) {
    ASSERT_TRUE(server_.Start(site_->db(), site_->pki(), {"--max-connections", "1", "--rate-limit", "0"},
                              site_->dir() + "/server.log"));
    TTlsConn first;
    ASSERT_TRUE(first.Connect(server_.port(), site_->pki().ca_path));   // holds the only worker
    // A second client gets no handshake while the first is open (it gives up
    // after its one-second receive limit)...
    TTlsConn second;
    EXPECT_FALSE(second.Connect(server_.port(), site_->pki().ca_path, true, 1));
    second.Close();
    // ...and is served once the first has finished.
    ASSERT_TRUE(first.Send(GetRequest(kSongListScript)));
    EXPECT_EQ(BodyLines(SplitLines(first.ReadToClose())), (std::vector<std::string>{"AL01,Song", "OK:1"}));
    first.Close();
    std::vector<std::string> lines;
    ASSERT_TRUE(Exchange(server_.port(), site_->pki().ca_path, GetRequest(kSongListScript), lines));
    EXPECT_EQ(BodyLines(lines).back(), "OK:1");
}

TEST_F(ServerLimits, OneAddressHoldsAtMostItsShareOfConnections) {
    ASSERT_TRUE(server_.Start(site_->db(), site_->pki(), {"--max-per-address", "2", "--rate-limit", "0"},
                              site_->dir() + "/server.log"));
    const std::string& ca = site_->pki().ca_path;
    TTlsConn first, second, third, other;
    ASSERT_TRUE(first.Connect(server_.port(), ca));
    ASSERT_TRUE(second.Connect(server_.port(), ca));
    EXPECT_FALSE(third.Connect(server_.port(), ca));   // the handshake is refused, not left waiting
    third.Close();
    EXPECT_NE(server_.Log().find("127.0.0.1 has too many connections open"), std::string::npos) << server_.Log();
    // Another address is served meanwhile.
    ASSERT_TRUE(other.Connect(server_.port(), ca, true, 30, "127.0.0.2"));
    ASSERT_TRUE(other.Send(GetRequest(kSongListScript)));
    EXPECT_EQ(BodyLines(SplitLines(other.ReadToClose())).back(), "OK:1");
    // Once a connection of the first address has ended, it may open another.
    // (The server releases the slot just after it hangs up, so a handshake
    // may still meet the old count for a moment: a few tries, no waiting.)
    ASSERT_TRUE(first.Send(GetRequest(kSongListScript)));
    EXPECT_EQ(BodyLines(SplitLines(first.ReadToClose())).back(), "OK:1");
    first.Close();
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        std::vector<std::string> lines;
        served = Exchange(server_.port(), ca, GetRequest(kSongListScript), lines) && !lines.empty() &&
                 lines.back() == "OK:1";
    }
    EXPECT_TRUE(served);
}

TEST_F(ServerLimits, SigtermFinishesTheRequestInFlight) {
    site_->Serve(server_);
    TTlsConn conn;
    ASSERT_TRUE(conn.Connect(server_.port(), site_->pki().ca_path));
    std::string request = PostRequest(kRankingScript, "mid=AL01&level=easy");
    ASSERT_TRUE(conn.Send(request.substr(0, request.size() - 5)));
    server_.Signal(SIGTERM);
    // Wait until the server has taken the signal (its log says so), then finish the request.
    for (int i = 0; i < 3000 && server_.Log().find("finishing requests") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(server_.Log().find("finishing requests"), std::string::npos);
    ASSERT_TRUE(conn.Send(request.substr(request.size() - 5)));
    std::vector<std::string> lines = SplitLines(conn.ReadToClose());
    EXPECT_EQ(BodyLines(lines), (std::vector<std::string>{"OK:0"}));
    EXPECT_EQ(server_.Wait(), 0);
    // A new connection is no longer accepted.
    std::vector<std::string> none;
    EXPECT_FALSE(Exchange(server_.port(), site_->pki().ca_path, GetRequest(kSongListScript), none));
}

}  // namespace
