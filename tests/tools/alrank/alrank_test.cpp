// The alrank tool against the loopback test server: what it prints, what it
// sends, and its exit status.
#include "netrank/ranking_protocol.h"
#include "tests/netrank/support/test_ca.h"
#include "tests/netrank/support/test_https_server.h"
#include "tests/support/game_run.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test starts a loopback HTTPS server whose certificate comes from a test CA, runs the built
// alrank binary in a temporary folder, and checks what it prints, its exit status and the request
// bodies the server recorded. The server looks up each request's path in replies_ when the request
// arrives, so a test sets the reply for a protocol path before calling Run. A path with no reply
// gets "ERROR:99". Run reads the server's port, so it needs the server that SetUp makes.
const std::string kAlrank = altest::BuiltTool("alrank").string();

class AlrankTool : public testing::Test {
protected:
    void SetUp() override {
        // The CA certificate is written into the test folder first, so the relative "--ca
        // root.pem" that Run passes finds it. The server's certificate is issued for the name
        // localhost only.
        ASSERT_TRUE(ca_.WriteCertFile((dir_ / "root.pem").string()));
        // The handler captures this and reads replies_ on each request, so a test may change a
        // reply between runs, as the upload test does.
        server_ = std::make_unique<TTestHttpsServer>(ca_.Issue({"localhost"}), [this](const TTestRequest& r) {
            auto it = replies_.find(r.path);
            return it != replies_.end() ? it->second : TTestHttpsServer::Ok("ERROR:99");
        });
    }
    void TearDown() override { server_.reset(); }

    // Runs alrank with args (run in the test folder, so no AL.ini applies);
    // returns the exit status and fills out_ and err_.
    int Run(const std::string& args, bool withServer = true) {
        std::string line = args;
        // The server options come after the test's own words. With withServer false, alrank gets
        // no server unless the args name one.
        if (withServer)
            line += " --server localhost:" + std::to_string(server_->Port()) + " --ca root.pem --timeout 5";
        altest::TRunRequest job;
        job.args = altest::SplitWords(line);
        // The tool's path goes first, as argv[0].
        job.args.insert(job.args.begin(), kAlrank);
        job.cwd = dir_.string();
        const altest::TRunResult r = altest::RunProcess(job);
        out_ = r.out;
        err_ = r.err;
        return r.status;
    }

    altest::TTempDir tmp_{"alrank_test"};
    // This is initialised from tmp_, which must therefore stay declared before it.
    fs::path dir_ = tmp_.Path();
    TTestCA ca_;
    std::map<std::string, TTestReply> replies_;
    std::unique_ptr<TTestHttpsServer> server_;
    std::string out_, err_;
};

TEST_F(AlrankTool, SongsAndRankingInUtf8) {
    // Titles and names arrive in Shift-JIS ("\x89\xcc" is the character for song).
    replies_[kSongListPath] = TTestHttpsServer::Ok("AL01,\x89\xcc,1\r\nbad\r\nOK:2\r\n");
    // Both replies hold a malformed row and an "OK:n" trailer. The song list drops "bad", but the
    // ranking keeps "noComma" as an empty name with score 0, which prints as ",0".
    replies_[kRankingPath] = TTestHttpsServer::Ok("\x89\xcc,120\r\nnoComma\r\nOK:2\r\n");
    EXPECT_EQ(Run("songs"), 0) << err_;
    EXPECT_EQ(out_, "AL01,歌,1\n");
    EXPECT_EQ(Run("ranking AL01 easy"), 0) << err_;
    EXPECT_EQ(out_, "歌,120\n,0\n");
    // Requests().back() is the last request received, here the one from the ranking run.
    EXPECT_EQ(server_->Requests().back().body, "mid=AL01&level=easy");
}

TEST_F(AlrankTool, UploadAndItsFailures) {
    // The password holds '=', which the request body carries percent-encoded as %3D.
    std::ofstream(dir_ / "pw.txt") << "s3cr=t\n";
    const std::string upload = "upload AL02 1 --user me --password-file pw.txt --score 4321 --check 0xBEEF";

    // "RANK:  23" prints as "rank,23" without the padding. Level 1 is sent as "hard", and check
    // 0xBEEF goes out as eight hex digits, 0000BEEF.
    replies_[kUploadPath] = TTestHttpsServer::Ok("RANK:  23\r\nA,9999\r\nme,4321\r\nOK:3\r\n");
    EXPECT_EQ(Run(upload), 0) << err_;
    EXPECT_EQ(out_, "rank,23\nA,9999\nme,4321\n");
    EXPECT_EQ(server_->Requests().back().body,
              "usrid=me&passwd=s3cr%3Dt&mid=AL02&level=hard&score=4321&error=0000BEEF");

    replies_[kUploadPath] = TTestHttpsServer::Ok("ERROR:2\r\n");
    // A server ERROR reply makes alrank exit 1 with a message on standard error. ERROR:2 and
    // ERROR:5 each get their own text.
    EXPECT_EQ(Run(upload), 1);
    EXPECT_NE(err_.find("■ユーザ認証失敗"), std::string::npos) << err_;

    replies_[kUploadPath] = TTestHttpsServer::Ok("ERROR:5\r\n");
    EXPECT_EQ(Run(upload), 1);
    EXPECT_NE(err_.find("サーバーにスコアを"), std::string::npos) << err_;
    // Nothing of the password reaches the error text, and a refused upload prints nothing on
    // standard output.
    EXPECT_EQ(err_.find("s3cr"), std::string::npos);
    EXPECT_EQ(out_, "");
}

TEST_F(AlrankTool, NotConnectedUnverifiedAndBadUsage) {
    EXPECT_EQ(Run("songs", false), 1);  // no AL.ini here: no server
    EXPECT_NE(err_.find("接続されていません。"), std::string::npos) << err_;

    // The server's certificate names "localhost", not the address.
    const std::string byAddress =
        "ranking AL01 0 --server 127.0.0.1:" + std::to_string(server_->Port()) + " --ca root.pem";
    // Connecting by address fails certificate name checking, so alrank reports that no ranking
    // arrived and names the certificate.
    EXPECT_EQ(Run(byAddress, false), 1);
    EXPECT_NE(err_.find("サーバーからランキングが"), std::string::npos) << err_;
    EXPECT_NE(err_.find("certificate"), std::string::npos) << err_;

    // The connection count is compared around the usage cases to show they never connect. The
    // cases are: no command, a missing level, a lower-case id, level 4, an unknown option, an
    // upload without a password file, and an extra argument. Each must exit 2.
    const int connections = server_->Connections();
    for (const char* bad : {"", "ranking AL01", "ranking al01 0", "ranking AL01 4", "songs --bogus x",
                            "upload AL01 0 --user u --score 1 --check 1", "songs extra"})
        EXPECT_EQ(Run(bad), 2) << bad;
    EXPECT_EQ(server_->Connections(), connections);  // usage errors never reach the network
    // --help exits 0 and prints the usage on standard output, with no server needed.
    EXPECT_EQ(Run("--help", false), 0);
    EXPECT_NE(out_.find("usage: alrank"), std::string::npos);
}

}  // namespace
