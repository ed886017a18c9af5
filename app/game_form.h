// TGameForm: the game's one window and the owner of every shared device and
// service. It turns window events into input records, switches between
// window and full screen, runs the run states and shuts everything down on
// close; the frame loop (frame steps, update, drawing) is in frame_loop.cpp.
// Its insides are parts of their own:
//   TFramePacer     timer, tick counters, virtual clock, frame event (frame_pacer.h)
//   TFormDisplay    display device, off-screen surface, presenting (form_display.h)
//   TCursorOverlay  the game's cursor over each frame (cursor_overlay.h)
//   TLoadingScreen  the loading picture and its strip animation (loading_screen.h)
//   TFpsCounter     the frame-rate meter and its counter (fps_meter.h)
//   TScreenCapture  capture names and files (screen_capture.h)
//   TGameFiles      memory manager and file managers (game_files.h)
//   TWindowWork     wake-ups and mode switches for the window's thread (window_work.h)
//   TDrawScope      the locking prologue of every drawing (draw_scope.h)
// The run states and what they allow are in run_state.h.
//
// Threads. The process's main thread owns the window: it constructs the
// form, calls FormCreate, FormShow, HandleEvent, ServiceWindow and FormHide.
// The game thread and the wait thread perform FrameStep and FullRedraw; the
// timer's thread calls GameTimerTimer. Lock order: frame lock, game lock,
// draw lock; the paint guard is only tried.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/cursor_overlay.h"
#include "app/form_display.h"
#include "app/fps_meter.h"
#include "app/frame_pacer.h"
#include "app/game_files.h"
#include "app/loading_screen.h"
#include "app/main_thread.h"
#include "app/mes_queue.h"
#include "app/run_state.h"
#include "app/screen_capture.h"
#include "app/sound_channels.h"
#include "app/transition_engine.h"
#include "app/window_work.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/critical_section.h"
#include "engine/util/rect.h"
#include "persist/settings.h"

class TWindow;
class TDSound;
class TNxRGBPanel;
class TFileMan;
struct TPlatformEvent;

struct TGameFormOptions {
    bool windowMode = true;
    bool showFps = false;
    bool capEnable = true;         // captures to files (there is no picture clipboard)
    bool virtualClock = false;     // one tick per frame step, no waiting
    std::string captureDir;        // "" = the current directory
    std::string iniPath;           // settings file ("" = no settings written)
    bool askOnClose = true;        // confirm closing in window mode
    int windowScale = 1;
    // The OK/Cancel questions (closing in window mode, full screen when
    // window mode cannot be set up): UTF-8 caption and text, true for OK.
    // Empty: the platform's message box.
    std::function<bool(const std::string& caption, const std::string& text)> askOkCancel;
    std::string audioOutFile;      // every frame sent to the sound output, as a WAVE file ("" = none)
};

// Creates the game thread for a form (the flow to run).
using TGameThreadFactory = std::function<std::unique_ptr<TMainThread>(TGameForm& form)>;

class TGameForm {
public:
    using TUpdateHook = std::function<void(int ticks)>;
    using TDrawHook = std::function<void(TNxRGBBits& target)>;
    using TIncDrawHook = std::function<void(TNxRGBBits& target, TNxRectSet& dirty)>;
    using TDirectDrawHook = std::function<void(TNxRGBBits& back)>;
    // Called in a virtual-clock frame step after the tick is counted, before
    // input is dispatched (the harness feeds scripted input there).
    using TVirtualTickHook = std::function<void(int64_t tick)>;

    TGameForm(TWindow& window, bool embedded, const std::string& baseName, const TGameFormOptions& options);
    ~TGameForm();  // FormDestroy
    TGameForm(const TGameForm&) = delete;
    TGameForm& operator=(const TGameForm&) = delete;

    // --- Life cycle (main thread) ---
    bool FormCreate();
    // Devices, pictures, root panel, timer, threads. The factory makes the
    // game thread.
    bool FormShow(const TGameThreadFactory& factory);
    // Stops the timer and both threads, releases panels, pictures and devices.
    void FormHide();
    // True when the window may close now (run state 8); otherwise the game
    // thread is asked to end and will ask again.
    bool FormCloseQuery();
    // Set once a close request was posted (the main loop then closes).
    bool CloseRequested() const { return FLife.closeRequested.load(); }
    bool Failed() const { return FLife.failed.load(); }
    bool Ready() const { return FLife.ready.load(); }

    // --- Window thread ---
    // A window event: input becomes a record (run states 2 and 4 only),
    // close asks FormCloseQuery, Alt+Enter and Print Screen are handled.
    void HandleEvent(const TPlatformEvent& e);
    // Work that must run on the main thread: a pending window-mode switch.
    void ServiceWindow();
    // Headless runs have no window events to sleep on: the main thread
    // sleeps here until a close or a mode switch is asked for, or timeoutMs.
    void WaitWindowWork(int timeoutMs);
    // Window-mode switch (main thread); false when it failed (the game then ends).
    bool SwitchWindowMode(bool windowMode);
    bool WindowMode() const { return FWindowMode.load(); }
    // Asks the main thread to switch (any thread).
    void RequestWindowMode(bool windowMode);

    // --- Operations of the flow and the modules ---
    void AttachPanel(TNxRGBPanel* panel);
    void DetachPanel(TNxRGBPanel* panel);
    void SetRunState(TRunState state);
    TRunState RunState() const { return FRunState.load(); }
    void EnterInteractive();
    void EnterAnimating();
    void EnterAdventure();
    void EnterBusy();
    void EnterBusyKeep();
    // Transition in run state 7; false (run state 1) when it did not start.
    bool StartTransition(int kind, const TNxRGBBits& from, const TNxRGBBits& to);
    // Copies the screen into a 640x480 picture.
    bool CaptureScreen(TNxRGBBits& target);
    void DrawLoadingScreen(TNxRGBBits& target);
    bool SetCursorType(int type);
    int CursorType() const { return FCursor.Type(); }
    void WarpPointer(int x, int y);
    // The clipboard's text at the last Ctrl+V (platform/window.h).
    std::string ClipboardText() const;
    void SetFrameRateMode(int mode);
    int FrameRateMode() const { return FPacer.Mode(); }
    // Lets ticks pass while the game thread is busy (the loading screen
    // keeps animating); returns early when stop says so or at close. On the
    // virtual clock this is the only way time passes during a load.
    void WaitTicksBusy(int ticks, const std::function<bool()>& stop);
    void SetUpdateHook(TUpdateHook h) { FHooks.update = std::move(h); }
    void SetDrawHook(TDrawHook h) { FHooks.draw = std::move(h); }
    void SetIncrementalDrawHook(TIncDrawHook h) { FHooks.incremental = std::move(h); }
    void SetDirectDrawHook(TDirectDrawHook h) { FHooks.direct = std::move(h); }
    void SetVirtualTickHook(TVirtualTickHook h) { FHooks.virtualTick = std::move(h); }
    void SetTransitionEngine(std::unique_ptr<TTransitionEngine> e) { FEffect = std::move(e); }
    TTransitionEngine* TransitionEngine() const { return FEffect.get(); }
    void RequestClose(bool confirm);
    // The game ends the orderly way without asking anybody, and a close
    // request that is still to come asks nothing either (a request from
    // outside the game: a termination signal). Any thread.
    void EndWithoutAsking();
    void CloseFromGameThread();
    void Fail();

    // Screen capture to the first free "ALCap%03d.png" (0..998) in the
    // capture directory, with the cursor when withCursor. Returns the file
    // name written, "" when nothing was written.
    std::string CaptureToFile(bool withCursor);
    // Capture under a given plain file name in the capture directory.
    bool CaptureToFile(const std::string& name, bool withCursor);

    // --- Sound channels (app/sound_channels.h): callers use them directly ---
    TSoundChannels& Sound() { return *FSound; }
    TDSound* SoundDevice() const { return FDSound.get(); }

    // --- Frame loop (frame_loop.cpp) ---
    void GameTimerTimer();
    void FrameStep();
    void FullRedraw();
    void DirectPresent();

    // --- Accessors ---
    TNxCriticalSection& GameLock() { return FLocks.game; }
    TNxCriticalSection& FrameLock() { return FLocks.frame; }
    TNxCriticalSection& DrawLock() { return FLocks.draw; }
    TNxCriticalSection& SoundLock() { return FLocks.sound; }
    TNxCriticalSection& PaintGuard() { return FLocks.paint; }
    TMesQueueList& Queue() { return FQueue; }
    TNxRGBPanel* RootPanel() const { return FRoot.get(); }
    // The display device, the off-screen surface and the drawing target.
    const TFormDisplay& Screen() const { return FDisplay; }
    TWindow& Window() const { return FWindow; }
    TFileMan* DataMan() const { return FFiles.Data(); }
    TFileMan* MusicMan() const { return FFiles.Music(); }
    TFileMan* SongMan() const { return FFiles.Song(); }
    TFileMan* ScriptMan() const { return FFiles.Script(); }
    const std::string& BaseName() const { return FBaseName; }
    // The settings file ("" when no settings are written).
    const std::string& IniPath() const { return FOptions.iniPath; }
    int64_t TicksTotal() const { return FPacer.TicksTotal(); }
    uint32_t Elapsed(int i) const { return FPacer.Elapsed(i); }
    void ResetElapsed2() { FPacer.ResetElapsed2(); }
    // The clock, the tick counters and the frame pacing.
    TFramePacer& Pacer() { return FPacer; }

    static constexpr int kScreenW = 640;
    static constexpr int kScreenH = 480;

private:
    // Where frames are composed: the off-screen surface (work colour depth)
    // when there is one, else the display's drawing target.
    TNxRGBBits* DrawTarget() const { return FDisplay.DrawTarget(); }
    bool DisplaySetup(bool windowMode);
    bool Ask(const std::string& caption, const std::string& text);
    void EnterState(TRunState state);
    void WakeFrame() { FPacer.Pulse(); }
    void WakeWindow();
    // One timer event; true when it produced a tick.
    bool TimerEvent();
    void Update(int elapsed);
    void IncrementalDraw(int elapsed);
    void DrawCursor(TNxRGBBits& target, TNxRectSet& dirty);
    // The pointer position the cursor follows.
    void Pointer(int& x, int& y) const;
    void RestoreSaves(TNxRGBBits& target);
    void AddMes(const TMesQueue& m);
    void ReleaseThreads();
    // The channels' volumes into the settings that are written back.
    void StoreVolumes();
    bool WriteCapture(const std::string& path, bool withCursor);

    TWindow& FWindow;
    bool FEmbedded;
    std::string FBaseName;
    TGameFormOptions FOptions;

    std::atomic<TRunState> FRunState{rsNotStarted};
    std::atomic<bool> FWindowMode{true};
    TFramePacer FPacer;
    TFpsCounter FFps;

    TWindowWork FWork;
    TGameFiles FFiles;
    TFormDisplay FDisplay;
    std::unique_ptr<TNxRGBPanel> FRoot;
    std::unique_ptr<TTransitionEngine> FEffect;

    TCursorOverlay FCursor;
    TLoadingScreen FLoading;
    TScreenCapture FCapture;

    // Taken in the order frame, game, draw; the paint guard is only tried;
    // the sound lock comes last.
    struct TLocks {
        TNxCriticalSection game, draw, frame, paint, sound;
    } FLocks;
    // The device outlives the channels, whose sounds are made on it.
    std::unique_ptr<TDSound> FDSound;
    std::unique_ptr<TSoundChannels> FSound;
    TMesQueueList FQueue;

    struct THooks {
        TUpdateHook update;
        TDrawHook draw;
        TIncDrawHook incremental;
        TDirectDrawHook direct;
        TVirtualTickHook virtualTick;
    } FHooks;

    std::unique_ptr<TWaitThread> FWaitThread;
    std::unique_ptr<TMainThread> FGameThread;
    TWindowSettings FSettings;

    // Ready: shown and usable (false while the display is re-made);
    // closeRequested: the main loop closes; failed: the set-up failed;
    // hidden: FormHide ran; noAsk: closing asks nobody.
    struct TLife {
        std::atomic<bool> ready{false}, closeRequested{false}, failed{false}, hidden{false}, noAsk{false};
    } FLife;
};

// The one main window (null when none exists).
extern std::atomic<TGameForm*> GameForm;
