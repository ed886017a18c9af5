// The story windows: line layout, typewriter, folds, choices, the date and
// time displays, the place plate, the backlog bar and the system menu.
#include <gtest/gtest.h>

#include "adventure/screen_module.h"
#include "adventure/subwin_parts.h"
#include "adventure/subwin_unit.h"
#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "engine/panels/text.h"
#include "engine/raster/alpha.h"
#include "script/script_state.h"
#include "tests/adventure/effects_fixture.h"
#include "tests/adventure/window_fixture.h"
#include "tests/support/pictures.h"

namespace {

using altest::Bytes;
using subwin::TBacklogBar;
using subwin::TFold;
using subwin::TPlacePlate;
using subwin::TSystemMenu;

// Shift-JIS characters.
const std::string A = "\x82\xa0";     // あ
const std::string Maru = "\x81\x42";  // 。
const std::string Tsu = "\x82\xc1";   // っ

// Repeats s n times; an n of zero or less gives an empty string.
std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// LayoutPiece(piece, column) returns the bytes that fit on the line from that column and the
// column reached. The cases show 26 columns, and only a hanging full stop or small tsu may take
// the 26th. So 26 ordinary characters from column 0 keep 25 and end at 25, while a full stop after
// 25 ordinary ones ends the line at exactly 26.
TEST(SubWinLayoutTest, LinesKeepTheirRules) {
    // what names the case in failure output; bytes and end are the expected kept bytes and the
    // expected column after them.
    struct Case {
        const char* what;
        std::string piece;
        int column;
        std::string bytes;
        int end;
    } cases[] = {
        {"26 ordinary characters: the 26th waits for the next line", Times(A, 26), 0, Times(A, 25), 25},
        {"27 characters: an ordinary 26th stops the piece", Times(A, 27), 0, Times(A, 25), 25},
        {"a full stop hangs in the 26th column and fills the line exactly", Times(A, 25) + Maru + A, 0,
         Times(A, 25) + Maru, 26},
        {"a small tsu may hang too", Times(A, 25) + Tsu + Maru, 0, Times(A, 25) + Tsu, 26},
        {"nothing follows a hanging character", Maru + Maru, 25, Maru, 26},
        {"an appended piece continues the column", A + A, 24, A, 25},
        {"half-width letters are dropped", "ab" + A + "c d" + A, 0, A + A, 2},
        {"a lone lead byte at the end is dropped", A + "\x82", 3, A, 4},
        {"a full line takes nothing", A, 26, "", 26},
    };
    // Each case is laid out on its own with no state carried between them, and the message names
    // the case that fails.
    for (const Case& c : cases) {
        const TLaidPiece laid = LayoutPiece(c.piece, c.column);
        EXPECT_EQ(laid.bytes, c.bytes) << c.what;
        EXPECT_EQ(laid.column, c.end) << c.what;
    }
}

// The asserted values fit 128 − 128·t/100 with t clamped to 0..100: 25 gives 128 − 32 = 96, while
// −5 acts as 0 and 250 as 100.
TEST(SubWinLayoutTest, OpacityFollowsTheTransparencySetting) {
    EXPECT_EQ(MessageOpacity(25), 96);
    EXPECT_EQ(MessageOpacity(100), 0);
    EXPECT_EQ(MessageOpacity(0), 128);
    EXPECT_EQ(MessageOpacity(-5), 128);
    EXPECT_EQ(MessageOpacity(250), 0);
}

// Hidden(120) is the row count the fold still covers on a 120-row band: 60 right after Open, then
// 12 fewer for each one-frame Step. Step returns true on the step that finishes, so opening takes
// five steps.
TEST(SubWinFoldTest, TheBandUnfoldsFromTheMiddleLineAndFoldsBack) {
    TFold f;
    f.Open();
    std::vector<int> opening{f.Hidden(120)};
    while (!f.Step(1)) opening.push_back(f.Hidden(120));
    // The value after the finishing step is pushed too, so the opening list ends at 0.
    opening.push_back(f.Hidden(120));
    EXPECT_EQ(opening, (std::vector<int>{60, 48, 36, 24, 12, 0}));
    f.Close();
    std::vector<int> closing{f.Hidden(120)};
    while (!f.Step(1)) closing.push_back(f.Hidden(120));
    // Closing counts back up by 12. The loop leaves before pushing the value after its finishing
    // step, so 48 is the last one seen.
    EXPECT_EQ(closing, (std::vector<int>{0, 12, 24, 36, 48}));
    EXPECT_FALSE(f.Busy());
    // A rim keeps its edges: the band's first and last rows show the
    // picture's first and last rows.
    EXPECT_EQ(subwin::FoldedSourceRow(24, 120, 24), 0);
    EXPECT_EQ(subwin::FoldedSourceRow(95, 120, 24), 119);
    // With 24 rows hidden the band spans rows 24..95. The upper half reads source row r − 24 (59 →
    // 35) and the lower half r + 24 (60 → 84, 95 → 119), so source rows 36..83 are skipped.
    EXPECT_EQ(subwin::FoldedSourceRow(59, 120, 24), 35);
    EXPECT_EQ(subwin::FoldedSourceRow(60, 120, 24), 84);
    // Rows outside the band give −1.
    EXPECT_EQ(subwin::FoldedSourceRow(23, 120, 24), -1);
    EXPECT_EQ(subwin::FoldedSourceRow(96, 120, 24), -1);
}

TEST(SubWinSlideTest, MenuButtonsAndPlacePlateFollowTheirFrames) {
    // Button i lands at 190 + 10 i; later buttons start later.
    EXPECT_EQ(TSystemMenu::OpeningX(0, 1), -110);
    // OpeningX(button, frame): button 0 moves 100 a frame, −110 at frame 1 and 90 at frame 3, and
    // is at rest by frame 5. Button 8 still waits at −180 on frame 6 and is at 170, then 270, on
    // frames 11 and 12.
    EXPECT_EQ(TSystemMenu::OpeningX(1, 1), -180);
    EXPECT_EQ(TSystemMenu::OpeningX(0, 3), 90);
    EXPECT_EQ(TSystemMenu::OpeningX(0, 5), 190);
    EXPECT_EQ(TSystemMenu::OpeningX(8, 6), -180);
    EXPECT_EQ(TSystemMenu::OpeningX(8, 11), 170);
    EXPECT_EQ(TSystemMenu::OpeningX(8, 12), 270);
    // Closing runs the other way round. Button 8 has already moved 100 back to 170 on frame 1,
    // while button 0 holds at 190 through frame 8, is at 90 on frame 9 and is off at −180 by frame
    // 12.
    EXPECT_EQ(TSystemMenu::ClosingX(8, 1), 170);
    EXPECT_EQ(TSystemMenu::ClosingX(0, 7), 190);
    EXPECT_EQ(TSystemMenu::ClosingX(0, 8), 190);
    EXPECT_EQ(TSystemMenu::ClosingX(0, 9), 90);
    EXPECT_EQ(TSystemMenu::ClosingX(0, 12), -180);
    // A 200-wide plate: in over 8, held, out over 8.
    EXPECT_EQ(TPlacePlate::X(200, 1, 8), -200);
    EXPECT_EQ(TPlacePlate::X(200, 1, 4), -67);
    EXPECT_EQ(TPlacePlate::X(200, 1, 0), 65);
    EXPECT_EQ(TPlacePlate::X(200, 2, 30), 65);
    EXPECT_EQ(TPlacePlate::X(200, 3, 7), 32);
    EXPECT_EQ(TPlacePlate::X(200, 3, 0), -200);
}

// KnobY fits 322·position/maximum rounded down: 5 of 10 gives 161 and 1 of 984 gives 0. A zero
// maximum gives 0 rather than dividing.
TEST(SubWinBacklogTest, KnobAndPositionMapOntoTheBar) {
    struct Case {
        int position, maximum, knob;
    } knobs[] = {{0, 10, 0}, {10, 10, 322}, {5, 10, 161}, {1, 984, 0}, {0, 0, 0}};
    for (const Case& c : knobs) EXPECT_EQ(TBacklogBar::KnobY(c.position, c.maximum), c.knob) << c.position;
    // PositionAt is the reverse, y·maximum/322 rounded down and clamped to 0..maximum: 32 gives
    // 320/322 = 0, 33 gives 1, 400 stops at 10 and −5 at 0.
    struct Press {
        int y, maximum, position;
    } presses[] = {{0, 10, 0}, {322, 10, 10}, {400, 10, 10}, {-5, 10, 0}, {161, 10, 5}, {32, 10, 0}, {33, 10, 1}};
    for (const Press& p : presses) EXPECT_EQ(TBacklogBar::PositionAt(p.y, p.maximum), p.position) << p.y;
}

// A minute holds 1800 ticks of the sub field, as Advance rolling 1799 + 1 into the next minute
// shows. At 30 ticks a second, 500 ms is 15 ticks.
TEST(SubWinClockTest, TheDisplayChasesTheClockAcrossMidnight) {
    using T = subwin::TClockDisplays;
    T c;
    // Snap makes the display equal the clock at once; the next SetClock only moves the target,
    // which the display then chases over the frames.
    c.SetClock({12, 31, 23, 59, 59000, 0});
    c.Snap();
    c.SetClock({1, 1, 0, 0, 500, 0});
    std::vector<std::string> seen;
    // Only month, day, hour and minute are printed, so a change is seen once per displayed minute.
    auto show = [](const TSubWinUnit::TClock& k) {
        char s[32];
        std::snprintf(s, sizeof s, "%02d/%02d %02d:%02d", k.month, k.day, k.hour, k.minute);
        return std::string(s);
    };
    seen.push_back(show(c.Displayed()));
    for (int i = 0; i < 60; ++i) {
        c.Frame(1);
        // Only changes are recorded, so each displayed minute appears once in seen.
        if (show(c.Displayed()) != seen.back()) seen.push_back(show(c.Displayed()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"12/31 23:59", "01/01 00:00"}));
    // It stops at the clock: 500 ms is 15 frames into the minute.
    EXPECT_EQ(c.Displayed().millis, 500);
    // The end of February carries into March.
    const T::TTick t = T::Advance({2, 28, 23, 59, 1799}, 1);
    // From February 28 at 23:59 with sub 1799, one tick reaches March 1 at 00:00 with sub 0.
    EXPECT_EQ(std::vector<int>({t.month, t.day, t.hour, t.minute, t.sub}), std::vector<int>({3, 1, 0, 0, 0}));
    // Months count in story order: November comes before January.
    EXPECT_LT(T::Key({11, 30, 0, 0, 0}), T::Key({1, 1, 0, 0, 0}));
}

// Rendered() counts lines actually drawn by maker. Asking again for text already cached fills the
// target plane from the cache, so three calls with two distinct texts make two renders and leave b
// equal to a.
TEST(SubWinLineCacheTest, ALineShownAgainIsNotRenderedAgain) {
    TNxRGBText maker(nullptr);
    maker.SetAntiAliase(true);
    maker.SetFontSize(20);
    maker.SetBounds(0, 0, 520, 20);
    ASSERT_TRUE(maker.MakeBuffer(pf24_888));
    subwin::TLineCache cache(&maker);
    TNxAlpha a, b;
    // The planes match the maker's 520 × 20 bounds.
    for (TNxAlpha* p : {&a, &b}) ASSERT_TRUE(p->Resize(520, 20) && p->Create());
    cache.Render(A + Maru, a);
    cache.Render(Tsu, b);
    cache.Render(A + Maru, b);
    EXPECT_EQ(cache.Rendered(), 2u);
    // Every third column is compared, over all 20 rows.
    for (int x = 0; x < 520; x += 3)
        for (int y = 0; y < 20; ++y) ASSERT_EQ(a.PGet(x, y), b.PGet(x, y)) << x << "," << y;
    // The oldest line leaves once the cache is full.
    for (int i = 0; i < int(subwin::TLineCache::kLines); ++i) cache.Render(Times(A, i + 2), b);
    // The kLines new texts each hold two or more A's, so none equals A + Maru. They push it out,
    // and drawing it again costs one more render: 2 + kLines + 1.
    cache.Render(A + Maru, b);
    EXPECT_EQ(cache.Rendered(), 3u + subwin::TLineCache::kLines);
}

// ---- the unit with pictures ----

class SubWinTest : public ::testing::Test {
protected:
    // Test folder holding the window pictures that Create reads through dir.fm.
    fxtest::TDataDir dir{"subwin"};
    // Records calls the window makes, such as pointer warps and sounds, as strings in calls.
    TScreenRecorder services;
    TSubWinUnit win;
    // Root panel that the window's panels are attached under; the draw-order checks use its child
    // indices.
    TNxRGBPanel root{nullptr};

    // The work depth is set before any picture loads. AvgPlace03.png is the only place picture
    // written, so ShowPlace(3) can succeed where ShowPlace(7) cannot.
    void SetUp() override {
        SetWorkBitDepth(bd24);
        fxtest::WriteWindowPictures(dir, 200);
        dir.Write("AvgPlace03.png", fxtest::PlainPng(200, 40, 0x203040, 200));
        std::string error;
        ASSERT_TRUE(win.Create(dir.fm, services, error)) << error;
        root.AllCreate();
        win.Attach(&root);
    }
    // Menu button panels are named from 1, so tag 0 is MenuBtn1.
    int MenuX(int tag) { return win.Panel(("MenuBtn" + std::to_string(tag + 1)).c_str())->OffsetX(); }
};

// Create names the missing picture in error; an empty folder fails on MesBack.png.
TEST_F(SubWinTest, MissingPictureFailsCreation) {
    fxtest::TDataDir empty{"subwin_empty"};
    TSubWinUnit other;
    std::string error;
    EXPECT_FALSE(other.Create(empty.fm, services, error));
    EXPECT_NE(error.find("MesBack.png"), std::string::npos) << error;
}

// Each of the four characters owns a 20-pixel cell of the MesText alpha cover, counted as shown
// once any pixel there is above 0. At speed 300 character k appears on frame 3k, so twelve frames
// show all four and the state is idle again.
TEST_F(SubWinTest, TypewriterRevealsOneCharacterPerThreeFramesAt300) {
    win.ShowMessage(false);
    ASSERT_TRUE(win.PrintMessage(Times(A, 4), 300));
    EXPECT_EQ(win.MessageState(), swTyping);
    TNxAlpha* cover = win.Panel("MesText")->Alpha();
    auto shown = [&] {
        int n = 0;
        for (int c = 0; c < 4; ++c) {
            bool any = false;
            for (int y = 0; y < 20 && !any; ++y)
                for (int x = 20 * c; x < 20 * c + 20 && !any; ++x) any = cover->PGet(x, y) > 0;
            n += any;
        }
        return n;
    };
    std::vector<int> counts;
    for (int i = 0; i < 12; ++i) {
        win.Frame(1, false);
        counts.push_back(shown());
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4}));
    EXPECT_EQ(win.MessageState(), swIdle);
    // Skip shows the rest at once.
    win.MessageNewLine();
    ASSERT_TRUE(win.PrintMessage(Times(A, 10), 300));
    // One frame with skip set ends the typing at once, leaving the column after the tenth
    // character.
    win.Frame(1, true);
    EXPECT_FALSE(win.MessageBusy());
    EXPECT_EQ(win.MessageColumn(), 10);
}

TEST_F(SubWinTest, AHiddenWindowOrNoTimeShowsAtOnceAndAFifthLineIsDropped) {
    EXPECT_FALSE(win.PrintMessage(A, 300));  // hidden
    win.ShowMessage(false);
    EXPECT_FALSE(win.PrintMessage(A, 0));
    EXPECT_FALSE(win.PrintMessage("abc", 300));  // nothing to show
    EXPECT_EQ(win.MessageLineText(0), A + A);
    for (int i = 0; i < 4; ++i) win.MessageNewLine();
    EXPECT_FALSE(win.PrintMessage(A, 300));
    EXPECT_EQ(win.MessageLine(), 4);
    EXPECT_EQ(win.MessageColumn(), 0);
    win.ClearMessage();
    EXPECT_EQ(win.MessageLine(), 0);
    EXPECT_EQ(win.MessageLineText(0), "");
}

TEST_F(SubWinTest, RenderedMessageWindowShowsTextWhereTheCharactersAre) {
    win.SetOpacity(MessageOpacity(100));  // the back panel vanishes, the frame stays
    win.ShowMessage(false);
    win.PrintMessage("\x96\xbe\x82\xa9\x82\xe8\x82\xaa\x93\x94\x82\xe9", 0);  // 明かりが灯る
    fxtest::TPic screen(0x000000);
    root.Draw(&screen);
    // MesText lies at (60, 336): the six characters fill x 60..179 of the
    // first row; the columns after them stay as the frame drew them.
    int lit = 0;
    // Six 20-pixel characters from x 60 cover 60..179. More than 100 pixels there must have a blue
    // byte above 0xC0.
    for (int y = 336; y < 356; ++y)
        for (int x = 60; x < 180; ++x) lit += (screen.At(x, y) & 0xFF) > 0xC0;
    EXPECT_GT(lit, 100);
    int beyond = 0;
    // Columns 200..399 of the same rows stay black.
    for (int y = 336; y < 356; ++y)
        for (int x = 200; x < 400; ++x) beyond += screen.At(x, y) != 0;
    EXPECT_EQ(beyond, 0);
    // One row into the window's top edge, at (150, 323), the frame keeps the colour the test
    // pictures give it.
    EXPECT_EQ(screen.At(50 + 100, 322 + 1), 0xF0A040u);
}

TEST_F(SubWinTest, ChoiceKeysSkipAnEmptyChoiceAndActOnlyWhileIdle) {
    // Choice 2 is left empty, so the cursor skips it both ways and stops at 3, the last choice
    // set.
    win.SetChoice(0, A);
    win.SetChoice(1, A + A);
    win.SetChoice(3, A + A + A);
    win.ShowChoices(true);
    win.ChoiceDown();  // opening: ignored
    EXPECT_EQ(win.SelectedChoice(), 0);
    while (win.ChoicesBusy()) win.Frame(1, false);
    // Keys act only once the opening animation has finished.
    win.ChoiceDown();
    EXPECT_EQ(win.SelectedChoice(), 1);
    win.ChoiceDown();
    EXPECT_EQ(win.SelectedChoice(), 3);
    win.ChoiceDown();
    EXPECT_EQ(win.SelectedChoice(), 3);
    win.ChoiceUp();
    EXPECT_EQ(win.SelectedChoice(), 1);
    EXPECT_EQ(win.Panel("SelCur")->OffsetY(), 24 + 14);
    // The mouse: row 2 is empty (outside), row 3 confirms.
    std::vector<int> chosen;
    int outside = 0;
    win.OnChoice = [&](int i) { chosen.push_back(i); };
    win.OnChoiceOutside = [&] { ++outside; };
    TNxRGBPanel* sel = win.Panel("SelWin");
    // The choice window sits at (50, 180). Of the three presses only the one in row 3 reaches
    // OnChoice; the other two go to OnChoiceOutside, and the window stays shown.
    for (int y : {14 + 50, 14 + 80, 14 + 21}) {
        root.MouseDown(mbLeft, ssLeft, 50 + 100, 180 + y);
        root.MouseUp(mbLeft, 0, 50 + 100, 180 + y);
    }
    EXPECT_EQ(chosen, std::vector<int>{3});
    EXPECT_EQ(outside, 2);
    EXPECT_TRUE(sel->Visible());
    // A choice is cut at 52 bytes, never inside a character.
    EXPECT_EQ(subwin::TChoiceRows::Cut(Times(A, 30)).size(), 52u);
    EXPECT_EQ(subwin::TChoiceRows::Cut("x" + Times(A, 30)).size(), 51u);
}

TEST_F(SubWinTest, MenuSlidesFocusesWithSoundsAndReportsTheChoice) {
    int closed = 0;
    win.OnMenuClosed = [&] { ++closed; };
    // OpenMenu(true) starts the buttons off at −180 and slides them in. The positions after three
    // frames and at the end match OpeningX.
    win.OpenMenu(true);
    EXPECT_EQ(MenuX(0), -180);
    for (int f = 1; f <= 3; ++f) win.Frame(1, false);
    EXPECT_EQ(MenuX(0), 90);
    EXPECT_EQ(MenuX(8), -180);
    while (win.MenuBusy()) win.Frame(1, false);
    EXPECT_EQ(MenuX(8), 270);
    // With buttons 0 and 1 disabled, focus down lands on 2 and focus up from 2 finds no enabled
    // button above, so focus stays.
    win.EnableMenuButton(0, false);
    win.EnableMenuButton(1, false);
    win.MenuFocusDown();
    EXPECT_EQ(win.MenuFocus(), 2);
    EXPECT_EQ(services.calls.back(), "Warp 382 172");  // x 210 + 180 - 8, y 100 + 64 + 8
    win.MenuFocusUp();
    EXPECT_EQ(win.MenuFocus(), 2);  // buttons 0 and 1 are disabled
    // The pointer over button 4 plays the hover sound; a click chooses it.
    root.MouseMove(0, 300, 100 + 32 * 4 + 5);
    // Buttons are 32 apart from y 100, so y 233 lies inside button 4.
    EXPECT_EQ(win.MenuFocus(), 4);
    EXPECT_EQ(services.calls.back(), "Sound SysSERain02.adp");
    // Activating plays a second sound, records the choice and calls OnMenuClosed at once, while
    // the slide out is still running.
    win.MenuActivate();
    EXPECT_EQ(services.calls.back(), "Sound SysSERain01.adp");
    EXPECT_EQ(win.ChosenMenu(), 4);
    EXPECT_EQ(closed, 1);
    while (win.MenuBusy()) win.Frame(1, false);
    EXPECT_FALSE(win.MenuShown());
    // A right press anywhere cancels.
    win.OpenMenu(false);
    // Opened without animation, button 3 is already at rest at 220.
    EXPECT_EQ(MenuX(3), 220);
    // A right press cancels. ChosenMenu is −1, OnMenuClosed runs again, and the menu starts
    // closing.
    root.MouseDown(mbRight, ssRight, 600, 20);
    EXPECT_EQ(win.ChosenMenu(), -1);
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(win.MenuBusy());
    // CloseMenu(false) ends the running close at once and hides MenuWin.
    win.CloseMenu(false);
    EXPECT_FALSE(win.MenuShown());
    EXPECT_FALSE(win.Panel("MenuWin")->Visible());
}

TEST_F(SubWinTest, DatePlateSlidesFromTheCornerAndTurnsBackWhenHiddenOnTheWay) {
    TNxRGBPanel* date = win.Panel("DateWin");
    TNxRGBPanel* time = win.Panel("TimeWin");
    win.SetClock({7, 14, 9, 5, 0, 0});
    // SnapClock sets the digit panels at once. Month 07 gives blocks 0 and 7, day 14 starts with 1
    // and minute 05 ends with 5, and the weekday block comes from ScriptState::Weekday.
    win.SnapClock();
    EXPECT_EQ(win.Panel("Month1")->BlockIndex(), 0);
    EXPECT_EQ(win.Panel("Month2")->BlockIndex(), 7);
    EXPECT_EQ(win.Panel("Day1")->BlockIndex(), 1);
    EXPECT_EQ(win.Panel("Min2")->BlockIndex(), 5);
    EXPECT_EQ(win.Panel("Week")->BlockIndex(), ScriptState::Weekday(7, 14));
    // Both plates slide in: the date from above and left, the time from the right, 60 past its
    // place at x 560 after the first frame.
    win.ShowDate(true);
    win.ShowTime(true);
    EXPECT_TRUE(win.ClockBusy());
    win.Frame(1, false);
    EXPECT_EQ(date->BoundsRect(), (TNxRect{-62, -30, 21, 10}));  // three steps of four left
    EXPECT_EQ(time->OffsetX(), 560 + 60);
    win.Frame(1, false);
    win.HideDate(true);  // half way in: back out from there
    // Hiding retraces the slide from where it was: one frame brings it back to −62, and the next
    // hides it.
    win.Frame(1, false);
    EXPECT_EQ(date->OffsetX(), -62);
    win.Frame(1, false);
    EXPECT_FALSE(date->Visible());
    win.Frame(2, false);
    // Six frames in all bring the time plate to rest at 560..641 by 0..26.
    EXPECT_EQ(time->BoundsRect(), (TNxRect{560, 0, 641, 26}));
    EXPECT_FALSE(win.ClockBusy());
    // The colon shows for the first 15 of every 30 frames.
    TNxRGBPanel* colon = win.Panel("TimeSep");
    int shown = 0;
    for (int f = 0; f < 30; ++f) {
        win.Frame(1, false);
        shown += colon->Visible();
    }
    EXPECT_EQ(shown, 15);
}

TEST_F(SubWinTest, TextAndButtonsWaitForTheFoldAndTheWaitMarkForTheWindow) {
    // The wait mark is asked for before the window shows, but it stays hidden until the fold
    // finishes. Frame returns true while anything still moves: four frames of fold, then false on
    // the fifth.
    win.SetMessageWait(true);
    EXPECT_FALSE(win.Panel("MesWait")->Visible());
    win.ShowMessage(true);
    EXPECT_EQ(win.MessageState(), swOpening);
    EXPECT_TRUE(win.Panel("MesWin")->Visible());
    EXPECT_FALSE(win.Panel("MesText")->Visible());
    EXPECT_FALSE(win.Panel("MesAuto")->Visible());
    for (int f = 0; f < 4; ++f) EXPECT_TRUE(win.Frame(1, false));
    EXPECT_FALSE(win.Frame(1, false));
    EXPECT_TRUE(win.Panel("MesText")->Visible());
    EXPECT_TRUE(win.Panel("MesWait")->Visible());
    win.SetRainLevel(255);
    // A rain level of 255 sets MesRain to 540 wide.
    EXPECT_EQ(win.Panel("MesRain")->SizeX(), 540);
    // Hiding takes the wait mark away at once and starts the fold back. A single 5-frame step
    // finishes it.
    win.HideMessage(true);
    EXPECT_FALSE(win.MessageShown());
    EXPECT_FALSE(win.Panel("MesWait")->Visible());
    win.Frame(5, false);
    EXPECT_FALSE(win.Panel("MesWin")->Visible());
    EXPECT_FALSE(win.Busy());
}

TEST_F(SubWinTest, PlacePlateSlidesInHoldsAndLeavesAndSkipEndsAPhase) {
    // The plate then starts at TPlacePlate::X(200, 1, 8) = −200, at y 65.
    EXPECT_FALSE(win.ShowPlace(7));  // no picture
    EXPECT_FALSE(win.PlaceShown());
    ASSERT_TRUE(win.ShowPlace(3));
    TNxRGBPanel* plate = win.Panel("PlaceWin");
    EXPECT_EQ(plate->OffsetX(), -200);
    EXPECT_EQ(plate->OffsetY(), 65);
    for (int i = 0; i < 4; ++i) win.Frame(1, false);
    EXPECT_EQ(plate->OffsetX(), TPlacePlate::X(200, 1, 4));
    win.Frame(1, true);  // the slide ends at once
    EXPECT_EQ(plate->OffsetX(), 65);
    // After the skip the plate holds. Sixty frames and one more put it one frame into the slide
    // out, X(200, 3, 7), and seven more take it away.
    for (int i = 0; i < 60; ++i) win.Frame(1, false);
    win.Frame(1, false);
    EXPECT_EQ(plate->OffsetX(), TPlacePlate::X(200, 3, 7));
    for (int i = 0; i < 7; ++i) win.Frame(1, false);
    EXPECT_FALSE(win.PlaceShown());
    EXPECT_FALSE(plate->Visible());
}

TEST_F(SubWinTest, BacklogBarShowsWithAMaximumAndReportsPresses) {
    std::vector<int> scrolled;
    win.OnBacklogScroll = [&](int p) { scrolled.push_back(p); };
    win.ShowNovel(false);
    win.SetBacklogMode(true);
    // A zero maximum leaves the bar hidden.
    win.SetBacklogMaximum(0);
    EXPECT_FALSE(win.Panel("BacklogBar")->Visible());
    win.SetBacklogMaximum(20);
    EXPECT_TRUE(win.Panel("BacklogBar")->Visible());
    // The position starts at the maximum, so the knob sits at KnobY(20, 20) = 322. The bar's top
    // is at y 68: a press at 68 + 161 reports 161·20/322 = 10, dragging to 68 reports 0, and the
    // down button then reports 1, whose knob is at 322/20 = 16.
    EXPECT_EQ(win.BacklogPosition(), 20);
    EXPECT_EQ(win.Panel("BacklogPos")->OffsetY(), 322);
    root.MouseDown(mbLeft, ssLeft, 590, 68 + 161);
    root.MouseMove(ssLeft, 590, 68);
    root.MouseUp(mbLeft, 0, 590, 68);
    win.Panel("BacklogDown")->CallOnClick();
    EXPECT_EQ(scrolled, (std::vector<int>{10, 0, 1}));
    EXPECT_EQ(win.Panel("BacklogPos")->OffsetY(), 16);
}

TEST_F(SubWinTest, NovelWindowTonesTheScreenAndMarksAfterTheLastCharacter) {
    fxtest::TPic screen(0x808080);
    win.ShowNovel(true);
    std::vector<int> greys;
    for (int k = 0; k <= 5; ++k) {
        screen.Fill(0x808080);
        root.Draw(&screen);
        greys.push_back(int(screen.At(5, 5) & 0xFF));
        win.Frame(1, false);
    }
    // The grey falls from 0x80 to 0x40 over five frames, fitting 128 − 64·k/5 with integer
    // division: k = 1 gives 116 and k = 3 gives 90.
    EXPECT_EQ(greys, (std::vector<int>{0x80, 0x74, 0x67, 0x5A, 0x4D, 0x40}));
    // The displays lie beneath the novel window, the menu above it.
    EXPECT_LT(root.IndexOfChild(win.Panel("DateWin")), root.IndexOfChild(win.Panel("NovelWin")));
    EXPECT_LT(root.IndexOfChild(win.Panel("PlaceWin")), root.IndexOfChild(win.Panel("MesWin")));
    EXPECT_GT(root.IndexOfChild(win.Panel("MenuWin")), root.IndexOfChild(win.Panel("SelWin")));
    // Three characters, a new line, then two more. The wait mark follows the last character, at x
    // 60 + 2·20 on the second line, y 48 + 24.
    win.PrintNovel(A + A + A, 0);
    win.NovelNewLine();
    win.PrintNovel(A + A, 0);
    win.SetNovelWait(true);
    EXPECT_TRUE(win.Panel("NovelWait")->Visible());
    EXPECT_EQ(win.Panel("NovelWait")->OffsetX(), 60 + 40);
    EXPECT_EQ(win.Panel("NovelWait")->OffsetY(), 48 + 24);
}

}  // namespace
