// The main window's display set-up, presentation and start-up records, on a
// headless window whose desktop the tests choose, stepped by hand on the
// virtual clock.
#include <gtest/gtest.h>


#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "adventure/support_picture.h"
#include "app/game_form.h"
#include "app/game_globals.h"
#include "app/harness.h"
#include "app_fixture.h"
#include "engine/devices/ddraw.h"
#include "engine/panels/panel.h"
#include "platform/null/null_window.h"
#include "tests/support/game_run.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class WindowSetup : public ::testing::Test {
protected:
    void SetUp() override {
        app_fixture::WriteWindowPictures(dir);
        old = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        Close();
        fs::current_path(old);
    }
    void Close() {
        if (form) form->FormHide();
        form.reset();
        panel.reset();
        window.reset();
    }

    // Opens a headless window on the given desktop and shows the form.
    bool Open(bool windowMode, const TVideoMode& desktop, bool showFps = false) {
        Close();
        questions.clear();
        window = std::make_unique<TNullWindow>();
        window->SetSimulatedDisplay(desktop, {desktop});
        TWindowOptions wo;
        wo.headless = true;
        wo.fullScreen = !windowMode;
        if (!window->Open(wo)) return false;
        TGameFormOptions o;
        o.virtualClock = true;
        o.windowMode = windowMode;
        o.showFps = showFps;
        o.askOkCancel = [this](const std::string&, const std::string& text) {
            questions.push_back(text);
            return answer;
        };
        form = std::make_unique<TGameForm>(*window, false, "AL", o);
        return form->FormCreate() && form->FormShow(nullptr);
    }

    // A panel covering the screen in one colour, shown interactively.
    void ShowPanel(uint32_t colour) {
        panel = std::make_unique<TNxRGBPanel>(nullptr);
        panel->SetAutoSize(false);
        panel->SetBounds(0, 0, 640, 480);
        ASSERT_TRUE(CreatePanelBuffer(*panel, false));
        Paint(colour);
        panel->AllCreate();
        form->AttachPanel(panel.get());
        form->EnterInteractive();
    }
    void Paint(uint32_t colour) {
        TNxRGBBits* img = panel->Image();
        img->BoxFill(0, 0, 639, 479, img->TNxRGBtoPixel(colour));
        panel->SetModify();
    }

    // The pixel the window shows at (x, y), as the buffer holds it.
    uint32_t Shown(int x, int y) {
        const TChainFormat& f = window->ChainFormat();
        std::vector<uint8_t> px(size_t(640 * 480 * f.bytesPerPixel));
        EXPECT_TRUE(window->ReadFront(px.data(), 640 * f.bytesPerPixel));
        uint32_t v = 0;
        std::memcpy(&v, &px[size_t((y * 640 + x) * f.bytesPerPixel)], size_t(f.bytesPerPixel));
        return v;
    }

    void Focus(bool gained) {
        ASSERT_TRUE(window->PushFocus(gained));
        std::vector<TPlatformEvent> events;
        window->PumpEvents(events);
        for (const TPlatformEvent& ev : events) form->HandleEvent(ev);
    }

    altest::TTempDir tmp{"al_display"};
    fs::path dir = tmp.Path(), old;
    std::unique_ptr<TNullWindow> window;
    std::unique_ptr<TGameForm> form;
    std::unique_ptr<TNxRGBPanel> panel;
    std::vector<std::string> questions;
    bool answer = true;
};

// Window mode needs a desktop larger than the picture in both directions;
// otherwise the player is asked whether to use full screen instead.
TEST_F(WindowSetup, WindowModeNeedsALargerDesktopOrAsksForFullScreen) {
    const struct {
        int w, h;
        bool answer;
        bool started, asked, windowMode;
    } cases[] = {
        {1024, 768, true, true, false, true},
        {640, 480, true, true, true, false},    // OK: full screen
        {800, 480, true, true, true, false},    // only wider
        {640, 480, false, false, true, false},  // Cancel: the set-up fails
    };
    for (const auto& c : cases) {
        answer = c.answer;
        const bool started = Open(true, TNullWindow::SimulatedMode(c.w, c.h, 32));
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.answer ? " OK" : " Cancel"));
        EXPECT_EQ(started, c.started);
        ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_NE(questions[0].find("フルスクリーンにしますか"), std::string::npos) << questions[0];
        }
        if (c.started) {
            EXPECT_EQ(form->WindowMode(), c.windowMode);
        }
    }
}

// Frames are composed at the work depth; a window on a 16-bit desktop shows
// them converted, through an off-screen surface.
TEST_F(WindowSetup, FramesAreComposedAtTheWorkDepth) {
    ASSERT_TRUE(Open(true, TNullWindow::SimulatedMode(1024, 768, 16)));
    ASSERT_EQ(WorkBitDepth(), bd32);
    EXPECT_EQ(form->Screen().Device()->BitDepth(), bd16);
    ASSERT_NE(form->Screen().Offscreen(), nullptr);
    EXPECT_EQ(form->Screen().Offscreen()->BitDepth(), bd32);
    EXPECT_EQ(form->Screen().DrawTarget(), form->Screen().Offscreen());
    ShowPanel(0x0000FF);
    EXPECT_EQ(Shown(320, 240), 0x001Fu);   // blue in 5-6-5
    EXPECT_EQ(Shown(0, 0), 0xF800u);       // the cursor's red corner

    // Full screen at the work depth draws straight into the display.
    ASSERT_TRUE(Open(false, TNullWindow::SimulatedMode(1024, 768, 32)));
    EXPECT_EQ(form->Screen().Device()->BitDepth(), bd32);
    EXPECT_EQ(form->Screen().Offscreen(), nullptr);
}

// Full screen in the background presents nothing; when the window is active
// again everything drawn meanwhile appears.
TEST_F(WindowSetup, WhatIsDrawnInTheBackgroundAppearsOnActivation) {
    ASSERT_TRUE(Open(false, TNullWindow::SimulatedMode(1024, 768, 32)));
    ShowPanel(0x0000FF);
    form->FrameStep();
    EXPECT_EQ(Shown(320, 240), 0x0000FFu);
    Focus(false);
    Paint(0x00FF00);
    form->FrameStep();
    form->FrameStep();
    EXPECT_EQ(Shown(320, 240), 0x0000FFu);
    Focus(true);
    form->FrameStep();
    EXPECT_EQ(Shown(320, 240), 0x00FF00u);
}

// Full modes step without waiting for a tick, but a frame whose pixels do
// not change (the counter reads the same, nothing moved) is not presented.
TEST_F(WindowSetup, UnchangedFramesAreNotPresented) {
    ASSERT_TRUE(Open(true, TNullWindow::SimulatedMode(1024, 768, 32), true));
    ShowPanel(0x0000FF);
    form->FrameStep();
    const uint64_t before = window->Stats().presents;
    for (int i = 0; i < 30; ++i) form->FrameStep();
    // The counter changes a few times a second (its quarter-second buckets).
    EXPECT_LT(window->Stats().presents - before, 10u);
    Paint(0x00FF00);
    form->FrameStep();
    EXPECT_EQ(Shown(320, 240), 0x00FF00u);
}

// The story's records start reset; the shared generator is warmed up by
// the window, by one number on the virtual clock.
TEST_F(WindowSetup, StartRecordsAndRandomWarmUp) {
    ScriptState fresh;
    fresh.ResetNewGame();
    EXPECT_EQ(std::memcmp(&GameScriptState, &fresh, sizeof fresh), 0);
    EXPECT_EQ(std::memcmp(&SceneStartState, &fresh, sizeof fresh), 0);

    auto after = [](int draws) {
        TRandom r;
        for (int i = 0; i < draws; ++i) r.Rnd();
        return r.Rnd();
    };
    GameRandom = TRandom();
    WarmUpRandom(0x1002);  // (0x1002 AND 0xFFF) + 1 = 3 numbers
    EXPECT_EQ(GameRandom.Rnd(), after(3));
    GameRandom = TRandom();
    ASSERT_TRUE(Open(true, TNullWindow::SimulatedMode(1024, 768, 32)));
    EXPECT_EQ(GameRandom.Rnd(), after(1));
}

// A flow that records what it read and changes a preference.
class TSettingsFlow : public TMainThread {
public:
    TSettingsFlow(TGameForm& form, TUserSettings& seen) : TMainThread(form) { seen = UserSettings; }

protected:
    void Execute() override {
        UserSettings.MesBoxTrans = 60;
        SaveUserSettings();
        MainWindow.CloseFromGameThread();
    }
};

// The game thread reads the game keys when it is made; the flow writes them
// (and only them) when it asks to.
TEST_F(WindowSetup, GameThreadReadsAndWritesTheGameKeys) {
    app_fixture::WriteFile(dir / "AL.ini", "[AL]\r\nMusicRankMode=hard\r\nAutoSkipWait=5001\r\nOther=kept\r\n");
    UserSettings = TUserSettings();
    TUserSettings seen;
    TGameRun run;
    run.harness.headless = true;
    run.harness.virtualClock = true;
    run.harness.runTicks = 300;
    run.iniPath = (dir / "AL.ini").string();
    run.factory = [&seen](TGameForm& f) { return std::make_unique<TSettingsFlow>(f, seen); };
    ASSERT_TRUE(altest::RunGameInProcess(run).started);
    EXPECT_EQ(seen.MusicRankMode, mrHard);
    EXPECT_EQ(seen.AutoSkipWait, 2000);
    std::ifstream in(dir / "AL.ini", std::ios::binary);
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(ini.find("MusicRankMode=Hard\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MesBoxTrans=60\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Other=kept\r\n"), std::string::npos) << ini;
    UserSettings = TUserSettings();
}

}  // namespace
