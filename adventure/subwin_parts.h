// The parts TSubWinUnit is made of: a page of typed text, the fold of a
// window opening or closing, the backlog bar, the choice rows, the date and
// time displays, the place plate and the system menu. Each part works on
// panels of the unit's form that the unit hands it after building the form.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adventure/subwin_unit.h"

class TNxAlpha;
class TNxRGBBits;
class TNxRGBBtn;
class TNxRGBText;

namespace subwin {

constexpr int kRowPitch = 24;  // text rows are 20 high and 24 apart
constexpr int kRowHeight = 20;
constexpr int kColumnWidth = 20;  // one double-byte character
constexpr int kPlaneWidth = 520;  // a whole line

// Draws the part (sx, sy, w, h) of a panel's picture at (x, y) of dest,
// through its alpha plane when it has one, at opacity level (0..128).
void DrawPicturePart(const TNxRGBPanel& panel, TNxRGBBits* dest, int x, int y, int sx, int sy, int w, int h, int level);

// Renders one line of Shift-JIS text into a 520x20 coverage plane with the
// window's text renderer.
void RenderLine(TNxRGBText& maker, const std::string& bytes, TNxAlpha& out);

// The lines rendered last, so that a page drawn again (the backlog moving
// by a line) goes to the font engine only for the lines it has not shown.
class TLineCache {
public:
    static constexpr size_t kLines = 40;
    explicit TLineCache(TNxRGBText* maker = nullptr) : maker_(maker) {}
    void SetMaker(TNxRGBText* maker) {
        maker_ = maker;
        entries_.clear();
    }
    // The line's coverage into out (520x20).
    void Render(const std::string& bytes, TNxAlpha& out);
    size_t Rendered() const { return rendered_; }  // calls of the font engine

private:
    struct TEntry {
        std::string bytes;
        std::vector<uint8_t> cover;
        uint64_t used = 0;
    };
    TNxRGBText* maker_ = nullptr;
    std::vector<TEntry> entries_;
    uint64_t clock_ = 0;
    size_t rendered_ = 0;
};

// The five-frame fold of a window: a counter running from 5 down to 0 while
// the window opens or closes.
class TFold {
public:
    TSubWinState State() const { return state_; }
    bool Busy() const { return state_ != swIdle; }
    int Count() const { return n_; }
    void Open() { Start(swOpening); }
    void Close() { Start(swClosing); }
    void Stop() { state_ = swIdle, n_ = 0; }
    // Counts the frames; true when the animation ended in this call.
    bool Step(int elapsed);
    // Rows hidden above and below the band that is drawn, for a height.
    int Hidden(int height) const;
    // Frames of the animation that have passed (0..5).
    int Elapsed() const { return TSubWinUnit::kFoldFrames - n_; }

private:
    void Start(TSubWinState s);
    TSubWinState state_ = swIdle;
    int n_ = 0;
};

// Where a picture's row lands while it is folded: the band between hidden
// and height - hidden keeps the picture's upper half at its top and its lower
// half at its bottom. -1 when the panel row is outside the band.
int FoldedSourceRow(int row, int height, int hidden);

// A page of text lines on a text panel: the line buffers, the current line
// and column, and the typewriter that reveals a piece column by column from
// a rendered line.
class TTextPage {
public:
    void Bind(TNxRGBPanel* panel, TLineCache* lines, int count);
    // The panel's colour plane and coverage, and the typing plane.
    bool MakePlanes(std::string& error);
    void FreePlanes();

    // Appends a piece to the current line; typed when perCharMs > 0 and
    // typed is allowed, otherwise shown at once. True while typing.
    bool Print(std::string_view piece, int perCharMs, bool typed);
    void NewLine();
    void Clear();
    // Advances the typewriter; true while typing.
    bool Frame(int elapsed, bool skip);
    // Reveals the rest of the piece being typed.
    void Finish();
    bool Typing() const { return typing_; }
    void SetColour(uint32_t rgb);
    uint32_t Colour() const { return colour_; }

    int Line() const { return line_; }
    int Column() const { return column_; }
    std::string LineText(int line) const;
    TNxRGBPanel* Panel() const { return panel_; }

private:
    void Reveal(int from, int to);

    TNxRGBPanel* panel_ = nullptr;
    TLineCache* cache_ = nullptr;
    std::unique_ptr<TNxAlpha> typingPlane_;
    std::vector<std::string> lines_;
    int line_ = 0, column_ = 0;
    bool typing_ = false;
    int counter_ = 0, perChar_ = 0;
    int from_ = 0, to_ = 0, shown_ = 0;  // columns of the piece being typed
    uint32_t colour_ = 0xFFFFFF;
};

// The backlog's scroll bar: the bar with its knob and the two arrows.
class TBacklogBar {
public:
    static constexpr int kTravel = 322;  // bar height 340 - knob 18

    void Bind(TNxRGBPanel* bar, TNxRGBPanel* knob, TNxRGBPanel* up, TNxRGBPanel* down);
    void SetMaximum(int maximum);  // shows the bar with the knob at the bottom when > 0
    int Maximum() const { return max_; }
    void SetPosition(int position);
    int Position() const { return pos_; }
    void Show(bool on);
    // The player's moves; each change is reported.
    void PressAt(int y);
    void Step(int delta);
    std::function<void(int)> OnScroll;
    static int KnobY(int position, int maximum);
    static int PositionAt(int y, int maximum);

private:
    void Place();
    TNxRGBPanel *bar_ = nullptr, *knob_ = nullptr, *up_ = nullptr, *down_ = nullptr;
    int max_ = 0, pos_ = 0;
    bool shown_ = false;
};

// The four choice rows with their cursor.
class TChoiceRows {
public:
    void Bind(TNxRGBPanel* text, TNxRGBPanel* cursor, TLineCache* lines);
    bool MakePlanes(std::string& error);
    void Clear();
    void Set(int index, std::string_view text);
    bool Present(int index) const;
    void Up();
    void Down();
    void Select(int index);
    int Selected() const { return selected_; }
    // The row under y of the text panel, -1 between and below the rows.
    static int RowAt(int y);
    // At most 52 bytes, never ending inside a double-byte character.
    static std::string Cut(std::string_view text);

private:
    TNxRGBPanel *text_ = nullptr, *cursor_ = nullptr;
    TLineCache* cache_ = nullptr;
    std::unique_ptr<TNxAlpha> row_;
    std::array<std::string, TSubWinUnit::kChoices> texts_;
    int selected_ = 0;
};

// The date and time displays chasing the game clock.
class TClockDisplays {
public:
    using TClock = TSubWinUnit::TClock;
    struct TParts {
        TNxRGBPanel *date = nullptr, *time = nullptr, *week = nullptr, *colon = nullptr;
        std::array<TNxRGBPanel*, 4> dateDigits{}, timeDigits{};
    };
    void Bind(const TParts& parts) { p_ = parts; }
    void SetClock(const TClock& clock) { target_ = clock; }
    void Snap();
    TClock Displayed() const;
    void ShowDate(bool animated) { Slide(date_, p_.date, true, animated); }
    void HideDate(bool animated) { Slide(date_, p_.date, false, animated); }
    void ShowTime(bool animated) { Slide(time_, p_.time, true, animated); }
    void HideTime(bool animated) { Slide(time_, p_.time, false, animated); }
    bool DateShown() const { return date_.want; }
    bool TimeShown() const { return time_.want; }
    bool Busy() const { return date_.steps != date_.goal || time_.steps != time_.goal; }
    // Chases the clock, blinks the colon and slides the plates; true while
    // a plate slides.
    bool Frame(int elapsed);
    void Reset();

    // A clock with the part of the minute in frames of 1/30 s (0..1799).
    struct TTick {
        int month = 1, day = 1, hour = 0, minute = 0, sub = 0;
    };
    static TTick TickOf(const TClock& c);
    // An order key: later clocks (in story order) have larger keys.
    static int64_t Key(const TTick& t);
    // Adds frames with the calendar's carries.
    static TTick Advance(TTick t, int64_t frames);

private:
    struct TSlide {
        bool want = false;
        int steps = 4, goal = 4;  // steps left to the shown place (4 = out)
    };
    void Slide(TSlide& s, TNxRGBPanel* panel, bool show, bool animated);
    void Place();
    void ShowDigits();

    TParts p_;
    TTick shown_;
    TClock target_;
    int blink_ = 0;
    TSlide date_, time_;
};

// The place-name plate: slides in, stays, slides out.
class TPlacePlate {
public:
    static constexpr int kSlideFrames = 8, kHoldFrames = 60, kX = 65, kY = 65;
    void Bind(TNxRGBPanel* panel) { panel_ = panel; }
    bool Show(int n, TFileMan& files);
    void Hide();
    bool Shown() const { return phase_ != 0; }
    void Frame(bool skip);
    // x of a plate of that width in a phase (1 in, 2 hold, 3 out) with
    // frames left.
    static int X(int width, int phase, int left);

private:
    void Place();
    TNxRGBPanel* panel_ = nullptr;
    int phase_ = 0, left_ = 0;
};

// The slide-in system menu of nine buttons.
class TSystemMenu {
public:
    static constexpr int kOut = -180;
    void Bind(const std::array<TNxRGBBtn*, TSubWinUnit::kMenuButtons>& buttons, TNxRGBPanel* win,
              TScreenServices* services);
    void Open(bool animated);
    void Close();
    void Hide();
    bool Shown() const { return state_ != 0; }
    bool Busy() const { return state_ == swOpening || state_ == swClosing; }
    void Enable(int tag, bool on);
    bool Enabled(int tag) const;
    void FocusUp();
    void FocusDown();
    void Activate();
    void Cancel();
    void Click(int tag);
    void Hover(int tag);
    void Leave(int tag);
    int Chosen() const { return chosen_; }
    int Focus() const { return focus_; }
    void Frame(int elapsed);
    std::function<void()> OnChosen;
    // x of button i at frame f (1..12) of the opening or closing slide.
    static int OpeningX(int i, int f);
    static int ClosingX(int i, int f);
    static int FinalX(int i) { return 190 + 10 * i; }

private:
    bool Usable(int tag) const;
    void MoveFocus(int step);
    void Place();
    std::array<TNxRGBBtn*, TSubWinUnit::kMenuButtons> buttons_{};
    TNxRGBPanel* win_ = nullptr;
    TScreenServices* services_ = nullptr;
    std::array<bool, TSubWinUnit::kMenuButtons> enabled_{};
    int state_ = 0;  // 0 hidden, else a TSubWinState
    int frame_ = 0, focus_ = -1, chosen_ = -1;
};

}  // namespace subwin
