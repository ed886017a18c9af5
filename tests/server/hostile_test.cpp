// Hostile clients against alrankd: requests shaped to take memory (chunked,
// compressed or endless bodies, header floods), connections that hold
// workers, keep-alive across a stop, and logins that cost a password hash.
#include "server/front_server.h"
#include "server/rank_service.h"
#include "tests/server/site.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

using namespace rankharness;

namespace {

// 51 bytes of brotli that unpack to 64 MiB of "a".
const unsigned char kBrotliBomb[] = {0xcf, 0xff, 0xff, 0x7f, 0x00, 0x24, 0xc2, 0xe2, 0xb1, 0x40, 0x72, 0xef, 0xff,
                                     0xf9, 0xff, 0xff, 0x0f, 0x80, 0x04, 0x40, 0x1c, 0x16, 0x80, 0xee, 0xfd, 0x3f,
                                     0xff, 0xff, 0xff, 0x01, 0x90, 0x00, 0x88, 0xc3, 0x02, 0xd0, 0xbd, 0xff, 0xcf,
                                     0xff, 0xff, 0x7f, 0x00, 0x12, 0x00, 0x71, 0x58, 0x00, 0xba, 0xf7, 0xff};

std::string Head(const std::string& method, const std::string& lines) {
    return method + " " + kRankingScript + " HTTP/1.1\r\nHost: localhost\r\n" + lines + "\r\n";
}

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override {
        site_ = std::make_unique<TSite>("sqlite");
        site_->store().PutSongs({{"AL01", "Song"}});
    }
    // A cheap stand-in hash, so the server's memory at rest is small.
    void Serve(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--kdf-ops", "1", "--kdf-mem", "8"});
        site_->Serve(server_, extra);
    }
    std::string StatusOf(const std::string& request) {
        std::vector<std::string> lines;
        EXPECT_TRUE(Exchange(server_.port(), site_->pki().ca_path, request, lines));
        return lines.empty() ? "" : lines[0];
    }
    // Sends head, then body in pieces until everything is sent or the
    // server stops taking it; the connection is then closed.
    void Flood(const std::string& head, const std::string& piece, size_t pieces, const std::string& tail = "") {
        TTlsConn c;
        ASSERT_TRUE(c.Connect(server_.port(), site_->pki().ca_path));
        bool open = c.Send(head);
        for (size_t i = 0; open && i < pieces; ++i) open = c.Send(piece);
        if (open) c.Send(tail);
        c.ReadToClose();
    }
    bool Served() {
        std::vector<std::string> lines;
        return Exchange(server_.port(), site_->pki().ca_path, PostRequest(kRankingScript, "mid=AL01&level=easy"),
                        lines) &&
               !lines.empty() && lines.back() == "OK:0";
    }
    std::unique_ptr<TSite> site_;
    TServer server_;
};

TEST_F(HostileClients, RequestsOutsideTheLimitsAreRefusedBeforeTheirBody) {
    Serve();
    // Head() adds a Host line; with Connection and Content-Length these are 64 header lines.
    std::string headers64;
    for (int i = 0; i < 61; ++i) headers64 += "X-Line-" + std::to_string(i) + ": y\r\n";
    const std::string form = "mid=AL01&level=easy";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    } cases[] = {
        {"the game's request", PostRequest(kRankingScript, form), " 200 "},
        {"64 header lines", Head("POST", headers64 + "Connection: close\r\nContent-Length: 19\r\n") + form, " 200 "},
        {"chunked body", Head("POST", "Transfer-Encoding: chunked\r\n") + "13\r\n" + form + "\r\n0\r\n\r\n", " 411 "},
        {"chunked body with a length", Head("POST", "transfer-encoding: chunked\r\nContent-Length: 19\r\n") + form,
         " 411 "},
        {"body without a length", Head("POST", "Connection: close\r\n") + form, " 411 "},
        {"body over 4 KiB", Head("POST", "Content-Length: 4097\r\n") + form, " 413 "},
        {"length that is no number", Head("POST", "Content-Length: 19x\r\n") + form, " 400 "},
        {"two lengths", Head("POST", "Content-Length: 19\r\nContent-Length: 19\r\n") + form, " 400 "},
        {"compressed body", Head("POST", "Content-Encoding: gzip\r\nContent-Length: 19\r\n") + form, " 415 "},
        {"compressed GET", "GET " + std::string(kSongListScript) + " HTTP/1.0\r\nContent-Encoding: br\r\n\r\n",
         " 415 "},
        {"65 header lines", Head("POST", headers64 + "X: z\r\nX: z\r\nContent-Length: 19\r\n") + form, " 431 "},
        {"header block over 8 KiB", Head("GET", "X-Long: " + std::string(8200, 'a') + "\r\n"), " 431 "},
    };
    for (const Case& c : cases) EXPECT_NE(StatusOf(c.request).find(c.status), std::string::npos) << c.what;
}

TEST_F(HostileClients, FloodsLeaveTheServersMemoryBounded) {
    Serve();
    ASSERT_TRUE(Served());
    const long before = server_.PeakMemoryKib();
    ASSERT_GT(before, 0);

    // 48 MiB of chunked body, properly ended.
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    Flood(Head("POST", "Transfer-Encoding: chunked\r\n"), chunk, 768, "0\r\n\r\n");
    // 51 bytes of brotli that unpack to 64 MiB.
    Flood(Head("POST", "Content-Encoding: br\r\nContent-Length: " + std::to_string(sizeof kBrotliBomb) + "\r\n") +
              std::string(reinterpret_cast<const char*>(kBrotliBomb), sizeof kBrotliBomb),
          "", 0);
    // 400,000 header lines.
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "X: y\r\n";
    Flood("POST " + std::string(kRankingScript) + " HTTP/1.1\r\n", lines, 400, "Content-Length: 0\r\n\r\n");
    // A request line of 32 MiB that never ends.
    Flood("GET /", std::string(0x10000, 'a'), 512);

    const long after = server_.PeakMemoryKib();
    EXPECT_LT(after - before, 16 * 1024) << "peak resident memory grew from " << before << " KiB to " << after
                                         << " KiB";
    const std::string log = server_.Log();
    for (const char* want :
         {" 411 - Transfer-Encoding refused", " 415 - Content-Encoding refused", " 431 - header block"})
        EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
    EXPECT_TRUE(Served());
}

TEST_F(HostileClients, AfterSigtermEachConnectionClosesAfterItsAnswer) {
    Serve();
    // A kept-alive connection after one answer, and one with a request half sent.
    TTlsConn kept, busy;
    ASSERT_TRUE(kept.Connect(server_.port(), site_->pki().ca_path));
    const std::string get = "GET " + std::string(kSongListScript) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ASSERT_TRUE(kept.Send(get));
    ASSERT_NE(kept.ReadAnswer().find("OK:1"), std::string::npos);
    ASSERT_TRUE(busy.Connect(server_.port(), site_->pki().ca_path));
    ASSERT_TRUE(busy.Send(get.substr(0, 20)));

    server_.Signal(SIGTERM);
    for (int i = 0; i < 3000 && server_.Log().find("finishing requests") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(server_.Log().find("finishing requests"), std::string::npos);
    // The idle connection is closed: a further request gets no answer.
    kept.Send(get);
    EXPECT_EQ(kept.ReadToClose().find("200 OK"), std::string::npos);
    // The request in flight is answered, and that connection ends with it.
    ASSERT_TRUE(busy.Send(get.substr(20)));
    std::string answer = busy.ReadToClose();
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    int status = server_.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(HostileClients, ConnectionsThatNeverStartTlsDoNotHoldTheServer) {
    Serve({"--max-connections", "4", "--timeout", "30", "--handshake-timeout", "1"});
    // Twice as many silent connections as workers leave after the handshake
    // deadline, not the 30-second request time-out: a real client is served
    // within its own ten seconds.
    std::vector<TTlsConn> idle(8);
    for (TTlsConn& c : idle) ASSERT_TRUE(c.Connect(server_.port(), "", false));
    TTlsConn real;
    EXPECT_TRUE(real.Connect(server_.port(), site_->pki().ca_path, true, 10));
    EXPECT_TRUE(real.Send(GetRequest(kSongListScript)));
    EXPECT_EQ(BodyLines(SplitLines(real.ReadToClose())), (std::vector<std::string>{"AL01,Song", "OK:1"}));
    // The listen queue holds many more than the workers: each of these
    // connects finds room at once (it would give up after one second).
    std::vector<TTlsConn> queued(20);
    int connected = 0;
    for (TTlsConn& c : queued) connected += c.Connect(server_.port(), "", false, 1);
    EXPECT_EQ(connected, 20);
}

TEST_F(HostileClients, ConnectionsCountPerAddressFromAccept) {
    Serve({"--max-per-address", "2"});
    TTlsConn silent1, silent2, third;
    ASSERT_TRUE(silent1.Connect(server_.port(), "", false));
    ASSERT_TRUE(silent2.Connect(server_.port(), "", false));
    // A request from another address, so the two silent ones have been taken up meanwhile.
    TTlsConn other;
    ASSERT_TRUE(other.Connect(server_.port(), site_->pki().ca_path, true, 30, "127.0.0.2"));
    ASSERT_TRUE(other.Send(GetRequest(kSongListScript)));
    EXPECT_EQ(BodyLines(SplitLines(other.ReadToClose())).back(), "OK:1");
    // Two connections without a handshake are all 127.0.0.1 may hold.
    EXPECT_FALSE(third.Connect(server_.port(), site_->pki().ca_path));
    EXPECT_NE(server_.Log().find("127.0.0.1 has too many connections open"), std::string::npos) << server_.Log();
}

TEST(ClientGroups, Ipv6AddressesCountByTheirSlash64) {
    struct Case {
        const char* address;
        const char* group;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::1", "::/64"},
        {"?", "?"},
        {"not:an:address", "not:an:address"},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientGroup(c.address), c.group) << c.address;
}

// Password checks take a slot first; with none free in time the login is
// answered "busy" (503 on the wire) without running a hash, and checks the
// memo answers need no slot.
TEST(PasswordChecks, RunNoMoreThanTheirSlotsAtOnce) {
    TTempDir dir("slots");
    auto store = OpenRankStore("sqlite:" + dir.Str() + "/r.db");
    store->PutSongs({{"AL01", "Song"}});
    ASSERT_TRUE(store->AddUser({"alice", HashPassword("right", {1, 8}), "", false}));
    ASSERT_TRUE(store->AddUser({"gone", HashPassword("right", {1, 8}), "", true}));
    TRankService service(*store, kTestSeed, {1, 8}, 1, std::chrono::milliseconds(0));
    auto upload = [&](const char* user, const char* password) {
        return service.Upload(UploadForm(user, password, "AL01", "hard", 100, kTestSeed));
    };
    ASSERT_EQ(upload("alice", "right").code, 0);  // now remembered
    {
        THashSlots::TTicket held = service.hash_slots().Take();
        ASSERT_TRUE(held);
        for (const char* user : {"nobody", "alice", "gone"}) {
            uint64_t before = PasswordVerifications();
            TRankAnswer a = upload(user, "wrong");
            EXPECT_TRUE(a.busy) << user;
            EXPECT_EQ(PasswordVerifications(), before) << user;
        }
        TRankAnswer remembered = upload("alice", "right");
        EXPECT_FALSE(remembered.busy);
        EXPECT_EQ(remembered.code, 0);
    }
    TRankAnswer a = upload("alice", "wrong");
    EXPECT_FALSE(a.busy);
    EXPECT_EQ(a.code, 2);

    // Many refused logins at once, each waiting its turn: never more than
    // two hashes together.
    TRankService pair(*store, kTestSeed, {1, 8}, 2, std::chrono::seconds(60));
    std::vector<std::thread> clients;
    std::atomic<int> refused{0};
    for (int t = 0; t < 8; ++t)
        clients.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                refused += pair.Upload(UploadForm("alice", "wrong", "AL01", "hard", 100, kTestSeed)).code == 2;
        });
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(refused, 40);
    EXPECT_LE(pair.hash_slots().Peak(), 2);
    EXPECT_GE(pair.hash_slots().Peak(), 1);
}

}  // namespace
