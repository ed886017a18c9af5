// The internet ranking through the real program, from the title's button,
// against a ranking server on loopback with a certificate made for the run:
//   - our own alrankd with two songs, two users and a rival's score: the song
//     list (a golden capture of it), a ranking page, an upload refused for a
//     wrong password and then accepted with its rank, recorded by the server;
//   - a server that is not there, never speaks, hangs in the middle of its
//     answer or answers nonsense: the song list's failure message, its OK
//     leaves the menu, and the program goes on to quit cleanly.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"
#include "netrank/ranking_protocol.h"
#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"
#include "tests/netrank/support/test_https_server.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kAlrankd = fs::path(AL_BINARY_DIR) / "server" / "alrankd";
const fs::path kGolden = fs::path(AL_SOURCE_DIR) / "tests" / "menus" / "golden";
constexpr uint32_t kSeed = 305419896;  // the game's and the server's default

// Places on the screen.
const char* const kTitleNetRanking = "60 273";
const char* const kFirstSong = "150 117";
const char* const kUpload = "155 456";
const char* const kOK = "320 293";
const char* const kExit = "535 456";
const char* const kTitleQuit = "60 372";
const char* const kQuitYes = "317 255";

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

altest::TRunResult Alrankd(const std::vector<std::string>& args, const std::string& input = "") {
    altest::TTempDir io("al_netrank_cli");
    altest::TRunRequest job;
    job.args = {kAlrankd.string()};
    job.args.insert(job.args.end(), args.begin(), args.end());
    job.stdinFile = (io / "in").string();
    WriteFile(job.stdinFile, input);
    return altest::RunProcess(job);
}

// Pixels of a capture's rectangle that are bright cream, as lettering is.
int Lettering(const altest::TCapture& c, int l, int t, int r, int b) {
    int n = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            const uint32_t p = c.At(x, y);
            if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 170) ++n;
        }
    return n;
}

// Whether the message window is over the screen: its amber rim at its left
// edge.
bool MessageShows(const altest::TCapture& c) {
    const uint32_t p = c.At(195, 240);
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 130 && (p & 0xFF) < 110;
}

// The song list's screen against its golden picture, all but the lettering
// drawn with the installed font (titles and page numbers) and the pointer.
void ExpectGoldenList(const altest::TCapture& cap, altest::TGameFolder& game) {
    ASSERT_EQ(cap.w, 640);
    const auto compared = [](int x, int y) {
        if (x >= 490 && x < 560 && y >= 68 && y < 90) return false;  // page numbers
        for (int col = 0; col < 2; ++col)                            // song titles
            for (int row = 0; row < 10; ++row)
                if (x >= (col ? 351 : 56) && x < (col ? 571 : 276) && y >= 108 + 33 * row && y < 126 + 33 * row)
                    return false;
        return !(x >= 600 && y >= 440);  // the pointer
    };
    const std::string differs = altest::CompareGolden(cap, kGolden / "net_rank_list.png", compared);
    if (!differs.empty()) game.Keep();
    EXPECT_EQ(differs, "") << "(kept in " << game.Str() << ")";
}

// A game folder with the program, its data set, a system save holding the
// player name "tester" and a best of 12345 at Normal for AL01, and the
// settings naming the server.
void PrepareGame(altest::TGameFolder& game, int port, const fs::path& ca, int timeoutSeconds) {
    ASSERT_TRUE(game.AddProgram());
    ASSERT_TRUE(game.AddDataSet());
    TSystemRecord rec;
    rec.Reset();
    rec.SetPlayerName("tester");
    rec.RecordRanking(0, 12345, "TST", kSeed - 12345u, TSongID::FromText("AL01"));
    TReadMesTable readMes;
    ASSERT_TRUE(SaveSystemIn(game.Str(), rec, readMes));
    game.WriteSettings("[AL]\nRankingServer=localhost:" + std::to_string(port) + "\nRankingCAFile=" + ca.string() +
                       "\nRankingTimeout=" + std::to_string(timeoutSeconds) + "\n");
}

TEST(NetRankRun, SongListRankingAndUploadsAgainstOurServer) {
    if (!altest::GameIsBuilt(true) || !fs::exists(kAlrankd)) GTEST_SKIP() << "the game or alrankd is not built";
    altest::TTempDir dir("al_netrank_run");
    const TTestCA ca("net ranking run CA");
    const TTestIdentity id = ca.Issue({"localhost", "127.0.0.1"});
    WriteFile(dir / "ca.pem", ca.CertPem());
    WriteFile(dir / "cert.pem", id.certPem);
    WriteFile(dir / "key.pem", id.keyPem);
    const std::string db = "sqlite:" + (dir / "rank.db").string();
    const std::vector<std::string> cost = {"--kdf-ops", "1", "--kdf-mem", "8"};
    ASSERT_EQ(Alrankd({"song", "add", "--db", db, "AL01", "はじめの歌"}).status, 0);
    ASSERT_EQ(Alrankd({"song", "add", "--db", db, "AL02", "雨のあとで"}).status, 0);
    for (const char* user : {"tester", "rival"}) {
        std::vector<std::string> args = {"user", "add", "--db", db};
        args.insert(args.end(), cost.begin(), cost.end());
        args.push_back(user);
        ASSERT_EQ(Alrankd(args, std::string(user) + "-secret\n").status, 0) << user;
    }
    altest::TChildProcess server;
    altest::TRunRequest job;
    job.args = {kAlrankd.string(),
                "serve",
                "--db",
                db,
                "--cert",
                (dir / "cert.pem").string(),
                "--key",
                (dir / "key.pem").string(),
                "--listen",
                "127.0.0.1:0",
                "--no-web"};
    job.args.insert(job.args.end(), cost.begin(), cost.end());
    job.errFile = (dir / "server.log").string();
    ASSERT_TRUE(server.Start(job));
    std::string portLine;
    ASSERT_TRUE(server.ReadLine(portLine, std::chrono::seconds(60)));
    const int port = std::atoi(portLine.c_str());
    ASSERT_GT(port, 0);

    // The rival's score, through the game's own client.
    TRankingServer where;
    where.host = "localhost";
    where.https.port = uint16_t(port);
    where.https.caFile = (dir / "ca.pem").string();
    where.https.systemRoots = false;
    int rank = 0;
    std::vector<TNetRankEntry> ranking;
    ASSERT_EQ(UploadScore(where, "rival", "rival-secret", "AL01", 0, 5000, kSeed - 5000u, rank, ranking), 0);

    altest::TGameFolder game{"al_netrank"};
    PrepareGame(game, port, dir / "ca.pem", 10);
    const std::string script = std::string("150 click ") + kTitleNetRanking +
                               "\n"
                               "260 move 630 470\n"
                               "265 capture list.png\n"
                               "270 click " +
                               kFirstSong +
                               "\n"
                               "300 capture ranking.png\n"
                               "310 click " +
                               kUpload +
                               "\n"
                               "315 char wrong\n"
                               "317 capture entry.png\n"
                               "320 key Enter\n"
                               "330 capture refused.png\n"
                               "340 click " +
                               kOK +
                               "\n"
                               "350 click " +
                               kUpload +
                               "\n"
                               "355 key Backspace\n356 key Backspace\n357 key Backspace\n"
                               "358 key Backspace\n359 key Backspace\n"
                               "361 char tester-secret\n"
                               "365 key Enter\n"
                               "375 capture uploaded.png\n"
                               "380 click " +
                               kOK +
                               "\n"
                               "390 capture ranked.png\n"
                               "400 click " +
                               kExit +
                               "\n"
                               "540 click " +
                               kTitleQuit + "\n555 click " + kQuitYes + "\n";
    const altest::TRunResult r = game.Run(altest::HarnessArgs(game.WriteInput(script), 1200));
    server.Signal(SIGTERM);
    server.Finish(std::chrono::seconds(30));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;

    // The song list, then AL01's ranking with the rival's row alone.
    const altest::TCapture list = game.Capture("list.png");
    ExpectGoldenList(list, game);
    EXPECT_GT(Lettering(list, 56, 110, 276, 124), 20);  // AL01's title
    EXPECT_GT(Lettering(list, 56, 143, 276, 157), 20);  // AL02's
    EXPECT_EQ(Lettering(list, 56, 176, 276, 190), 0);   // no third song
    const altest::TCapture shown = game.Capture("ranking.png");
    EXPECT_FALSE(MessageShows(shown));
    EXPECT_GT(Lettering(shown, 330, 130, 530, 148), 20);  // the rival
    EXPECT_EQ(Lettering(shown, 330, 160, 530, 178), 0);
    EXPECT_GT(Lettering(shown, 351, 442, 471, 462), 20);  // the own best
    // The entry over the ranking: its input frame and two lines.
    const altest::TCapture entry = game.Capture("entry.png");
    EXPECT_TRUE(MessageShows(entry));
    EXPECT_GT(Lettering(entry, 224, 237, 416, 249), 20);  // "ID:   tester"
    EXPECT_GT(Lettering(entry, 224, 253, 416, 265), 20);  // "Pass: *****"
    // The wrong password's message, then the upload's.
    EXPECT_TRUE(MessageShows(game.Capture("refused.png")));
    EXPECT_NE(r.err.find("upload of AL01 failed (2)"), std::string::npos) << r.err;
    EXPECT_TRUE(MessageShows(game.Capture("uploaded.png")));
    // After OK: the ranking with the player first and the rival second.
    const altest::TCapture ranked = game.Capture("ranked.png");
    EXPECT_FALSE(MessageShows(ranked));
    EXPECT_GT(Lettering(ranked, 330, 130, 530, 148), 20);
    EXPECT_GT(Lettering(ranked, 330, 160, 530, 178), 20);
    // The password went nowhere but the request.
    EXPECT_EQ(r.err.find("secret"), std::string::npos);
    EXPECT_EQ(r.out.find("secret"), std::string::npos);

    const altest::TRunResult exported = Alrankd({"export", "--db", db});
    ASSERT_EQ(exported.status, 0);
    EXPECT_NE(exported.out.find("12345"), std::string::npos) << exported.out;
}

// A server that is not there, never speaks, stops in the middle of its
// answer or answers nonsense: the song list's failure, OK leaves, and the
// program quits cleanly from the title.
TEST(NetRankRun, AServerThatFailsGivesTheMessageAndTheMenuStaysUsable) {
    if (!altest::GameIsBuilt(true)) GTEST_SKIP() << "the game is not built";
    altest::TTempDir dir("al_netrank_fail");
    const TTestCA ca("net ranking failure CA");
    const TTestIdentity id = ca.Issue({"localhost", "127.0.0.1"});
    WriteFile(dir / "ca.pem", ca.CertPem());
    enum TFault { fGone, fSilent, fHang, fNonsense };
    const struct {
        const char* what;
        TFault fault;
    } cases[] = {{"not listening", fGone}, {"silent", fSilent}, {"hangs", fHang}, {"nonsense", fNonsense}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = std::make_unique<TTestHttpsServer>(id, [&c](const TTestRequest&) {
            if (c.fault == fHang) {
                TTestReply reply = TTestHttpsServer::Ok("AL01,one");
                reply.mode = TTestReply::rmHang;
                return reply;
            }
            return TTestHttpsServer::Ok("<html>not a ranking</html>\r\nOK:7");
        });
        const int port = server->Port();
        if (c.fault == fGone) server.reset();
        if (c.fault == fSilent) server->SetSilent(true);

        altest::TGameFolder game{"al_netrank_fail"};
        PrepareGame(game, port, dir / "ca.pem", 1);
        const std::string script = std::string("150 click ") + kTitleNetRanking +
                                   "\n"
                                   "260 capture failed.png\n"
                                   "270 click " +
                                   kOK + "\n420 click " + kTitleQuit + "\n435 click " + kQuitYes + "\n";
        const altest::TRunResult r = game.Run(altest::HarnessArgs(game.WriteInput(script), 900));
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(MessageShows(game.Capture("failed.png")));
        EXPECT_NE(r.err.find("song list failed"), std::string::npos) << r.err;
    }
}

}  // namespace
