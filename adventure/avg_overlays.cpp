// What stands over the story: hidden windows and the backlog (level 1), the
// system menu and the exit dialog (level 2), the save/load and the
// configuration menus (level 3). While any of them is open the script does
// not run; each one opens, stays open and closes, and the controller waits
// for the windows' animations in between.
#include <algorithm>

#include "adventure/avg_unit.h"
#include "adventure/exit_unit.h"
#include "adventure/map_unit.h"
#include "adventure/stage_unit.h"
#include "adventure/subwin_unit.h"
#include "persist/settings.h"
#include "script/script_state.h"

namespace {
// Played when the system menu has finished sliding away, but only if no other system sound is
// already playing.
constexpr const char* kMenuCloseSound = "SysSERain04.adp";
}  // namespace

// The middle click, the window's look button and the wheel fall back to Advance or do nothing when
// this is false.
bool TAvgUnit::HideAllowed() const { return FOver.level == aoNone && (FRun.mode == amClick || FRun.mode == amChoice); }

// Unlike HideAllowed, this ignores the overlay level and also admits the map, so save and load
// stay on in the menu while the map waits.
bool TAvgUnit::SaveAllowed() const { return FRun.mode == amClick || FRun.mode == amChoice || FRun.mode == amMap; }

// ---- hidden windows ----

void TAvgUnit::HideWindows() {
    // The menu's hide button reaches here too: StepOverlay lowers the level first, so if hidden
    // windows or the backlog were already under the menu, this call does nothing.
    if (!HideAllowed()) return;
    TSubWinUnit& win = *FParts.win;
    // KeyUp clears Ctrl only at level none, so a release during the overlay would be lost;
    // clearing it here keeps skipping from resuming on its own.
    FPlayer.ctrl = false;
    // The cursor is a counter: hiding takes one away and RestoreWindows gives it back.
    ChangeCursor(-1);
    HideTextWindows(true);
    if (win.ChoicesShown()) win.HideChoices(true);
    if (win.DateShown()) win.HideDate(true);
    if (win.TimeShown()) win.HideTime(true);
    win.HidePlace();
    FOver.level = aoWindows;
    FOver.kind[aoWindows] = okHidden;
    // Advance ignores the overlay until StepOverlay sees the window unit idle and moves the state
    // to osOpen.
    FOver.state[aoWindows] = osOpening;
}

// The level stays at aoWindows here; StepOverlay clears the kind and lowers the level once the
// show animations have finished.
void TAvgUnit::RestoreWindows() {
    ChangeCursor(1);
    // A text window that the script itself had hidden stays hidden.
    if (FState->windowShown) ShowTextWindow(true);
    if (FRun.mode == amChoice) FParts.win->ShowChoices(true);
    UpdateDisplays(true);
    FOver.state[aoWindows] = osClosing;
}

// ---- backlog ----

void TAvgUnit::OpenBacklog() {
    if (!HideAllowed()) return;
    TSubWinUnit& win = *FParts.win;
    FPlayer.ctrl = false;
    ChangeCursor(1);
    if (win.MessageShown()) win.HideMessage(true);
    if (win.ChoicesShown()) win.HideChoices(true);
    FOver.backlogMax = std::max(0, FState->BacklogCount() - TSubWinUnit::kNovelLines);
    FOver.backlogPos = FOver.backlogMax;
    win.SetBacklogMode(true);
    // The wait mark is turned off while browsing; CloseBacklog or StepOverlay puts it back during
    // a click wait in novel mode.
    win.SetNovelWait(false);
    win.SetBacklogMaximum(FOver.backlogMax);
    DrawBacklog();
    // In novel mode the window is already up and is redrawn in place; in message mode it appears
    // over the hidden message window.
    if (!win.NovelShown()) win.ShowNovel(true);
    FOver.level = aoWindows;
    FOver.kind[aoWindows] = okBacklog;
    FOver.state[aoWindows] = osOpening;
}

// Redraws the whole visible page from backlogPos down, stopping at the last line; empty lines
// still take their line break, so the spacing is kept.
void TAvgUnit::DrawBacklog() {
    TSubWinUnit& win = *FParts.win;
    win.ClearNovel();
    const int count = FState->BacklogCount();
    for (int i = 0; i < TSubWinUnit::kNovelLines && FOver.backlogPos + i < count; ++i) {
        if (i > 0) win.NovelNewLine();
        const std::string_view line = FState->BacklogLine(FOver.backlogPos + i);
        if (!line.empty()) win.PrintNovel(line, 0);
    }
    // Keeps the window's scroll bar in step with keys and the wheel.
    win.SetBacklogPosition(FOver.backlogPos);
}

// Reached from the scroll bar, the up and down keys and the wheel; nothing happens unless the
// backlog is the window overlay.
void TAvgUnit::ScrollBacklog(int position) {
    if (FOver.kind[aoWindows] != okBacklog) return;
    // With a maximum of 20, moving up from 0 asks for -1, which is clamped back to 0 and, being
    // unchanged, causes no redraw.
    position = std::clamp(position, 0, FOver.backlogMax);
    if (position == FOver.backlogPos) return;
    FOver.backlogPos = position;
    DrawBacklog();
}

void TAvgUnit::CloseBacklog() {
    TSubWinUnit& win = *FParts.win;
    ChangeCursor(-1);
    if (FState->novelMode) {
        // The novel window goes back to the story's page.
        win.SetBacklogMode(false);
        // DrawBacklog cleared the novel window, so the story's current page is rebuilt from the
        // script state.
        RedrawPage();
        if (FRun.mode == amClick) win.SetNovelWait(true);
    } else {
        // In message mode the novel window was shown only for the backlog.
        win.HideNovel(true);
        if (FState->windowShown) win.ShowMessage(true);
    }
    // Choices that OpenBacklog hid come back while a choice is still waiting.
    if (FRun.mode == amChoice) win.ShowChoices(true);
    // StepOverlay clears the backlog mode and the kind once the windows are idle.
    FOver.state[aoWindows] = osClosing;
}

// ---- the system menu ----

void TAvgUnit::OpenMenu() {
    // The menu opens only over the story or over hidden windows or the backlog, and only after
    // SetMode has first left amRun and set menuAllowed.
    if (!FPlayer.menuAllowed || FOver.level > aoWindows) return;
    // A window overlay that is still opening or closing cannot be covered by the menu.
    if (FOver.level == aoWindows && FOver.state[aoWindows] != osOpen) return;
    FPlayer.ctrl = false;
    FOver.level = aoMenu;
    FOver.kind[aoMenu] = okMenu;
    FOver.state[aoMenu] = osOpening;
    // The buttons are set before the menu slides in, so they are right from its first frame.
    EnableMenuButtons();
    FParts.win->OpenMenu(true);
    ChangeCursor(1);
}

// SetMode calls this again while the menu is up, so the buttons follow mode changes. In a click
// wait with nothing under the menu, hide, backlog, skip and auto are all on; with the backlog
// under it, those four are off but save can stay on.
void TAvgUnit::EnableMenuButtons() {
    TSubWinUnit& win = *FParts.win;
    const int m = FRun.mode;
    const bool free = FOver.kind[aoWindows] == okNone && FOver.kind[aoScreen] == okNone;
    const bool hide = (m == amClick || m == amChoice) && free;
    const bool modes = (m == amWait || m == amClick || m == amWindows) && free;
    const bool save = SaveAllowed() && FOver.kind[aoScreen] == okNone;
    win.EnableMenuButton(mtHide, hide);
    win.EnableMenuButton(mtBacklog, hide);
    win.EnableMenuButton(mtSkip, modes);
    win.EnableMenuButton(mtAuto, modes);
    // Save and load need a save screen from SetMenus; configuration needs a configuration screen,
    // which SetMenus keeps only when it has a close target.
    win.EnableMenuButton(mtSave, save && FSaveMenu);
    win.EnableMenuButton(mtLoad, save && FSaveMenu);
    win.EnableMenuButton(mtConfig, save && FConfigMenu);
    win.EnableMenuButton(mtTitle, true);
    win.EnableMenuButton(mtExit, true);
}

void TAvgUnit::MenuClosed() {
    // Ignored while the exit dialog holds the menu level.
    if (FOver.kind[aoMenu] == okMenu) FOver.state[aoMenu] = osClosing;
}

// The menu has slid away: back to the level below, then the chosen button.
void TAvgUnit::StepOverlay() {
    // Runs each tick from Step whenever an overlay is up, and moves each overlay from opening to
    // open and from closing to gone once the windows are idle.
    TSubWinUnit& win = *FParts.win;
    switch (FOver.level) {
    case aoScreen:
        // The second step of closing a save/load or configuration screen: the first step ran from
        // the screen's own handler.
        if (FOver.state[aoScreen] == osClosing) ScreenMenuClosed();
        break;
    case aoMenu:
        if (FOver.kind[aoMenu] != okMenu) break;
        if (FOver.state[aoMenu] == osOpening && !win.MenuBusy()) FOver.state[aoMenu] = osOpen;
        // Closing ends only when the menu is neither animating nor shown.
        if (FOver.state[aoMenu] == osClosing && !win.MenuBusy() && !win.MenuShown()) {
            // The chosen tag is read before the overlay is cleared, and it is acted on only after
            // the level has dropped, so HideWindows, OpenBacklog and OpenMenu see the level they
            // check.
            const int tag = win.ChosenMenu();
            FOver.kind[aoMenu] = okNone;
            FOver.state[aoMenu] = osClosed;
            // Back to the hidden windows or the backlog if one of them was under the menu,
            // otherwise to the story.
            FOver.level = FOver.kind[aoWindows] != okNone ? aoWindows : aoNone;
            if (!FServices.IsSystemSoundPlaying()) FServices.PlaySystemSound(kMenuCloseSound);
            ChangeCursor(-1);
            switch (tag) {
            case mtHide: HideWindows(); break;
            case mtSkip:
                FPlayer.skip = !FPlayer.skip;
                FPlayer.autoMode = false;
                UpdateButtons();
                break;
            case mtAuto:
                FPlayer.autoMode = !FPlayer.autoMode;
                FPlayer.skip = false;
                UpdateButtons();
                break;
            case mtBacklog: OpenBacklog(); break;
            case mtSave:
            case mtLoad:
                // 0 means save and 1 means load; OpenScreenMenu and ScreenMenuClosed both read it.
                FOver.saveDirection = tag == mtSave ? 0 : 1;
                OpenScreenMenu(okSave);
                break;
            case mtConfig: OpenScreenMenu(okConfig); break;
            case mtTitle: LeaveWith(int(TAdventureExit::StoryEnded)); break;
            case mtExit: OpenExitDialog(); break;
            default: break;
            }
        }
        break;
    case aoWindows:
        if (FOver.state[aoWindows] == osOpening && !win.Busy()) FOver.state[aoWindows] = osOpen;
        if (FOver.state[aoWindows] == osClosing && !win.Busy()) {
            if (FOver.kind[aoWindows] == okBacklog) {
                // The backlog mode is cleared once more and the wait mark restored now that the
                // window unit is idle.
                win.SetBacklogMode(false);
                if (FState->novelMode && FRun.mode == amClick) win.SetNovelWait(true);
            }
            FOver.kind[aoWindows] = okNone;
            FOver.state[aoWindows] = osClosed;
            // The window overlay is always the lowest, so its end returns to the story.
            FOver.level = aoNone;
        }
        break;
    default: break;
    }
}

// ---- the exit dialog ----

void TAvgUnit::OpenExitDialog() {
    // If the dialog cannot be shown, nothing changes and the story continues, since the menu has
    // already closed.
    if (!FParts.exit->Show()) return;
    ChangeCursor(1);
    FOver.level = aoMenu;
    FOver.kind[aoMenu] = okExit;
    // The dialog opens at once with no animation; StepOverlay skips it because the kind is not
    // okMenu.
    FOver.state[aoMenu] = osOpen;
}

void TAvgUnit::ExitAnswered(bool yes) {
    // Answers that arrive when the dialog is not up are ignored.
    if (FOver.kind[aoMenu] != okExit) return;
    FParts.exit->Hide();
    ChangeCursor(-1);
    FOver.kind[aoMenu] = okNone;
    FOver.state[aoMenu] = osClosed;
    FOver.level = FOver.kind[aoWindows] != okNone ? aoWindows : aoNone;
    if (yes) LeaveWith(int(TAdventureExit::Quit));
}

// ---- save, load and configuration over the story ----

void TAvgUnit::OpenScreenMenu(TAvgOverlayKind kind) {
    TScreenModule* screen = nullptr;
    if (kind == okSave && FSaveMenu) {
        FSaveMenu->Open(FOver.saveDirection == 0 ? smSave : smLoad);
        screen = FSaveMenu;
    } else if (kind == okConfig && FConfigMenu) {
        screen = FConfigMenu;
    }
    // Without a screen or its panel the level stays as StepOverlay left it and the story goes on.
    if (!screen || !screen->TopPanel()) return;
    FOver.level = aoScreen;
    FOver.kind[aoScreen] = kind;
    FOver.state[aoScreen] = osOpen;
    // While the level is aoScreen, Step stops framing the stage, the windows and the map
    // underneath.
    screen->TopPanel()->SetParent(FParts.panel);
    // The star or the swirl wipe when the main window can; else at once.
    FServices.StartScreenTransition(kind == okConfig ? 24 : 20);
}

void TAvgUnit::ScreenMenuClosed() {
    if (FOver.level != aoScreen) return;
    // The menu calls its close target from its own handler: the panel is
    // taken away on the next tick.
    if (FOver.state[aoScreen] == osOpen) {
        // The first call only marks the screen as closing; StepOverlay calls again on the next
        // tick to detach the panel.
        FOver.state[aoScreen] = osClosing;
        return;
    }
    const TAvgOverlayKind kind = FOver.kind[aoScreen];
    TScreenModule* screen = kind == okSave ? static_cast<TScreenModule*>(FSaveMenu) : FConfigMenu;
    if (screen && screen->TopPanel()) screen->TopPanel()->SetParent(nullptr);
    FServices.StartScreenTransition(kind == okConfig ? 24 : 20);
    FOver.kind[aoScreen] = okNone;
    FOver.state[aoScreen] = osClosed;
    FOver.level = FOver.kind[aoWindows] != okNone ? aoWindows : aoNone;
    if (kind == okConfig) {
        ApplySettings();
        return;
    }
    // A negative slot means that the player left without choosing one.
    const int slot = FSaveMenu->GetResult().slot;
    FSaveMenu->Close();
    if (slot < 0) return;
    if (FOver.saveDirection == 0) {
        // A save stores the current state together with the state at the scene's start.
        FSetup.saveSlot(slot, *FState, *FSetup.sceneStart);
    } else {
        // A load leaves the story, and the flow reads the chosen slot from exitValue.
        FRun.exitValue = slot;
        LeaveWith(int(TAdventureExit::LoadSlot));
    }
}

void TAvgUnit::ApplySettings() {
    FParts.win->SetOpacity(MessageOpacity(FSettings->MesBoxTrans));
    // A running auto wait restarts with the new setting: 1500 gives 45 ticks, and any value under
    // 34 gives 1.
    if (FRun.mode == amClick && FPlayer.autoMode) FRun.counter = std::max(1, FSettings->AutoSkipWait * 30 / 1000);
    FParts.stage->SetSimpleDisplay(FSettings->SimpleDisplay);
    FParts.stage->ResetOverlayCounters();
    if (!FSettings->ShowPlaceName) FParts.win->HidePlace();
}
