// The game controller through both windows (a scripted controller: the
// window system's virtual joystick for the SDL window on the dummy driver,
// the in-memory window's own), the controller table, and key events stamped
// on the input clock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "performance/music_play.h"
#include "platform/null/null_window.h"
#include "platform/pad_map.h"
#include "platform/sdl/sdl_input_script.h"
#include "tests/platform/window_fixture.h"

namespace {

using windowtest::OpenOnDummyDriver;
using windowtest::WindowName;

TEST(PadMap, EveryControllerButtonHasOneNumberAndTheLanesGoLeftToRight) {
    int n = 0;
    const TPadMapEntry* t = PadMapTable(n);
    std::set<int> numbers, buttons, axes;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(t[i].name);
        EXPECT_TRUE((t[i].sdlButton >= 0) != (t[i].sdlAxis >= 0));
        EXPECT_LT(t[i].number, kPadButtons);
        EXPECT_TRUE(numbers.insert(t[i].number).second);
        if (t[i].sdlButton >= 0) {
            EXPECT_TRUE(buttons.insert(t[i].sdlButton).second);
            EXPECT_EQ(PadNumberFromSdlButton(t[i].sdlButton), t[i].number);
        } else {
            EXPECT_TRUE(axes.insert(t[i].sdlAxis).second);
            EXPECT_EQ(PadNumberFromSdlAxis(t[i].sdlAxis), t[i].number);
        }
        EXPECT_EQ(PadEntryFromNumber(t[i].number), &t[i]);
    }
    EXPECT_EQ(buttons.size(), size_t(SDL_CONTROLLER_BUTTON_MAX));
    EXPECT_EQ(axes, (std::set<int>{SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}));
    EXPECT_EQ(PadNumberFromSdlAxis(SDL_CONTROLLER_AXIS_LEFTX), -1);  // sticks play no part
    EXPECT_EQ(PadEntryFromNumber(22), nullptr);

    // Lanes 0..7: the pad's directions, then the face buttons, left to right.
    const std::vector<std::string> lanes = {"DPadLeft", "DPadDown", "DPadUp", "DPadRight",
                                            "West",     "South",    "North",  "East"};
    for (int lane = 0; lane < 8; ++lane) {
        const TPadMapEntry* e = PadEntryFromNumber(TMusicPlay::kButtonLanes[lane]);
        ASSERT_NE(e, nullptr) << lane;
        EXPECT_EQ(e->name, lanes[size_t(lane)]) << lane;
    }
    EXPECT_EQ(PadNumberFromSdlButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT), TMusicPlay::kButtonLanes[0]);
    EXPECT_EQ(PadNumberFromSdlButton(SDL_CONTROLLER_BUTTON_B), TMusicPlay::kButtonLanes[7]);
}

// Parameter: the SDL window (true) or the in-memory one.
class ControllerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        TWindowOptions o;
        o.headless = !GetParam();
        window = NewWindow(o);
        if (GetParam()) {
            // Joystick events reach an unfocused window only with this
            // hint, and the dummy driver never gives the window the focus.
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            if (!OpenOnDummyDriver(*window, o)) GTEST_SKIP() << "no dummy video driver: " << window->LastError();
        } else {
            ASSERT_TRUE(window->Open(o)) << window->LastError();
        }
        Pump();
        uint32_t b;
        if (window->ReadController(b)) GTEST_SKIP() << "a real controller is attached";
    }
    void TearDown() override {
        if (window) window->Close();
    }
    void Pump() {
        std::vector<TPlatformEvent> out;
        window->PumpEvents(out);
    }
    // What a read says: attached or not, and the buttons.
    std::pair<bool, uint32_t> Read() {
        uint32_t b = 0;
        const bool attached = window->ReadController(b);
        return {attached, b};
    }
    std::unique_ptr<TWindow> window;
};


using State = std::pair<bool, uint32_t>;

TEST_P(ControllerTest, PluggedInPressedAndPulledOut) {
    const uint32_t left = 1u << 6, south = 1u << 18, trigger = 1u << 12;
    EXPECT_EQ(Read(), State(false, 0));
    window->PushControllerButton(6, true);  // nothing to press yet
    Pump();
    EXPECT_EQ(Read(), State(false, 0));

    ASSERT_TRUE(window->PushControllerAttach(true));
    Pump();
    EXPECT_EQ(Read(), State(true, 0));  // read from the next frame on
    ASSERT_TRUE(window->PushControllerButton(6, true));
    ASSERT_TRUE(window->PushControllerButton(12, true));  // a trigger, as a button
    Pump();
    EXPECT_EQ(Read(), State(true, left | trigger));
    EXPECT_EQ(Read(), State(true, left | trigger));  // held
    ASSERT_TRUE(window->PushControllerButton(12, false));
    Pump();
    EXPECT_EQ(Read(), State(true, left));

    // A tap between two reads is seen once.
    ASSERT_TRUE(window->PushControllerButton(18, true));
    Pump();
    ASSERT_TRUE(window->PushControllerButton(18, false));
    Pump();
    EXPECT_EQ(Read(), State(true, left | south));
    EXPECT_EQ(Read(), State(true, left));
    ASSERT_TRUE(window->PushControllerButton(6, false));
    Pump();
    EXPECT_EQ(Read(), State(true, 0));

    // Pulled out with a button held: nothing attached, nothing held.
    ASSERT_TRUE(window->PushControllerButton(18, true));
    Pump();
    ASSERT_TRUE(window->PushControllerAttach(false));
    Pump();
    EXPECT_EQ(Read(), State(false, 0));
    ASSERT_TRUE(window->PushControllerAttach(true));
    Pump();
    EXPECT_EQ(Read(), State(true, 0));
}

INSTANTIATE_TEST_SUITE_P(Windows, ControllerTest, ::testing::Values(false, true), WindowName);

TEST(InputClock, KeyEventsCarryTheirTime) {
    TNullWindow win;
    ASSERT_TRUE(win.Open(TWindowOptions{}));
    int64_t now = 5000000;
    win.SetInputClock([&now] { return now; });
    win.SetKeyBuffer(8);
    ASSERT_TRUE(win.PushKey("D", true));  // stamped when pushed
    now += 1000;
    ASSERT_TRUE(win.PushKeyAt("D", false, 4990000));  // stamped as given
    std::vector<TPlatformEvent> ev;
    win.PumpEvents(ev);
    TKeyEvent k[4];
    ASSERT_EQ(win.ReadKeyEvents(k, 4), 2u);
    EXPECT_EQ(k[0].timeUs, 5000000);
    EXPECT_EQ(k[1].timeUs, 4990000);
    EXPECT_EQ(win.InputClockUs(), 5001000);
    win.SetInputClock({});
    EXPECT_GT(win.InputClockUs(), 0);  // the steady clock again
    win.Close();
}

// Scripted lines on a tick clock: key events stamped with their exact,
// possibly fractional, tick; controller lines reach the controller.
TEST(InputClock, ScriptedPressesCarryTheirExactTick) {
    TNullWindow win;
    ASSERT_TRUE(win.Open(TWindowOptions{}));
    win.SetKeyBuffer(8);
    TInputScript s;
    std::string err;
    ASSERT_TRUE(s.Parse("120.5 keydown D\n121 keyup D\n120.25 pad attach\n120.75 paddown 23\n", err)) << err;
    TScriptInjector inj(win);
    inj.SetTickClock(true);
    std::vector<TScriptCommand> due;
    EXPECT_EQ(s.TakeDue(120, due), 0u);  // fractional ticks are fed with the next whole one
    EXPECT_EQ(s.TakeDue(121, due), 4u);
    for (const TScriptCommand& c : due) EXPECT_TRUE(inj.Inject(c)) << c.line;
    std::vector<TPlatformEvent> ev;
    win.PumpEvents(ev);
    TKeyEvent k[4];
    ASSERT_EQ(win.ReadKeyEvents(k, 4), 2u);
    EXPECT_EQ(k[0].timeUs, 4016667);  // 120.5 ticks of 1/30 s
    EXPECT_EQ(k[1].timeUs, 4033333);
    uint32_t buttons = 0;
    EXPECT_TRUE(win.ReadController(buttons));
    EXPECT_EQ(buttons, 1u << 23);
    win.Close();
}

}  // namespace
