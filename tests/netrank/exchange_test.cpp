// The client against a loopback HTTPS server with a test CA made at run time:
// the three exchanges end to end, certificate checks, and servers that
// misbehave. Time-outs are short so that every stall ends fast.
#include "netrank/https_client.h"
#include "netrank/ranking_protocol.h"
#include "support/test_ca.h"
#include "support/test_https_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

// Failures print by name in assertion messages.
void PrintTo(THttpsFailure f, std::ostream* os) { *os << HttpsFailureText(f); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One CA for the whole program: key generation is the slow part.
const TTestCA& Ca() {
    // A function-local static is built on the first call and then shared by every test in the
    // program, so each issued certificate chains to the one root that SetUp writes to root.pem.
    static const TTestCA ca;
    return ca;
}

// Each test gets a fresh temporary folder with root.pem, a reply table keyed by request path, and
// at most one server in server_. Start or StartWith must run before Server(), because Server()
// reads the port from server_.
class RankingExchange : public testing::Test {
protected:
    void SetUp() override {
        caFile_ = (dir_ / "root.pem").string();
        ASSERT_TRUE(Ca().WriteCertFile(caFile_));
    }
    void TearDown() override { server_.reset(); }

    // Starts a server with a certificate for names, answering by path.
    void Start(const std::vector<std::string>& names = {"localhost", "127.0.0.1"}) {
        StartWith(Ca().Issue(names));
    }
    void StartWith(const TTestIdentity& id) {
        // The handler looks in replies_ when each request arrives, not at start, so a test may
        // change replies_ after Start; UploadRefusals does this per case. An unknown path gets a
        // 200 answer whose body is "ERROR:99". Assigning server_ destroys any earlier server.
        server_ = std::make_unique<TTestHttpsServer>(id, [this](const TTestRequest& r) {
            auto it = replies_.find(r.path);
            return it != replies_.end() ? it->second : TTestHttpsServer::Ok("ERROR:99");
        });
    }

    // The client trusts only the test root, because systemRoots is false. A 2 s step time-out and
    // a 5 s overall deadline end any stall quickly.
    TRankingServer Server(const std::string& host = "localhost") const {
        TRankingServer s;
        s.host = host;
        s.https.port = server_->Port();
        s.https.caFile = caFile_;
        s.https.systemRoots = false;
        s.https.stepTimeout = 2000ms;
        s.https.deadline = 5000ms;
        return s;
    }

    // The GET is expected to fail, and the failure kind the client wrote is returned. why starts
    // at hfNone, so a failure that sets nothing shows up as hfNone.
    THttpsFailure Get(const TRankingServer& s, std::vector<std::string>& lines) {
        THttpsFailure why = hfNone;
        EXPECT_FALSE(HttpsGet(s.host, kSongListPath, lines, s.https, &why));
        return why;
    }

    altest::TTempDir tmp_{"netrank_test"};
    fs::path dir_ = tmp_.Path();
    std::string caFile_;
    std::map<std::string, TTestReply> replies_;
    std::unique_ptr<TTestHttpsServer> server_;
};

TEST_F(RankingExchange, SongListRequestAndAnswer) {
    // The trailer counts all four data lines, but only AL01 and AL02 become songs: ",bad" has no
    // ID and "al03" is lower case. Only the first comma splits, so the title "A, B" keeps its
    // comma.
    replies_[kSongListPath] = TTestHttpsServer::Ok("AL01,Title one\r\nAL02,A, B\r\n,bad\r\nal03,low\r\nOK:4\r\n");
    Start();
    std::vector<TNetSong> songs;
    std::string why;
    ASSERT_EQ(FetchSongList(Server(), songs, &why), 0) << why;
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[1].id, "AL02");
    EXPECT_EQ(songs[1].title, "A, B");
    const auto req = server_->Requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].raw, std::string("GET ") + kSongListPath +
                              " HTTP/1.0\r\nHost: localhost\r\nUser-Agent: QUILLO/1.0\r\n"
                              "Pragma: no-cache\r\nAccept: text/*\r\n\r\n");
}

TEST_F(RankingExchange, RankingKeepsFirstHundredLines) {
    std::string body;
    // The body holds P0..P149 with scores 5000 down to 4851, plus "noComma", so the trailer OK:151
    // matches the 151 data lines. Only the first 100 are kept.
    for (int i = 0; i < 150; ++i) body += "P" + std::to_string(i) + "," + std::to_string(5000 - i) + "\r\n";
    body += "noComma\r\nOK:151";  // no line end after the trailer
    replies_[kRankingPath] = TTestHttpsServer::Ok(body);
    Start();
    std::vector<TNetRankEntry> ranking;
    // Level 1 is sent as "hard", as the body check shows.
    ASSERT_EQ(FetchRanking(Server(), "AL07", 1, ranking), 0);
    ASSERT_EQ(ranking.size(), 100u);
    EXPECT_EQ(ranking[0].name, "P0");
    EXPECT_EQ(ranking[0].score, 5000);
    EXPECT_EQ(server_->Requests().at(0).body, "mid=AL07&level=hard");
}

TEST_F(RankingExchange, UploadSendsEscapedFieldsAndReadsRank) {
    // Seven characters of "YOURANK12" are skipped and "12" is read as the rank. The two following
    // lines become the ranking.
    replies_[kUploadPath] = TTestHttpsServer::Ok("YOURANK12\r\nA,900\r\nB,800\r\nOK:3\r\n");
    Start();
    int rank = 0;
    std::vector<TNetRankEntry> ranking;
    // Level 2 is sent as "easy", and the error code as eight upper-case hex digits. The '=' and
    // '&' in the user and password are percent-escaped.
    ASSERT_EQ(UploadScore(Server(), "me=you", "pa&ss", "AL01", 2, 700, 0xFFFF0001u, rank, ranking), 0);
    EXPECT_EQ(rank, 12);
    ASSERT_EQ(ranking.size(), 2u);
    EXPECT_EQ(ranking[1].score, 800);
    const auto req = server_->Requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "usrid=me%3Dyou&passwd=pa%26ss&mid=AL01&level=easy&score=700&error=FFFF0001");
    // Content-Length counts the escaped body: 14+1+14+1+8+1+10+1+9+1+14 = 74 bytes.
    EXPECT_NE(req.raw.find("Content-Length: 74\r\n"), std::string::npos);
}

TEST_F(RankingExchange, UploadRefusals) {
    struct Case {
        std::string body;
        int result;
    } cases[] = {
        {"ERROR:2\r\n", kRankAuthFailed},
        {"ERROR:x\r\n", -1},
        {"1234567\r\nOK:1\r\n", -1},  // rank line too short
        {"OK:0\r\n", -1},             // no rank line
        {"RANK:  3\r\nOK:5\r\n", -1}, // wrong count
    };
    Start();
    for (const Case& c : cases) {
        replies_[kUploadPath] = TTestHttpsServer::Ok(c.body);
        int rank = 0;
        std::vector<TNetRankEntry> ranking;
        std::string why;
        EXPECT_EQ(UploadScore(Server(), "u", "secret-pw", "AL01", 0, 1, 2, rank, ranking, &why), c.result) << c.body;
        // Whatever the outcome, the password must not appear in the failure text.
        EXPECT_EQ(why.find("secret-pw"), std::string::npos);
    }
}

TEST_F(RankingExchange, StatusWithoutOkIsRefused) {
    TTestReply r;
    // Raw bytes bypass Ok(). The body holds a valid song line and trailer, yet the 404 status
    // alone makes the fetch fail and leaves songs empty.
    r.bytes = "HTTP/1.0 404 Not Found\r\n\r\nAL01,x\r\nOK:1\r\n";
    replies_[kSongListPath] = r;
    Start();
    std::vector<TNetSong> songs;
    EXPECT_EQ(FetchSongList(Server(), songs), -1);
    EXPECT_TRUE(songs.empty());
}

TEST_F(RankingExchange, AnswerInOneByteRecords) {
    // Every byte its own TLS record: CR LF pairs arrive in separate reads.
    TTestReply r = TTestHttpsServer::Ok("AL01,a\r\nAL02,b\nAL03,c\rOK:3");
    r.chunk = 1;
    r.closeNotify = false;  // and the server just closes the socket
    replies_[kSongListPath] = r;
    Start();
    std::vector<std::string> lines;
    TRankingServer s = Server();
    ASSERT_TRUE(HttpsGet(s.host, kSongListPath, lines, s.https));
    // The returned lines keep the status line, the header and the empty line that ends the
    // headers. "AL02,b\n" and "AL03,c\r" show that a lone LF or a lone CR also ends a line, and
    // the final "OK:3" counts without any line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"HTTP/1.0 200 OK", "Content-Type: text/plain", "", "AL01,a",
                                               "AL02,b", "AL03,c", "OK:3"}));
    std::vector<TNetSong> songs;
    EXPECT_EQ(FetchSongList(s, songs), 0);
    EXPECT_EQ(songs.size(), 3u);
}

TEST_F(RankingExchange, AddressHostIsCheckedAgainstAddressNames) {
    // The certificate lists only the address. Connecting by address passes, but "localhost" fails
    // the name check although it reaches the same server.
    Start({"127.0.0.1"});
    replies_[kSongListPath] = TTestHttpsServer::Ok("OK:0");
    std::vector<TNetSong> songs;
    EXPECT_EQ(FetchSongList(Server("127.0.0.1"), songs), 0);
    std::vector<std::string> lines;
    EXPECT_EQ(Get(Server("localhost"), lines), hfCertificate);  // the certificate names no "localhost"
}

TEST_F(RankingExchange, CertificatesThatDoNotVerify) {
    struct Case {
        const char* what;
        TTestIdentity id;
    } cases[] = {
        {"other host name", Ca().Issue({"rank.example.org"})},
        {"self-signed", TTestCA::SelfSigned({"localhost"})},
        {"other authority", TTestCA("Other Root").Issue({"localhost"})},
    };
    for (const Case& c : cases) {
        // Each case replaces the server, so Requests() covers only that case's server.
        StartWith(c.id);
        std::vector<std::string> lines;
        EXPECT_EQ(Get(Server(), lines), hfCertificate) << c.what;
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(server_->Requests().empty()) << c.what << ": nothing may be sent before the check";
    }
    // Without the test root among the trusted ones the good certificate fails too.
    Start();
    TRankingServer s = Server();
    // Clearing caFile while systemRoots is still false from Server() leaves no root that trusts
    // the test CA.
    s.https.caFile.clear();
    std::vector<std::string> lines;
    EXPECT_EQ(Get(s, lines), hfCertificate);
    // A CA file that does not exist is reported as hfTls rather than as a certificate failure.
    s.https.caFile = (dir_ / "missing.pem").string();
    EXPECT_EQ(Get(s, lines), hfTls);
}

TEST_F(RankingExchange, OldProtocolVersionsAreRefused) {
    Start();
    TRankingServer s = Server();
    std::vector<std::string> lines;
    THttpsFailure why = hfNone;
    // A server that speaks nothing newer than TLS 1.1.
    auto old = std::make_unique<TTestHttpsServer>(Ca().Issue({"localhost"}), [](const TTestRequest&) {
        return TTestHttpsServer::Ok("OK:0");
    }, TLS1_1_VERSION);
    s.https.port = old->Port();
    EXPECT_FALSE(HttpsGet(s.host, kSongListPath, lines, s.https, &why));
    EXPECT_EQ(why, hfTls);
}

TEST_F(RankingExchange, StallsEndAtTheTimeOut) {
    Start();
    TRankingServer s = Server();
    s.https.stepTimeout = 300ms;
    std::vector<std::string> lines;

    server_->SetSilent(true);  // accepts, never starts TLS
    EXPECT_EQ(Get(s, lines), hfTimeout);
    server_->SetSilent(false);

    TTestReply hang = TTestHttpsServer::Ok("AL01,a\r\n");  // answers part, never closes
    hang.mode = TTestReply::rmHang;
    replies_[kSongListPath] = hang;
    EXPECT_EQ(Get(s, lines), hfTimeout);
    // The three header lines plus the one data line sent before the hang make 4.
    EXPECT_EQ(lines.size(), 4u);  // what came is kept, nothing more

    // The deadline bounds the exchange even when one step may take long.
    s.https.stepTimeout = 60000ms;
    // The hang reply is still in replies_. With a 60 s step time-out, only the 300 ms deadline can
    // end the wait well within the 30 s bound.
    s.https.deadline = 300ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Get(s, lines), hfTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(RankingExchange, AnswersOverTheLimitFail) {
    // 10 << 20 is 10,485,760 bytes of body. Both this reply and the flood reply on the ranking
    // path are expected to fail as hfTooLarge.
    TTestReply big = TTestHttpsServer::Ok(std::string(10 << 20, 'x'));
    replies_[kSongListPath] = big;
    TTestReply flood = TTestHttpsServer::Ok("AL01,a\r\n");
    flood.mode = TTestReply::rmFlood;
    replies_[kRankingPath] = flood;
    Start();
    TRankingServer s = Server();
    std::vector<std::string> lines;
    EXPECT_EQ(Get(s, lines), hfTooLarge);
    THttpsFailure why = hfNone;
    EXPECT_FALSE(HttpsPost(s.host, kRankingPath, "mid=AL01&level=normal", lines, s.https, &why));
    EXPECT_EQ(why, hfTooLarge);
    // Once maxAnswerBytes is lowered to 64, a 100-byte body is too large as well.
    s.https.maxAnswerBytes = 64;
    replies_[kSongListPath] = TTestHttpsServer::Ok(std::string(100, 'y'));
    EXPECT_EQ(Get(s, lines), hfTooLarge);
}

TEST_F(RankingExchange, BadRequestsNeverConnect) {
    Start();
    TRankingServer s = Server();
    std::vector<std::string> lines;
    THttpsFailure why = hfNone;
    // A host containing CR LF would add a header line, so it is refused as hfBadRequest.
    EXPECT_FALSE(HttpsGet("localhost\r\nX: y", kSongListPath, lines, s.https, &why));
    EXPECT_EQ(why, hfBadRequest);
    // A password so long that the request would pass 1,023 bytes.
    int rank = 0;
    std::vector<TNetRankEntry> ranking;
    EXPECT_EQ(UploadScore(s, "u", std::string(1000, 'p'), "AL01", 0, 1, 1, rank, ranking), -1);
    // Song IDs that are not the plain four-character form.
    EXPECT_EQ(FetchRanking(s, "AL01&level=hard", 0, ranking), -1);
    EXPECT_EQ(FetchRanking(s, "AL01", 3, ranking), -1);
    // None of the four refused calls opened a connection.
    EXPECT_EQ(server_->Connections(), 0);
}

TEST_F(RankingExchange, ClosedPortAndConnectionCheck) {
    Start();
    TRankingServer s = Server();
    // The port is saved before the reset, so the client dials a port with nothing listening and
    // gets hfConnect.
    const uint16_t port = server_->Port();
    server_.reset();  // nothing listens there now
    s.https.port = port;
    std::vector<std::string> lines;
    EXPECT_EQ(Get(s, lines), hfConnect);

    EXPECT_TRUE(RankConnectionCheck(s));  // loopback names count as connected
    s.host = "127.0.0.1";
    EXPECT_TRUE(RankConnectionCheck(s));
    s.host.clear();
    EXPECT_FALSE(RankConnectionCheck(s));  // no server configured
}

}  // namespace
