// The controller's core: making and releasing its parts, starting and
// resuming the story, and the per-tick update by mode. The script host's
// requests are in avg_script_host.cpp, the overlays and the input tables in
// avg_overlays.cpp and avg_input.cpp.
#include "adventure/avg_unit.h"

#include <algorithm>

#include "adventure/exit_unit.h"
#include "adventure/map_unit.h"
#include "adventure/stage_unit.h"
#include "adventure/subwin_unit.h"
#include "engine/archive/file_man.h"
#include "engine/panels/panel_form.h"
#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/settings.h"
#include "persist/system_record.h"
#include "script/script_engine.h"
#include "script/script_state.h"

namespace {

// More engine runs than this in one tick means a script that never yields
// to the presentation; the rest waits for the next tick.
constexpr int kRunsPerTick = 4096;

// The story's scene names.
constexpr const char* kNewStoryScene = "a01";
constexpr const char* kSecondOpeningScene = "t01";

}  // namespace

// Missing setup pieces fall back to the global settings, read-message table and system record, and
// to SaveSlot for saving; the state is left as given, and Load checks it.
TAvgUnit::TAvgUnit(const TScreenContext& context, TAvgSetup setup)
    : FServices(context.services), FSetup(std::move(setup)) {
    FState = FSetup.state;
    FSettings = FSetup.settings ? FSetup.settings : &UserSettings;
    if (!FSetup.readMes) FSetup.readMes = &ReadMesTable();
    if (!FSetup.record) FSetup.record = &SystemRecord();
    if (!FSetup.saveSlot)
        FSetup.saveSlot = [](int slot, const ScriptState& current, const ScriptState& start) {
            return SaveSlot(slot, &current, &start);
        };
}

TAvgUnit::~TAvgUnit() { Release(); }

// Load releases everything first, so it can be repeated; on failure it returns false with the
// reason in FLoadError and nothing left built.
bool TAvgUnit::Load(const TNoArgs&) {
    Release();
    FLoadError.clear();
    // The setup's file manager wins over the screen services' data files.
    TFileMan* system = FSetup.system ? FSetup.system : FServices.DataFiles();
    if (!FState || !FSetup.sceneStart) {
        FLoadError = "no script state";
        return false;
    }
    if (!system) {
        FLoadError = "no data files";
        return false;
    }
    TScriptFiles* scripts = FSetup.scripts;
    if (!scripts) {
        TFileMan* man = FServices.ScriptFiles();
        if (!man) {
            FLoadError = "no script files";
            return false;
        }
        // The wrapper around the services' script files is owned here and dropped in Release.
        FParts.ownScripts = std::make_unique<TScriptFileManFiles>(*man);
        scripts = FParts.ownScripts.get();
    }
    FSound.Open(FServices, FSetup.effects, FSetup.voiceFolder);
    FParts.engine = std::make_unique<TScriptEngine>(*FState, *FSetup.sceneStart, *scripts,
                                                    static_cast<TScriptHost&>(*this), FSetup.readMes, FSetup.record);
    FParts.engine->LoadSceneTable();  // a table that does not load is fatal

    // AvgPanel takes the keys and the wheel; the stage, the map, the windows
    // and the exit dialog are its children in this order.
    TNxFormHandlers h;
    h.Add("AvgPanelKeyDown",
          TNxRGBPanel::TKeyEvent([this](TNxRGBPanel*, uint16_t& key, TShiftState) { KeyDown(key); }));
    h.Add("AvgPanelKeyUp", TNxRGBPanel::TKeyEvent([this](TNxRGBPanel*, uint16_t& key, TShiftState) { KeyUp(key); }));
    h.Add("AvgPanelMouseWheel",
          TNxRGBPanel::TMouseWheelEvent([this](TNxRGBPanel*, TShiftState, int delta, TNxPoint, bool& handled) {
              Wheel(delta);
              handled = true;
          }));
    // A single 640 by 480 panel that takes the keys and the wheel; the other parts attach to it
    // below.
    static constexpr TNxFormItem kRows[] = {
        {pkPanel, "AvgPanel", nullptr, 0, 0, 640, 480, nullptr, "KeyControl",
         "OnKeyDown=AvgPanelKeyDown OnKeyUp=AvgPanelKeyUp OnMouseWheel=AvgPanelMouseWheel"},
    };
    FParts.form = std::make_unique<TNxForm>();
    if (!FParts.form->Build(kRows, h)) {
        FLoadError = FParts.form->Error();
        Release();
        return false;
    }
    FParts.panel = FParts.form->Find("AvgPanel");

    std::string error;
    FParts.stage = std::make_unique<TStageUnit>();
    FParts.map = std::make_unique<TMapUnit>();
    FParts.win = std::make_unique<TSubWinUnit>();
    FParts.exit = std::make_unique<TExitUnit>();
    // The first part that fails stops the chain; its message becomes the load error, and Release
    // drops the parts already made.
    if (!FParts.stage->Create(*system, error, FSetup.backgrounds, FSetup.characters) ||
        !FParts.map->Create(*system, error) || !FParts.win->Create(*system, FServices, error) ||
        !FParts.exit->Create(*system, error)) {
        FLoadError = error;
        Release();
        return false;
    }
    FParts.stage->Attach(FParts.panel);
    FParts.map->Attach(FParts.panel);
    FParts.win->Attach(FParts.panel);
    FParts.exit->Attach(FParts.panel);
    // The panel's children are created only after all four parts are attached.
    FParts.panel->AllCreate();
    FParts.stage->SetSimpleDisplay(FSettings->SimpleDisplay);
    FParts.win->SetOpacity(MessageOpacity(FSettings->MesBoxTrans));
    // The callbacks go last because they dereference every part.
    WireCallbacks();
    return true;
}

// A save/load or configuration menu shown over the story is taken off
// AvgPanel (the menus belong to the flow and outlive the panel).
void TAvgUnit::DetachScreenMenu() {
    if (FOver.level != aoScreen) return;
    if (FOver.kind[aoScreen] == okSave && FSaveMenu && FSaveMenu->TopPanel()) FSaveMenu->TopPanel()->SetParent(nullptr);
    if (FOver.kind[aoScreen] == okConfig && FConfigMenu && FConfigMenu->TopPanel())
        FConfigMenu->TopPanel()->SetParent(nullptr);
    FOver.kind[aoScreen] = okNone;
    FOver.state[aoScreen] = osClosed;
    // If hidden windows or the backlog were under the screen menu, the level goes back to them.
    FOver.level = FOver.kind[aoWindows] != okNone ? aoWindows : aoNone;
}

// Every part is checked for null, so Release also runs on a controller that Load left half built
// or never built.
void TAvgUnit::Release() {
    // Reverse order of making: the menus over the story go first.
    DetachScreenMenu();
    if (FParts.panel) FParts.panel->SetParent(nullptr);
    if (FParts.exit) FParts.exit->Release();
    if (FParts.win) FParts.win->Release();
    if (FParts.map) FParts.map->Release();
    if (FParts.stage) FParts.stage->Release();
    FParts.exit.reset();
    FParts.win.reset();
    FParts.map.reset();
    FParts.stage.reset();
    FParts.form.reset();
    FParts.panel = nullptr;
    FParts.engine.reset();
    FParts.ownScripts.reset();
    FSound.Close();
    FRun.active = false;
    // All overlay levels, kinds and states go back to their defaults.
    FOver = TOverlays{};
}

TNxRGBPanel* TAvgUnit::TopPanel() const { return FParts.panel; }

void TAvgUnit::SetMenus(TSaveScreen* save, TConfigScreen* config) {
    // A screen menu that is up is detached before the screens are swapped.
    DetachScreenMenu();
    FSaveMenu = save;
    // A configuration screen without a close target could never hand control back, so it is not
    // kept.
    FConfigMenu = config && config->HasCloseTarget() ? config : nullptr;
    if (FSaveMenu) FSaveMenu->SetCloseTarget([this] { ScreenMenuClosed(); });
    if (FConfigMenu) FConfigMenu->SetCloseTarget([this] { ScreenMenuClosed(); });
}

// ---- starting ----

void TAvgUnit::Start(TStoryStart how) {
    FRun.how = how;
    FRun.scene.clear();
    FRun.exitCode = -1;
    FRun.active = false;
    if (!FParts.engine) return;
    // While inStart is set, LeaveWith records the code without posting it, and StartStep posts it
    // afterwards.
    FRun.inStart = true;
    bool ok = true;
    switch (how) {
    case TStoryStart::NewStory: ok = FParts.engine->StartScene(kNewStoryScene); break;
    case TStoryStart::SecondOpening: ok = FParts.engine->StartScene(kSecondOpeningScene); break;
    case TStoryStart::Loaded: ok = FParts.engine->ResumeSaved(); break;
    case TStoryStart::AfterEvent: ok = FParts.engine->ContinueScene(); break;
    }
    // A story that cannot start or go on has ended.
    if (ok)
        StartProcedure();
    else
        LeaveWith(int(TAdventureExit::StoryEnded));
    FRun.inStart = false;
}

// Returns false only when there is no engine or the scene is unknown; a scene that ends at once
// still returns true.
bool TAvgUnit::StartAtScene(const std::string& scene) {
    SceneEntry entry;
    if (!FParts.engine || !FParts.engine->FindScene(scene, entry)) return false;
    FRun.how = TStoryStart::NewStory;
    FRun.scene = scene;
    FRun.exitCode = -1;
    FRun.inStart = true;
    if (FParts.engine->StartScene(scene))
        StartProcedure();
    else
        LeaveWith(int(TAdventureExit::StoryEnded));
    FRun.inStart = false;
    return true;
}

bool TAvgUnit::StartStep() {
    // True while the story runs; otherwise the code recorded during the start, or StoryEnded when
    // none was, goes to the flow.
    if (FRun.active) return true;
    // Left during the start: the code goes to the flow now.
    FServices.Post(FRun.exitCode < 0 ? int(TAdventureExit::StoryEnded) : FRun.exitCode);
    return false;
}

// Rebuilds the screen and the sound from the saved state and resumes in the mode it was saved in:
// run mode 1 is a click wait, 2 the choices, 3 the map and 4 a result handed back to the engine;
// any other mode runs the script.
void TAvgUnit::StartProcedure() {
    ScriptState& st = *FState;
    TSubWinUnit& win = *FParts.win;
    FOver = TOverlays{};
    // The menu stays off until the first SetMode, because mode is set directly below.
    FPlayer.menuAllowed = false;
    FPlayer.clicked = false;
    RebuildPresentation();

    win.HidePlace();
    // The menu closes without animation, since the overlays were just reset.
    if (win.MenuShown()) win.CloseMenu(false);
    win.ClearChoices();
    if (st.runMode == 2) {
        for (int i = 0; i < TSubWinUnit::kChoices; ++i) win.SetChoice(i, st.Choice(i));
        win.ShowChoices(false);
    } else {
        win.HideChoices(false);
    }
    FParts.map->Close();
    if (st.runMode == 3) {
        FParts.map->DisableAll();
        for (int i = 0; i < kMapDestinations; ++i)
            if (st.MapDest(i)) FParts.map->Enable(i);
        FParts.map->Open();
    }

    // The sound as the state remembers it, without fades.
    FServices.SetSoundScale(TScreenServices::vsBgm, st.musicScale);
    if (st.musicTrack >= 0) FServices.PlayMusic(st.musicTrack, true, false);
    FServices.SetSoundScale(TScreenServices::vsVoice, st.voiceScale);
    FServices.SetSoundScale(TScreenServices::vsSe, st.seScale);
    FServices.SetSoundScale(TScreenServices::vsLoopSe, st.loopSeScale);
    if (st.loopSe >= 0) FSound.PlayLoopSe(st.loopSe, false, st.loopSePos[0], st.loopSePos[1]);
    FServices.SetSoundScale(TScreenServices::vsRain, st.rainScale);
    if (st.rainSound >= 0) FServices.PlayRain(st.rainSound, false);

    if (st.runMode == 4) FParts.engine->DeliverResult(st.handBack);
    // A script that was waiting for a result gets 0, except in the choice and map modes, which
    // deliver theirs when the player picks.
    if (st.waitFlag && st.runMode != 2 && st.runMode != 3) FParts.engine->DeliverResult(0);

    FRun.active = true;
    FRun.mode = amRun;
    switch (st.runMode) {
    case 1:
        SetWaitMark(true);
        FRun.counter = std::max(1, FSettings->AutoSkipWait * 30 / 1000);
        SetMode(amClick);
        break;
    case 2: SetMode(amChoice); break;
    case 3:
        // If the map could not open, its first destination is taken so that the script does not
        // wait forever.
        if (FParts.map->Shown())
            SetMode(amMap);
        else
            TakeFirstDestination();
        break;
    default: RunEngine(); break;
    }
}

void TAvgUnit::RebuildPresentation() {
    ScriptState& st = *FState;
    TSubWinUnit& win = *FParts.win;
    TStageUnit& stage = *FParts.stage;
    stage.SetTimeClass(st.timeClass);
    stage.SetSceneKind(st.sceneKind);
    stage.SetRainStage(st.RainStage());
    if (st.runMode == 3) {
        stage.SetBackground(997);
        stage.SetCharacters(0, 0, 0, 0);
    } else {
        stage.SetBackground(st.bgShown);
        stage.SetCharacters(st.chrShown[0], st.chrShown[1], st.chrShown[2], 0);
    }
    stage.Apply(0);
    RememberStage();

    // The text windows stay hidden under the map even if the state has them shown.
    const bool shown = st.windowShown && st.runMode != 3;
    if (shown && st.novelMode)
        win.ShowNovel(false);
    else
        win.HideNovel(false);
    if (shown && !st.novelMode)
        win.ShowMessage(false);
    else
        win.HideMessage(false);
    win.SetBacklogMode(false);
    RedrawPage();
    win.SetMessageWait(false);
    win.SetNovelWait(false);
    UpdateButtons();
    win.SetRainLevel(std::clamp(st.rainLevel, 0, 255));
    SnapDisplays();
    UpdateDisplays(false);
    // The same flip rule as SetCursorWanted: the cursor count changes only when the state's wish
    // differs from the current one.
    if (st.cursorWanted == FPlayer.cursorHidden) {
        FPlayer.cursorHidden = !st.cursorWanted;
        ChangeCursor(st.cursorWanted ? 1 : -1);
    }
}

// ---- running ----

void TAvgUnit::RunEngine() {
    // The script runs until it asks for a mode other than amRun, leaves, an overlay opens or
    // kRunsPerTick runs have passed.
    for (int i = 0; i < kRunsPerTick && FRun.mode == amRun && FRun.active && FOver.level == aoNone; ++i) {
        // A true result from Run means that the script has ended.
        if (FParts.engine->Run()) {
            LeaveWith(int(TAdventureExit::StoryEnded));
            return;
        }
        // Waiting for a result that nobody will deliver in this mode.
        if (FState->waitFlag && FRun.mode == amRun) return;
    }
}

void TAvgUnit::SetMode(int mode) {
    // The first mode other than amRun allows the system menu from then on.
    if (mode != amRun) FPlayer.menuAllowed = true;
    FRun.mode = mode;
    if (FOver.kind[aoMenu] == okMenu && FOver.state[aoMenu] != osClosed) EnableMenuButtons();
}

void TAvgUnit::LeaveWith(int code) {
    // After the story has left, later calls do nothing, so the first code is the one that counts.
    if (FRun.exitCode >= 0 && !FRun.active) return;
    FRun.exitCode = code;
    FRun.active = false;
    // During the start the flow asks StartStep; afterwards it is waiting.
    if (!FRun.inStart) FServices.Post(code);
}

bool TAvgUnit::Hurry() const {
    // A click, skip or Ctrl speeds up waits and animations only with no overlay and no noSkip.
    return FOver.level == aoNone && !FState->noSkip && (FPlayer.clicked || FPlayer.skip || FPlayer.ctrl);
}

void TAvgUnit::Step(int n) {
    if (!FParts.engine || n < 0) return;
    uint32_t buttons = 0;
    // While buttons are held, a failed read is treated as all buttons released, so Ctrl is not
    // left on.
    if (FServices.ReadController(buttons) || FPlayer.padHeld) Controller(buttons);
    const bool hurry = Hurry();
    // Voices and effects already playing are cut while skipping.
    if (FOver.level == aoNone && !FState->noSkip && (FPlayer.skip || FPlayer.ctrl)) {
        if (FServices.IsVoicePlaying()) FServices.StopVoice();
        if (FServices.IsSePlaying()) FServices.StopSe();
    }
    // Nothing under a save/load or configuration screen is animated.
    if (FOver.level < aoScreen) {
        FParts.stage->Frame(n, hurry);
        FParts.win->Frame(n, hurry);
        FParts.map->Frame(n);
    }
    // While any overlay is up, the script and the mode waits stand still.
    if (FOver.level != aoNone) {
        StepOverlay();
        return;
    }
    if (FRun.active) StepMode(n, hurry);
}

bool TAvgUnit::TextWindowsIdle() const { return !FParts.win->MessageBusy() && !FParts.win->NovelBusy(); }

void TAvgUnit::StepMode(int n, bool hurry) {
    switch (FRun.mode) {
    case amRun: RunEngine(); break;
    case amWait:
        FRun.counter -= n;
        // Hurry ends a wait at once by setting the counter below 0.
        if (hurry) FRun.counter = -1;
        if (FRun.counter < 0) SetMode(amRun);
        break;
    case amClick:
        // The auto mode counts down only while no voice is playing, so the voice always finishes
        // first.
        if (FPlayer.autoMode && !FServices.IsVoicePlaying()) FRun.counter -= n;
        if (hurry || FRun.counter < 0) EndClickWait();
        break;
    case amStage:
        if (!FParts.stage->Busy()) SetMode(amRun);
        break;
    case amWindows:
        if (TextWindowsIdle() && !FParts.stage->Busy()) SetMode(amRun);
        break;
    case amChoiceOpening:
        if (!FParts.win->ChoicesBusy()) SetMode(amChoice);
        break;
    case amChoiceClosing:
        if (!FParts.win->ChoicesBusy()) {
            // The mode changes back to amRun before the result is delivered, so the RunEngine call
            // at the end of this method carries the script on in the same tick.
            SetMode(amRun);
            FParts.engine->DeliverResult(FRun.chosen);
        }
        break;
    case amMapOpening:
        if (!FParts.stage->Busy() && TextWindowsIdle()) SetMode(amMap);
        break;
    case amMapClosing:
        if (!FParts.stage->Busy() && TextWindowsIdle()) {
            SetMode(amRun);
            FParts.engine->DeliverResult(FRun.chosen);
        }
        break;
    default: break;
    }
    // Back in mode 1: the script goes on in the same tick.
    if (FRun.mode == amRun && FRun.active) RunEngine();
}

void TAvgUnit::EndClickWait() {
    SnapDisplays();
    FServices.StopVoice();
    SetWaitMark(false);
    // A time, scene or rain change made while waiting is shown with a transition before the script
    // continues.
    if (StageChangedSinceCheck()) {
        ApplyStageFromState(IsSkipping() ? 0 : 1);
        FServices.FullRedraw();
        FServices.ResetTiming();
        SetMode(amStage);
    } else {
        SetMode(amRun);
    }
}

void TAvgUnit::ConfirmChoice(int index) {
    if (FRun.mode != amChoice || FOver.level != aoNone || index < 0 || index >= TSubWinUnit::kChoices) return;
    // An empty choice cannot be taken, whether by mouse or by key.
    if (FState->Choice(index).empty()) return;
    FRun.chosen = index;
    FParts.win->HideChoices(true);
    SetMode(amChoiceClosing);
}

void TAvgUnit::ChooseDestination(int destination) {
    if (FRun.mode != amMap || FOver.level != aoNone) return;
    FRun.chosen = destination;
    FParts.map->Close();
    // The stage under the map returns to the state's picture with a transition, before the script
    // runs on.
    ApplyStageFromState(1);
    if (FState->windowShown) ShowTextWindow(true);
    SetMode(amMapClosing);
}

// ---- the stage and the displays ----

void TAvgUnit::ApplyStageFromState(int transition) {
    const ScriptState& st = *FState;
    TStageUnit& stage = *FParts.stage;
    stage.SetTimeClass(st.timeClass);
    stage.SetSceneKind(st.sceneKind);
    stage.SetRainStage(st.RainStage());
    stage.SetBackground(st.bgShown);
    stage.SetCharacters(st.chrShown[0], st.chrShown[1], st.chrShown[2], st.slideKind);
    stage.Apply(transition);
    RememberStage();
}

bool TAvgUnit::StageChangedSinceCheck() const {
    // The background and the characters are not compared; only these three values decide.
    return FState->timeClass != FSeen.timeClass || FState->sceneKind != FSeen.sceneKind ||
           FState->rainLevel != FSeen.rainLevel;
}

void TAvgUnit::RememberStage() {
    FSeen.timeClass = FState->timeClass;
    FSeen.sceneKind = FState->sceneKind;
    FSeen.rainLevel = FState->rainLevel;
}

void TAvgUnit::ReapplyStageAfterText() {
    if (!StageChangedSinceCheck()) return;
    ApplyStageFromState(IsSkipping() ? 0 : 1);
    FServices.FullRedraw();
    if (FRun.mode == amRun) {
        FServices.ResetTiming();
        SetMode(amStage);
    }
}

void TAvgUnit::UpdateDisplays(bool animated) {
    const ScriptState& st = *FState;
    TSubWinUnit& win = *FParts.win;
    // Only backgrounds whose code modulo 1000 is below 500 show the date and the time: 1203 gives
    // 203 and shows them, while 1750 gives 750 and hides them.
    const bool free = st.bgShown % 1000 < 500 && !st.novelMode;
    const bool date = st.dateWanted && free, time = st.timeWanted && free;
    if (date != win.DateShown()) date ? win.ShowDate(animated) : win.HideDate(animated);
    if (time != win.TimeShown()) time ? win.ShowTime(animated) : win.HideTime(animated);
}

void TAvgUnit::SnapDisplays() {
    const ScriptState& st = *FState;
    TSubWinUnit::TClock c;
    c.month = st.month;
    c.day = st.day;
    c.hour = st.hour;
    c.minute = st.minute;
    c.millis = st.msec;
    c.weekday = st.Weekday();
    FParts.win->SetClock(c);
    FParts.win->SnapClock();
}

void TAvgUnit::ShowTextWindow(bool animated) {
    if (FState->novelMode)
        FParts.win->ShowNovel(animated);
    else
        FParts.win->ShowMessage(animated);
}

void TAvgUnit::HideTextWindows(bool animated) {
    if (FParts.win->MessageShown()) FParts.win->HideMessage(animated);
    if (FParts.win->NovelShown()) FParts.win->HideNovel(animated);
}

void TAvgUnit::SetWaitMark(bool on) {
    if (FState->novelMode)
        FParts.win->SetNovelWait(on);
    else
        FParts.win->SetMessageWait(on);
}

// The cursor is shown when the count rises above 0 and hidden when it falls to 0 or below: 0 to 1
// shows it, while 1 to 2 changes nothing.
void TAvgUnit::ChangeCursor(int delta) {
    const int before = FPlayer.cursorCount;
    FPlayer.cursorCount += delta;
    if (before <= 0 && FPlayer.cursorCount > 0) FServices.SetCursorType(0);
    if (before > 0 && FPlayer.cursorCount <= 0) FServices.SetCursorType(-1);
}

void TAvgUnit::UpdateButtons() { FParts.win->SetAutoSkip(FPlayer.autoMode, FPlayer.skip); }

int TAvgUnit::TextSpeed(int perCharMs) const {
    if (perCharMs <= 0) return 0;
    const int speed = FSettings->UserTextSpeed;
    if (speed <= 0) return 0;
    // 40 ms at a speed of 50 gives 20; 40 ms at a speed of 1 gives 0, which is raised to 1. The
    // 64-bit product keeps large settings from overflowing.
    return std::max(1, int(int64_t(perCharMs) * speed / 100));
}
