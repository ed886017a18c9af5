/*
 * Builds the windows that sit over the stage from one declarative panel table, binds the named
 * panels to helper parts, and drives them from the controller's calls and a per-tick Frame. Create
 * builds the form with handlers that forward clicks to the owner's callbacks, then binds the
 * parts, loads pictures and makes the text planes; Release discards everything by replacing the
 * whole TImpl. The message, novel and choice windows fold open and closed through a TFold. Their
 * inner panels are shown only once the fold has settled, so every Show, Hide or fold end is
 * followed by a Sync. Frame steps each fold, typing page, clock, plate and menu, then reports
 * Busy.
 */
#include "adventure/subwin_unit.h"

#include <algorithm>
#include <cstdio>

#include "adventure/screen_module.h"
#include "adventure/subwin_parts.h"
#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/panels/text.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

namespace {

// One digit cell of the date display: a 26x24 cell of CalDateNum.png split into ten number blocks,
// placed inside DateWin at (x, y).
#define AL_DATE_DIGIT(name, x, y) \
    { pkPanel, name, "DateWin", x, y, 26, 24, "CalDateNum.png", "NumBlock=10 AutoSize=0 MouseControl=0" }
// One digit cell of the time display, always at y 0 inside TimeWin, cut as ten blocks from
// CalTimeNum.png.
#define AL_TIME_DIGIT(name, x) \
    { pkPanel, name, "TimeWin", x, 0, 22, 26, "CalTimeNum.png", "NumBlock=10 AutoSize=0 MouseControl=0" }
// One system-menu button: n is a string literal pasted into "MenuBtn" n and "Menu0" n ".png",
// while #tag turns the number into the Tag text; y is 100 + 32 * tag, so tag 0 sits at 100 and tag
// 8 at 356.
#define AL_MENU_BUTTON(n, tag)                                                                                  \
    {                                                                                                           \
        pkButton, "MenuBtn" n, "MenuWin", subwin::TSystemMenu::kOut, 100 + 32 * tag, 180, 24, "Menu0" n ".png", \
            "PatFocus=3 PatDisable=1 AnimeWait=4 Tag=" #tag,                                                    \
            "OnClick=MenuBtnClick OnMouseEnter=MenuMouseEnter OnMouseLeave=MenuMouseLeave "                     \
            "OnMouseDown=MenuBtnMouseDown"                                                                      \
    }

// The windows over the stage. Panels that only show something leave the
// mouse to the window beneath them (MouseControl=0).
constexpr TNxFormItem kSubWinRows[] = {
    // The message window and its click-wait mark.
    {pkPanel, "MesWin", nullptr, 50, 322, 545, 124, nullptr, "Hidden AutoSize=0", "OnMouseDown=MesWinMouseDown"},
    {pkPanel, "MesBack", "MesWin", 0, 0, 540, 120, "MesBack.png", "AutoSize=0 MouseControl=0", "OnDraw=MesBackDraw"},
    {pkPanel, "MesText", "MesBack", 10, 14, 520, 92, nullptr, "AutoSize=0 MouseControl=0"},
    {pkPanel, "MesFrame", "MesWin", 0, 0, 545, 120, "MesFrame.png", "AutoSize=0 MouseControl=0", "OnDraw=MesFrameDraw"},
    {pkButton, "MesLook", "MesFrame", 525, 7, 17, 17, "MesHide.png", "PatFocus=1 PatDown=1 PatDisable=1",
     "OnClick=MesLookClick"},
    {pkButton, "MesAuto", "MesFrame", 525, 71, 17, 17, "MesAuto.png",
     "PatFocus=1 PatSelected=3 PatDown=1 PatDisable=1 AnimeWait=3 AnimeType=batRoundtrip", "OnClick=MesAutoClick"},
    {pkButton, "MesSkip", "MesFrame", 525, 96, 17, 17, "MesSkip.png",
     "PatFocus=1 PatSelected=3 PatDown=1 PatDisable=1 AnimeWait=3 AnimeType=batRoundtrip", "OnClick=MesSkipClick"},
    {pkPanel, "MesRain", "MesWin", 0, 120, 30, 4, "MesRain.png", "AutoSize=0 MouseControl=0"},
    {pkButton, "MesWait", nullptr, 612, 452, 20, 20, "MesWait.png", "PatNormal=7 AnimeWait=3 MouseControl=0 Hidden"},
    // The novel window, also the backlog viewer.
    {pkPanel, "NovelWin", nullptr, 0, 0, 640, 480, nullptr, "Hidden AutoSize=0 MaskMode=3",
     "OnDraw=NovelWinDraw OnMouseDown=NovelWinMouseDown"},
    {pkPanel, "NovelText", "NovelWin", 60, 48, 520, 380, nullptr, "AutoSize=0 MouseControl=0"},
    {pkButton, "NovelWait", "NovelWin", 560, 408, 20, 20, "MesWait.png",
     "PatNormal=7 AnimeWait=3 MouseControl=0 Hidden"},
    {pkPanel, "BacklogBar", "NovelWin", 584, 68, 20, 340, "BacklogBar.png", "AutoSize=0 Hidden",
     "OnMouseDown=BacklogBarMouseDown OnMouseMove=BacklogBarMouseMove"},
    {pkPanel, "BacklogPos", "BacklogBar", 1, 0, 18, 18, "BacklogPos.png", "AutoSize=0 MouseControl=0 Hidden"},
    {pkButton, "BacklogUp", "NovelWin", 584, 48, 20, 20, "BacklogUp.png", "PatFocus=1 PatDown=1 Hidden",
     "OnClick=BacklogUpClick"},
    {pkButton, "BacklogDown", "NovelWin", 584, 408, 20, 20, "BacklogDown.png", "PatFocus=1 PatDown=1 Hidden",
     "OnClick=BacklogDownClick"},
    // The choice window.
    {pkPanel, "SelWin", nullptr, 50, 180, 540, 120, "SelWindow.png", "Hidden AutoSize=0",
     "OnDraw=SelWinDraw OnMouseDown=SelWinMouseDown"},
    {pkPanel, "SelCur", "SelWin", 10, 14, 520, 20, "SelCursor.png", "AutoSize=0 MouseControl=0"},
    {pkPanel, "SelText", "SelWin", 10, 14, 520, 92, nullptr, "AutoSize=0",
     "OnMouseMove=SelTextMouseMove OnMouseDown=SelTextMouseDown"},
    // The date and time displays.
    {pkPanel, "DateWin", nullptr, 0, 0, 83, 40, nullptr, "Hidden AutoSize=0 MouseControl=0"},
    AL_DATE_DIGIT("Month1", 0, 1),
    AL_DATE_DIGIT("Month2", 16, 1),
    AL_DATE_DIGIT("Day1", 41, 1),
    AL_DATE_DIGIT("Day2", 57, 1),
    {pkPanel, "DateSep", "DateWin", 32, 0, 19, 26, "CalSlash.png", "AutoSize=0 MouseControl=0"},
    {pkPanel, "Week", "DateWin", 1, 26, 80, 14, "CalWeek.png", "NumBlock=7 AutoSize=0 MouseControl=0"},
    {pkPanel, "TimeWin", nullptr, 560, 0, 81, 26, nullptr, "Hidden AutoSize=0 MouseControl=0"},
    AL_TIME_DIGIT("Hour1", 0),
    AL_TIME_DIGIT("Hour2", 16),
    AL_TIME_DIGIT("Min1", 43),
    AL_TIME_DIGIT("Min2", 59),
    {pkPanel, "TimeSep", "TimeWin", 35, 2, 11, 21, "CalColon.png", "AutoSize=0 MouseControl=0"},
    // The place plate takes the size of the place's picture.
    {pkPanel, "PlaceWin", nullptr, 0, subwin::TPlacePlate::kY, 1, 1, nullptr, "Hidden AutoSize MouseControl=0"},
    // The system menu.
    {pkPanel, "MenuWin", nullptr, 0, 0, 640, 480, nullptr, "Hidden AutoSize=0 MaskMode=3", "OnMouseDown=MenuMouseDown"},
    AL_MENU_BUTTON("1", 0),
    AL_MENU_BUTTON("2", 1),
    AL_MENU_BUTTON("3", 2),
    AL_MENU_BUTTON("4", 3),
    AL_MENU_BUTTON("5", 4),
    AL_MENU_BUTTON("6", 5),
    AL_MENU_BUTTON("7", 6),
    AL_MENU_BUTTON("8", 7),
    AL_MENU_BUTTON("9", 8),
    // The text renderer every line goes through (never attached).
    {pkText, "MesTextMaker", nullptr, 0, 0, subwin::kPlaneWidth, subwin::kRowHeight, nullptr,
     "AntiAliase FontSize=20 Hidden"},
};
#undef AL_DATE_DIGIT
#undef AL_TIME_DIGIT
#undef AL_MENU_BUTTON

using subwin::TFold;

// Draws the visible band of a folding window's picture; with keepEdges the
// picture's upper half hangs from the band's top and its lower half stands
// on the band's bottom, so the rim stays whole.
void DrawFolded(const TNxRGBPanel& p, TNxRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY, int hidden,
                int level, bool keepEdges) {
    // hidden rows are cut from both the top and the bottom of the picture; only the requested
    // source band [SY, SY + DY) inside [hidden, H - hidden) is drawn.
    const int H = p.SizeY();
    const int top = std::max(SY, hidden), bottom = std::min(SY + DY, H - hidden);
    // Nothing is left to draw when the fold hides the whole band or the request lies outside the
    // open part.
    if (top >= bottom) return;
    if (!keepEdges) {
        // Without kept edges the open rows are drawn from their own source rows, shifted down by
        // how far top lies below SY.
        subwin::DrawPicturePart(p, dest, X, Y + top - SY, SX, top, DX, bottom - top, level);
        return;
    }
    // Middle of the open area, e.g. H 120 and hidden 20 give split 20 + 80 / 2 = 60. Rows above it
    // are drawn in one call and rows below in another, each mapped through FoldedSourceRow.
    const int split = hidden + (H - 2 * hidden) / 2;
    // The upper part runs from top to the smaller of bottom and split.
    if (top < split) {
        const int end = std::min(bottom, split);
        subwin::DrawPicturePart(p, dest, X, Y + top - SY, SX, subwin::FoldedSourceRow(top, H, hidden), DX, end - top,
                                level);
    }
    // The lower part starts at the larger of top and split, so a band that lies wholly below the
    // middle skips the upper call.
    if (bottom > split) {
        const int start = std::max(top, split);
        subwin::DrawPicturePart(p, dest, X, Y + start - SY, SX, subwin::FoldedSourceRow(start, H, hidden), DX,
                                bottom - start, level);
    }
}

// Runs a callback only when one is set, so unassigned owner callbacks are ignored.
void Fire(const std::function<void()>& fn) {
    if (fn) fn();
}

}  // namespace

// The table exposed as a span so tests and other forms can read the same rows.
const std::span<const TNxFormItem> kSubWinForm{kSubWinRows};

// ---- the windows ----

namespace {

// What the message and novel windows share: a page, a fold and a shown flag.
struct TTextWin {
    // The window's root panel and its click-wait mark; both stay null until Find binds them.
    TNxRGBPanel* Win = nullptr;
    TNxRGBBtn* Wait = nullptr;
    // Text content and typing state; Fold holds the open or close animation; Shown is the state
    // asked for, which may differ from what is on screen while a fold runs.
    subwin::TTextPage Page;
    TFold Fold;
    bool Shown = false, WaitOn = false;

    // A running fold outranks typing: a window that is folding reports opening or closing even if
    // its page is still typing.
    TSubWinState State() const { return Fold.Busy() ? Fold.State() : Page.Typing() ? swTyping : swIdle; }
    void Show(bool animated) {
        if (!Win) return;
        // A second Show on a settled window does nothing, but Show during a closing fold flips
        // Shown back and restarts the fold as an opening.
        if (Shown && !Fold.Busy()) return;
        Shown = true;
        if (animated)
            Fold.Open();
        else
            Fold.Stop();
        Win->Show();
        Win->SetModify();
    }
    void Hide(bool animated) {
        if (!Win) return;
        if (!Shown && !Fold.Busy()) return;
        Shown = false;
        // An animated hide needs the panel on screen; a window that is already invisible is
        // stopped and hidden at once instead of folding.
        if (animated && Win->Visible()) {
            Fold.Close();
            Win->SetModify();
        } else {
            Fold.Stop();
            Win->Hide();
        }
    }
    // Steps the fold; true when it ended now.
    bool StepFold(int elapsed) {
        // Each step marks the window modified so the draw handlers repaint with the new hidden
        // height.
        if (!Fold.Busy()) return false;
        Win->SetModify();
        if (!Fold.Step(elapsed)) return false;
        // When a closing fold ends, the panel is finally hidden; an opening fold leaves it shown.
        if (!Shown) Win->Hide();
        return true;
    }
    // True only when shown and not folding, the one state in which the window's contents may be
    // visible.
    bool Settled() const { return Shown && !Fold.Busy(); }
};

}  // namespace

// All state behind TSubWinUnit; Release throws it away and starts a fresh one, so no pointer into
// the form outlives the form.
struct TSubWinUnit::TImpl {
    TSubWinUnit* Owner = nullptr;
    TNxForm Form;
    TFileMan* System = nullptr;
    TScreenServices* Services = nullptr;
    // The hidden text panel that renders lines; Lines uses it and is shared by the message page,
    // the novel page and the choice rows.
    TNxRGBText* Maker = nullptr;
    subwin::TLineCache Lines;

    struct TMessage : TTextWin {
        TNxRGBPanel *Back = nullptr, *Frame = nullptr, *Rain = nullptr;
        TNxRGBBtn *Look = nullptr, *Auto = nullptr, *Skip = nullptr;
        // Level passed to the back picture's draw, 0..128 with 128 opaque; SetOpacity clamps into
        // that range.
        int Opacity = 96;
        // Hides the text, rain bar and three buttons while folding or hidden; the wait mark also
        // needs WaitOn.
        void Sync() {
            const bool on = Settled();
            for (TNxRGBPanel* p : {Page.Panel(), Rain, static_cast<TNxRGBPanel*>(Look), static_cast<TNxRGBPanel*>(Auto),
                                   static_cast<TNxRGBPanel*>(Skip)})
                if (p) p->SetVisible(on);
            if (Wait) Wait->SetVisible(on && WaitOn);
        }
    } Mes;

    struct TNovel : TTextWin {
        subwin::TBacklogBar Bar;
        // Set by SetBacklogMode; the bar is shown only in backlog mode on a settled window.
        bool Backlog = false;
        void Sync() {
            const bool on = Settled();
            if (Page.Panel()) Page.Panel()->SetVisible(on);
            Bar.Show(on && Backlog);
            PlaceWait();
            if (Wait) Wait->SetVisible(on && WaitOn);
        }
        void PlaceWait() {
            if (!Wait || !Page.Panel()) return;
            const TNxRGBPanel* t = Page.Panel();
            // The wait mark follows the typing position: its offset is the text panel's offset
            // plus column width times Column and row pitch times Line.
            const int x = t->OffsetX() + subwin::kColumnWidth * Page.Column();
            const int y = t->OffsetY() + subwin::kRowPitch * Page.Line();
            // Bounds are set only when the position changed, avoiding a redundant update every
            // frame.
            if (x != Wait->OffsetX() || y != Wait->OffsetY()) Wait->SetBounds(x, y, Wait->SizeX(), Wait->SizeY());
        }
        // The grey level the screen is toned by (128 = unchanged).
        int Grey() const {
            // The tone runs from 128 (unchanged) down to 64 while opening, and back from 64 to 128
            // while closing.
            const int k = Fold.Elapsed();
            // With kFoldFrames 5 and two frames elapsed, opening gives 128 - 128 / 5 = 128 - 25 =
            // 103, and closing gives 128 - 192 / 5 = 128 - 38 = 90.
            if (Fold.State() == swOpening) return 128 - 64 * k / kFoldFrames;
            if (Fold.State() == swClosing) return 128 - 64 * (kFoldFrames - k) / kFoldFrames;
            // A settled window tones at a steady 64.
            return 64;
        }
    } Novel;

    struct TChoice {
        TNxRGBPanel *Win = nullptr, *Cursor = nullptr, *Text = nullptr;
        subwin::TChoiceRows Rows;
        TFold Fold;
        bool Shown = false;
        void Sync() {
            // Same settled test as TTextWin::Settled, for the choice window's cursor and text.
            const bool on = Shown && !Fold.Busy();
            if (Cursor) Cursor->SetVisible(on);
            if (Text) Text->SetVisible(on);
        }
    } Choice;

    subwin::TClockDisplays Clock;
    subwin::TPlacePlate Place;
    subwin::TSystemMenu Menu;

    TNxFormHandlers Handlers();
    bool Find(std::string& error);
};

namespace {

template <class T>
bool Bind(const TNxForm& form, const char* name, T*& out, std::string& error) {
    // Stores the found panel, or null, in the caller's field.
    out = form.Find<T>(name);
    // Only the first missing name is recorded; later failures keep that message.
    if (!out && error.empty()) error = std::string("the windows' form has no panel named \"") + name + "\"";
    return out != nullptr;
}

}  // namespace

TNxFormHandlers TSubWinUnit::TImpl::Handlers() {
    // Handlers read the owner's callback fields when an event fires, not when they are built, so
    // callbacks assigned after Create still take effect.
    TSubWinUnit* o = Owner;
    TNxFormHandlers h;
    // Maps the pressed button to one of a text window's three callbacks; the event set is captured
    // by reference, and any button other than left or right counts as middle.
    auto textMouse = [](TTextWindowEvents& ev) {
        return TNxRGBPanel::TMouseEvent([&ev](TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
            Fire(b == mbLeft ? ev.OnLeft : b == mbRight ? ev.OnRight : ev.OnMiddle);
        });
    };
    h.Add("MesWinMouseDown", textMouse(o->MessageEvents));
    h.Add("NovelWinMouseDown", textMouse(o->NovelEvents));
    h.Add("MesLookClick", TNxRGBPanel::TNotifyEvent([o](TNxRGBPanel*) { Fire(o->OnLook); }));
    h.Add("MesAutoClick", TNxRGBPanel::TNotifyEvent([o](TNxRGBPanel*) { Fire(o->OnAuto); }));
    h.Add("MesSkipClick", TNxRGBPanel::TNotifyEvent([o](TNxRGBPanel*) { Fire(o->OnSkip); }));
    h.Add("MesBackDraw",
          TNxRGBPanel::TDrawEvent([this](TNxRGBPanel* p, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
              // The message back picture is drawn at the user's opacity without kept edges, so it
              // shrinks toward its own rows as it folds.
              DrawFolded(*p, d, X, Y, SX, SY, DX, DY, Mes.Fold.Hidden(p->SizeY()), Mes.Opacity, false);
              return true;
          }));
    h.Add("MesFrameDraw",
          TNxRGBPanel::TDrawEvent([this](TNxRGBPanel* p, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
              // Frame and choice pictures are drawn opaque with kept edges, so their rims stay
              // whole while the middle folds away.
              DrawFolded(*p, d, X, Y, SX, SY, DX, DY, Mes.Fold.Hidden(p->SizeY()), 128, true);
              return true;
          }));
    h.Add("SelWinDraw",
          TNxRGBPanel::TDrawEvent([this](TNxRGBPanel* p, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
              DrawFolded(*p, d, X, Y, SX, SY, DX, DY, Choice.Fold.Hidden(p->SizeY()), 128, true);
              return true;
          }));
    h.Add("NovelWinDraw",
          TNxRGBPanel::TDrawEvent([this](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int, int, int DX, int DY) {
              const uint32_t g = uint32_t(Novel.Grey());
              // g * 0x010101 repeats the grey level in three bytes, e.g. 64 becomes 0x404040;
              // level 128 skips the tone call entirely.
              if (d && g != 128) d->ToneChange(X, Y, X + DX - 1, Y + DY - 1, g * 0x010101u);
              return true;
          }));
    h.Add("BacklogBarMouseDown",
          TNxRGBPanel::TMouseEvent([this](TNxRGBPanel*, TMouseButton b, TShiftState, int, int y) {
              if (b == mbLeft) Novel.Bar.PressAt(y);
          }));
    h.Add("BacklogBarMouseMove", TNxRGBPanel::TMouseMoveEvent([this](TNxRGBPanel*, TShiftState s, int, int y) {
              // A move scrolls only while the left button is held, so dragging on the bar tracks
              // the pointer.
              if (s & ssLeft) Novel.Bar.PressAt(y);
          }));
    h.Add("BacklogUpClick", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel*) { Novel.Bar.Step(-1); }));
    h.Add("BacklogDownClick", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel*) { Novel.Bar.Step(+1); }));
    h.Add("SelWinMouseDown", TNxRGBPanel::TMouseEvent([o](TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
              Fire(b == mbLeft ? o->OnChoiceOutside : b == mbRight ? o->OnChoiceRight : o->OnChoiceMiddle);
          }));
    h.Add("SelTextMouseMove", TNxRGBPanel::TMouseMoveEvent([this](TNxRGBPanel*, TShiftState, int, int y) {
              const int row = subwin::TChoiceRows::RowAt(y);
              // Hovering a present row moves the cursor to it, but not while the window folds.
              if (!Choice.Fold.Busy() && row >= 0 && Choice.Rows.Present(row)) Choice.Rows.Select(row);
          }));
    h.Add("SelTextMouseDown",
          TNxRGBPanel::TMouseEvent([this, o](TNxRGBPanel*, TMouseButton b, TShiftState, int, int y) {
              // Right and middle presses go to their callbacks whatever row lies under the
              // pointer.
              if (b != mbLeft) return Fire(b == mbRight ? o->OnChoiceRight : o->OnChoiceMiddle);
              const int row = subwin::TChoiceRows::RowAt(y);
              // A left click below the last present row counts as outside, even while the window
              // folds.
              if (row < 0 || !Choice.Rows.Present(row)) return Fire(o->OnChoiceOutside);
              // A click on a present row is ignored until the fold has ended.
              if (Choice.Fold.Busy()) return;
              Choice.Rows.Select(row);
              if (o->OnChoice) o->OnChoice(row);
          }));
    h.Add("MenuMouseDown", TNxRGBPanel::TMouseEvent([this](TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
              if (b == mbRight) Menu.Cancel();
          }));
    h.Add("MenuBtnMouseDown", TNxRGBPanel::TMouseEvent([this](TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
              if (b == mbRight) Menu.Cancel();
          }));
    // Each menu button's Tag, 0..8 from the table, tells the menu which button acted.
    h.Add("MenuBtnClick", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel* p) { Menu.Click(p->Tag()); }));
    h.Add("MenuMouseEnter", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel* p) { Menu.Hover(p->Tag()); }));
    h.Add("MenuMouseLeave", TNxRGBPanel::TNotifyEvent([this](TNxRGBPanel* p) { Menu.Leave(p->Tag()); }));
    return h;
}

bool TSubWinUnit::TImpl::Find(std::string& error) {
    TNxRGBPanel *mesText = nullptr, *novelText = nullptr, *bar = nullptr, *knob = nullptr;
    TNxRGBBtn *up = nullptr, *down = nullptr;
    // The && chain stops at the first missing panel, and Bind has written its name into error.
    bool ok = Bind(Form, "MesWin", Mes.Win, error) && Bind(Form, "MesBack", Mes.Back, error) &&
              Bind(Form, "MesFrame", Mes.Frame, error) && Bind(Form, "MesText", mesText, error) &&
              Bind(Form, "MesRain", Mes.Rain, error) && Bind(Form, "MesLook", Mes.Look, error) &&
              Bind(Form, "MesAuto", Mes.Auto, error) && Bind(Form, "MesSkip", Mes.Skip, error) &&
              Bind(Form, "MesWait", Mes.Wait, error) && Bind(Form, "NovelWin", Novel.Win, error) &&
              Bind(Form, "NovelText", novelText, error) && Bind(Form, "NovelWait", Novel.Wait, error) &&
              Bind(Form, "BacklogBar", bar, error) && Bind(Form, "BacklogPos", knob, error) &&
              Bind(Form, "BacklogUp", up, error) && Bind(Form, "BacklogDown", down, error) &&
              Bind(Form, "SelWin", Choice.Win, error) && Bind(Form, "SelCur", Choice.Cursor, error) &&
              Bind(Form, "SelText", Choice.Text, error) && Bind(Form, "MesTextMaker", Maker, error);
    if (!ok) return false;
    // The parts are wired only after every lookup above succeeded, so none holds a null panel.
    Lines.SetMaker(Maker);
    Mes.Page.Bind(mesText, &Lines, kMessageLines);
    Novel.Page.Bind(novelText, &Lines, kNovelLines);
    Novel.Bar.Bind(bar, knob, up, down);
    Choice.Rows.Bind(Choice.Text, Choice.Cursor, &Lines);

    subwin::TClockDisplays::TParts c;
    const char* const dateNames[4] = {"Month1", "Month2", "Day1", "Day2"};
    const char* const timeNames[4] = {"Hour1", "Hour2", "Min1", "Min2"};
    ok = Bind(Form, "DateWin", c.date, error) && Bind(Form, "TimeWin", c.time, error) &&
         Bind(Form, "Week", c.week, error) && Bind(Form, "TimeSep", c.colon, error);
    // The four date digits and the four time digits are bound in turn; the loop ends at the first
    // failure.
    for (int i = 0; i < 4 && ok; ++i)
        ok = Bind(Form, dateNames[i], c.dateDigits[size_t(i)], error) &&
             Bind(Form, timeNames[i], c.timeDigits[size_t(i)], error);
    if (!ok) return false;
    Clock.Bind(c);

    TNxRGBPanel *place = nullptr, *menuWin = nullptr;
    std::array<TNxRGBBtn*, kMenuButtons> buttons{};
    ok = Bind(Form, "PlaceWin", place, error) && Bind(Form, "MenuWin", menuWin, error);
    for (int i = 0; i < kMenuButtons && ok; ++i) {
        // Names MenuBtn1..MenuBtn9 match the table rows, so index i holds the button with Tag i.
        const std::string name = "MenuBtn" + std::to_string(i + 1);
        ok = Bind(Form, name.c_str(), buttons[size_t(i)], error);
    }
    if (!ok) return false;
    Place.Bind(place);
    Menu.Bind(buttons, menuWin, Services);
    return true;
}

// ---- setup ----

TSubWinUnit::TSubWinUnit() : impl_(std::make_unique<TImpl>()) { impl_->Owner = this; }
// Release leaves a fresh TImpl behind, so destruction goes through the same teardown as an
// explicit Release.
TSubWinUnit::~TSubWinUnit() { Release(); }

bool TSubWinUnit::Create(TFileMan& system, TScreenServices& services, std::string& error) {
    // A second Create first tears down the earlier one, and both m and the bindings below refer to
    // the fresh TImpl.
    Release();
    TImpl& m = *impl_;
    m.System = &system;
    m.Services = &services;
    error.clear();
    // Handlers are built against this TImpl before the form resolves the event names in the table.
    if (!m.Form.Build(kSubWinForm, m.Handlers())) {
        error = m.Form.Error();
        return false;
    }
    if (!m.Find(error)) {
        Release();
        return false;
    }
    // Internal part callbacks are wired after Find, once the menu and bar are bound.
    m.Menu.OnChosen = [this] { Fire(OnMenuClosed); };
    m.Novel.Bar.OnScroll = [this](int p) {
        if (OnBacklogScroll) OnBacklogScroll(p);
    };
    if (!m.Form.LoadPictures(PanelPictureLoader(system))) {
        error = m.Form.Error();
        Release();
        return false;
    }
    // The maker's buffer is made before the pages and choice rows make their planes.
    m.Maker->MakeBuffer(WorkPixFormat());
    if (!m.Maker->BuffersMade() || !m.Mes.Page.MakePlanes(error) || !m.Novel.Page.MakePlanes(error) ||
        !m.Choice.Rows.MakePlanes(error)) {
        // When a step failed without saying why, the error falls back to an allocation message.
        if (error.empty()) error = "MesTextMaker: Alloc Error";
        Release();
        return false;
    }
    // Panels are created only after their pictures and buffers are ready.
    for (TNxRGBPanel* top : m.Form.Tops()) top->AllCreate();
    m.Clock.Reset();
    // Level 0 gives the rain bar its minimum width of 30.
    SetRainLevel(0);
    // Nothing is shown yet, so each Sync hides the windows' contents.
    m.Mes.Sync();
    m.Novel.Sync();
    m.Choice.Sync();
    return true;
}

void TSubWinUnit::Release() {
    TImpl& m = *impl_;
    // Top panels are detached from whatever parent Attach gave them before the form is cleared.
    for (TNxRGBPanel* top : m.Form.Tops()) top->SetParent(nullptr);
    m.Mes.Page.FreePlanes();
    m.Novel.Page.FreePlanes();
    if (m.Maker) m.Maker->ReleaseBuffer();
    m.Form.Clear();
    // Every part points into the form: start again from nothing.
    impl_ = std::make_unique<TImpl>();
    impl_->Owner = this;
}

void TSubWinUnit::Attach(TNxRGBPanel* parent) {
    // The order of this list sets the stacking, lowest first; names the form lacks are skipped.
    for (const char* name : {"DateWin", "TimeWin", "PlaceWin", "MesWin", "MesWait", "NovelWin", "SelWin", "MenuWin"})
        if (TNxRGBPanel* p = impl_->Form.Find(name)) p->SetParent(parent);
}

TNxRGBPanel* TSubWinUnit::Panel(const char* name) const { return impl_->Form.Find(name); }

void TSubWinUnit::SetOpacity(int opacity) {
    TImpl& m = *impl_;
    // Clamped into the 0..128 level range the back picture's draw expects.
    m.Mes.Opacity = std::clamp(opacity, 0, 128);
    if (m.Mes.Back) m.Mes.Back->SetModify();
}

// ---- message window ----

void TSubWinUnit::ShowMessage(bool animated) {
    impl_->Mes.Show(animated);
    impl_->Mes.Sync();
}
void TSubWinUnit::HideMessage(bool animated) {
    impl_->Mes.Hide(animated);
    impl_->Mes.Sync();
}
bool TSubWinUnit::MessageShown() const { return impl_->Mes.Shown; }
bool TSubWinUnit::MessageBusy() const { return impl_->Mes.State() != swIdle; }
TSubWinState TSubWinUnit::MessageState() const { return impl_->Mes.State(); }
bool TSubWinUnit::PrintMessage(std::string_view piece, int perCharMs) {
    // Shown is passed so the page knows whether the window is meant to be visible.
    return impl_->Mes.Page.Print(piece, perCharMs, impl_->Mes.Shown);
}
void TSubWinUnit::MessageNewLine() { impl_->Mes.Page.NewLine(); }
void TSubWinUnit::ClearMessage() { impl_->Mes.Page.Clear(); }
void TSubWinUnit::SetMessageWait(bool on) {
    impl_->Mes.WaitOn = on;
    impl_->Mes.Sync();
}
void TSubWinUnit::SetAutoSkip(bool autoMode, bool skipMode) {
    if (impl_->Mes.Auto) impl_->Mes.Auto->SetSelected(autoMode);
    if (impl_->Mes.Skip) impl_->Mes.Skip->SetSelected(skipMode);
}
void TSubWinUnit::SetRainLevel(int level) {
    // Level is clamped to 0..255, so the width runs from 30 at level 0 to 540 at 255, the width of
    // MesBack.
    if (TNxRGBPanel* r = impl_->Mes.Rain) r->SetSizeX(2 * std::clamp(level, 0, 255) + 30);
}
int TSubWinUnit::MessageLine() const { return impl_->Mes.Page.Line(); }
int TSubWinUnit::MessageColumn() const { return impl_->Mes.Page.Column(); }
std::string TSubWinUnit::MessageLineText(int line) const { return impl_->Mes.Page.LineText(line); }

// ---- novel window and backlog ----

void TSubWinUnit::ShowNovel(bool animated) {
    impl_->Novel.Show(animated);
    impl_->Novel.Sync();
}
void TSubWinUnit::HideNovel(bool animated) {
    impl_->Novel.Hide(animated);
    impl_->Novel.Sync();
}
bool TSubWinUnit::NovelShown() const { return impl_->Novel.Shown; }
bool TSubWinUnit::NovelBusy() const { return impl_->Novel.State() != swIdle; }
TSubWinState TSubWinUnit::NovelState() const { return impl_->Novel.State(); }
bool TSubWinUnit::PrintNovel(std::string_view piece, int perCharMs) {
    const bool typing = impl_->Novel.Page.Print(piece, perCharMs, impl_->Novel.Shown);
    // When the piece was laid at once rather than typed, the wait mark moves to the new end right
    // away.
    if (!typing) impl_->Novel.PlaceWait();
    return typing;
}
void TSubWinUnit::NovelNewLine() {
    impl_->Novel.Page.NewLine();
    impl_->Novel.PlaceWait();
}
void TSubWinUnit::ClearNovel() {
    impl_->Novel.Page.Clear();
    impl_->Novel.PlaceWait();
}
void TSubWinUnit::SetNovelWait(bool on) {
    impl_->Novel.WaitOn = on;
    impl_->Novel.Sync();
}
void TSubWinUnit::SetBacklogMode(bool on) {
    impl_->Novel.Backlog = on;
    // Backlog text is drawn in a pale blue instead of white.
    impl_->Novel.Page.SetColour(on ? 0xD0D0FF : 0xFFFFFF);
    impl_->Novel.Sync();
}
void TSubWinUnit::SetBacklogMaximum(int maximum) {
    impl_->Novel.Bar.SetMaximum(maximum);
    // Sync runs again because the bar's visibility follows backlog mode and the settled state.
    impl_->Novel.Sync();
}
void TSubWinUnit::SetBacklogPosition(int position) { impl_->Novel.Bar.SetPosition(position); }
int TSubWinUnit::BacklogPosition() const { return impl_->Novel.Bar.Position(); }
int TSubWinUnit::NovelLine() const { return impl_->Novel.Page.Line(); }
int TSubWinUnit::NovelColumn() const { return impl_->Novel.Page.Column(); }
std::string TSubWinUnit::NovelLineText(int line) const { return impl_->Novel.Page.LineText(line); }

// ---- choice window ----

void TSubWinUnit::ClearChoices() { impl_->Choice.Rows.Clear(); }
void TSubWinUnit::SetChoice(int index, std::string_view text) { impl_->Choice.Rows.Set(index, text); }
void TSubWinUnit::ShowChoices(bool animated) {
    auto& c = impl_->Choice;
    // Showing a settled window does nothing; showing during a closing fold reverses it, as
    // TTextWin::Show does.
    if (!c.Win || (c.Shown && !c.Fold.Busy())) return;
    c.Shown = true;
    if (animated)
        c.Fold.Open();
    else
        c.Fold.Stop();
    // Each show puts the cursor on the first row.
    c.Rows.Select(0);
    c.Win->Show();
    c.Win->SetModify();
    c.Sync();
}
void TSubWinUnit::HideChoices(bool animated) {
    auto& c = impl_->Choice;
    if (!c.Win || (!c.Shown && !c.Fold.Busy())) return;
    c.Shown = false;
    // As with the text windows, an invisible window skips the fold and hides at once.
    if (animated && c.Win->Visible()) {
        c.Fold.Close();
        c.Win->SetModify();
    } else {
        c.Fold.Stop();
        c.Win->Hide();
    }
    c.Sync();
}
bool TSubWinUnit::ChoicesShown() const { return impl_->Choice.Shown; }
bool TSubWinUnit::ChoicesBusy() const { return impl_->Choice.Fold.Busy(); }
void TSubWinUnit::ChoiceUp() {
    // Keyboard moves are ignored while the window folds, matching the mouse handlers.
    if (!impl_->Choice.Fold.Busy()) impl_->Choice.Rows.Up();
}
void TSubWinUnit::ChoiceDown() {
    if (!impl_->Choice.Fold.Busy()) impl_->Choice.Rows.Down();
}
int TSubWinUnit::SelectedChoice() const { return impl_->Choice.Rows.Selected(); }

// ---- date and time ----

void TSubWinUnit::ShowDate(bool animated) { impl_->Clock.ShowDate(animated); }
void TSubWinUnit::HideDate(bool animated) { impl_->Clock.HideDate(animated); }
void TSubWinUnit::ShowTime(bool animated) { impl_->Clock.ShowTime(animated); }
void TSubWinUnit::HideTime(bool animated) { impl_->Clock.HideTime(animated); }
bool TSubWinUnit::DateShown() const { return impl_->Clock.DateShown(); }
bool TSubWinUnit::TimeShown() const { return impl_->Clock.TimeShown(); }
void TSubWinUnit::SetClock(const TClock& clock) { impl_->Clock.SetClock(clock); }
void TSubWinUnit::SnapClock() { impl_->Clock.Snap(); }
TSubWinUnit::TClock TSubWinUnit::DisplayedClock() const { return impl_->Clock.Displayed(); }
bool TSubWinUnit::ClockBusy() const { return impl_->Clock.Busy(); }

// ---- place plate ----

bool TSubWinUnit::ShowPlace(int n) { return impl_->System && impl_->Place.Show(n, *impl_->System); }
void TSubWinUnit::HidePlace() { impl_->Place.Hide(); }
bool TSubWinUnit::PlaceShown() const { return impl_->Place.Shown(); }

// ---- system menu ----

void TSubWinUnit::OpenMenu(bool animated) { impl_->Menu.Open(animated); }
void TSubWinUnit::CloseMenu(bool animated) {
    // An animated close starts the slide; otherwise the menu is hidden at once.
    if (animated)
        impl_->Menu.Close();
    else
        impl_->Menu.Hide();
}
bool TSubWinUnit::MenuShown() const { return impl_->Menu.Shown(); }
bool TSubWinUnit::MenuBusy() const { return impl_->Menu.Busy(); }
void TSubWinUnit::EnableMenuButton(int tag, bool on) { impl_->Menu.Enable(tag, on); }
bool TSubWinUnit::MenuButtonEnabled(int tag) const { return impl_->Menu.Enabled(tag); }
void TSubWinUnit::MenuFocusUp() { impl_->Menu.FocusUp(); }
void TSubWinUnit::MenuFocusDown() { impl_->Menu.FocusDown(); }
void TSubWinUnit::MenuActivate() { impl_->Menu.Activate(); }
void TSubWinUnit::MenuCancel() { impl_->Menu.Cancel(); }
int TSubWinUnit::ChosenMenu() const { return impl_->Menu.Chosen(); }
int TSubWinUnit::MenuFocus() const { return impl_->Menu.Focus(); }

// ---- frame ----

bool TSubWinUnit::Frame(int elapsed, bool skip) {
    TImpl& m = *impl_;
    // Before a successful Create nothing is bound, so the update does nothing and reports idle.
    if (!m.Mes.Win) return false;
    // Folds are stepped before pages type, and Sync runs only on the frame a fold ends, revealing
    // or hiding the contents.
    if (m.Mes.StepFold(elapsed)) m.Mes.Sync();
    m.Mes.Page.Frame(elapsed, skip);
    if (m.Novel.StepFold(elapsed)) m.Novel.Sync();
    // When the novel page is not typing, the wait mark is placed at the end of the text.
    if (!m.Novel.Page.Frame(elapsed, skip)) m.Novel.PlaceWait();
    // The choice fold is stepped like TTextWin::StepFold: repaint each step, then hide the window
    // at the end of a close and Sync.
    if (m.Choice.Fold.Busy()) {
        m.Choice.Win->SetModify();
        if (m.Choice.Fold.Step(elapsed)) {
            if (!m.Choice.Shown) m.Choice.Win->Hide();
            m.Choice.Sync();
        }
    }
    m.Clock.Frame(elapsed);
    // The place plate gets only the skip flag, not the elapsed frames.
    m.Place.Frame(skip);
    m.Menu.Frame(elapsed);
    return Busy();
}

bool TSubWinUnit::Busy() const {
    const TImpl& m = *impl_;
    // The place plate is left out, so its phases never keep the controller waiting.
    return m.Mes.State() != swIdle || m.Novel.State() != swIdle || m.Choice.Fold.Busy() || m.Clock.Busy() ||
           m.Menu.Busy();
}
