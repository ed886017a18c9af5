// The configuration menu alone: a probe stands in for the game's services
// (volumes, window mode, frame rate, controller) and the menu edits records
// of the test's own. Every control's rule, the defaults buttons, the slider
// and sample drawing, and the focus by keyboard, controller and pointer.
#include "menus/config_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/raster/rgb_bits.h"
#include "menus/config_layout.h"
#include "platform/input_map.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

namespace {

// Fake game services for the menu. Volumes, frame-rate mode and controller state are plain fields
// that the tests set and read, and volume changes and window requests are also logged in calls.
// The starting volumes equal what the system defaults button restores.
struct TConfigProbe : TScreenRecorder {
    int volumes[4] = {70, 100, 100, 90};
    bool window = false;
    int fps = frmFull;
    bool pad = false;
    uint32_t padButtons = 0;

    int Volume(TVolume c) override { return volumes[c]; }
    void SetVolume(TVolume c, int p) override {
        calls.push_back("Volume " + std::to_string(int(c)) + " " + std::to_string(p));
        volumes[c] = p;
    }
    bool WindowMode() override { return window; }
    // Only records the request and leaves window as it is. This is how the tests see the menu
    // follow the actual mode rather than the requested one.
    void RequestWindowMode(bool w) override { calls.push_back(w ? "Window" : "FullScreen"); }
    int FrameRateMode() override { return fps; }
    void SetFrameRateMode(int m) override { fps = m; }
    // Fills the button bits and returns whether a controller is present. A false return stands for
    // an unplugged controller.
    bool ReadController(uint32_t& b) override {
        b = padButtons;
        return pad;
    }
};

class ConfigMenu : public ::testing::Test {
protected:
    // Counts each close through the callback. Load must succeed before any test touches the
    // panels.
    void SetUp() override {
        menu.SetCloseTarget([this] { ++closes; });
        ASSERT_TRUE(menu.Load()) << menu.LoadError();
    }

    TNxRGBPanel* P(const char* name) const { return menu.Find(name); }
    // dynamic_cast gives null for a panel of another kind, so these helpers are used only on names
    // that are buttons or numbers.
    TNxRGBBtn* B(const char* name) const { return dynamic_cast<TNxRGBBtn*>(menu.Find(name)); }
    int Num(const char* name) const { return dynamic_cast<TNxRGBNum*>(menu.Find(name))->Number(); }
    void Click(const char* name) { P(name)->CallOnClick(); }
    // A named copy is passed because the handler takes the key by reference.
    void Key(uint16_t k) {
        uint16_t key = k;
        P("ConfigPanel")->CallOnKeyDown(key, 0);
    }
    // One animation tick of the whole menu. In it the menu reads the controller and the actual
    // window mode.
    void Anime() { P("ConfigPanel")->CallOnAnime(); }
    // Collects the sounds played from the probe's log: entries that begin with "Sound ", with that
    // six-character prefix cut off.
    std::vector<std::string> Sounds() const {
        std::vector<std::string> s;
        for (const std::string& c : probe.calls)
            if (c.rfind("Sound ", 0) == 0) s.push_back(c.substr(6));
        return s;
    }
    // The options of a row that show selected.
    std::vector<std::string> Selected(std::initializer_list<const char*> names) const {
        std::vector<std::string> out;
        for (const char* n : names)
            if (B(n)->Selected()) out.push_back(n);
        return out;
    }

    TConfigProbe probe;
    TUserSettings user;
    TStartupSettings tuning;
    // Declared after probe, user and tuning so that those already exist when the menu is built on
    // them.
    TConfigMenu menu{TScreenContext{probe}, user, tuning};
    int closes = 0;
};

TEST_F(ConfigMenu, ShowsTheCurrentValuesWhenLoaded) {
    probe.volumes[0] = 33;
    probe.fps = frm30fps;
    probe.window = true;
    user.AutoSkipWait = 4300;
    user.MusicRankMode = mrHard;
    user.MusicWordMode = mwNothing;
    tuning.MusicOffsetMs = -35;
    // Loading again makes the menu read the values changed after SetUp.
    ASSERT_TRUE(menu.Load());
    EXPECT_EQ(Num("BGMVNum"), 33);
    EXPECT_EQ(P("BGMVSlider")->Tag(), 33);  // the slider keeps its value in its tag
    EXPECT_EQ(Num("ASkipNum"), 4300);
    // An offset of -35 shows as 35, with the separate sign panel visible.
    EXPECT_EQ(Num("OffsetNum"), 35);
    EXPECT_TRUE(P("OffsetSign")->Visible());
    EXPECT_EQ(Selected({"FpsNoSyncBtn", "FpsFullBtn", "Fps30Btn"}), std::vector<std::string>{"Fps30Btn"});
    EXPECT_EQ(Selected({"DispFullBtn", "DispWindowBtn"}), std::vector<std::string>{"DispWindowBtn"});
    EXPECT_EQ(Selected({"RankEasy", "RankNormal", "RankHard"}), std::vector<std::string>{"RankHard"});
    EXPECT_EQ(Selected({"WordNormal", "WordHiQuality", "WordOFF"}), std::vector<std::string>{"WordOFF"});
    // The layout's sizes: sliders 117 wide, numbers three digits (four for
    // the wait), the sample where it belongs.
    EXPECT_EQ(P("SpeedSlider")->SizeX(), 117);
    EXPECT_EQ(P("MesBoxNum")->SizeX(), 3 * kConfigDigitW);
    EXPECT_EQ(P("ASkipNum")->SizeX(), 4 * kConfigDigitW);
    EXPECT_EQ(P("MesBoxSample")->OffsetX(), 164);
    EXPECT_EQ(P("MesBoxSample")->OffsetY(), 320);
}

TEST_F(ConfigMenu, StepButtonsMoveTheirValueByTheirRule) {
    struct TCase {
        TConfigSlider slider;
        const char* button;
        int from, to;
    };
    // The rules these cases trace: volumes move by 1 within 0..100, and speed runs the other way,
    // with L raising it. The auto-skip wait snaps to a multiple of 100 (2050 goes to 2000 or 2100)
    // and stays within 0..5000. The offset snaps to a multiple of 5 (-3 goes to -5 or 0) and stays
    // within -200..200.
    const TCase cases[] = {
        {csBgm, "BGMVBtnL", 50, 49},
        {csBgm, "BGMVBtnL", 0, 0},
        {csBgm, "BGMVBtnR", 100, 100},
        {csVoice, "VoiceVBtnR", 99, 100},
        {csSe, "SEVBtnL", 1, 0},
        {csRear, "RearVBtnR", 90, 91},
        {csSpeed, "SpeedBtnL", 50, 51},
        {csSpeed, "SpeedBtnR", 50, 49},
        {csSpeed, "SpeedBtnL", 100, 100},
        {csMesBox, "MesBoxBtnR", 25, 26},
        {csASkip, "ASkipBtnL", 2050, 2000},
        {csASkip, "ASkipBtnR", 2050, 2100},
        {csASkip, "ASkipBtnR", 5000, 5000},
        {csASkip, "ASkipBtnL", 2000, 1900},
        {csASkip, "ASkipBtnL", 0, 0},
        {csMainV, "MainVBtnL", 100, 99},
        {csKeyV, "KeyVBtnR", 0, 1},
        {csOffset, "OffsetBtnL", 0, -5},
        {csOffset, "OffsetBtnL", -3, -5},
        {csOffset, "OffsetBtnR", -3, 0},
        {csOffset, "OffsetBtnR", 3, 5},
        {csOffset, "OffsetBtnL", -200, -200},
        {csOffset, "OffsetBtnR", 200, 200},
    };
    // Each case seeds the stored value the slider reads, clicks once, and reads the result back
    // through SliderValue.
    for (const TCase& c : cases) {
        switch (c.slider) {
        case csBgm: probe.volumes[0] = c.from; break;
        case csVoice: probe.volumes[1] = c.from; break;
        case csSe: probe.volumes[2] = c.from; break;
        case csRear: probe.volumes[3] = c.from; break;
        case csSpeed: user.UserTextSpeed = c.from; break;
        case csMesBox: user.MesBoxTrans = c.from; break;
        case csASkip: user.AutoSkipWait = c.from; break;
        case csMainV: user.VolumeMainPlay = c.from; break;
        case csKeyV: user.VolumeKeyboard = c.from; break;
        case csOffset: tuning.MusicOffsetMs = c.from; break;
        default: break;
        }
        Click(c.button);
        EXPECT_EQ(menu.SliderValue(c.slider), c.to) << c.button << " from " << c.from;
    }
    // The number panels follow; the offset shows its sign apart.
    EXPECT_EQ(Num("ASkipNum"), 0);
    EXPECT_EQ(Num("OffsetNum"), 200);
    EXPECT_FALSE(P("OffsetSign")->Visible());
    Click("OffsetBtnL");
    Click("OffsetBtnL");
    // Two left steps from 200 give 195, then 190.
    EXPECT_EQ(tuning.MusicOffsetMs, 190);
    tuning.MusicOffsetMs = 0;
    Click("OffsetBtnL");
    // A step left from 0 gives -5, shown as 5 with the sign visible.
    EXPECT_EQ(Num("OffsetNum"), 5);
    EXPECT_TRUE(P("OffsetSign")->Visible());
    // A volume goes to the game's channel at once.
    probe.calls.clear();
    Click("BGMVBtnL");
    // One step from 100 to 99 is passed at once to channel 0.
    EXPECT_EQ(probe.calls, std::vector<std::string>{"Volume 0 99"});
}

TEST_F(ConfigMenu, SliderPressesAndDragsSetTheValueUnderThePointer) {
    struct TCase {
        const char* slider;
        TConfigSlider id;
        int x, value;
    };
    // A press sets the value under the pointer. On a volume slider x 2 gives 0, 58 gives 50, and
    // 112 or more gives 100. Speed is reversed. The wait spans 0..5000, so 58 gives 2500, and the
    // offset spans -200..200, so 58 gives 0.
    const TCase cases[] = {
        {"BGMVSlider", csBgm, 2, 0},        {"BGMVSlider", csBgm, 112, 100},     {"BGMVSlider", csBgm, 200, 100},
        {"BGMVSlider", csBgm, 58, 50},      {"SpeedSlider", csSpeed, 2, 100},    {"SpeedSlider", csSpeed, 58, 50},
        {"ASkipSlider", csASkip, 58, 2500}, {"ASkipSlider", csASkip, -5, 0},     {"MesBoxSlider", csMesBox, 112, 100},
        {"OffsetSlider", csOffset, 58, 0},  {"OffsetSlider", csOffset, 4, -200}, {"MainVSlider", csMainV, 31, 25},
    };
    for (const TCase& c : cases) {
        P(c.slider)->CallOnMouseDown(mbLeft, ssLeft, c.x, 7);
        EXPECT_EQ(menu.SliderValue(c.id), c.value) << c.slider << " at " << c.x;
        EXPECT_EQ(P(c.slider)->Tag(), c.value);
    }
    // A move drags only while the left button is held; a right press does nothing.
    P("KeyVSlider")->CallOnMouseMove(0, 58, 7);
    EXPECT_EQ(user.VolumeKeyboard, 100);
    P("KeyVSlider")->CallOnMouseMove(ssLeft, 58, 7);
    EXPECT_EQ(user.VolumeKeyboard, 50);
    // A right press changes nothing, even at x 2, which a left press would turn into 0.
    P("KeyVSlider")->CallOnMouseDown(mbRight, ssRight, 2, 7);
    EXPECT_EQ(user.VolumeKeyboard, 50);
}

TEST_F(ConfigMenu, OptionsSetTheirValueAndShowSelectedExactlyForIt) {
    struct TCase {
        const char* button;
        std::function<int()> value;
        int expected;
    };
    // The clicks run in order, so the last click in each row decides what shows selected at the
    // end: RankNormal, Fps30Btn and AnimeOFF.
    const TCase cases[] = {
        {"EffectSimple", [&] { return int(user.SimpleDisplay); }, 1},
        {"EffectNormal", [&] { return int(user.SimpleDisplay); }, 0},
        {"PlaceON", [&] { return int(user.ShowPlaceName); }, 1},
        {"PlaceOFF", [&] { return int(user.ShowPlaceName); }, 0},
        {"AutoAdvON", [&] { return int(user.AvgAutoMode); }, 1},
        {"AutoFreeON", [&] { return int(user.MusicAutoMode); }, 1},
        {"RankEasy", [&] { return int(user.MusicRankMode); }, 2},
        {"RankHard", [&] { return int(user.MusicRankMode); }, 1},
        {"RankNormal", [&] { return int(user.MusicRankMode); }, 0},
        {"WordHiQuality", [&] { return int(user.MusicWordMode); }, 2},
        {"WordOFF", [&] { return int(user.MusicWordMode); }, 0},
        {"AnimeOFF", [&] { return int(user.MusicAnime); }, 0},
        {"TimingTimer", [&] { return int(user.MusicTimingMode); }, 0},
        {"TimingSound", [&] { return int(user.MusicTimingMode); }, 1},
        {"JudgeEventON", [&] { return int(tuning.MusicJudgeByEvent); }, 1},
        {"FpsNoSyncBtn", [&] { return probe.fps; }, 3},
        {"Fps30Btn", [&] { return probe.fps; }, 1},
    };
    for (const TCase& c : cases) {
        probe.calls.clear();
        Click(c.button);
        EXPECT_EQ(c.value(), c.expected) << c.button;
        EXPECT_TRUE(B(c.button)->Selected()) << c.button;
        // Every option plays exactly one SysSeClick03.adp.
        EXPECT_EQ(Sounds(), std::vector<std::string>{"SysSeClick03.adp"}) << c.button;
    }
    EXPECT_EQ(Selected({"RankEasy", "RankNormal", "RankHard"}), std::vector<std::string>{"RankNormal"});
    EXPECT_EQ(Selected({"FpsNoSyncBtn", "FpsFullBtn", "Fps30Btn"}), std::vector<std::string>{"Fps30Btn"});
    EXPECT_EQ(Selected({"AnimeON", "AnimeOFF"}), std::vector<std::string>{"AnimeOFF"});
}

TEST_F(ConfigMenu, DisplayButtonsAskForTheOtherModeAndFollowTheActualOne) {
    // The probe starts in full screen, so the menu has nothing to ask for.
    Click("DispFullBtn");  // already full screen: nothing to ask
    EXPECT_EQ(std::count(probe.calls.begin(), probe.calls.end(), "FullScreen"), 0);
    Click("DispWindowBtn");
    EXPECT_EQ(std::count(probe.calls.begin(), probe.calls.end(), "Window"), 1);
    // Until the window has switched the buttons show full screen.
    EXPECT_EQ(Selected({"DispFullBtn", "DispWindowBtn"}), std::vector<std::string>{"DispFullBtn"});
    probe.window = true;  // the main window switched (or Alt+Enter did)
    // The tick reads the actual mode and moves the selection to the window button.
    Anime();
    EXPECT_EQ(Selected({"DispFullBtn", "DispWindowBtn"}), std::vector<std::string>{"DispWindowBtn"});
}

TEST_F(ConfigMenu, DefaultsButtonsRestoreTheirGroupOnly) {
    probe.volumes[0] = 10;
    probe.volumes[1] = 11;
    probe.volumes[2] = 12;
    probe.volumes[3] = 13;
    probe.fps = frmNoSync;
    probe.window = true;
    // Every field is set away from its default, so each group's reset can be told apart from the
    // others.
    user = TUserSettings{3, true, 4, 5, true, true, 6, 7, mrHard, true, mwNothing, false, mtTimer};
    tuning.MusicJudgeByEvent = true;
    tuning.MusicOffsetMs = 40;
    // Reloading makes the controls show the changed values before the defaults run.
    ASSERT_TRUE(menu.Load());
    const TUserSettings changed = user;

    // Restores volumes and frame rate only, and leaves adventure settings such as the text speed
    // alone.
    Click("SysBtnNormalSet");
    EXPECT_EQ((std::vector<int>{probe.volumes[0], probe.volumes[1], probe.volumes[2], probe.volumes[3]}),
              (std::vector<int>{70, 100, 100, 90}));
    EXPECT_EQ(probe.fps, frmFull);
    EXPECT_TRUE(probe.window);  // the display mode is not a default
    EXPECT_EQ(std::count(probe.calls.begin(), probe.calls.end(), "FullScreen"), 0);
    EXPECT_EQ(user.UserTextSpeed, changed.UserTextSpeed);
    EXPECT_EQ(Num("BGMVNum"), 70);

    // Resets the adventure group: speed 100, box transparency 25, wait 2000, effects and place
    // name off. AvgAutoMode stays true here and is reset by the music group instead.
    Click("AdvBtnNormalSet");
    EXPECT_EQ(user.UserTextSpeed, 100);
    EXPECT_EQ(user.MesBoxTrans, 25);
    EXPECT_EQ(user.AutoSkipWait, 2000);
    EXPECT_FALSE(user.SimpleDisplay);
    EXPECT_FALSE(user.ShowPlaceName);
    EXPECT_EQ(user.VolumeMainPlay, changed.VolumeMainPlay);
    EXPECT_TRUE(user.AvgAutoMode);

    Click("MusicBtnNormalSet");
    EXPECT_EQ(user.VolumeMainPlay, 100);
    EXPECT_EQ(user.VolumeKeyboard, 100);
    EXPECT_FALSE(user.AvgAutoMode);
    EXPECT_FALSE(user.MusicAutoMode);
    EXPECT_EQ(user.MusicRankMode, mrNormal);
    EXPECT_EQ(user.MusicWordMode, mwNormal);
    EXPECT_TRUE(user.MusicAnime);
    EXPECT_EQ(user.MusicTimingMode, mtWave);
    EXPECT_EQ(Selected({"RankEasy", "RankNormal", "RankHard"}), std::vector<std::string>{"RankNormal"});
    // The judgement is no default of the performance group.
    EXPECT_TRUE(tuning.MusicJudgeByEvent);
    EXPECT_EQ(tuning.MusicOffsetMs, 40);
    // Each defaults button plays SysSeClick06.adp, one per click.
    EXPECT_EQ(Sounds(), (std::vector<std::string>{"SysSeClick06.adp", "SysSeClick06.adp", "SysSeClick06.adp"}));
}

TEST_F(ConfigMenu, CloseButtonCallsTheOwnerOrPostsWithoutOne) {
    Click("BtnExit");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"SysSeClick06.adp"});
    // With a close target set, the menu calls it and posts nothing.
    EXPECT_TRUE(probe.Posted().empty());
    menu.SetCloseTarget(nullptr);
    Click("BtnExit");
    // Without a target the menu posts instead, which the probe records as -1.
    EXPECT_EQ(probe.Posted(), std::vector<int>{-1});
}

TEST_F(ConfigMenu, KeysMoveTheFocusAndChangeTheFocusedRow) {
    // No row has the focus until the first vertical key, and the band stays hidden.
    EXPECT_EQ(menu.FocusRow(), -1);
    EXPECT_FALSE(P("FocusBand")->Visible());
    Key(vkRight);  // no focus yet: nothing changes
    EXPECT_EQ(probe.volumes[0], 70);
    // Up from no focus lands on row 0.
    Key(vkUp);
    EXPECT_EQ(menu.FocusRow(), 0);  // the system defaults button
    EXPECT_TRUE(P("FocusBand")->Visible());
    Key(vkDown);  // music volume
    Key(vkRight);
    Key(vkRight);
    Key(vkLeft);
    // 70 + 1 + 1 - 1 = 71 on the focused music volume row.
    EXPECT_EQ(probe.volumes[0], 71);
    // The band is centred on y 74 + 7, so its top sits half its height above that.
    EXPECT_EQ(P("FocusBand")->OffsetY(), 74 + 7 - kConfigBandH / 2);
    EXPECT_EQ(P("FocusBand")->OffsetX(), kConfigBandX[0]);
    // Five rows down from music volume is the frame-rate row.
    for (int i = 0; i < 5; ++i) Key(vkDown);  // down to the frame rate
    Key(vkLeft);
    EXPECT_EQ(probe.fps, frmNoSync);
    Key(vkLeft);  // the first option: stays
    EXPECT_EQ(probe.fps, frmNoSync);
    // Return steps to the next option and wraps, so three presses go from NoSync through the other
    // two and back.
    Key(vkReturn);  // Return takes the next option, round the row
    Key(vkReturn);
    Key(vkReturn);
    EXPECT_EQ(probe.fps, frmNoSync);
    Key(vkDown);  // the adventure defaults
    user.MesBoxTrans = 80;
    // Space presses the focused defaults button.
    Key(vkSpace);
    EXPECT_EQ(user.MesBoxTrans, 25);
    // Down stops on the last row instead of wrapping.
    for (int i = 0; i < 40; ++i) Key(vkDown);  // stops on the last row, the close button
    EXPECT_EQ(menu.FocusRow(), TConfigMenu::RowCount() - 1);
    EXPECT_EQ(P("FocusBand")->OffsetX(), kConfigBandX[1]);
    Key(vkReturn);
    EXPECT_EQ(closes, 1);
    // Escape also closes.
    Key(vkEscape);
    EXPECT_EQ(closes, 2);
}

TEST_F(ConfigMenu, ControllerWorksLikeTheKeysOncePerPress) {
    probe.pad = true;
    probe.padButtons = 1u << 8;  // pad down: the first row
    Anime();
    // A press counts only on the tick where its bit first appears.
    Anime();  // still held: no second step
    EXPECT_EQ(menu.FocusRow(), 0);
    probe.padButtons = 0;
    Anime();
    probe.padButtons = 1u << 8;
    Anime();                                    // the music volume row
    // Down is still held, so only the newly pressed right acts: focus stays on row 1 and the
    // volume steps to 71.
    probe.padButtons = (1u << 8) | (1u << 11);  // right pressed, down still held
    Anime();
    EXPECT_EQ(menu.FocusRow(), 1);
    EXPECT_EQ(probe.volumes[0], 71);
    // A newly pressed bit 6 alone steps the same row back down to 70.
    probe.padButtons = 1u << 6;
    Anime();
    EXPECT_EQ(probe.volumes[0], 70);
    probe.padButtons = 1u << 23;  // east: close
    Anime();
    EXPECT_EQ(closes, 1);
    // Unplugged, nothing is read; plugged in again with a held button, that
    // button counts as a fresh press.
    probe.pad = false;
    Anime();
    probe.pad = true;
    // With no reading in between, the held east bit counts as a new press and closes again.
    Anime();
    EXPECT_EQ(closes, 2);
}

TEST_F(ConfigMenu, ThePointerMovesTheFocusToTheRowItEnters) {
    // Entering a control moves the focus to its row. The main volume row uses the second band x
    // position.
    P("MainVSlider")->CallOnMouseEnter();
    EXPECT_EQ(P("FocusBand")->OffsetX(), kConfigBandX[1]);
    const int row = menu.FocusRow();
    Key(vkLeft);
    EXPECT_EQ(user.VolumeMainPlay, 99);
    P("RankHard")->CallOnMouseEnter();
    // RankHard's row lies four rows below main volume.
    EXPECT_EQ(menu.FocusRow(), row + 4);
    // Entering a number panel leaves the focus where it was.
    P("BGMVNum")->CallOnMouseEnter();  // numbers take no part
    EXPECT_EQ(menu.FocusRow(), row + 4);
}

// A slider draws its track and then its knob, cut from its own picture; the
// message-box sample is copied, blended or left out by the transparency.
TEST_F(ConfigMenu, SliderKnobAndSampleAreDrawnByTheirValue) {
    TNxRGBBits sheet;
    // The sheet holds the track at the left and the knob to its right, cut apart by
    // kConfigSliderW.
    sheet.Resize(kConfigSliderW + kConfigKnobW, kConfigKnobH);
    ASSERT_TRUE(sheet.Create());
    sheet.BoxFill(0, 0, kConfigSliderW - 1, kConfigKnobH - 1, sheet.TNxRGBtoPixel(0x202020));
    sheet.BoxFill(kConfigSliderW, 0, kConfigSliderW + kConfigKnobW - 1, kConfigKnobH - 1,
                  sheet.TNxRGBtoPixel(0xFF0000));
    TNxRGBPanel* slider = P("BGMVSlider");
    slider->SetImage(&sheet);
    TNxRGBBits dest;
    dest.Resize(200, 20);
    ASSERT_TRUE(dest.Create());
    auto at = [&](int x) { return dest.PixeltoTNxRGB(dest.PGet(x, 5)).ToDWORD(); };
    for (int v : {0, 50, 100}) {
        probe.volumes[0] = v;
        menu.ShowValues();
        dest.Cls();
        EXPECT_TRUE(slider->CallOnDraw(&dest, 10, 0, 0, 0, kConfigSliderW, kConfigKnobH));
        // The knob's left edge moves 108 pixels over the range: v 0 puts it at 10, 50 at 64, and
        // 100 at 118.
        const int knob = 10 + v * 108 / 100;
        EXPECT_EQ(at(knob), 0xFF0000u) << v;
        EXPECT_EQ(at(knob + kConfigKnobW - 1), 0xFF0000u) << v;
        EXPECT_NE(at(knob + kConfigKnobW), 0xFF0000u) << v;
        // A track pixel: x 70 when the knob sits at 10, otherwise x 10.
        EXPECT_EQ(at(knob == 10 ? 10 + 60 : 10), 0x202020u) << v;
    }
    // A part drawn alone: only the part that was asked for is touched.
    dest.Cls();
    // Source x 40, width 10, drawn at destination 50, so only x 50..59 change.
    slider->CallOnDraw(&dest, 10 + 40, 0, 40, 0, 10, kConfigKnobH);
    EXPECT_EQ(at(10 + 39), 0u);
    EXPECT_EQ(at(10 + 40), 0x202020u);
    EXPECT_EQ(at(10 + 50), 0u);
    // Cleared before the local sheet goes out of scope.
    slider->SetImage(nullptr);

    TNxRGBBits sample;
    sample.Resize(kConfigSampleW, kConfigSampleH);
    ASSERT_TRUE(sample.Create());
    sample.BoxFill(0, 0, kConfigSampleW - 1, kConfigSampleH - 1, sample.TNxRGBtoPixel(0xC08040));
    P("MesBoxSample")->SetImage(&sample);
    struct TCase {
        int trans;
        uint32_t colour;
    };
    // Transparency 100 leaves the cleared black, 0 copies the sample, and 50 blends it halfway
    // with black, 0xC08040 to 0x604020.
    const TCase cases[] = {{100, 0x000000}, {0, 0xC08040}, {50, 0x604020}};
    for (const TCase& c : cases) {
        user.MesBoxTrans = c.trans;
        dest.Cls();
        EXPECT_TRUE(P("MesBoxSample")->CallOnDraw(&dest, 0, 0, 0, 0, 100, 20));
        const uint32_t got = at(50);
        // Each channel is allowed a difference of 2 to absorb rounding in the blend.
        for (int sh : {16, 8, 0}) EXPECT_NEAR(int((got >> sh) & 0xFF), int((c.colour >> sh) & 0xFF), 2) << c.trans;
    }
    P("MesBoxSample")->SetImage(nullptr);
}

// Outside data that does not fit: a parts sheet too small for any control
// and a sample that is no picture. The menu still loads, its controls keep
// their places without pictures and every rule still works.
TEST(ConfigMenuData, ASheetThatFitsNoControlLeavesThemEmptyButWorking) {
    altest::TTempDir dir("al_config_data");
    // Thirty rows of 120 bytes of 0x80 make a 40 by 30 picture, smaller than any control needs.
    std::vector<altest::Bytes> rows(30, altest::Bytes(40 * 3, 0x80));
    ASSERT_TRUE(altest::WriteBytes(dir / "CfgParts.png", altest::MakePng(40, 30, 8, 2, rows)));
    // Bytes that are not a PNG, as the sample picture.
    ASSERT_TRUE(altest::WriteBytes(dir / "CfgMesBox.png", altest::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'}));
    TFileMan files;
    ASSERT_TRUE(files.InitDir(dir.Str()));
    TConfigProbe probe;
    // The menu loads its pictures through this directory.
    probe.data = &files;
    TUserSettings user;
    TStartupSettings tuning;
    TConfigMenu menu{TScreenContext{probe}, user, tuning};
    ASSERT_TRUE(menu.Load()) << menu.LoadError();
    for (int i = 0; i < kConfigPartCount; ++i) {
        TNxRGBPanel* p = menu.Find(kConfigParts[i].name);
        ASSERT_NE(p, nullptr) << kConfigParts[i].name;
        EXPECT_EQ(p->Image(), nullptr) << kConfigParts[i].name;
        // Sign parts are left out of the position check, and every other part keeps its layout x.
        if (kConfigParts[i].kind != cpSign) {
            EXPECT_EQ(p->OffsetX(), kConfigParts[i].x) << kConfigParts[i].name;
        }
    }
    EXPECT_EQ(menu.Find("MesBoxSample")->Image(), nullptr);
    menu.Find("ASkipBtnR")->CallOnClick();
    // The rules work without pictures: one step moves the wait from 2000 to 2100.
    EXPECT_EQ(user.AutoSkipWait, 2100);
    TNxRGBBits dest;
    dest.Resize(200, 40);
    ASSERT_TRUE(dest.Create());
    // Drawing a control that has no picture still reports success.
    EXPECT_TRUE(menu.Find("ASkipSlider")->CallOnDraw(&dest, 0, 0, 0, 0, 117, 15));
    EXPECT_TRUE(menu.Find("MesBoxSample")->CallOnDraw(&dest, 0, 0, 0, 0, 140, 36));
}

}  // namespace
