// The story's input: the key table by situation, clicks on the stage, the
// windows and the map, the wheel, the window buttons and the game
// controller. Every way in ends in the same few actions: advance, open the
// menu, hide the windows, the backlog, move and confirm.
#include "adventure/avg_unit.h"
#include "adventure/exit_unit.h"
#include "adventure/map_unit.h"
#include "adventure/stage_unit.h"
#include "adventure/subwin_unit.h"
#include "script/script_state.h"

void TAvgUnit::WireCallbacks() {
    TSubWinUnit& win = *FParts.win;
    TStageUnit& stage = *FParts.stage;
    TMapUnit& map = *FParts.map;
    stage.OnLeftClick = [this] { LeftClick(); };
    stage.OnRightClick = [this] { RightClick(); };
    stage.OnMiddleClick = [this] { MiddleClick(); };
    stage.OnPictureSeen = [this](int bit) { FSetup.record->SetPictureFlag(bit); };
    for (TTextWindowEvents* e : {&win.MessageEvents, &win.NovelEvents}) {
        e->OnLeft = [this] { LeftClick(); };
        e->OnRight = [this] { RightClick(); };
        e->OnMiddle = [this] { MiddleClick(); };
    }
    win.OnLook = [this] {
        if (FOver.level != aoNone) return;
        if (HideAllowed())
            HideWindows();
        else
            Advance();
    };
    const auto toggle = [this](bool autoButton) {
        const int m = FRun.mode;
        if (FOver.level != aoNone || (m != amWait && m != amClick && m != amWindows)) {
            Advance();
            return;
        }
        if (autoButton) {
            FPlayer.autoMode = !FPlayer.autoMode;
            FPlayer.skip = false;
        } else {
            FPlayer.skip = !FPlayer.skip;
            FPlayer.autoMode = false;
        }
        UpdateButtons();
    };
    win.OnAuto = [toggle] { toggle(true); };
    win.OnSkip = [toggle] { toggle(false); };
    win.OnBacklogScroll = [this](int position) { ScrollBacklog(position); };
    win.OnChoice = [this](int index) { ConfirmChoice(index); };
    win.OnChoiceOutside = [this] { LeftClick(); };
    win.OnChoiceRight = [this] { RightClick(); };
    win.OnChoiceMiddle = [this] { MiddleClick(); };
    win.OnMenuClosed = [this] { MenuClosed(); };
    map.OnDestination = [this](int d) { ChooseDestination(d); };
    map.OnLeftButton = [this] { LeftClick(); };
    map.OnRightButton = [this] { RightClick(); };
    FParts.exit->OnYes = [this] { ExitAnswered(true); };
    FParts.exit->OnNo = [this] { ExitAnswered(false); };
}

// ---- keys ----

void TAvgUnit::KeyDown(uint16_t key) {
    if (!FRun.active) return;
    TSubWinUnit& win = *FParts.win;
    const bool confirm = key == akEnter || key == akSpace;
    switch (FOver.level) {
    case aoNone:
        if (key == akEsc) {
            OpenMenu();
        } else if (key == akCtrl) {
            FPlayer.ctrl = true;
        } else if (FRun.mode == amChoice) {
            // Space does nothing during a choice: only Enter confirms.
            if (key == akEnter) ConfirmChoice(win.SelectedChoice());
            if (key == akUp) win.ChoiceUp();
            if (key == akDown) win.ChoiceDown();
        } else if (confirm) {
            Advance();
        }
        break;
    case aoWindows:
        if (key == akEsc) {
            OpenMenu();
        } else if (FOver.kind[aoWindows] == okHidden) {
            if (confirm) RestoreWindows();
        } else if (FOver.kind[aoWindows] == okBacklog) {
            if (confirm) CloseBacklog();
            if (key == akUp) ScrollBacklog(FOver.backlogPos - 1);
            if (key == akDown) ScrollBacklog(FOver.backlogPos + 1);
        }
        break;
    case aoMenu:
        if (FOver.kind[aoMenu] != okMenu || FOver.state[aoMenu] != osOpen) break;
        if (confirm) win.MenuActivate();
        if (key == akEsc) win.MenuCancel();
        if (key == akUp) win.MenuFocusUp();
        if (key == akDown) win.MenuFocusDown();
        break;
    default: break;
    }
}

void TAvgUnit::KeyUp(uint16_t key) {
    if (key == akCtrl && FOver.level == aoNone) FPlayer.ctrl = false;
}

void TAvgUnit::Wheel(int delta) {
    if (!FRun.active || delta == 0) return;
    if (FOver.level == aoNone) {
        if (HideAllowed()) OpenBacklog();
    } else if (FOver.level == aoWindows && FOver.kind[aoWindows] == okBacklog && FOver.state[aoWindows] == osOpen) {
        // Wheel up (away from the player) goes to older lines.
        const int notches = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : -1);
        ScrollBacklog(FOver.backlogPos - notches);
    }
}

// ---- clicks ----

void TAvgUnit::LeftClick() {
    if (FRun.active) Advance();
}

void TAvgUnit::RightClick() {
    if (!FRun.active) return;
    if (FPlayer.menuAllowed && FOver.level <= aoWindows)
        OpenMenu();
    else
        Advance();
}

void TAvgUnit::MiddleClick() {
    if (!FRun.active) return;
    if (HideAllowed())
        HideWindows();
    else
        Advance();
}

void TAvgUnit::Advance() {
    if (FOver.level == aoWindows) {
        if (FOver.state[aoWindows] != osOpen) return;
        if (FOver.kind[aoWindows] == okHidden) RestoreWindows();
        if (FOver.kind[aoWindows] == okBacklog) CloseBacklog();
        return;
    }
    if (FOver.level != aoNone) return;
    const int m = FRun.mode;
    if (m != amChoice && m != amMap && (FPlayer.autoMode || FPlayer.skip)) {
        FPlayer.autoMode = FPlayer.skip = false;
        UpdateButtons();
    }
    if (m == amClick)
        EndClickWait();
    else if (m >= amWait && m <= amWindows)
        FPlayer.clicked = true;
}

// ---- the game controller ----
// A advances (and confirms a choice or a menu button), B opens the system
// menu (and closes it or leaves the hidden windows and the backlog), the
// pad's up and down move the choice, the menu focus and the backlog, and
// the right shoulder button held runs like Ctrl.

void TAvgUnit::Controller(uint32_t buttons) {
    const uint32_t pressed = buttons & ~FPlayer.padHeld;
    const uint32_t released = FPlayer.padHeld & ~buttons;
    FPlayer.padHeld = buttons;
    const auto went = [pressed](int b) { return (pressed >> b) & 1u; };
    if (went(kPadSkip)) KeyDown(akCtrl);
    if ((released >> kPadSkip) & 1u) KeyUp(akCtrl);
    if (went(kPadUp)) KeyDown(akUp);
    if (went(kPadDown)) KeyDown(akDown);
    if (went(kPadA)) KeyDown(akEnter);
    if (went(kPadB)) {
        if (FOver.level == aoWindows && FOver.state[aoWindows] == osOpen)
            Advance();
        else
            KeyDown(akEsc);
    }
}
