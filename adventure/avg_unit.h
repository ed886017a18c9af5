// TAvgUnit: the story screen. It owns the script engine, the stage, the
// windows (TSubWinUnit), the map and the exit dialog, turns the engine's
// requests into presentation changes, advances everything once per tick and
// turns keys, clicks, the wheel and the game controller into story input.
//
// The controller is a small state machine:
//   mode     1 run the script, 2 timed wait, 3 click wait, 4 wait for the
//            stage, 5 wait for the text windows (and the stage), 6/7/8 the
//            choice opening/closing/open, 9/10/11 the map opening/closing/open
//   overlay  0 none, 1 hidden windows or the backlog, 2 the system menu or
//            the exit dialog, 3 the save/load or configuration menu
// The script runs only in mode 1 with no overlay; every other mode waits for
// the presentation or the player and falls back to mode 1.
//
// The game flow makes it from the module table, starts or resumes the story
// (Start), shows AvgPanel, installs Step as the per-tick hook and waits for
// the exit code it posts (TAdventureExit): 0 the story ended or the menu's
// title button, 1 a performance, 2 the movie, 3 an ending (GetResult: its
// number), 4 load (GetResult: the slot), 16 quit confirmed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "adventure/avg_sound.h"
#include "adventure/flow_screens.h"
#include "script/script_host.h"

class TExitUnit;
class TFileMan;
class TMapUnit;
class TNxForm;
class TNxRGBPanel;
class TReadMesTable;
class TScriptEngine;
class TScriptFiles;
class TStageUnit;
class TSubWinUnit;
struct ScriptState;
struct TSystemRecord;
struct TUserSettings;

// What the controller runs on. The two state records are required (the
// game's are the process-wide ones); other null members are the game's
// own: the services' script files and data files, the stage's picture
// packs, the process-wide records and settings.
struct TAvgSetup {
    TScriptFiles* scripts = nullptr;
    TFileMan* system = nullptr;       // window, stage and map pictures
    TFileMan* backgrounds = nullptr;  // "EvBG.pak"
    TFileMan* characters = nullptr;   // "EvCG.pak"
    TFileMan* effects = nullptr;      // "EvSE.pak"
    ScriptState* state = nullptr;
    ScriptState* sceneStart = nullptr;
    TReadMesTable* readMes = nullptr;
    TSystemRecord* record = nullptr;
    TUserSettings* settings = nullptr;
    std::string voiceFolder = "Voice";  // where "alev%03d.pak" are
    // Writes a save slot with both state records (default: the game's).
    std::function<bool(int slot, const ScriptState& current, const ScriptState& sceneStart)> saveSlot;
};

// The controller's modes and overlays.
enum TAvgMode : int {
    amRun = 1,
    amWait = 2,
    amClick = 3,
    amStage = 4,
    amWindows = 5,
    amChoiceOpening = 6,
    amChoiceClosing = 7,
    amChoice = 8,
    amMapOpening = 9,
    amMapClosing = 10,
    amMap = 11,
};
enum TAvgOverlay : int { aoNone = 0, aoWindows = 1, aoMenu = 2, aoScreen = 3 };
// What stands at overlay levels 1 and 2.
enum TAvgOverlayKind : int { okNone, okHidden, okBacklog, okMenu, okExit, okSave, okConfig };
// Per overlay: closed, opening, open, closing.
enum TAvgOverlayState : int { osClosed = 0, osOpening = 1, osOpen = 2, osClosing = 3 };

// Virtual key codes of the story's key table.
enum TAvgKey : uint16_t { akEnter = 13, akCtrl = 17, akEsc = 27, akSpace = 32, akUp = 38, akDown = 40 };

class TAvgUnit : public TAdventureScreen, private TScriptHost {
public:
    // The system menu's buttons by tag.
    enum TMenuTag : int {
        mtHide = 0,
        mtSkip = 1,
        mtAuto = 2,
        mtBacklog = 3,
        mtSave = 4,
        mtLoad = 5,
        mtConfig = 6,
        mtTitle = 7,
        mtExit = 8,
    };
    // The controller buttons it reads (platform/pad_map.h numbers).
    static constexpr int kPadUp = 10, kPadDown = 8, kPadA = 18, kPadB = 23, kPadSkip = 5;

    TAvgUnit(const TScreenContext& context, TAvgSetup setup = {});
    ~TAvgUnit() override;

    // ---- the flow's calls ----
    // Opens the effect pack, the engine with its scene table, the stage,
    // map, windows and exit dialog; false with the cause in LoadError.
    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override;
    int GetResult() const override { return FRun.exitValue; }
    void Start(TStoryStart how) override;
    bool StartAtScene(const std::string& scene) override;
    bool StartStep() override;
    void Step(int ticks) override;
    void SetMenus(TSaveScreen* save, TConfigScreen* config) override;

    // ---- input (the panels' handlers call these; tests call them too) ----
    void KeyDown(uint16_t key);
    void KeyUp(uint16_t key);
    void Wheel(int delta);  // 120 per notch, positive away from the user
    void LeftClick();
    void RightClick();
    void MiddleClick();
    // The controller's buttons as read this tick (held or pressed since the
    // last read).
    void Controller(uint32_t buttons);

    // ---- state, for the flow and tests ----
    bool Active() const { return FRun.active; }
    int Mode() const { return FRun.mode; }
    int Overlay() const { return FOver.level; }
    TAvgOverlayKind OverlayKind(int level) const { return FOver.kind[level & 3]; }
    bool SkipMode() const { return FPlayer.skip; }
    bool AutoMode() const { return FPlayer.autoMode; }
    bool CtrlHeld() const { return FPlayer.ctrl; }
    bool MenuAllowed() const { return FPlayer.menuAllowed; }
    int CursorCount() const { return FPlayer.cursorCount; }
    int ExitCode() const { return FRun.exitCode; }
    int BacklogPosition() const { return FOver.backlogPos; }
    TSubWinUnit& Windows() { return *FParts.win; }
    TStageUnit& Stage() { return *FParts.stage; }
    TMapUnit& Map() { return *FParts.map; }
    TExitUnit& ExitDialog() { return *FParts.exit; }
    TScriptEngine& Engine() { return *FParts.engine; }
    ScriptState& State() { return *FState; }

private:
    // ---- TScriptHost (avg_script_host.cpp) ----
    bool IsSkipping() override;
    void ShowWindow() override;
    void HideWindow() override;
    void TypeText(std::string_view piece, int perCharMs) override;
    void WindowNewLine() override;
    void WindowClear() override;
    void SwapNovel(bool novel) override;
    void RedrawPage() override;
    void WaitFrames(int frames) override;
    void ClickWait() override;
    void PlayVoice(int code, int x, int z) override;
    void SetVoiceScale(int v) override;
    void PlayMusic(int track, bool loop, bool fade) override;
    void StopMusic(bool fade) override;
    void SetMusicScale(int v) override;
    void PlaySe(int n, int x, int z) override;
    void StopSe() override;
    void SetSeScale(int v) override;
    void PlayLoopSe(int n, bool fade, int x, int z) override;
    void StopLoopSe(bool fade) override;
    void SetLoopSeScale(int v) override;
    void SetRainScale(int v) override;
    void PlayRain(int track) override;
    void CommitStage(int t) override;
    void ApplyCharacters(bool skipping) override;
    void StageEffect(int e) override;
    void RebuildFromState() override;
    void RainChanged() override;
    void SetCursorWanted(bool on) override;
    void ShowPlace(int n) override;
    void ClockChanged() override;
    void SetDateDisplay(bool on, bool now) override;
    void SetTimeDisplay(bool on, bool now) override;
    void OpenChoice() override;
    void OpenMap() override;
    void Leave(TAdventureExit exit) override;

    // ---- the controller (avg_unit.cpp) ----
    void StartProcedure();
    void RebuildPresentation();
    void RunEngine();
    void SetMode(int mode);
    void LeaveWith(int code);
    void ApplyStageFromState(int transition);
    bool StageChangedSinceCheck() const;
    void RememberStage();
    void ReapplyStageAfterText();
    void EndClickWait();
    void UpdateDisplays(bool animated);
    void SnapDisplays();
    void ShowTextWindow(bool animated);
    void HideTextWindows(bool animated);
    void SetWaitMark(bool on);
    void ChangeCursor(int delta);
    void UpdateButtons();
    int TextSpeed(int perCharMs) const;
    bool Hurry() const;
    void StepMode(int n, bool hurry);
    bool TextWindowsIdle() const;
    void ConfirmChoice(int index);
    void ChooseDestination(int destination);
    void TakeFirstDestination();

    // ---- overlays and input (avg_overlays.cpp, avg_input.cpp) ----
    bool HideAllowed() const;
    bool SaveAllowed() const;
    void Advance();
    void HideWindows();
    void RestoreWindows();
    void OpenBacklog();
    void CloseBacklog();
    void ScrollBacklog(int position);
    void DrawBacklog();
    void OpenMenu();
    void EnableMenuButtons();
    void MenuClosed();
    void OpenExitDialog();
    void ExitAnswered(bool yes);
    void OpenScreenMenu(TAvgOverlayKind kind);
    void ScreenMenuClosed();
    void DetachScreenMenu();
    void ApplySettings();
    void StepOverlay();
    void WireCallbacks();

    TScreenServices& FServices;
    TAvgSetup FSetup;
    ScriptState* FState = nullptr;
    TUserSettings* FSettings = nullptr;
    TSaveScreen* FSaveMenu = nullptr;
    TConfigScreen* FConfigMenu = nullptr;
    TAvgSound FSound;

    // The parts it owns, made by Load.
    struct TParts {
        std::unique_ptr<TScriptFiles> ownScripts;
        std::unique_ptr<TScriptEngine> engine;
        std::unique_ptr<TStageUnit> stage;
        std::unique_ptr<TMapUnit> map;
        std::unique_ptr<TSubWinUnit> win;
        std::unique_ptr<TExitUnit> exit;
        std::unique_ptr<TNxForm> form;  // AvgPanel, the parent of them all
        TNxRGBPanel* panel = nullptr;
    } FParts;
    // The story's run: how it starts, whether it runs, how it left.
    struct TRun {
        TStoryStart how = TStoryStart::NewStory;
        std::string scene;
        bool active = false, inStart = false;
        int exitCode = -1, exitValue = 0;
        int mode = amRun, counter = 0, chosen = 0;
    } FRun;
    // The player's modes and input.
    struct TPlayer {
        bool skip = false, autoMode = false, ctrl = false, clicked = false, menuAllowed = false;
        uint32_t padHeld = 0;
        int cursorCount = 1;
        bool cursorHidden = false;  // lowered for the script's "cursor off"
    } FPlayer;
    // Overlays: the level, what stands at levels 1..3 and its state.
    struct TOverlays {
        int level = aoNone;
        TAvgOverlayKind kind[4] = {okNone, okNone, okNone, okNone};
        TAvgOverlayState state[4] = {osClosed, osClosed, osClosed, osClosed};
        int backlogPos = 0, backlogMax = 0;
        int saveDirection = 0;  // 0 save, 1 load
    } FOver;
    // Time class, scene kind and rain level when last applied to the stage.
    struct TSeen {
        int timeClass = -1, sceneKind = -1, rainLevel = -1;
    } FSeen;
};
