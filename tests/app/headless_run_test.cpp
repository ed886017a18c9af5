// Whole runs of the main window with the demonstration flow (a test flow of
// transitions and the loading screen; the game itself runs the title), headless and on
// the virtual clock, driven by input scripts; the captures are checked pixel
// by pixel against what the data set and the flow must produce.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "adventure/effect_assets.h"
#include "adventure/effect_man.h"
#include "adventure/transitions.h"
#include "app/demo_flow.h"
#include "app/harness.h"
#include "app_fixture.h"
#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

using namespace app_fixture;

using TPicture = altest::TCapture;

uint32_t RgbAt(const TNxRGBBits& b, int x, int y) { return b.PixeltoTNxRGB(b.PGet(x, y)).ToDWORD() & 0xFFFFFF; }

class HeadlessRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "caps");
        WriteWindowPictures(dir);
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override { fs::current_path(old); }

    TGameRunResult Run(const std::string& script, int64_t runTicks = -1) {
        TGameRun run;
        run.harness.headless = true;
        run.harness.virtualClock = true;
        run.harness.inputFile = game.WriteInput(script).string();
        run.harness.captureDir = (dir / "caps").string();
        run.harness.runTicks = runTicks;
        run.factory = NewDemoThread;
        // Every run must end on its own; a hang fails instead of blocking.
        return altest::RunGameInProcess(run);
    }

    // Copies the built program into the test directory with a data set it
    // accepts; false when the program is not built.
    bool PrepareProgram() {
        if (!game.AddProgram()) return false;
        // The data-set check wants a PCM wave as the first track.
        std::string wave("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
        wave += std::string("\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 24);
        WriteFile(dir / "BGM" / "Track01.bgm", wave);
        return true;
    }

    // Runs the copied program in the test directory with its own instance
    // lock there; returns its exit status (-1 when it had to be killed or
    // was ended by a signal). Its standard error goes to errText. With
    // signalWhenUp, that signal is sent once the first frame is presented.
    int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                   int signalWhenUp = 0) {
        altest::TRunRequest job = game.Job(args);
        // The drivers the test process has, unless extraEnv names them.
        job.env = {"XDG_RUNTIME_DIR=" + dir.string(), "AL_FIRST_PRESENT_FILE"};
        const fs::path up = dir / "first_present";
        fs::remove(up);
        if (signalWhenUp) job.env.push_back("AL_FIRST_PRESENT_FILE=" + up.string());
        job.env.insert(job.env.end(), extraEnv.begin(), extraEnv.end());
        altest::TRunResult r;
        if (!signalWhenUp) {
            r = altest::RunProcess(job);
        } else {
            altest::TChildProcess child;
            if (child.Start(job)) {
                // Polls for the stamp; the bound only stops a broken run.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!fs::exists(up) && !child.Ended() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                child.Signal(signalWhenUp);
                r = child.Finish(job.timeout);
            }
        }
        if (!r.started) ADD_FAILURE() << "cannot start " << job.args[0];
        if (r.timedOut) ADD_FAILURE() << "the program did not exit";
        errText = r.err;
        return r.status;
    }

    TPicture Capture(const std::string& name) {
        TPicture p = game.Capture(name);
        EXPECT_FALSE(p.Empty()) << name;
        return p;
    }

    altest::TGameFolder game{"al_app"};
    fs::path dir = game.Path(), old;
    std::string errText;
};

// Cursor, cross-fade and loading screen: the script and what its captures show.
const char kCursorFadeLoadingScript[] =
    "50 move 100 100\n"
    "60 capture cursor.png\n"
    "100 click 100 380\n"     // 32-tick fade to black and back
    "116 capture fade.png\n"
    "250 click 520 380\n"     // the loading screen
    "300 capture loading.png\n"
    "400 quit\n";

void CheckCursorFadeLoading(const TPicture& cursor, const TPicture& fade, const TPicture& loading) {
    ASSERT_EQ(cursor.w, 640);
    ASSERT_EQ(cursor.h, 480);
    // Cursor 0 has its hot spot at its top-left corner.
    EXPECT_EQ(cursor.At(100, 100), kCursorColour);
    EXPECT_EQ(cursor.At(107, 107), kCursorColour);
    // Its transparent part shows the background.
    EXPECT_EQ(cursor.At(110, 110), kBackColour);
    EXPECT_EQ(cursor.At(99, 99), kBackColour);
    // The demo's text line (40, 40)-(600, 72) shows white one-bit glyphs.
    int glyphPixels = 0;
    for (int y = 40; y < 72; ++y)
        for (int x = 40; x < 600; ++x) glyphPixels += cursor.At(x, y) == 0xFFFFFFu;
    EXPECT_GT(glyphPixels, 100);

    // Half way through the cross-fade to black every channel is the same
    // fraction of the background.
    ASSERT_EQ(fade.w, 640);
    const uint32_t c = fade.At(20, 20);
    bool matched = false;
    for (int pos = 8; pos <= 24 && !matched; ++pos) {
        const int a = pos * 128 / 32;
        uint32_t want = 0;
        for (int sh : {16, 8, 0}) {
            const int v = int((kBackColour >> sh) & 0xFF);
            want |= uint32_t(v + ((0 - v) * a >> 7)) << sh;  // the blend rounds down
        }
        matched = c == want;
    }
    EXPECT_TRUE(matched) << std::hex << c;
    EXPECT_NE(c, kBackColour);
    EXPECT_NE(c, 0u);

    // The loading screen: black, the label at (384, 392), a strip below it.
    ASSERT_EQ(loading.w, 640);
    EXPECT_EQ(loading.At(384, 392), kLabelColour);
    EXPECT_EQ(loading.At(623, 435), kLabelColour);
    EXPECT_EQ(loading.At(20, 20), 0u);
    EXPECT_EQ(loading.At(383, 392), 0u);
    const uint32_t strip = loading.At(384, 436);
    bool isStrip = false;
    for (int k = 0; k <= 10; ++k) isStrip |= strip == StripColour(k);
    EXPECT_TRUE(isStrip) << std::hex << strip;
}

TEST_F(HeadlessRun, CursorFadeAndLoadingScreenLandWhereExpected) {
    const TGameRunResult r = Run(kCursorFadeLoadingScript);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.captures, 3);
    CheckCursorFadeLoading(Capture("cursor.png"), Capture("fade.png"), Capture("loading.png"));
}

// The built program with its own start-up, data-set check, options and
// exit. It runs the game's flow (the title screen, tested in tests/menus
// with the generated data set); this folder has only the cursor and the
// loading picture, so the check here is the cursor over the empty title,
// the system save written at quit, and the options.
TEST_F(HeadlessRun, RealProgramRunsTheScriptedSession) {
    if (!PrepareProgram()) GTEST_SKIP() << "amberlantern is not built";
    // The title's transitions use the fade masks.
    for (int i = 0; i < kFadeMaskCount; ++i) {
        const std::vector<uint8_t> mask = EncodeGreyBmp(MakeFadeMaskPixels(i).data(), 640, 480);
        WriteFile(dir / "AL_Pak" / kFadeMaskNames[i], std::string(mask.begin(), mask.end()));
    }
    WriteFile(dir / "input.txt", "150 move 100 100\n160 capture cursor.png\n200 quit\n");

    const auto t0 = std::chrono::steady_clock::now();
    const int status = RunProgram({"--headless", "--virtual-clock", "--input", "input.txt", "--capture-dir", "caps",
                                   "--run-ticks", "1000"});
    EXPECT_EQ(status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    const TPicture cursor = Capture("cursor.png");
    ASSERT_EQ(cursor.w, 640);
    EXPECT_EQ(cursor.At(100, 100), kCursorColour);
    EXPECT_EQ(cursor.At(107, 107), kCursorColour);
    EXPECT_NE(cursor.At(110, 110), kCursorColour);
    // Quitting saves the system data.
    EXPECT_TRUE(fs::exists(dir / "ALSys.sav"));

    // A tick bound alone ends the run too, without a script.
    fs::remove_all(dir / "caps");
    EXPECT_EQ(RunProgram({"--headless", "--virtual-clock", "--run-ticks", "60"}), 0);
    // A malformed option is refused before anything starts.
    EXPECT_EQ(RunProgram({"--headless", "--run-ticks", "soon"}), 2);
}

// The mask button plays kind 17 (the circle wipe) to black: half way the
// screen is the effect manager's wipe of the screen before, not a fade.
TEST_F(HeadlessRun, MaskTransitionMidwayIsTheEffectManagersWipe) {
    const std::vector<uint8_t> mask = EncodeGreyBmp(MakeFadeMaskPixels(4).data(), 640, 480);
    WriteFile(dir / "AL_Pak" / kFadeMaskNames[4], std::string(mask.begin(), mask.end()));
    const TGameRunResult r = Run("50 move 330 380\n90 capture before.png\n100 click 330 380\n"
                                 "112 capture mid.png\n300 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_EQ(r.captures, 2);
    const TPicture before = Capture("before.png"), mid = Capture("mid.png");
    ASSERT_EQ(mid.w, 640);

    // The pressed button and the cursor may differ from the capture before.
    auto compared = [](int x, int y) { return !(x >= 310 && x < 450 && y >= 350 && y < 420); };
    auto toBits = [](const TPicture& p, TNxRGBBits& bits) {
        bits.SetBitDepth(bd32);
        bits.SetPixFormat(pf32_888);
        bits.Resize(640, 480);
        ASSERT_TRUE(bits.Create());
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) bits.PSet(x, y, bits.TNxRGBtoPixel(p.At(x, y)));
    };
    auto matches = [&](TNxRGBBits& out) {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (compared(x, y) && (RgbAt(out, x, y) != mid.At(x, y))) return false;
        return true;
    };
    int wipeSteps = -1;
    bool fadeMatches = false;
    for (int s = 1; s < 32; ++s) {
        TNxRGBBits a, black, out;
        toBits(before, a);
        toBits(before, out);
        black.SetBitDepth(bd32);
        black.SetPixFormat(pf32_888);
        black.Resize(640, 480);
        ASSERT_TRUE(black.Create());
        black.Cls();
        TEffectMan fx;
        TNXFadeAlphaMask& m = fx.FadeMask();
        auto in = TFileStream::Open((dir / "AL_Pak" / kFadeMaskNames[4]).string(), fmOpenRead);
        ASSERT_TRUE(in && m.LoadFromStream(*in));
        ASSERT_TRUE(fx.Start(etMaskWipe, &a, &black));
        fx.Advance(s);
        fx.Draw(out, nullptr);
        if (wipeSteps < 0 && matches(out)) wipeSteps = s;
        // The plain cross-fade of the same step.
        out.AlphaBlend(0, 0, a, 0, 0, black, 0, 0, 640, 480, s * 128 / 32);
        fadeMatches |= matches(out);
    }
    EXPECT_GT(wipeSteps, 0);
    EXPECT_FALSE(fadeMatches);
    // Half-finished: some pixels are already black, some still the screen.
    int blackPixels = 0, kept = 0;
    for (int y = 0; y < 480; y += 4)
        for (int x = 0; x < 640; x += 4) {
            if (!compared(x, y)) continue;
            blackPixels += mid.At(x, y) == 0;
            kept += mid.At(x, y) == before.At(x, y) && before.At(x, y) != 0;
        }
    EXPECT_GT(blackPixels, 100);
    EXPECT_GT(kept, 100);
}

TEST_F(HeadlessRun, SameScriptGivesTheSameFrames) {
    const std::string script = "40 move 200 200\n100 click 100 380\n120 capture a.png\n200 quit\n";
    ASSERT_TRUE(Run(script).started);
    fs::rename(dir / "caps" / "a.png", dir / "caps" / "first.png");
    ASSERT_TRUE(Run(script).started);
    const TPicture a = Capture("first.png"), b = Capture("a.png");
    EXPECT_EQ(a.rgb, b.rgb);
}

TEST_F(HeadlessRun, RunTicksEndsTheRun) {
    const TGameRunResult r = Run("", 80);
    ASSERT_TRUE(r.started);
    EXPECT_GE(r.ticks, 80);
    EXPECT_LT(r.ticks, 120);
}

// Closing at any moment (loading, transitions, interaction) ends the run.
TEST_F(HeadlessRun, QuitAtRandomTicksAlwaysEnds) {
    std::mt19937 rng(7);
    std::vector<int> ticks = {1, 2, 5, 33, 34, 105, 255};
    for (int i = 0; i < 5; ++i) ticks.push_back(int(rng() % 320));
    for (int t : ticks) {
        const std::string script = "100 click 100 380\n250 click 520 380\n" + std::to_string(t) + " quit\n";
        const TGameRunResult r = Run(script);
        ASSERT_TRUE(r.started) << t;
        EXPECT_LT(r.ticks, t + 40) << t;
    }
}

TEST_F(HeadlessRun, PrintScreenWritesNumberedCaptures) {
    ASSERT_TRUE(Run("50 key PrintScreen\n60 key PrintScreen\n70 quit\n").started);
    EXPECT_TRUE(fs::exists(dir / "caps" / "ALCap000.png"));
    EXPECT_TRUE(fs::exists(dir / "caps" / "ALCap001.png"));
    EXPECT_FALSE(fs::exists(dir / "caps" / "ALCap002.png"));
}

TEST_F(HeadlessRun, AltEnterKeepsThePicture) {
    ASSERT_TRUE(Run("60 capture before.png\n61 keydown LeftAlt\n61 key Enter\n61 keyup LeftAlt\n"
                    "70 capture after.png\n80 quit\n")
                    .started);
    const TPicture a = Capture("before.png"), b = Capture("after.png");
    EXPECT_EQ(a.rgb, b.rgb);
}

TEST(HarnessOptions, TakesItsOwnOptionsAndLeavesTheRest) {
    std::vector<std::string> p = {"-window", "--headless", "--run-ticks", "90", "--input", "in.txt",
                                  "--capture-dir", "caps", "--virtual-clock", "/FPS"};
    THarnessOptions h;
    std::string err;
    ASSERT_TRUE(ParseHarnessOptions(p, h, err)) << err;
    EXPECT_TRUE(h.headless);
    EXPECT_TRUE(h.virtualClock);
    EXPECT_EQ(h.runTicks, 90);
    EXPECT_EQ(h.inputFile, "in.txt");
    EXPECT_EQ(h.captureDir, "caps");
    EXPECT_EQ(p, (std::vector<std::string>{"-window", "/FPS"}));

    for (auto bad : std::vector<std::vector<std::string>>{{"--run-ticks"}, {"--run-ticks", "x"},
                                                          {"--run-ticks", "-3"}, {"--input"},
                                                          {"-window", "--headles"}, {"--"}}) {
        THarnessOptions o;
        EXPECT_FALSE(ParseHarnessOptions(bad, o, err)) << bad[0];
    }
}

}  // namespace

// Alt+Enter changes the window mode the settings file keeps: the value at
// the end of the run is the one written, whichever way it was switched.
TEST_F(HeadlessRun, WindowModeChosenWithAltEnterIsWrittenAtExit) {
    if (!PrepareProgram()) GTEST_SKIP() << "amberlantern is not built";
    WriteFile(dir / "input.txt", "61 keydown LeftAlt\n61 key Enter\n61 keyup LeftAlt\n80 quit\n");
    const struct {
        std::vector<std::string> extra;
        const char* expected;
    } cases[] = {{{}, "WindowMode=ON"}, {{"-window"}, "WindowMode=OFF"}};
    for (const auto& c : cases) {
        fs::remove(dir / "AL.ini");
        std::vector<std::string> args = {"--headless", "--virtual-clock", "--input", "input.txt"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(RunProgram(args), 0) << errText;
        const std::string ini = altest::ReadText(dir / "AL.ini");
        EXPECT_NE(ini.find(c.expected), std::string::npos) << ini;
        // One line for the key: the two owners update the same line.
        EXPECT_EQ(ini.find("WindowMode="), ini.rfind("WindowMode=")) << ini;
    }
}

// A capture folder that does not exist is made; one that cannot be made
// stops the program before anything starts.
TEST_F(HeadlessRun, CaptureFolderIsMadeOrTheRunIsRefused) {
    if (!PrepareProgram()) GTEST_SKIP() << "amberlantern is not built";
    WriteFile(dir / "input.txt", "40 capture shot.png\n50 quit\n");
    EXPECT_EQ(RunProgram({"--headless", "--virtual-clock", "--input", "input.txt", "--capture-dir", "new/sub"}), 0)
        << errText;
    EXPECT_TRUE(fs::exists(dir / "new" / "sub" / "shot.png"));

    fs::remove(dir / "AL.ini");
    WriteFile(dir / "plain_file", "x");
    EXPECT_EQ(RunProgram({"--headless", "--virtual-clock", "--input", "input.txt", "--capture-dir", "plain_file/sub"}),
              2);
    EXPECT_NE(errText.find("--capture-dir"), std::string::npos) << errText;
    EXPECT_FALSE(fs::exists(dir / "AL.ini"));
}

// Logout, shutdown or Ctrl+C end a game in window mode the orderly way,
// without the close question nobody is there to answer.
TEST_F(HeadlessRun, TerminationSignalsEndTheGameWithoutAsking) {
    if (!PrepareProgram()) GTEST_SKIP() << "amberlantern is not built";
    for (int sig : {SIGTERM, SIGINT}) {
        fs::remove(dir / "AL.ini");
        const int status = RunProgram({"-window"}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, sig);
        if (status != 0 && errText.find("window:") != std::string::npos)
            GTEST_SKIP() << "no dummy video driver: " << errText;
        EXPECT_EQ(status, 0) << sig;
        // The question the close box asks ("quit the game?").
        EXPECT_EQ(errText.find("ゲームを終了しますか"), std::string::npos) << errText;
        const std::string ini = altest::ReadText(dir / "AL.ini");
        EXPECT_NE(ini.find("WindowMode=ON"), std::string::npos) << ini;
        EXPECT_NE(ini.find("FPSMode=Full"), std::string::npos) << ini;
    }
}

// Each picture the window needs: without it the game does not start, and
// the message names the member.
TEST_F(HeadlessRun, MissingWindowPictureStopsTheStartAndIsNamed) {
    for (const char* name : {"Cursor.png", "Wait.bmp", "Cap_Logo.png", "Cap_Copy.png"}) {
        const fs::path p = dir / "AL_Pak" / name;
        const fs::path away = dir / "away";
        fs::rename(p, away);
        ::testing::internal::CaptureStderr();
        const TGameRunResult r = Run("", 30);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.started) << name;
        EXPECT_NE(err.find(name), std::string::npos) << name << ": " << err;
        fs::rename(away, p);
    }
    EXPECT_TRUE(Run("", 30).started);
}
