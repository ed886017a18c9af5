// The story windows' displays: the date and time plates that chase the game
// clock, the place-name plate and the slide-in system menu.
#include <algorithm>
#include <cstdio>

#include "adventure/screen_module.h"
#include "adventure/subwin_parts.h"
#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "script/script_state.h"

namespace subwin {

// ---- date and time ----

namespace {
// Frames of 1/30 s in one minute, so a tick's sub field runs from 0 to 1799.
constexpr int kFramesPerMinute = 1800;
// Months in story order: the year runs from November to October.
int StoryMonth(int m) { return m >= 11 ? m - 11 : m + 1; }
}  // namespace

// Turns milliseconds into 1/30 s frames: millis × 3 / 100. For example, 1000 ms gives 30, and the
// clamped top of 59999 gives 1799, so sub always stays inside one minute.
TClockDisplays::TTick TClockDisplays::TickOf(const TClock& c) {
    return TTick{c.month, c.day, c.hour, c.minute, std::clamp(c.millis, 0, 59999) * 3 / 100};
}

// Packs the clock into one number that grows with time in story order. Days get 32 slots and the
// month goes through StoryMonth, so November 1 00:00 gives (1 × 24 × 60) × 1800 = 2,592,000, and
// any October key is larger. A display moving from October into November therefore sees its goal
// as earlier, and Frame snaps to it.
int64_t TClockDisplays::Key(const TTick& t) {
    return (((int64_t(StoryMonth(t.month)) * 32 + t.day) * 24 + t.hour) * 60 + t.minute) * kFramesPerMinute + t.sub;
}

// Negative frames count as zero. Frames carry into minutes and minutes into hours. Whole days then
// walk month by month using ScriptState's month lengths, with December wrapping to January.
TClockDisplays::TTick TClockDisplays::Advance(TTick t, int64_t frames) {
    const int64_t sub = t.sub + std::max<int64_t>(frames, 0);
    const int64_t minutes = t.minute + sub / kFramesPerMinute;
    const int64_t hours = t.hour + minutes / 60;
    int64_t days = hours / 24;
    t.sub = int(sub % kFramesPerMinute);
    t.minute = int(minutes % 60);
    t.hour = int(hours % 24);
    t.month = std::clamp(t.month, 1, 12);
    while (days > 0) {
        const int length = ScriptState::MonthLength(t.month);
        if (t.day + days <= length) {
            t.day += int(days);
            break;
        }
        // This consumes the days needed to reach the 1st of the next month. For example, day 30 of
        // a 30-day month with one day to add subtracts 30 − 30 + 1 = 1, which leaves 0 days and
        // stops the loop.
        days -= length - t.day + 1;
        t.day = 1;
        t.month = t.month % 12 + 1;
    }
    return t;
}

// Jumps the display to the game clock at once, without the frame-by-frame chase.
void TClockDisplays::Snap() {
    shown_ = TickOf(target_);
    ShowDigits();
}

TSubWinUnit::TClock TClockDisplays::Displayed() const {
    TClock c;
    c.month = shown_.month, c.day = shown_.day, c.hour = shown_.hour, c.minute = shown_.minute;
    // Reverses TickOf, so 1799 frames gives 59966 ms. Sub-frame milliseconds lost by TickOf do not
    // come back.
    c.millis = shown_.sub * 100 / 3;
    c.weekday = ScriptState::Weekday(c.month, c.day);
    return c;
}

// Goes back to January 1 00:00. Both plates return to their default steps and goal of 4, which is
// fully out. The colon is shown again at the start of its blink cycle.
void TClockDisplays::Reset() {
    shown_ = TTick{};
    target_ = TClock{};
    blink_ = 0;
    date_ = time_ = TSlide{};
    if (p_.colon) p_.colon->Show();
    ShowDigits();
    Place();
}

bool TClockDisplays::Frame(int elapsed) {
    elapsed = std::max(elapsed, 0);
    const TTick goal = TickOf(target_);
    // The digits only move while the shown tick differs from the goal. Each call advances them by
    // the elapsed frames.
    if (Key(shown_) != Key(goal)) {
        const TTick next = Advance(shown_, elapsed);
        // The display never runs ahead of the game clock.
        shown_ = Key(shown_) > Key(goal) || Key(next) > Key(goal) ? goal : next;
        ShowDigits();
    }
    // The colon blinks on a 30-frame cycle: visible for counts 0–14 and hidden for 15–29. Its
    // visibility is touched only when it crosses that boundary.
    const bool colonWas = blink_ < 15;
    blink_ = (blink_ + elapsed) % 30;
    if (p_.colon && colonWas != (blink_ < 15)) p_.colon->SetVisible(blink_ < 15);
    // Each plate's step count moves toward its goal by the elapsed frames and never overshoots.
    // Step 0 is fully in and step 4 is fully out.
    for (TSlide* s : {&date_, &time_}) {
        if (s->steps < s->goal) s->steps = std::min(s->goal, s->steps + elapsed);
        if (s->steps > s->goal) s->steps = std::max(s->goal, s->steps - elapsed);
    }
    Place();
    return Busy();
}

// The panel argument is not used; positions come from Place using the bound parts. Without
// animation the step count jumps straight to the goal.
void TClockDisplays::Slide(TSlide& s, TNxRGBPanel* panel, bool show, bool animated) {
    (void)panel;
    s.want = show;
    s.goal = show ? 0 : 4;
    if (!animated) s.steps = s.goal;
    Place();
}

// A plate is pushed off by steps/4 of its own size. For example, a 200×40 date plate at step 2
// sits at (−100, −20), and at step 4 it is hidden. Bounds are set only when they change.
void TClockDisplays::Place() {
    // The date comes from the top-left corner, the time from the top-right.
    if (TNxRGBPanel* d = p_.date) {
        d->SetVisible(date_.steps < 4);
        const int x = -d->SizeX() * date_.steps / 4, y = -d->SizeY() * date_.steps / 4;
        if (x != d->OffsetX() || y != d->OffsetY()) d->SetBounds(x, y, d->SizeX(), d->SizeY());
    }
    if (TNxRGBPanel* t = p_.time) {
        t->SetVisible(time_.steps < 4);
        const int x = 560 + t->SizeX() * time_.steps / 4, y = -t->SizeY() * time_.steps / 4;
        if (x != t->OffsetX() || y != t->OffsetY()) t->SetBounds(x, y, t->SizeX(), t->SizeY());
    }
}

// Each digit panel shows the block whose index equals the digit: tens and ones of month and day,
// then of hour and minute. Panels are updated only when their digit changes.
void TClockDisplays::ShowDigits() {
    const TClock c = Displayed();
    const int date[4] = {c.month / 10 % 10, c.month % 10, c.day / 10 % 10, c.day % 10};
    const int time[4] = {c.hour / 10 % 10, c.hour % 10, c.minute / 10 % 10, c.minute % 10};
    for (int i = 0; i < 4; ++i) {
        if (TNxRGBPanel* p = p_.dateDigits[size_t(i)]; p && p->BlockIndex() != date[i]) p->SetBlockIndex(date[i]);
        if (TNxRGBPanel* p = p_.timeDigits[size_t(i)]; p && p->BlockIndex() != time[i]) p->SetBlockIndex(time[i]);
    }
    if (p_.week && p_.week->BlockIndex() != c.weekday) p_.week->SetBlockIndex(std::clamp(c.weekday, 0, 6));
}

// ---- place plate ----

int TPlacePlate::X(int width, int phase, int left) {
    // Phase 1 moves from −width (all frames left) to kX (none left), and phase 3 moves back out.
    // For example, a 200-wide plate in phase 1 with 4 of 8 frames left sits at 65 − 265 × 4 / 8 =
    // −67. Phase 0 keeps it fully off the left edge.
    switch (phase) {
    case 1: return kX - (width + kX) * left / kSlideFrames;
    case 2: return kX;
    case 3: return kX - (width + kX) * (kSlideFrames - left) / kSlideFrames;
    default: return -width;
    }
}

// Hiding first releases any previous picture. The picture name comes from the number, so 3 gives
// "AvgPlace03.png". The method returns false when there is no panel or the picture cannot be set,
// and the plate then stays hidden.
bool TPlacePlate::Show(int n, TFileMan& files) {
    Hide();
    if (!panel_) return false;
    char name[32];
    std::snprintf(name, sizeof name, "AvgPlace%02d.png", n);
    if (!SetPanelPicture(*panel_, name, files)) return false;
    phase_ = 1;
    left_ = kSlideFrames;
    Place();
    panel_->Show();
    return true;
}

// Clearing the phase makes Shown false before the panel and its picture are dropped.
void TPlacePlate::Hide() {
    phase_ = left_ = 0;
    if (!panel_) return;
    panel_->Hide();
    ReleasePanelPicture(*panel_);
}

// Each call counts one frame, not elapsed time. A skip ends the current phase at once. The order
// is 8 frames in, 60 held, 8 out, and then the plate hides itself.
void TPlacePlate::Frame(bool skip) {
    if (!phase_) return;
    left_ = skip ? 0 : left_ - 1;
    if (left_ <= 0) {
        left_ = 0;
        Place();
        if (phase_ == 3) return Hide();
        // The hold follows the slide in, and the slide out follows the hold.
        left_ = phase_ == 1 ? kHoldFrames : kSlideFrames;
        ++phase_;
        return;
    }
    Place();
}

// Only reached once Show has confirmed a panel, because Frame returns early while the phase is 0.
void TPlacePlate::Place() {
    const int x = X(panel_->SizeX(), phase_, left_);
    if (x != panel_->OffsetX() || panel_->OffsetY() != kY) panel_->SetBounds(x, kY, panel_->SizeX(), panel_->SizeY());
}

// ---- system menu ----

int TSystemMenu::OpeningX(int i, int f) { return f - i - 4 > 0 ? FinalX(i) : std::max(kOut, 100 * f - 90 * i - 210); }

// Button i stays at its final x until frame 8 − i, then slides left 100 per frame down to kOut.
// For example, button 0 is at 90 at frame 9 and −180 at frame 12. OpeningX mirrors this: button 0
// reaches 190 at frame 4, and each later button arrives one frame after the previous one.
int TSystemMenu::ClosingX(int i, int f) { return 8 - f - i > 0 ? FinalX(i) : std::max(kOut, 990 - 100 * f - 90 * i); }

// Every tag starts enabled in the menu's own table. The buttons themselves are not touched here.
void TSystemMenu::Bind(const std::array<TNxRGBBtn*, TSubWinUnit::kMenuButtons>& buttons, TNxRGBPanel* win,
                       TScreenServices* services) {
    buttons_ = buttons;
    win_ = win;
    services_ = services;
    enabled_.fill(true);
}

// Without a window, nothing happens. An animated open starts at frame 0, where Place puts every
// button at kOut. An unanimated one goes straight to idle with buttons at their final places.
void TSystemMenu::Open(bool animated) {
    if (!win_) return;
    chosen_ = focus_ = -1;
    state_ = animated ? swOpening : swIdle;
    frame_ = 0;
    Place();
    win_->Show();
}

// The window stays up while closing. Frame hides it once the closing slide has run its frames.
void TSystemMenu::Close() {
    if (state_ == 0 || state_ == swClosing) return;
    state_ = swClosing;
    frame_ = 0;
}

// The choice is kept, so Chosen can still be read after the menu is gone.
void TSystemMenu::Hide() {
    state_ = frame_ = 0;
    focus_ = -1;
    if (win_) win_->Hide();
}

void TSystemMenu::Enable(int tag, bool on) {
    if (tag < 0 || tag >= TSubWinUnit::kMenuButtons) return;
    enabled_[size_t(tag)] = on;
    if (TNxRGBBtn* b = buttons_[size_t(tag)]) b->SetEnabled(on);
}

bool TSystemMenu::Enabled(int tag) const {
    return tag >= 0 && tag < TSubWinUnit::kMenuButtons && enabled_[size_t(tag)];
}

// Enabled checks the range first, so buttons_ is only indexed with a valid tag. A hidden menu has
// no usable buttons.
bool TSystemMenu::Usable(int tag) const {
    return Enabled(tag) && buttons_[size_t(tag)] && buttons_[size_t(tag)]->Visible() && state_ != 0;
}

// With no focus, the search starts at the first button going down or the last going up. It skips
// unusable buttons and stops at either end.
void TSystemMenu::MoveFocus(int step) {
    int i = focus_ < 0 ? (step > 0 ? 0 : TSubWinUnit::kMenuButtons - 1) : focus_ + step;
    for (; i >= 0 && i < TSubWinUnit::kMenuButtons; i += step) {
        if (!Usable(i)) continue;
        focus_ = i;
        break;
    }
    // When no usable button lies that way, focus stays put and the pointer is moved onto the
    // current focus again. The pointer lands 8 px in from the button's right edge and 8 px down,
    // in screen coordinates.
    if (focus_ < 0 || !services_) return;
    const TNxRGBBtn* b = buttons_[size_t(focus_)];
    int x = b->SizeX() - 8, y = 8;
    b->ClientToScreen(x, y);
    services_->WarpPointer(x, y);
}

void TSystemMenu::FocusUp() { MoveFocus(-1); }
void TSystemMenu::FocusDown() { MoveFocus(+1); }

void TSystemMenu::Activate() {
    if (focus_ >= 0 && Usable(focus_)) Click(focus_);
}

// Close runs before OnChosen. The handler therefore sees the menu already closing, and a second
// click from inside it is ignored.
void TSystemMenu::Click(int tag) {
    if (state_ == 0 || state_ == swClosing || !Usable(tag)) return;
    if (services_) services_->PlaySystemSound("SysSERain01.adp");
    chosen_ = tag;
    Close();
    if (OnChosen) OnChosen();
}

// A chosen value of −1 tells OnChosen that the menu was dismissed without a pick.
void TSystemMenu::Cancel() {
    if (state_ == 0 || state_ == swClosing) return;
    chosen_ = -1;
    Close();
    if (OnChosen) OnChosen();
}

void TSystemMenu::Hover(int tag) {
    if (!Usable(tag) || state_ == swClosing) return;
    if (services_) services_->PlaySystemSound("SysSERain02.adp");
    focus_ = tag;
}

// Focus is dropped only if the button being left still holds it. Leaving a button after the
// keyboard has moved focus elsewhere changes nothing.
void TSystemMenu::Leave(int tag) {
    if (focus_ == tag) focus_ = -1;
}

void TSystemMenu::Frame(int elapsed) {
    if (state_ != swOpening && state_ != swClosing) return;
    // Frames are capped at kMenuFrames. At that point a closing menu hides itself and an opening
    // one becomes idle.
    frame_ = std::min(TSubWinUnit::kMenuFrames, frame_ + std::max(elapsed, 0));
    Place();
    if (frame_ < TSubWinUnit::kMenuFrames) return;
    if (state_ == swClosing) {
        Hide();
    } else {
        state_ = swIdle;
    }
}

void TSystemMenu::Place() {
    for (int i = 0; i < TSubWinUnit::kMenuButtons; ++i) {
        TNxRGBBtn* b = buttons_[size_t(i)];
        if (!b) continue;
        // Frame 0 needs its own case: OpeningX and ClosingX place buttons from frame 1 onward.
        const int x = state_ == swOpening   ? (frame_ == 0 ? kOut : OpeningX(i, frame_))
                      : state_ == swClosing ? (frame_ == 0 ? FinalX(i) : ClosingX(i, frame_))
                                            : FinalX(i);
        if (x != b->OffsetX()) b->SetOffsetX(x);
    }
}

}  // namespace subwin
