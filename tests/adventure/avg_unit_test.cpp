// The story controller alone: small scenes compiled in memory drive it, a
// recording services fake stands for the main window, and the tests press
// keys, click and let ticks pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "adventure/avg_sound.h"
#include "adventure/avg_unit.h"
#include "adventure/exit_unit.h"
#include "adventure/map_unit.h"
#include "adventure/subwin_unit.h"
#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "persist/read_mes_table.h"
#include "persist/settings.h"
#include "persist/system_record.h"
#include "script/script_compiler.h"
#include "script/script_files.h"
#include "script/script_state.h"
#include "tests/adventure/effects_fixture.h"
#include "tests/adventure/window_fixture.h"
#include "tests/support/pictures.h"

namespace fs = std::filesystem;

namespace {

using altest::Bytes;

// The main window as the story sees it, recorded; the voice plays while
// the test says so.
class TStoryRecorder : public TScreenRecorder {
public:
    bool voicePlaying = false;
    uint32_t pad = 0;
    bool padAttached = false;

    void PlayVoice(const std::string& file, TFileMan*, int x, int z) override {
        calls.push_back("Voice " + file + " " + std::to_string(x) + " " + std::to_string(z));
    }
    void StopVoice() override { calls.push_back("StopVoice"); }
    bool IsVoicePlaying() override { return voicePlaying; }
    void PlaySe(const std::string& file, TFileMan*, int, int) override { calls.push_back("Se " + file); }
    void PlayRain(int n, bool) override { calls.push_back("Rain " + std::to_string(n)); }
    void StopRain(bool) override { calls.push_back("StopRain"); }
    bool ReadController(uint32_t& buttons) override {
        buttons = pad;
        return padAttached;
    }
    int Count(const std::string& prefix) const {
        return int(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

// The story's files and records, private to a test: plain pictures for the
// windows, the stage, the map and the exit dialog, no backgrounds or
// characters (the stage shows black), no sounds.
struct TStoryWorld {
    TScriptMemFiles scripts;
    fxtest::TDataDir system{"avg_sys"}, backgrounds{"avg_bg"}, characters{"avg_chr"}, effects{"avg_se"};
    std::unique_ptr<ScriptState> state = std::make_unique<ScriptState>();
    std::unique_ptr<ScriptState> start = std::make_unique<ScriptState>();
    TReadMesTable readMes;
    TSystemRecord record;
    TUserSettings settings;
    std::vector<int> savedSlots;

    TStoryWorld() {
        SetWorkBitDepth(bd24);
        fxtest::WriteWindowPictures(system);
        const fxtest::TPlainPicture pictures[] = {
            {"StageMaskT.png", 640, 60}, {"StageMaskB.png", 640, 60}, {"MapFrame.png", 640, 480},
            {"MapPoint.png", 16, 64},    {"MapTN.png", 176, 136 * 9}, {"ExitFrame.png", 208, 108},
            {"ExitYes.png", 46, 66},     {"ExitNo.png", 46, 66},
        };
        for (const auto& p : pictures) system.Write(p.name, fxtest::PlainPng(p.w, p.h, 0x203040));
        system.Write("Snow.bmp", altest::MakeBmp(24, 44, 14, std::vector<Bytes>(14, Bytes(44 * 3, 0x40))));
        state->ResetNewGame();
        *start = *state;
        record.Reset();
        settings.AutoSkipWait = 1000;  // 30 ticks
        settings.UserTextSpeed = 100;
    }

    std::string Compile(const std::string& source) {
        std::map<std::string, std::vector<uint8_t>> out;
        std::vector<std::string> errors;
        if (!CompileScripts({{"test.als", source}}, out, errors)) return errors.empty() ? "failed" : errors[0];
        for (auto& [name, bytes] : out) scripts.Add(name, std::move(bytes));
        return "";
    }

    TAvgSetup Setup() {
        TAvgSetup s;
        s.scripts = &scripts;
        s.system = &system.fm;
        s.backgrounds = &backgrounds.fm;
        s.characters = &characters.fm;
        s.effects = &effects.fm;
        s.state = state.get();
        s.sceneStart = start.get();
        s.readMes = &readMes;
        s.record = &record;
        s.settings = &settings;
        s.voiceFolder = "";
        s.saveSlot = [this](int slot, const ScriptState&, const ScriptState&) {
            savedSlots.push_back(slot);
            return true;
        };
        return s;
    }
};

// Script 1 of every test: a line of text to click through, a choice, the
// answer, and the end.
constexpr const char* kStory = R"(script 1
scene s
    textspeed 0
    text "はじめの言葉。"
    click
    newpage
    choice "右へ", "左へ", "", ""
    set v0 = _
    text "選んだ。"
    click
    end
scene typing
    textspeed 10
    text "ゆっくり書かれる長い言葉です。"
    click
    end
scene voice
    textspeed 0
    voice 1005
    text "声のある言葉。"
    click
    end
scene map
    textspeed 0
    text "どこへ行こう。"
    mapalloff
    mapdest 3, 1
    mapdest 7, 1
    map
    set v1 = _
    text "着いた。"
    click
    end
scene perform
    perform 103
    set v2 = _
    text "演奏の後。"
    click
    end
scene ending
    ending 2
    end
scene movie
    opening
    end
scene two
    textspeed 0
    text "一つ目の言葉。"
    click
    newpage
    text "二つ目の言葉。"
    click
    end
)";

class AvgUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(world.Compile(kStory), "");
        avg = Make(*world.state);
    }

    std::unique_ptr<TAvgUnit> Make(ScriptState& state) {
        TAvgSetup s = world.Setup();
        s.state = &state;
        auto a = std::make_unique<TAvgUnit>(TScreenContext{services}, s);
        EXPECT_TRUE(a->Load()) << a->LoadError();
        return a;
    }

    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) avg->Step(1);
    }
    // Ticks until the controller is in the mode (at most limit ticks).
    bool TickTo(int mode, int limit = 200) {
        for (int i = 0; i < limit && avg->Mode() != mode; ++i) Tick();
        return avg->Mode() == mode;
    }
    // Starts a scene and lets it settle in its first click wait.
    void StartAtClick(const char* scene) {
        ASSERT_TRUE(avg->StartAtScene(scene));
        ASSERT_TRUE(avg->StartStep());
        ASSERT_TRUE(TickTo(amClick));
    }
    void ToChoice() {
        StartAtClick("s");
        avg->KeyDown(akEnter);
        ASSERT_TRUE(TickTo(amChoice));
    }

    TStoryWorld world;
    TStoryRecorder services;
    std::unique_ptr<TAvgUnit> avg;
};

// ---- keys by situation ----

struct TKeyCase {
    const char* situation;  // "click", "choice", "hidden", "backlog", "menu"
    uint16_t key;
    int mode;     // the mode afterwards (after settling ticks)
    int overlay;  // the overlay afterwards
};

TEST_F(AvgUnitTest, KeyTableBySituation) {
    const TKeyCase cases[] = {
        {"click", akEnter, amChoice, aoNone},  // advance: the next wait is the choice
        {"click", akSpace, amChoice, aoNone},  {"click", akEsc, amClick, aoMenu},  // the menu
        {"click", akUp, amClick, aoNone},                                          // nothing
        {"choice", akSpace, amChoice, aoNone},                                     // Space does nothing during a choice
        {"choice", akEnter, amClick, aoNone},  // Enter confirms: the answer's click wait
        {"choice", akEsc, amChoice, aoMenu},   {"hidden", akEnter, amClick, aoNone},  // windows back
        {"hidden", akSpace, amClick, aoNone},  {"hidden", akEsc, amClick, aoMenu},
        {"hidden", akUp, amClick, aoWindows},  {"backlog", akEnter, amClick, aoNone},  // backlog closed
        {"backlog", akEsc, amClick, aoMenu},   {"menu", akEsc, amClick, aoNone},       // menu closed
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.situation) + " key " + std::to_string(c.key));
        world.state->ResetNewGame();
        avg = Make(*world.state);
        const std::string s = c.situation;
        if (s == "choice") {
            ToChoice();
            avg->KeyDown(akDown);  // a row under the cursor
        } else {
            StartAtClick("s");
        }
        if (s == "hidden") avg->MiddleClick();
        if (s == "backlog") avg->Wheel(120);
        if (s == "menu") avg->KeyDown(akEsc);
        Tick(20);
        if (s == "hidden" || s == "backlog") {
            ASSERT_EQ(avg->Overlay(), aoWindows);
        }
        if (s == "menu") {
            ASSERT_EQ(avg->Overlay(), aoMenu);
        }
        avg->KeyDown(c.key);
        Tick(20);
        EXPECT_EQ(avg->Mode(), c.mode);
        EXPECT_EQ(avg->Overlay(), c.overlay);
    }
}

TEST_F(AvgUnitTest, ChoiceIsConfirmedWithEnterAndDeliversTheSelection) {
    ToChoice();
    EXPECT_TRUE(avg->Windows().ChoicesShown());
    avg->KeyDown(akDown);
    const int chosen = avg->Windows().SelectedChoice();
    ASSERT_GE(chosen, 0);
    avg->KeyDown(akSpace);  // nothing
    Tick(10);
    EXPECT_EQ(avg->Mode(), amChoice);
    avg->KeyDown(akEnter);
    EXPECT_EQ(avg->Mode(), amChoiceClosing);
    ASSERT_TRUE(TickTo(amClick));
    EXPECT_EQ(world.state->Var(0), chosen);
}

// ---- typing, clicks, auto and skip ----

TEST_F(AvgUnitTest, ClickDuringTypingShowsTheRestInTheNextTick) {
    ASSERT_TRUE(avg->StartAtScene("typing"));
    ASSERT_TRUE(avg->StartStep());
    ASSERT_TRUE(TickTo(amWindows));
    Tick(8);  // the window has opened and types
    ASSERT_EQ(avg->Mode(), amWindows);
    ASSERT_TRUE(avg->Windows().MessageBusy());
    avg->LeftClick();
    Tick(1);
    EXPECT_FALSE(avg->Windows().MessageBusy());
    Tick(1);
    EXPECT_EQ(avg->Mode(), amClick);
    // A click during the click wait ends it.
    avg->LeftClick();
    Tick(1);
    EXPECT_FALSE(avg->Active());
    EXPECT_EQ(services.Posted(), std::vector<int>{int(TAdventureExit::StoryEnded)});
}

TEST_F(AvgUnitTest, AutoModeWaitsForTheVoice) {
    StartAtClick("s");
    avg->Windows().OnAuto();  // the auto button in a click wait
    ASSERT_TRUE(avg->AutoMode());
    services.voicePlaying = true;
    Tick(60);  // twice the auto delay
    EXPECT_EQ(avg->Mode(), amClick);
    services.voicePlaying = false;
    Tick(31);
    EXPECT_NE(avg->Mode(), amClick);
}

TEST_F(AvgUnitTest, SkipModeStopsAtTextNotReadBefore) {
    // An earlier session showed the first line only.
    StartAtClick("two");
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session == 0 ? "second line unread" : "both lines read");
        world.state->ResetNewGame();
        services.calls.clear();
        avg = Make(*world.state);
        StartAtClick("two");
        avg->Windows().OnSkip();  // the skip button in a click wait
        ASSERT_TRUE(avg->SkipMode());
        Tick(3);
        if (session == 0) {
            // Skipping stopped at the unread line and waits for a click.
            EXPECT_FALSE(avg->SkipMode());
            EXPECT_EQ(avg->Mode(), amClick);
            EXPECT_EQ(world.state->PageLine(0), "\x93\xf1\x82\xc2\x96\xda\x82\xcc\x8c\xbe\x97\x74\x81\x42");
        } else {
            // Everything was read: the scene runs to its end.
            EXPECT_FALSE(avg->Active());
            EXPECT_EQ(services.Posted(), std::vector<int>{int(TAdventureExit::StoryEnded)});
        }
    }
}

TEST_F(AvgUnitTest, CtrlRunsThroughClickWaitsAndStopsAtTheChoice) {
    StartAtClick("s");
    avg->KeyDown(akCtrl);
    ASSERT_TRUE(TickTo(amChoice, 20));
    avg->KeyUp(akCtrl);
    EXPECT_FALSE(avg->CtrlHeld());
}

// ---- the menu, the exit dialog and saving ----

TEST_F(AvgUnitTest, TheExitConfirmationLeavesWithCode16) {
    StartAtClick("s");
    avg->RightClick();  // the menu when allowed
    Tick(20);
    ASSERT_EQ(avg->Overlay(), aoMenu);
    // The menu's last button, chosen with the keys.
    for (int i = 0; i < 12 && avg->Windows().MenuFocus() != TAvgUnit::mtExit; ++i) avg->KeyDown(akDown);
    ASSERT_EQ(avg->Windows().MenuFocus(), TAvgUnit::mtExit);
    avg->KeyDown(akEnter);
    Tick(20);
    ASSERT_EQ(avg->OverlayKind(aoMenu), okExit);
    EXPECT_TRUE(avg->ExitDialog().Shown());
    avg->ExitDialog().OnYes();
    EXPECT_FALSE(avg->Active());
    EXPECT_EQ(services.Posted(), std::vector<int>{int(TAdventureExit::Quit)});
}

TEST_F(AvgUnitTest, LoadingASaveMadeDuringAChoiceReopensIt) {
    ToChoice();
    // What a save stores: both records as they are now.
    auto saved = std::make_unique<ScriptState>(*world.state);
    avg.reset();
    auto later = Make(*saved);
    later->Start(TStoryStart::Loaded);
    EXPECT_TRUE(later->StartStep());
    EXPECT_EQ(later->Mode(), amChoice);
    EXPECT_TRUE(later->Windows().ChoicesShown());
    EXPECT_EQ(saved->Choice(1), "\x8d\xb6\x82\xd6");  // "左へ"
    later->KeyDown(akDown);
    later->KeyDown(akEnter);
    for (int i = 0; i < 40 && later->Mode() != amClick; ++i) later->Step(1);
    EXPECT_EQ(later->Mode(), amClick);
}

TEST_F(AvgUnitTest, ControllerButtonsActLikeKeys) {
    services.padAttached = true;
    StartAtClick("s");
    services.pad = 1u << TAvgUnit::kPadA;  // A advances
    Tick(1);
    services.pad = 0;
    ASSERT_TRUE(TickTo(amChoice));
    services.pad = 1u << TAvgUnit::kPadB;  // B opens the menu
    Tick(1);
    services.pad = 0;
    Tick(20);
    EXPECT_EQ(avg->Overlay(), aoMenu);
    services.pad = 1u << TAvgUnit::kPadB;  // and closes it
    Tick(1);
    services.pad = 0;
    Tick(20);
    EXPECT_EQ(avg->Overlay(), aoNone);
    services.pad = 1u << TAvgUnit::kPadSkip;  // held: Ctrl
    Tick(1);
    EXPECT_TRUE(avg->CtrlHeld());
    services.pad = 0;
    Tick(1);
    EXPECT_FALSE(avg->CtrlHeld());
}

// ---- the map and leaving for other screens ----

TEST_F(AvgUnitTest, MapOffersTheEnabledDestinationsAndDeliversTheChosenOne) {
    ASSERT_TRUE(avg->StartAtScene("map"));
    ASSERT_TRUE(TickTo(amMap));
    EXPECT_TRUE(avg->Map().Shown());
    EXPECT_TRUE(avg->Map().Enabled(3));
    EXPECT_TRUE(avg->Map().Enabled(7));
    EXPECT_FALSE(avg->Map().Enabled(0));
    EXPECT_FALSE(avg->Windows().MessageShown());
    avg->KeyDown(akEnter);  // keys choose nothing on the map
    Tick(5);
    EXPECT_EQ(avg->Mode(), amMap);
    avg->Map().OnDestination(7);  // the point's click
    EXPECT_FALSE(avg->Map().Shown());
    ASSERT_TRUE(TickTo(amClick));
    EXPECT_EQ(world.state->Var(1), 7);
    EXPECT_TRUE(avg->Windows().MessageShown());
}

TEST_F(AvgUnitTest, MapWithoutItsPicturesTakesTheFirstOfferedDestination) {
    world.system.Write("MapFrame.png", Bytes{'n', 'o'});
    ASSERT_TRUE(avg->StartAtScene("map"));
    ASSERT_TRUE(TickTo(amClick));
    EXPECT_EQ(world.state->Var(1), 3);
}

TEST_F(AvgUnitTest, PerformanceMovieAndEndingLeaveWithTheirCodes) {
    const struct {
        const char* scene;
        TAdventureExit exit;
        int result;
    } cases[] = {
        {"perform", TAdventureExit::Performance, 0},
        {"movie", TAdventureExit::Movie, 0},
        {"ending", TAdventureExit::Ending, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        world.state->ResetNewGame();
        services.calls.clear();
        avg = Make(*world.state);
        ASSERT_TRUE(avg->StartAtScene(c.scene));
        // Left during the start: the start step hands the code over.
        EXPECT_FALSE(avg->StartStep());
        EXPECT_EQ(services.Posted(), std::vector<int>{int(c.exit)});
        EXPECT_EQ(avg->GetResult(), c.result);
    }
    // The performance's request, and the story going on with its result.
    world.state->ResetNewGame();
    avg = Make(*world.state);
    avg->StartAtScene("perform");
    EXPECT_EQ(world.state->handOut, 103);
    world.state->handBack = 59;
    avg = Make(*world.state);
    avg->Start(TStoryStart::AfterEvent);
    EXPECT_TRUE(avg->StartStep());
    ASSERT_TRUE(TickTo(amClick));
    EXPECT_EQ(world.state->Var(2), 59);
}

TEST(AvgSound, FileNames) {
    EXPECT_EQ(TAvgSound::VoiceBankName(1), "alev001.pak");
    EXPECT_EQ(TAvgSound::VoiceFileName(1005), "001005.wav");
    EXPECT_EQ(TAvgSound::VoiceFileName(12345678), "345678.wav");  // the code is taken mod 1000000
    EXPECT_EQ(TAvgSound::EffectFileName(7), "alse007.wav");
}

}  // namespace
