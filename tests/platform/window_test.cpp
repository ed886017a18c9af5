// The window layer: letterbox geometry, the key table, translation of
// input through both windows (SDL on the dummy video driver and the
// in-memory one) and a real window on the dummy driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "platform/input_map.h"
#include "platform/null/null_window.h"
#include "platform/sdl/sdl_window.h"
#include "tests/platform/window_fixture.h"

namespace {

using windowtest::OpenOnDummyDriver;
using windowtest::WindowName;

TEST(Letterbox, PictureFitsKeepingItsShape) {
    struct Case {
        int outW, outH;
        TNxRect expect;
    };
    const Case cases[] = {
        {640, 480, {0, 0, 640, 480}},          // exact
        {1280, 960, {0, 0, 1280, 960}},        // whole factor
        {1920, 1080, {240, 0, 1680, 1080}},    // wide: borders left and right
        {1366, 768, {171, 0, 1195, 768}},      // odd width, borders split
        {1280, 1024, {0, 32, 1280, 992}},      // tall: borders above and below
        {2560, 1600, {213, 0, 2346, 1600}},
        {800, 600, {0, 0, 800, 600}},
        {0, 480, {0, 0, 0, 0}},                // no output at all
    };
    for (const Case& c : cases) {
        TNxRect r = LetterboxRect(c.outW, c.outH, 640, 480);
        EXPECT_EQ(r, c.expect) << c.outW << "x" << c.outH << " -> " << r.left << "," << r.top << "," << r.right
                               << "," << r.bottom;
        if (r.Width() > 0) {
            // Aspect ratio within a pixel of 4:3.
            EXPECT_LE(std::abs(r.Width() * 3 - r.Height() * 4), 4);
        }
    }
}

TEST(Letterbox, WindowScaleFitsTheUsableDesktop) {
    EXPECT_EQ(AutoWindowScale(1024, 738, 640, 480), 1);
    EXPECT_EQ(AutoWindowScale(1920, 1040, 640, 480), 2);
    EXPECT_EQ(AutoWindowScale(3840, 2120, 640, 480), 4);
    EXPECT_EQ(AutoWindowScale(600, 400, 640, 480), 1);  // never below 1
}

TEST(KeyMap, TableCases) {
    struct Case {
        SDL_Keycode key;
        SDL_Scancode scan;
        uint16_t vk;
        uint16_t set1;
    };
    const Case cases[] = {
        {SDLK_RETURN, SDL_SCANCODE_RETURN, vkReturn, 0x1C},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, vkReturn, 0x9C},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, vkEscape, 0x01},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, vkSpace, 0x39},
        {SDLK_UP, SDL_SCANCODE_UP, vkUp, 0xC8},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, vkDown, 0xD0},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, vkControl, 0x1D},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, vkControl, 0x9D},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, vkShift, 0x36},
        {SDLK_LALT, SDL_SCANCODE_LALT, vkMenu, 0x38},
        {SDLK_y, SDL_SCANCODE_Y, 'Y', 0x15},
        {SDLK_n, SDL_SCANCODE_N, 'N', 0x31},
        {SDLK_0, SDL_SCANCODE_0, '0', 0x0B},
        {SDLK_F1, SDL_SCANCODE_F1, vkF1, 0x3B},
        {SDLK_F12, SDL_SCANCODE_F12, vkF1 + 11, 0x58},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, vkNumpad0 + 5, 0x4C},
        {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, vkSnapshot, 0xB7},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, vkBack, 0x0E},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, vkOemSemicolon, 0x27},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyFromSdl(c.key, c.scan), c.vk) << SDL_GetKeyName(c.key);
        EXPECT_EQ(ScanCodeFromSdl(c.scan), c.set1) << SDL_GetKeyName(c.key);
    }
    // A French layout: the key in the Q position types 'a'; the letter wins.
    EXPECT_EQ(VirtualKeyFromSdl(SDLK_a, SDL_SCANCODE_Q), 'A');
    EXPECT_EQ(ScanCodeFromSdl(SDL_SCANCODE_Q), 0x10);
    // A layout whose letter keys type other characters falls back to the position.
    EXPECT_EQ(VirtualKeyFromSdl(0x0444 /* Cyrillic ef */, SDL_SCANCODE_A), 'A');
    EXPECT_EQ(VirtualKeyFromSdl(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN), vkNone);

    // Every virtual key and every scan code in the table is reachable back.
    int n = 0;
    const TKeyMapEntry* t = KeyMapTable(n);
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(t[i].vk, vkNone);
        EXPECT_NE(t[i].scan, 0) << i;
        int32_t k, s;
        ASSERT_TRUE(SdlFromVirtualKey(t[i].vk, k, s));
        EXPECT_EQ(VirtualKeyFromSdl(k, s), t[i].vk);
        for (int j = i + 1; j < n; ++j) EXPECT_NE(t[i].scan, t[j].scan) << i << " " << j;
    }
}

// Synthetic input through either window: the parameter says whether it is
// the SDL window (on the dummy video driver) or the in-memory one. Both must
// give the same records.
class EventTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        TWindowOptions o;
        o.headless = !GetParam();
        window = NewWindow(o);
        if (GetParam()) {
            if (!OpenOnDummyDriver(win(), o)) GTEST_SKIP() << "no dummy video driver: " << win().LastError();
        } else {
            ASSERT_TRUE(win().Open(o)) << win().LastError();
        }
        Pump();  // what opening the window reported
    }
    void TearDown() override {
        if (window) window->Close();
    }
    std::vector<TPlatformEvent> Pump() {
        std::vector<TPlatformEvent> out;
        win().PumpEvents(out);
        return out;
    }
    TWindow& win() { return *window; }
    // The window gains or loses the focus, from the window system or its
    // in-memory stand-in.
    void Focus(bool gained) {
        if (!GetParam()) {
            ASSERT_TRUE(static_cast<TNullWindow&>(win()).PushFocus(gained));
            return;
        }
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    std::unique_ptr<TWindow> window;
};


// Events only a window system sends (focus, crossing, raw positions).
class SdlEventTest : public EventTest {};
// The in-memory window's simulated desktop.
class NullEventTest : public EventTest {
protected:
    TNullWindow& null() { return static_cast<TNullWindow&>(*window); }
};

TEST_P(EventTest, MouseEventsBecomeRecordsWithButtonsAndModifiers) {
    ASSERT_TRUE(win().PushMouseMove(100, 200));
    ASSERT_TRUE(win().PushKey("LeftShift", true));
    ASSERT_TRUE(win().PushMouseButton(mbLeft, true, 101, 201));
    ASSERT_TRUE(win().PushMouseMove(110, 210));
    ASSERT_TRUE(win().PushMouseButton(mbRight, true, 110, 210, 2));
    ASSERT_TRUE(win().PushMouseButton(mbLeft, false, 110, 210));
    ASSERT_TRUE(win().PushKey("LeftShift", false));
    ASSERT_TRUE(win().PushMouseButton(mbRight, false, 111, 212));
    ASSERT_TRUE(win().PushWheel(-2));
    auto ev = Pump();
    ASSERT_EQ(ev.size(), 9u);
    EXPECT_EQ(ev[0].kind, ikMouseMove);
    EXPECT_EQ(ev[0].x, 100);
    EXPECT_EQ(ev[0].y, 200);
    EXPECT_EQ(ev[0].shift, 0);
    EXPECT_EQ(ev[1].kind, ikKeyDown);
    EXPECT_EQ(ev[1].key, vkShift);
    EXPECT_EQ(ev[1].shift, ssShift);
    EXPECT_EQ(ev[2].kind, ikMouseDown);
    EXPECT_EQ(ev[2].button, mbLeft);
    EXPECT_EQ(ev[2].shift, ssShift | ssLeft);
    EXPECT_EQ(ev[2].x, 101);
    EXPECT_EQ(ev[3].shift, ssShift | ssLeft);  // dragging
    EXPECT_EQ(ev[4].button, mbRight);
    EXPECT_EQ(ev[4].shift, ssShift | ssLeft | ssRight | ssDouble);
    EXPECT_EQ(ev[5].kind, ikMouseUp);
    EXPECT_EQ(ev[5].shift, ssShift | ssRight);
    EXPECT_EQ(ev[6].kind, ikKeyUp);
    EXPECT_EQ(ev[6].shift, ssRight);
    EXPECT_EQ(ev[7].shift, 0);
    EXPECT_EQ(ev[7].y, 212);
    EXPECT_EQ(ev[8].kind, ikMouseWheel);
    EXPECT_EQ(ev[8].wheelDelta, -240);
    EXPECT_EQ(ev[8].x, 111);  // at the pointer
    int x, y;
    win().PointerPosition(x, y);
    EXPECT_EQ(x, 111);
    EXPECT_EQ(y, 212);
}

TEST_P(EventTest, OwnKeyNamesAndWindowSystemAliasesGiveTheSameKey) {
    struct Case {
        const char* own;
        const char* alias;
        uint16_t vk;
        uint16_t scan;
    };
    const Case cases[] = {
        {"Enter", "Return", vkReturn, 0x1C},       {"NumEnter", "Keypad Enter", vkReturn, 0x9C},
        {"RightShift", "Right Shift", vkShift, 0x36}, {"LeftAlt", "Left Alt", vkMenu, 0x38},
        {"PageDown", "PageDown", vkNext, 0xD1},     {"Num7", "Keypad 7", vkNumpad0 + 7, 0x47},
        {"f11", "F11", vkF1 + 10, 0x57},            {"q", "Q", 'Q', 0x10},
        {"Backquote", "`", vkOemTilde, 0x29},       {"Menu", "Application", vkApps, 0xDD},
    };
    for (const auto& c : cases) {
        for (const char* name : {c.own, c.alias}) {
            ASSERT_TRUE(win().PushKey(name, true)) << name;
            ASSERT_TRUE(win().PushKey(name, false)) << name;
            auto ev = Pump();
            ASSERT_FALSE(ev.empty()) << name;
            EXPECT_EQ(ev[0].kind, ikKeyDown) << name;
            EXPECT_EQ(ev[0].key, c.vk) << name;
            EXPECT_EQ(ev[0].scan, c.scan) << name;
        }
    }
    for (const char* bad : {"F13", "F0", "F01", "Num", "LeftShiftX", ""}) EXPECT_FALSE(win().PushKey(bad, true)) << bad;
}

TEST_P(EventTest, KeysCarryVirtualKeysScanCodesAndControlCharacters) {
    ASSERT_TRUE(win().PushKey("LeftCtrl", true));
    ASSERT_TRUE(win().PushKey("A", true));
    ASSERT_TRUE(win().PushKey("A", false));
    ASSERT_TRUE(win().PushKey("LeftCtrl", false));
    ASSERT_TRUE(win().PushKey("Enter", true));
    ASSERT_TRUE(win().PushKey("Escape", true));
    ASSERT_TRUE(win().PushKey("Up", true));
    EXPECT_FALSE(win().PushKey("NoSuchKey", true));
    auto ev = Pump();
    ASSERT_EQ(ev.size(), 9u);
    EXPECT_EQ(ev[1].kind, ikKeyDown);
    EXPECT_EQ(ev[1].key, 'A');
    EXPECT_EQ(ev[1].scan, 0x1E);
    EXPECT_EQ(ev[1].shift, ssCtrl);
    EXPECT_EQ(ev[2].kind, ikKeyUp);
    EXPECT_EQ(ev[3].shift, 0);
    EXPECT_EQ(ev[4].key, vkReturn);
    EXPECT_EQ(ev[5].kind, ikChar);  // Enter types a carriage return
    EXPECT_EQ(ev[5].key, 13);
    EXPECT_EQ(ev[6].key, vkEscape);
    EXPECT_EQ(ev[7].kind, ikChar);
    EXPECT_EQ(ev[7].ch, U'\x1B');
    EXPECT_EQ(ev[8].key, vkUp);
    EXPECT_EQ(ev[8].scan, 0xC8);
}

TEST_P(EventTest, KeyboardStateAndBufferByScanCode) {
    win().SetKeyBuffer(3);
    ASSERT_TRUE(win().PushKey("A", true));
    ASSERT_TRUE(win().PushKey("S", true));
    ASSERT_TRUE(win().PushKey("A", false));
    ASSERT_TRUE(win().PushKey("Escape", true));  // the fourth finds the buffer full
    Pump();
    EXPECT_FALSE(win().KeyIsDown(0x1E));  // A released
    EXPECT_TRUE(win().KeyIsDown(0x1F));   // S held
    EXPECT_TRUE(win().KeyIsDown(0x01));   // Esc held
    TKeyEvent k[8];
    bool overflow = false;
    ASSERT_EQ(win().ReadKeyEvents(k, 2, &overflow), 2u);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(k[0].scan, 0x1E);
    EXPECT_TRUE(k[0].down);
    EXPECT_EQ(k[1].scan, 0x1F);
    ASSERT_EQ(win().ReadKeyEvents(k, 8, &overflow), 1u);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(k[0].scan, 0x1E);
    EXPECT_FALSE(k[0].down);

    ASSERT_TRUE(win().PushKey("Z", true));
    Pump();
    win().FlushKeyEvents();
    EXPECT_EQ(win().ReadKeyEvents(k, 8), 0u);

    win().SetKeyBuffer(0);  // not buffering
    ASSERT_TRUE(win().PushKey("A", true));
    Pump();
    EXPECT_EQ(win().ReadKeyEvents(k, 8), 0u);
    EXPECT_TRUE(win().KeyIsDown(0x1E));
}

TEST_P(EventTest, TextBecomesOneRecordPerCharacter) {
    // "a", then the two kana "あい" (UTF-8), then a long run split over events.
    ASSERT_TRUE(win().PushText("a\xE3\x81\x82\xE3\x81\x84"));
    std::string longText(40, 'x');
    ASSERT_TRUE(win().PushText(longText));
    EXPECT_FALSE(win().PushText("\xE3\x81"));  // a cut-off sequence is refused
    auto ev = Pump();
    ASSERT_EQ(ev.size(), 3u + 40u);
    EXPECT_EQ(ev[0].ch, U'a');
    EXPECT_EQ(ev[1].ch, U'\u3042');
    EXPECT_EQ(ev[1].key, 0x3042);
    EXPECT_EQ(ev[2].ch, U'\u3044');
    for (size_t i = 3; i < ev.size(); ++i) EXPECT_EQ(ev[i].ch, U'x');
}

TEST_P(SdlEventTest, WindowEventsCloseFocusAndPointerCrossing) {
    auto push = [](uint8_t what) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    push(SDL_WINDOWEVENT_ENTER);
    push(SDL_WINDOWEVENT_FOCUS_LOST);
    push(SDL_WINDOWEVENT_FOCUS_GAINED);
    push(SDL_WINDOWEVENT_LEAVE);
    push(SDL_WINDOWEVENT_EXPOSED);  // the picture must be shown again
    push(SDL_WINDOWEVENT_CLOSE);
    ASSERT_TRUE(win().PushClose());
    auto ev = Pump();
    ASSERT_EQ(ev.size(), 7u);
    EXPECT_EQ(ev[0].kind, ikMouseEnter);
    EXPECT_EQ(ev[1].kind, ikDeactivate);
    EXPECT_EQ(ev[2].kind, ikActivate);
    EXPECT_EQ(ev[3].kind, ikMouseLeave);
    EXPECT_EQ(ev[4].kind, ikExpose);
    EXPECT_EQ(ev[5].kind, ikClose);
    EXPECT_EQ(ev[6].kind, ikClose);
    EXPECT_FALSE(win().PointerInside());
    EXPECT_TRUE(win().Active());
}

// WaitEvents returns when another thread pushes input or hands over a frame,
// long before its timeout.
TEST_P(EventTest, WaitingWakesOnInputAndFramesFromAnotherThread) {
    TChainFormat f;
    ASSERT_EQ(win().CreateChain(f, 1), 1);
    Pump();
    std::vector<uint8_t> frame(size_t(640) * 480 * 4, 0x40);
    const std::function<void()> wakers[] = {
        [&] { EXPECT_TRUE(win().PushKey("A", true)); },
        [&] {
            EXPECT_TRUE(win().CopyToBuffer(0, frame.data(), 640 * 4, TNxRect{0, 0, 8, 8}));
            EXPECT_TRUE(win().Present());
        },
    };
    for (const auto& wake : wakers) {
        const auto start = std::chrono::steady_clock::now();
        std::thread t(wake);
        win().WaitEvents(120000);
        t.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
        Pump();
        win().PresentPending();
    }
}

TEST_P(EventTest, FocusLossReleasesEveryKeyAndButton) {
    ASSERT_TRUE(win().PushKey("S", true));
    ASSERT_TRUE(win().PushKey("Z", true));
    ASSERT_TRUE(win().PushMouseButton(mbLeft, true, 5, 5));
    Pump();
    ASSERT_TRUE(win().KeyIsDown(0x1F));
    Focus(false);
    ASSERT_TRUE(win().PushMouseMove(6, 6));
    auto ev = Pump();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, ikDeactivate);
    EXPECT_FALSE(win().Active());
    EXPECT_FALSE(win().KeyIsDown(0x1F));
    EXPECT_FALSE(win().KeyIsDown(0x2C));
    EXPECT_EQ(ev[1].shift, 0);  // the button no longer counts as held
    Focus(true);
    ev = Pump();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, ikActivate);
    EXPECT_TRUE(win().Active());
}

TEST_P(NullEventTest, FullScreenMapsPointerThroughTheBorders) {
    TVideoMode desk;
    desk.width = 1920;
    desk.height = 1080;
    desk.bitsPerPixel = 32;
    null().SetSimulatedDisplay(desk, {desk});
    ASSERT_TRUE(win().SetFullScreen(true));
    EXPECT_EQ(win().PictureRect(), (TNxRect{240, 0, 1680, 1080}));
    int w = 0, h = 0;
    win().OutputSize(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // Synthetic input is given in picture coordinates and comes back
    // unchanged, on the borders too.
    const int px[] = {-63, 0, 639, 648, 320};
    const int py[] = {0, 0, 479, 222, 240};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(win().PushMouseMove(px[i], py[i]));
    ASSERT_TRUE(win().PushMouseButton(mbMiddle, true, 17, 479));
    auto ev = Pump();
    ASSERT_EQ(ev.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ev[size_t(i)].x, px[i]) << i;
        EXPECT_EQ(ev[size_t(i)].y, py[i]) << i;
    }
    EXPECT_EQ(ev[5].x, 17);
    EXPECT_EQ(ev[5].y, 479);
    EXPECT_EQ(ev[5].button, mbMiddle);

    ASSERT_TRUE(win().SetFullScreen(false));
    EXPECT_EQ(win().PictureRect(), (TNxRect{0, 0, 640, 480}));
    // The default desktop and modes until the test sets its own.
    TNullWindow fresh;
    EXPECT_EQ(fresh.DesktopMode().width, 1024);
    EXPECT_EQ(fresh.DisplayModes().size(), 3u);
}

// Raw window-system positions, full screen on the dummy driver's desktop:
// the picture is scaled to fit, positions map back through the scale.
TEST_P(SdlEventTest, RawPositionsMapThroughTheScale) {
    ASSERT_TRUE(win().SetFullScreen(true));
    const TNxRect r = win().PictureRect();
    ASSERT_FALSE(r.IsRectEmpty());
    const int wx[] = {r.left, r.right - 1, r.left + r.Width() / 2};
    const int wy[] = {r.top, r.bottom - 1, r.top + r.Height() / 2};
    const int px[] = {0, 639, 320};
    const int py[] = {0, 479, 240};
    for (int i = 0; i < 3; ++i) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEMOTION;
        e.motion.x = wx[i];
        e.motion.y = wy[i];
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    std::vector<TPlatformEvent> ev;
    for (const TPlatformEvent& e : Pump())
        if (e.kind == ikMouseMove) ev.push_back(e);
    ASSERT_EQ(ev.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ev[size_t(i)].x, px[i]) << i;
        EXPECT_EQ(ev[size_t(i)].y, py[i]) << i;
    }
    ASSERT_TRUE(win().SetFullScreen(false));
}

// Ctrl+V reads the clipboard when the key arrives, so whoever handles the
// key finds the text of that moment; V alone leaves it as it was.
TEST_P(SdlEventTest, CtrlVReadsTheClipboardAsTheKeyArrives) {
    EXPECT_EQ(win().ClipboardText(), "");
    if (SDL_SetClipboardText("user,id") != 0) GTEST_SKIP() << "no clipboard: " << SDL_GetError();
    ASSERT_TRUE(win().PushKey("V", true));
    ASSERT_TRUE(win().PushKey("V", false));
    Pump();
    EXPECT_EQ(win().ClipboardText(), "");
    ASSERT_TRUE(win().PushKey("LeftCtrl", true));
    ASSERT_TRUE(win().PushKey("V", true));
    ASSERT_TRUE(win().PushKey("V", false));
    ASSERT_TRUE(win().PushKey("LeftCtrl", false));
    Pump();
    SDL_SetClipboardText("later");
    EXPECT_EQ(win().ClipboardText(), "user,id");
}

INSTANTIATE_TEST_SUITE_P(Windows, EventTest, ::testing::Values(false, true), WindowName);
INSTANTIATE_TEST_SUITE_P(Windows, SdlEventTest, ::testing::Values(true), WindowName);
INSTANTIATE_TEST_SUITE_P(Windows, NullEventTest, ::testing::Values(false), WindowName);

// A real window, renderer and texture on SDL's dummy video driver.
TEST(RealWindow, PresentsAndSwitchesOnTheDummyDriver) {
    TSdlWindow win;
    TWindowOptions o;
    o.scale = 2;
    if (!OpenOnDummyDriver(win, o)) GTEST_SKIP() << "no dummy video driver: " << win.LastError();

    EXPECT_EQ(win.PictureRect(), (TNxRect{0, 0, 1280, 960}));
    TChainFormat f;  // 32-bit
    ASSERT_EQ(win.CreateChain(f, 3), 1);  // a window keeps one buffer
    std::vector<uint8_t> frame(size_t(640) * 480 * 4, 0x80);
    win.LockChain();
    ASSERT_TRUE(win.CopyToBuffer(0, frame.data(), 640 * 4, TNxRect{0, 0, 640, 480}));
    win.UnlockChain();
    ASSERT_TRUE(win.Present());
    EXPECT_TRUE(win.PresentPending());
    EXPECT_FALSE(win.PresentPending());  // idle

    // A 24-bit chain (blue, green, red bytes) gets its own texture.
    TChainFormat f24;
    f24.bytesPerPixel = 3;
    ASSERT_EQ(win.CreateChain(f24, 1), 1);
    EXPECT_TRUE(win.PresentPending());

    ASSERT_TRUE(win.SetFullScreen(true));
    EXPECT_TRUE(win.FullScreen());
    EXPECT_TRUE(win.PresentPending());  // repainted with borders
    ASSERT_TRUE(win.SetFullScreen(false));
    EXPECT_TRUE(win.PresentPending());
    win.WarpPointer(10, 20);
    int x, y;
    win.PointerPosition(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    win.Close();
}

// What the window shows, read back: at scale 1 the window's own surface, at
// scale 2 the dummy driver's software renderer. Each buffer layout keeps its
// colours, and a scale of two doubles every pixel.
TEST(RealWindow, OutputShowsTheBufferInEveryLayout) {
    struct Layout {
        TChainFormat f;
        const char* name;
    };
    const Layout layouts[] = {
        {{4, 0xFF0000, 0x00FF00, 0x0000FF}, "32-bit"},
        {{3, 0xFF0000, 0x00FF00, 0x0000FF}, "24-bit"},
        {{2, 0xF800, 0x07E0, 0x001F}, "16-bit 565"},
    };
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (const int scale : {1, 2}) {
        TSdlWindow win;
        TWindowOptions o;
        o.scale = scale;
        if (!OpenOnDummyDriver(win, o)) GTEST_SKIP() << "no dummy video driver: " << win.LastError();
        EXPECT_EQ(win.UsesRenderer(), scale != 1);
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(l.name) + " at scale " + std::to_string(scale));
            ASSERT_EQ(win.CreateChain(l.f, 1), 1);
            const int bpp = l.f.bytesPerPixel;
            std::vector<uint8_t> frame(size_t(640) * 480 * size_t(bpp), 0);
            // Four 10x10 squares of the colours along the top left, the rest black.
            for (int k = 0; k < 4; ++k)
                for (int y = 0; y < 10; ++y)
                    for (int x = k * 10; x < k * 10 + 10; ++x) {
                        uint32_t c = colours[k];
                        uint32_t v = bpp == 2 ? ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F) : c;
                        for (int b = 0; b < bpp; ++b) frame[(size_t(y) * 640 + size_t(x)) * size_t(bpp) + size_t(b)] = uint8_t(v >> (8 * b));
                    }
            ASSERT_TRUE(win.CopyToBuffer(0, frame.data(), 640 * bpp, TNxRect{0, 0, 640, 480}));
            ASSERT_TRUE(win.Present());
            std::vector<uint32_t> out;
            int w = 0, h = 0;
            ASSERT_TRUE(win.ReadOutput(out, w, h)) << SDL_GetError();
            ASSERT_EQ(w, 640 * scale);
            ASSERT_EQ(h, 480 * scale);
            const auto at = [&](int x, int y) { return out[size_t(y) * size_t(w) + size_t(x)]; };
            // 16-bit channels widen to 8 bits either by copying their top
            // bits down or by a table; both are within a few steps.
            const int slack = bpp == 2 ? 3 : 0;
            const auto near = [&](uint32_t got, uint32_t want) {
                for (int sh = 0; sh < 24; sh += 8)
                    if (std::abs(int((got >> sh) & 0xFF) - int((want >> sh) & 0xFF)) > slack) return false;
                return true;
            };
            for (int k = 0; k < 4; ++k) {
                EXPECT_PRED2(near, at(scale * (k * 10 + 5), scale * 5), colours[k]) << "square " << k;
                EXPECT_PRED2(near, at(scale * (k * 10 + 10) - 1, scale * 10 - 1), colours[k]) << "corner " << k;
            }
            EXPECT_EQ(at(0, scale * 10), 0u);  // below the squares
            EXPECT_EQ(at(w - 1, h - 1), 0u);
        }
        win.Close();
    }
}

// A window at scale 1 shows the picture through its own surface: a frame
// changed in a few rows reaches the surface as that band alone, full screen
// moves to the renderer, and back in the window the surface is refilled
// from the buffer without the game drawing anything.
TEST(RealWindow, ScaleOneWindowPresentsThroughItsSurface) {
    TSdlWindow win;
    if (!OpenOnDummyDriver(win, TWindowOptions{})) GTEST_SKIP() << "no dummy video driver: " << win.LastError();
    ASSERT_FALSE(win.UsesRenderer());
    ASSERT_EQ(win.CreateChain(TChainFormat{}, 1), 1);
    std::vector<uint32_t> frame(size_t(640) * 480, 0x102030);
    const auto present = [&] {
        ASSERT_TRUE(win.CopyToBuffer(0, reinterpret_cast<const uint8_t*>(frame.data()), 640 * 4,
                                     TNxRect{0, 0, 640, 480}));
        ASSERT_TRUE(win.Present());
    };
    const auto shown = [&](int x, int y) {
        std::vector<uint32_t> out;
        int w = 0, h = 0;
        EXPECT_TRUE(win.ReadOutput(out, w, h));
        return out.size() == size_t(640) * 480 && w == 640 && h == 480 ? out[size_t(y) * 640 + size_t(x)] : 0xDEAD;
    };
    present();
    EXPECT_TRUE(win.PresentPending());
    EXPECT_FALSE(win.PresentPending());  // nothing changed: nothing shown
    EXPECT_EQ(shown(639, 479), 0x102030u);

    for (int x = 100; x < 120; ++x) frame[size_t(200) * 640 + size_t(x)] = frame[size_t(201) * 640 + size_t(x)] = 0xFFEE00;
    present();
    EXPECT_TRUE(win.PresentPending());
    ASSERT_EQ(win.LastUploads().size(), 1u);
    EXPECT_EQ(win.LastUploads()[0], (TNxRect{0, 200, 640, 202}));
    EXPECT_EQ(shown(110, 201), 0xFFEE00u);
    EXPECT_EQ(shown(110, 202), 0x102030u);

    ASSERT_TRUE(win.SetFullScreen(true));
    EXPECT_TRUE(win.UsesRenderer());
    frame[0] = 0x00FF00;
    present();
    EXPECT_TRUE(win.PresentPending());
    ASSERT_TRUE(win.SetFullScreen(false));
    EXPECT_FALSE(win.UsesRenderer());
    EXPECT_TRUE(win.PresentPending());  // the whole buffer, once
    EXPECT_EQ(win.LastUploads(), (std::vector<TNxRect>{TNxRect{0, 0, 640, 480}}));
    EXPECT_EQ(shown(0, 0), 0x00FF00u);
    EXPECT_EQ(shown(110, 200), 0xFFEE00u);
    win.Close();
}

}  // namespace
