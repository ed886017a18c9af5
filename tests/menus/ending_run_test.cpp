// The ending through the real program, headless on the virtual clock with
// the generated data set: played straight from the command line (--ending)
// to its end, with captures of a credit page and of the fade; skipped with
// a click; and from the story, which goes on after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/game_flow.h"
#include "app/game_form.h"
#include "app/game_messages.h"
#include "app/harness.h"
#include "app/module_table.h"
#include "engine/panels/panel.h"
#include "menus/ending_unit.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

// Ending 1: a sky scene of 810 ticks, the credits (6060), the fade (32).
constexpr int kSky = 810;

std::mutex gLogMutex;
std::vector<std::string> gLog;
void Log(const std::string& s) {
    std::lock_guard<std::mutex> g(gLogMutex);
    gLog.push_back(s);
}
int64_t Ticks() {
    TGameForm* f = GameForm.load();
    return f ? f->TicksTotal() : -1;
}

// The real ending, noting the tick of every page turn.
class TNotedEnding : public TEndingUnit {
public:
    using TEndingUnit::TEndingUnit;
    bool NextPage() override {
        Log("turn " + std::to_string(Ticks()));
        return TEndingUnit::NextPage();
    }
};

// The story as a stand-in: a full-screen panel; a click ends its run with
// the code of its turn (first an ending request for ending 1, then the end
// of the story).
class TStoryStandIn : public TAdventureScreen {
public:
    bool Load(const TNoArgs&) override {
        FPanel = std::make_unique<TNxRGBPanel>(nullptr);
        FPanel->SetBounds(0, 0, 640, 480);
        FPanel->Create();
        FPanel->OnClick = [](TNxRGBPanel*) { PostGameMessage(gLog.size() < 4 ? 3 : 0); };
        return true;
    }
    void Release() override { FPanel.reset(); }
    TNxRGBPanel* TopPanel() const override { return FPanel.get(); }
    int GetResult() const override { return 1; }
    void Start(TStoryStart how) override { Log("story start " + std::to_string(int(how))); }
    bool StartAtScene(const std::string&) override { return false; }
    bool StartStep() override { return true; }
    void Step(int) override {}
    void SetMenus(TSaveScreen*, TConfigScreen*) override {}

private:
    std::unique_ptr<TNxRGBPanel> FPanel;
};

// Pixels of pure white (credit lettering) in a picture.
int WhitePixels(const altest::TCapture& c) {
    int n = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) n += c.At(x, y) == 0xFFFFFF;
    return n;
}
int Red(uint32_t c) { return int(c >> 16); }

class EndingRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!altest::GameIsBuilt()) GTEST_SKIP() << "the game is not built";
        ASSERT_TRUE(game.AddDataSet());
        gLog.clear();
    }
    // The window run in this process on the virtual clock with an input script.
    TGameRunResult Run(const std::string& script, int64_t runTicks) {
        TGameRun run;
        run.harness.headless = true;
        run.harness.virtualClock = true;
        run.harness.inputFile = game.WriteInput(script).string();
        run.harness.captureDir = (game / "caps").string();
        run.harness.runTicks = runTicks;
        run.factory = NewGameThread;
        fs::create_directories(game / "caps");
        return altest::RunGameInProcess(run, game.Path(), std::chrono::seconds(240));
    }
    std::vector<int64_t> Turns() const {
        std::vector<int64_t> t;
        for (const std::string& s : gLog)
            if (s.rfind("turn ", 0) == 0) t.push_back(std::stoll(s.substr(5)));
        return t;
    }
    altest::TGameFolder game{"al_ending"};
    TModuleOverride<TModule::Ending> ending{[](const TScreenContext& c) { return std::make_unique<TNotedEnding>(c); }};
};

// From the command line: the ending's clock starts as its first frame is
// shown, a little into the run (the loading screen before it takes no
// virtual time but its transition does); the three scenes follow at their
// lengths and the game ends after the last.
TEST_F(EndingRun, PlaysToItsEndWithACreditPageAndTheFade) {
    SetDirectEnding(1);
    struct TReset {
        ~TReset() { SetDirectEnding(-1); }
    } reset;
    // A first run finds where the ending starts; the captures then fall
    // into its scenes whatever the start-up costs.
    const TGameRunResult probe = Run("", 9000);
    ASSERT_TRUE(probe.started) << probe.error;
    const std::vector<int64_t> turns = Turns();
    ASSERT_EQ(turns.size(), 3u);
    const int64_t start = turns[0] - kSky;
    EXPECT_GT(start, 0);
    EXPECT_LT(start, 100);
    // The sky shows kSky ticks; the credits enter one frame later and end
    // one tick past 6060; the fade enters with that tick and ends past 32.
    EXPECT_EQ(turns[1], turns[0] + 1 + kEndingCreditTicks);
    EXPECT_EQ(turns[2], turns[1] + kEndingFadeTicks);
    EXPECT_LT(probe.ticks, turns[2] + 40);  // the game ended by itself

    // Credits tick c is run tick turns[0] + c: the sixth page fills the
    // screen at roll position 2880 (tick 1894.7), the logo from tick 6000.
    // A Space 30 ticks in is too early to skip.
    gLog.clear();
    const auto at = [](int64_t tick, const std::string& line) { return std::to_string(tick) + " " + line + "\n"; };
    const TGameRunResult r = Run(at(start + 30, "key Space") + at(turns[0] + 1895, "capture page.png") +
                                     at(turns[0] + 6030, "capture logo.png") + at(turns[1] + 4, "capture fade.png"),
                                 9000);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.failedCaptures, 0);
    EXPECT_EQ(Turns(), turns);  // the same run again, not skipped

    const altest::TCapture page = game.Capture("page.png"), logo = game.Capture("logo.png"),
                           fade = game.Capture("fade.png");
    ASSERT_EQ(page.w, 640);
    ASSERT_EQ(logo.w, 640);
    ASSERT_EQ(fade.w, 640);
    // A credit page in white lettering over the sky.
    EXPECT_GT(WhitePixels(page), 2000);
    EXPECT_LT(WhitePixels(page), 640 * 480 / 4);
    // The logo's lantern glows at its centre; the fade dims it.
    const uint32_t lamp = logo.At(320, 150);
    EXPECT_GT(Red(lamp), 0xC0);
    EXPECT_LT(Red(fade.At(320, 150)), Red(lamp) * 3 / 4);
    EXPECT_GT(Red(fade.At(320, 150)), 0x10);
}

// A click skips the rest at once, and so does Enter once the first 60
// ticks are past.
TEST_F(EndingRun, AClickOrALateKeySkipsIt) {
    SetDirectEnding(1);
    struct TReset {
        ~TReset() { SetDirectEnding(-1); }
    } reset;
    for (const char* input : {"300 click 320 240\n", "300 key Enter\n"}) {
        SCOPED_TRACE(input);
        gLog.clear();
        const TGameRunResult r = Run(input, 9000);
        ASSERT_TRUE(r.started) << r.error;
        const std::vector<int64_t> turns = Turns();
        ASSERT_EQ(turns.size(), 3u);
        EXPECT_GE(turns[0], 300);
        EXPECT_LE(turns[2], 305);
        EXPECT_LT(r.ticks, 400);
    }
}

// Asked for by the story: the ending plays, a click skips it, and the story
// goes on after the event.
TEST_F(EndingRun, TheStoryGoesOnAfterTheEnding) {
    TModuleOverride<TModule::Adventure> story{[](const TScreenContext&) { return std::make_unique<TStoryStandIn>(); }};
    const TGameRunResult r =
        Run("150 click 60 48\n"    // the title's start button: the story
            "300 click 320 240\n"  // the story asks for ending 1
            "500 click 320 240\n"  // skipped
            "700 click 320 240\n"  // the story ends: back to the title
            "900 quit\n",
            1200);
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_EQ(gLog.size(), 5u);
    EXPECT_EQ(gLog[0], "story start 0");
    EXPECT_EQ(gLog[4], "story start 3");  // after the event
    const std::vector<int64_t> turns = Turns();
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_GE(turns[0], 500);
    EXPECT_LE(turns[2], 505);
}

TEST(EndingOption, TakesAnEndingNumber) {
    const struct {
        std::vector<std::string> args;
        int ending;  // -2: refused
    } cases[] = {
        {{"--ending", "0"}, 0},
        {{"--ending", "3"}, 3},
        {{}, -1},
        {{"--ending", "4"}, -2},
        {{"--ending", "-1"}, -2},
        {{"--ending", "1x"}, -2},
        {{"--ending"}, -2},
        {{"--ending", "1", "--song", "AL01"}, -2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> p = c.args;
        THarnessOptions o;
        std::string error;
        const bool ok = ParseHarnessOptions(p, o, error);
        EXPECT_EQ(ok, c.ending != -2) << testing::PrintToString(c.args) << error;
        if (ok) {
            EXPECT_EQ(o.ending, c.ending);
        }
    }
}

}  // namespace
