// The flow in a headless window with stand-in modules registered under the
// names of modules the program does not have yet: each runner creates,
// loads, prepares, shows and releases its module in order, also when the
// game ends inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "adventure/support_picture.h"
#include "app/game_flow.h"
#include "app/harness.h"
#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "tests/support/game_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::mutex gLogMutex;
std::vector<std::string> gLog;
void Log(const std::string& s) {
    std::lock_guard<std::mutex> g(gLogMutex);
    gLog.push_back(s);
}

// A full-screen panel in one colour; a click posts code.
class TStandIn : public TFlowModule {
public:
    TStandIn(std::string name, int code, bool startWaits = true) : FName(std::move(name)), FCode(code), FWaits(startWaits) {}
    bool Load(TFileMan*, int arg) override {
        Log(FName + " load " + std::to_string(arg));
        FPanel = std::make_unique<TNxRGBPanel>(nullptr);
        FPanel->SetBounds(0, 0, 640, 480);
        FPanel->Create();
        if (!CreatePanelBuffer(*FPanel, false)) return false;
        TNxRGBBits* b = FPanel->Image();
        b->BoxFill(0, 0, 639, 479, b->TNxRGBtoPixel(0x20A040));
        FPanel->SetMaskMode(0);
        const int code = FCode;
        FPanel->OnClick = [code](TNxRGBPanel*) { PostGameMessage(code); };
        return true;
    }
    void Release() override {
        Log(FName + " release");
        FPanel.reset();
    }
    TNxRGBPanel* TopPanel() override { return FPanel.get(); }
    bool Prepare(int arg) override {
        Log(FName + " prepare " + std::to_string(arg));
        return true;
    }
    bool Step(int which) override {
        Log(FName + " step " + std::to_string(which));
        return FWaits;
    }

private:
    std::string FName;
    int FCode;
    bool FWaits;
    std::unique_ptr<TNxRGBPanel> FPanel;
};

class FlowRun : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path pak = altest::BuiltGameDir() / "AL.pak";
        if (!fs::exists(pak)) GTEST_SKIP() << "the data set is not built";
        tmp.emplace("al_flow");
        dir = tmp->Path();
        fs::copy_file(pak, dir / "AL.pak");
        old = fs::current_path();
        fs::current_path(dir);
        gLog.clear();
    }
    void TearDown() override {
        ClearFlowModules();
        if (dir.empty()) return;
        fs::current_path(old);
        tmp.reset();
    }
    TGameRunResult Run(const std::string& script) {
        std::ofstream(dir / "input.txt") << script;
        TGameRun run;
        run.harness.headless = true;
        run.harness.virtualClock = true;
        run.harness.inputFile = (dir / "input.txt").string();
        run.harness.runTicks = 2000;
        run.iniPath = (dir / "AL.ini").string();
        run.factory = NewGameThread;
        return altest::RunGameInProcess(run);
    }
    std::optional<altest::TTempDir> tmp;
    fs::path dir, old;
};

TEST_F(FlowRun, SongRankingIsLoadedPreparedShownAndReleased) {
    RegisterFlowModule("SongRankingMenu", [] { return std::make_unique<TStandIn>("ranking", 0); });
    const TGameRunResult r = Run("150 click 60 248\n300 click 320 240\n450 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"ranking load 0", "ranking prepare 0", "ranking release"}));
    EXPECT_TRUE(fs::exists(dir / "ALSys.sav"));
}

// The exit dialog's code 16 ends the game from inside the story: the
// adventure is released on the way out.
TEST_F(FlowRun, QuitFromTheStoryReleasesTheAdventure) {
    RegisterFlowModule("AvgUnit", [] { return std::make_unique<TStandIn>("avg", 16); });
    const TGameRunResult r = Run("150 click 60 48\n300 click 320 240\n1900 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_LT(r.ticks, 1000);  // ended by the flow, not by the quit line
    EXPECT_EQ(gLog, (std::vector<std::string>{"avg load 0", "avg prepare 0", "avg step 0", "avg release"}));
    EXPECT_TRUE(fs::exists(dir / "ALSys.sav"));
}

// A story that ends (code 0) goes back to the title, which still works.
TEST_F(FlowRun, EndedStoryReturnsToTheTitle) {
    RegisterFlowModule("AvgUnit", [] { return std::make_unique<TStandIn>("avg", 0); });
    RegisterFlowModule("AlbumMenu", [] { return std::make_unique<TStandIn>("album", 0); });
    const TGameRunResult r = Run("150 click 60 48\n300 click 320 240\n500 click 60 122\n650 click 320 240\n800 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"avg load 0", "avg prepare 0", "avg step 0", "avg release",
                                              "album load 0", "album prepare 0", "album release"}));
}

// The configuration menu and the load menu open above the title and come
// back to it; a chosen slot that cannot be loaded (there is no save) keeps
// the title instead of starting the story.
TEST_F(FlowRun, ConfigAndLoadMenusComeBackToTheTitle) {
    RegisterFlowModule("ConfigMenu", [] { return std::make_unique<TStandIn>("config", -1); });
    RegisterFlowModule("SaveMenu", [] { return std::make_unique<TStandIn>("save", 1); });
    RegisterFlowModule("AvgUnit", [] { return std::make_unique<TStandIn>("avg", 0); });
    const TGameRunResult r = Run(
        "150 click 60 322\n"   // BtnConfig
        "250 click 320 240\n"  // the menu closes
        "350 click 60 72\n"    // BtnLoad
        "450 click 320 240\n"  // slot 0 chosen: no such save
        "550 click 60 48\n"    // BtnStart: the story
        "700 click 320 240\n"  // it ends
        "900 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"config load 0", "save load 0", "save release", "config release",
                                              "avg load 0", "avg prepare 0", "avg step 0", "avg release",
                                              "config load 0", "save load 0", "save release", "config release"}));
    // The game's preferences are written when the configuration closes.
    std::ifstream ini(dir / "AL.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("UserTextSpeed="), std::string::npos) << text;
}

}  // namespace
