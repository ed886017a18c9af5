// The controller as the script engine's presentation: each request of an
// instruction becomes a change of the stage, the windows, the map or the
// sound, and the mode the controller waits in until it is done.
#include <algorithm>

#include "adventure/avg_unit.h"
#include "adventure/map_unit.h"
#include "adventure/stage_unit.h"
#include "adventure/subwin_unit.h"
#include "engine/util/log.h"
#include "persist/settings.h"
#include "script/script_engine.h"
#include "script/script_state.h"

// Voices, effects and stage effects are dropped and waits are cut short while this holds; the
// script's noSkip flag and any overlay turn it off.
bool TAvgUnit::IsSkipping() { return (FPlayer.skip || FPlayer.ctrl) && FOver.level == aoNone && !FState->noSkip; }

// ---- text windows ----

void TAvgUnit::ShowWindow() {
    ShowTextWindow(true);
    SetMode(amWindows);
}

void TAvgUnit::HideWindow() {
    HideTextWindows(true);
    SetMode(amWindows);
}

void TAvgUnit::TypeText(std::string_view piece, int perCharMs) {
    // Skip mode stops at the first text not read before.
    if (FPlayer.skip && !FState->textRead) {
        FPlayer.skip = false;
        UpdateButtons();
    }
    int t = perCharMs;
    // Under Ctrl or skip the text appears at once and the clock is snapped; with noSkip the
    // script's own speed is used without the player's scaling.
    if (FPlayer.ctrl || FPlayer.skip) {
        SnapDisplays();
        t = 0;
    } else if (!FState->noSkip) {
        t = TextSpeed(t);
    }
    const bool typing = FState->novelMode ? FParts.win->PrintNovel(piece, t) : FParts.win->PrintMessage(piece, t);
    // Only text that is still typing makes the controller wait for the window.
    if (typing) SetMode(amWindows);
    // A time, scene or rain change made by the script before the text is applied now.
    ReapplyStageAfterText();
}

void TAvgUnit::WindowNewLine() {
    if (FState->novelMode)
        FParts.win->NovelNewLine();
    else
        FParts.win->MessageNewLine();
}

void TAvgUnit::WindowClear() {
    if (FState->novelMode)
        FParts.win->ClearNovel();
    else
        FParts.win->ClearMessage();
}

void TAvgUnit::SwapNovel(bool novel) {
    TSubWinUnit& win = *FParts.win;
    win.ClearMessage();
    win.ClearNovel();
    if (FState->windowShown) {
        if (novel) {
            win.HideMessage(true);
            win.ShowNovel(true);
        } else {
            win.HideNovel(true);
            win.ShowMessage(true);
        }
    }
    // The date and the time are hidden in novel mode and shown again in message mode through
    // UpdateDisplays.
    UpdateDisplays(true);
    SetMode(amWindows);
}

void TAvgUnit::RedrawPage() {
    const ScriptState& st = *FState;
    TSubWinUnit& win = *FParts.win;
    const bool novel = st.novelMode;
    novel ? win.ClearNovel() : win.ClearMessage();
    const int last = std::clamp(st.lineIndex, 0, ScriptState::kPageLines - 1);
    for (int i = 0; i <= last; ++i) {
        if (i > 0) novel ? win.NovelNewLine() : win.MessageNewLine();
        const std::string_view line = st.PageLine(i);
        if (line.empty()) continue;
        novel ? win.PrintNovel(line, 0) : win.PrintMessage(line, 0);
    }
}

void TAvgUnit::WaitFrames(int frames) {
    // StepMode goes back to amRun only when the counter drops below 0, so with n at 1 a request
    // for 1 frame lasts two ticks, and 0 is raised to 1.
    FRun.counter = std::max(1, frames);
    if (IsSkipping()) {
        FRun.counter = 1;
        SnapDisplays();
    }
    SetMode(amWait);
}

void TAvgUnit::ClickWait() {
    // A click left over from an earlier wait would end this one at once through Hurry.
    FPlayer.clicked = false;
    if (IsSkipping()) {
        WaitFrames(1);
        return;
    }
    SetWaitMark(true);
    // The auto mode counter: an AutoSkipWait of 2000 gives 60 ticks; values too small give 1.
    FRun.counter = std::max(1, FSettings->AutoSkipWait * 30 / 1000);
    SetMode(amClick);
}

// ---- sound ----

void TAvgUnit::PlayVoice(int code, int x, int z) {
    if (!IsSkipping()) FSound.PlayVoice(code, x, z);
}
void TAvgUnit::SetVoiceScale(int v) { FServices.SetSoundScale(TScreenServices::vsVoice, v); }
void TAvgUnit::PlayMusic(int track, bool loop, bool fade) {
    // A negative track stops the music instead.
    if (track < 0)
        FServices.StopMusic(fade);
    else
        FServices.PlayMusic(track, loop, fade);
}
void TAvgUnit::StopMusic(bool fade) { FServices.StopMusic(fade); }
void TAvgUnit::SetMusicScale(int v) { FServices.SetSoundScale(TScreenServices::vsBgm, v); }
void TAvgUnit::PlaySe(int n, int x, int z) {
    if (!IsSkipping()) FSound.PlaySe(n, x, z);
}
void TAvgUnit::StopSe() { FServices.StopSe(); }
void TAvgUnit::SetSeScale(int v) { FServices.SetSoundScale(TScreenServices::vsSe, v); }
void TAvgUnit::PlayLoopSe(int n, bool fade, int x, int z) { FSound.PlayLoopSe(n, fade, x, z); }
void TAvgUnit::StopLoopSe(bool fade) { FServices.StopLoopSe(fade); }
void TAvgUnit::SetLoopSeScale(int v) { FServices.SetSoundScale(TScreenServices::vsLoopSe, v); }
void TAvgUnit::SetRainScale(int v) { FServices.SetSoundScale(TScreenServices::vsRain, v); }

void TAvgUnit::PlayRain(int track) {
    // A negative number stops the rain with a fade.
    if (track < 0)
        FServices.StopRain(true);
    else
        FServices.PlayRain(track, false);
}

// ---- stage ----

void TAvgUnit::CommitStage(int t) {
    const bool skipping = IsSkipping();
    // While skipping, the stage changes with no transition.
    ApplyStageFromState(skipping ? 0 : t);
    // A stage that is still changing holds the script in amStage; otherwise one tick passes before
    // it runs on.
    if (FParts.stage->Busy()) {
        FServices.ResetTiming();
        SetMode(amStage);
    } else {
        WaitFrames(1);
    }
    FServices.FullRedraw();
    if (skipping) SnapDisplays();
    UpdateDisplays(!skipping);
    // The place name goes away on any stage change.
    if (FParts.win->PlaceShown()) FParts.win->HidePlace();
}

void TAvgUnit::ApplyCharacters(bool skipping) {
    const ScriptState& st = *FState;
    TStageUnit& stage = *FParts.stage;
    // While skipping, the whole stage is set from the state at once, and the characters then come
    // in with no slide.
    if (skipping) ApplyStageFromState(0);
    stage.SetCharacters(st.chrShown[0], st.chrShown[1], st.chrShown[2], skipping ? 0 : st.slideKind);
    stage.ApplyCharacters();
    if (stage.Busy()) {
        FServices.ResetTiming();
        SetMode(amStage);
    } else {
        WaitFrames(1);
    }
    FServices.FullRedraw();
}

void TAvgUnit::StageEffect(int e) {
    // Effects are dropped entirely while skipping; the controller waits only when an effect
    // started and is still running.
    if (IsSkipping()) return;
    if (FParts.stage->Effect(e) && FParts.stage->Busy()) {
        FServices.ResetTiming();
        SetMode(amStage);
        FServices.FullRedraw();
    }
}

void TAvgUnit::RebuildFromState() {
    // A scene jump: the new scene starts from the state as it now is.
    FParts.map->Close();
    FParts.win->HideChoices(false);
    RebuildPresentation();
}

void TAvgUnit::RainChanged() { FParts.win->SetRainLevel(std::clamp(FState->rainLevel, 0, 255)); }

// ---- displays ----

void TAvgUnit::SetCursorWanted(bool on) {
    // cursorHidden tracks the script's wish, and the count changes only when the wish flips:
    // asking for the cursor while it is hidden clears the flag and adds one.
    if (on != FPlayer.cursorHidden) return;
    FPlayer.cursorHidden = !on;
    ChangeCursor(on ? 1 : -1);
}

void TAvgUnit::ShowPlace(int n) {
    if (FSettings->ShowPlaceName) FParts.win->ShowPlace(n);
}

void TAvgUnit::ClockChanged() { SnapDisplays(); }

void TAvgUnit::SetDateDisplay(bool on, bool now) {
    (void)on;
    UpdateDisplays(!now);
}

void TAvgUnit::SetTimeDisplay(bool on, bool now) {
    (void)on;
    UpdateDisplays(!now);
}

// ---- choices, the map and leaving ----

void TAvgUnit::OpenChoice() {
    TSubWinUnit& win = *FParts.win;
    win.ClearChoices();
    for (int i = 0; i < TSubWinUnit::kChoices; ++i) win.SetChoice(i, FState->Choice(i));
    win.ShowChoices(true);
    // ConfirmChoice accepts a choice only after StepMode has seen the choices finish opening and
    // moved to amChoice.
    SetMode(amChoiceOpening);
}

void TAvgUnit::OpenMap() {
    TMapUnit& map = *FParts.map;
    TStageUnit& stage = *FParts.stage;
    map.DisableAll();
    for (int i = 0; i < kMapDestinations; ++i)
        if (FState->MapDest(i)) map.Enable(i);
    if (!map.Open()) {
        // Without the map's pictures nobody could choose: the first offered
        // destination is taken at once.
        TakeFirstDestination();
        return;
    }
    // The same background and empty character set that RebuildPresentation uses for run mode 3.
    stage.SetBackground(997);
    stage.SetCharacters(0, 0, 0, 0);
    stage.Apply(1);
    HideTextWindows(true);
    SetMode(amMapOpening);
}

void TAvgUnit::Leave(TAdventureExit exit) {
    // An ending hands the script's handOut value to the flow through exitValue.
    if (exit == TAdventureExit::Ending) FRun.exitValue = FState->handOut;
    FParts.engine->RequestYield();
    LeaveWith(int(exit));
}

void TAvgUnit::TakeFirstDestination() {
    NxLog("story: the map cannot open (a picture is missing); its first destination is taken");
    int first = 0;
    while (first < kMapDestinations && !FParts.map->Enabled(first)) ++first;
    // The lowest enabled destination is taken, or 0 when none is; amMapClosing delivers it to the
    // engine once the stage and windows are idle.
    FRun.chosen = first < kMapDestinations ? first : 0;
    SetMode(amMapClosing);
}
