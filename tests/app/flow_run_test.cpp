// The flow in a headless window with stand-ins put into the module table's
// entries of screens the program does not have yet: each runner makes,
// loads, prepares, shows and releases its screen in order, also when the
// game ends inside it.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adventure/support_picture.h"
#include "app/game_flow.h"
#include "app/game_globals.h"
#include "app/game_messages.h"
#include "app/harness.h"
#include "app/module_table.h"
#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/log.h"
#include "persist/error_log.h"
#include "persist/save_data.h"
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

// A full-screen panel in one colour; a click posts code. I is the screen's
// interface in the module table.
template <class I>
class TStandIn : public I {
public:
    TStandIn(std::string name, int code) : FName(std::move(name)), FCode(code) {}
    bool Load(const typename I::Args&) override {
        Log(FName + " load");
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
        if (!FPanel) return;
        Log(FName + " release");
        FPanel.reset();
    }
    TNxRGBPanel* TopPanel() const override { return FPanel.get(); }

protected:
    std::string FName;

private:
    int FCode;
    std::unique_ptr<TNxRGBPanel> FPanel;
};

class TAdventureStandIn : public TStandIn<TAdventureScreen> {
public:
    using TStandIn::TStandIn;
    void Start(TStoryStart how) override { Log(FName + " start " + std::to_string(int(how))); }
    bool StartAtScene(const std::string& scene) override {
        Log(FName + " scene " + scene);
        return true;
    }
    bool StartStep() override {
        Log(FName + " start step");
        return true;
    }
    void Step(int) override {}
    void SetMenus(TSaveScreen*, TConfigScreen*) override {}
};

class TSongRankingStandIn : public TStandIn<TSongRankingScreen> {
public:
    using TStandIn::TStandIn;
    bool ShowDifficulty(int d) override {
        Log(FName + " difficulty " + std::to_string(d));
        return true;
    }
};

class TAlbumStandIn : public TStandIn<TAlbumScreen> {
public:
    using TStandIn::TStandIn;
    void Prepare() override { Log(FName + " prepare"); }
    void Step(int) override {}
};

class TConfigStandIn : public TStandIn<TConfigScreen> {
public:
    using TStandIn::TStandIn;
    void SetCloseTarget(std::function<void()>) override {}
};

class TSaveStandIn : public TStandIn<TSaveScreen> {
public:
    using TStandIn::TStandIn;
    void SetCloseTarget(std::function<void()>) override {}
    void Open(TSaveMenuMode mode) override { Log(FName + " open " + std::to_string(int(mode))); }
    void Close() override { Log(FName + " close"); }
};

template <TModule M, class T>
TModuleFactory<TModuleOf<M>> Make(const char* name, int code) {
    return [name, code](const TScreenContext&) { return std::make_unique<T>(name, code); };
}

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
    TModuleOverride<TModule::SongRanking> ranking(Make<TModule::SongRanking, TSongRankingStandIn>("ranking", 0));
    const TGameRunResult r = Run("150 click 60 248\n300 click 320 240\n450 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"ranking load", "ranking difficulty 0", "ranking release"}));
    EXPECT_TRUE(fs::exists(dir / "ALSys.sav"));
}

// The exit dialog's code 16 ends the game from inside the story: the
// adventure is released on the way out.
TEST_F(FlowRun, QuitFromTheStoryReleasesTheAdventure) {
    TModuleOverride<TModule::Adventure> avg(Make<TModule::Adventure, TAdventureStandIn>("avg", 16));
    const TGameRunResult r = Run("150 click 60 48\n300 click 320 240\n1900 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_LT(r.ticks, 1000);  // ended by the flow, not by the quit line
    EXPECT_EQ(gLog, (std::vector<std::string>{"avg load", "avg start 0", "avg start step", "avg release"}));
    EXPECT_TRUE(fs::exists(dir / "ALSys.sav"));
}

// A story started at a named scene from the command line runs in place of
// the opening and the title; when it ends the title follows.
TEST_F(FlowRun, StartSceneRunsTheStoryFirstAndThenTheTitle) {
    TModuleOverride<TModule::Adventure> avg(Make<TModule::Adventure, TAdventureStandIn>("avg", 0));
    TModuleOverride<TModule::Album> album(Make<TModule::Album, TAlbumStandIn>("album", 0));
    SetStartScene("b01");
    const TGameRunResult r = Run("100 click 320 240\n300 click 60 122\n450 click 320 240\n600 quit\n");
    SetStartScene("");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"avg load", "avg scene b01", "avg start step", "avg release",
                                              "album load", "album prepare", "album release"}));
}

// A story that ends (code 0) goes back to the title, which still works.
TEST_F(FlowRun, EndedStoryReturnsToTheTitle) {
    TModuleOverride<TModule::Adventure> avg(Make<TModule::Adventure, TAdventureStandIn>("avg", 0));
    TModuleOverride<TModule::Album> album(Make<TModule::Album, TAlbumStandIn>("album", 0));
    const TGameRunResult r = Run("150 click 60 48\n300 click 320 240\n500 click 60 122\n650 click 320 240\n800 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"avg load", "avg start 0", "avg start step", "avg release", "album load",
                                              "album prepare", "album release"}));
}

// The configuration menu and the load menu open above the title and come
// back to it; a chosen slot that cannot be loaded (there is no save) keeps
// the title instead of starting the story. The story makes its own save and
// configuration menus with it and releases them after it.
TEST_F(FlowRun, ConfigAndLoadMenusComeBackToTheTitle) {
    TModuleOverride<TModule::Config> config(Make<TModule::Config, TConfigStandIn>("config", -1));
    TModuleOverride<TModule::Save> save(Make<TModule::Save, TSaveStandIn>("save", 1));
    TModuleOverride<TModule::Adventure> avg(Make<TModule::Adventure, TAdventureStandIn>("avg", 0));
    const TGameRunResult r =
        Run("150 click 60 322\n"   // BtnConfig
            "250 click 320 240\n"  // the menu closes
            "350 click 60 72\n"    // BtnLoad
            "450 click 320 240\n"  // slot -1 chosen: no such save
            "550 click 60 48\n"    // BtnStart: the story
            "700 click 320 240\n"  // it ends
            "900 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"config load", "save load", "save open 1", "save close", "save release",
                                              "config release", "avg load", "save load", "config load", "avg start 0",
                                              "avg start step", "avg release", "save release", "config release",
                                              "config load", "save load", "save release", "config release"}));
    // The game's preferences are written when the configuration closes.
    std::ifstream ini(dir / "AL.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("UserTextSpeed="), std::string::npos) << text;
}

// The title's load path with the real save menu: closing after a choice
// returns to the title with nothing loaded; a damaged slot cannot be
// chosen, so the readable slot chosen before it is loaded and the story
// starts from its state (once).
TEST_F(FlowRun, TitleLoadsTheSlotChosenInTheLoadMenu) {
    class TLoadedStandIn : public TAdventureStandIn {
    public:
        using TAdventureStandIn::TAdventureStandIn;
        void Start(TStoryStart how) override {
            TAdventureStandIn::Start(how);
            Log("date " + std::to_string(GameScriptState.month) + "/" + std::to_string(GameScriptState.day));
        }
    };
    {
        auto cur = std::make_unique<ScriptState>();
        cur->ResetNewGame();
        cur->month = 4;
        cur->day = 9;
        ASSERT_TRUE(SaveSlotIn(dir.string(), 0, cur.get(), cur.get()));
        std::ofstream(dir / SlotSaveName(1), std::ios::binary) << "AL20damaged";
    }
    TModuleOverride<TModule::Adventure> avg(Make<TModule::Adventure, TLoadedStandIn>("avg", 0));
    const TGameRunResult r =
        Run("150 click 60 72\n"    // BtnLoad
            "300 click 200 112\n"  // slot 0's row
            "350 click 408 343\n"  // CloseButton: no slot, back to the title
            "500 click 60 72\n"    // BtnLoad
            "650 click 200 112\n"  // slot 0's row
            "700 click 200 134\n"  // the damaged slot's row: slot 0 stays chosen
            "750 click 338 343\n"  // LoadButton: the story starts from slot 0
            "950 click 320 240\n"  // it ends
            "1100 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(gLog, (std::vector<std::string>{"avg load", "avg start 2", "date 4/9", "avg start step", "avg release"}));
}

// A screen that fails to load leaves its cause in the error log; where the
// game cannot go on without it (the story) the game ends, released.
TEST_F(FlowRun, AFailedLoadIsLoggedAndTheStoryEndsTheGame) {
    class TBroken : public TAdventureStandIn {
    public:
        using TAdventureStandIn::TAdventureStandIn;
        bool Load(const TNoArgs&) override {
            Log("broken load");
            FLoadError = "AvgPanel.png is damaged";
            return false;
        }
    };
    TModuleOverride<TModule::Adventure> avg(Make<TModule::Adventure, TBroken>("avg", 0));
    // The game's own log end, as the program installs it at start.
    InstallGameReportHandlers();
    struct TRestore {
        ~TRestore() { NxSetLogHandler({}); }
    } restore;
    ErrLog().Clear();
    const TGameRunResult r = Run("150 click 60 48\n1900 quit\n");
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_LT(r.ticks, 1000);  // ended by the flow
    EXPECT_EQ(gLog, (std::vector<std::string>{"broken load"}));
    const std::vector<std::string> lines = ErrLog().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Adventure screen: AvgPanel.png is damaged");
    ErrLog().Clear();
}

}  // namespace
