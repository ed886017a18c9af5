/*
 * Sets up, runs and shuts down the game's window form. The constructor applies the saved window
 * settings and volumes; FormCreate opens the files and makes the timer, sound device, display and
 * root panel; FormShow brings sound and display up while the window's own pictures load on another
 * thread, then starts the clock, the wait thread and the game thread. Closing goes through
 * FormCloseQuery and RequestClose, which end the game thread first, and FormHide, which stops the
 * timer and both threads before releasing panels and devices. Window events become queued input
 * records only in run states that queue input. The Enter* methods change the run state under the
 * game lock, clearing queued input as they go. Window-mode switches may be requested from any
 * thread but run in ServiceWindow on the main thread.
 */
#include "app/game_form.h"

#include <chrono>
#include <future>

#include "adventure/support_picture.h"
#include "app/game_globals.h"
#include "app/form_pictures.h"
#include "app/game_messages.h"
#include "engine/archive/file_man.h"
#include "engine/devices/ddraw.h"
#include "engine/devices/dsound.h"
#include "engine/devices/timer.h"
#include "engine/panels/panel.h"
#include "engine/util/log.h"
#include "platform/audio_out.h"
#include "platform/input_map.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/sjis_text.h"

// Published at the end of the constructor and cleared by the destructor only while it still points
// at that form.
std::atomic<TGameForm*> GameForm{nullptr};


// --- Construction and destruction ---

TGameForm::TGameForm(TWindow& window, bool embedded, const std::string& baseName, const TGameFormOptions& options)
    : FWindow(window), FEmbedded(embedded), FBaseName(baseName), FOptions(options), FPacer(options.virtualClock),
      FFps(options.showFps), FDisplay(window), FCapture(options.captureDir) {
    FWindowMode.store(options.windowMode);
    FEffect = NewEffectTransitionEngine();
    if (!options.iniPath.empty()) LoadWindowSettings(options.iniPath, FSettings);
    // A stored frame-rate mode is applied only when it lies in frm15fps..frmNoSync; any other
    // value leaves the pacer's own mode.
    if (FSettings.FPSMode >= frm15fps && FSettings.FPSMode <= frmNoSync) FPacer.SetMode(FSettings.FPSMode);
    // The channels exist before any device, so the saved volumes are set here; FormCreate gives
    // them their device.
    FSound = std::make_unique<TSoundChannels>(FLocks.sound);
    FSound->SetVolumeBgm(FSettings.VolumeBGM);
    FSound->SetVolumeVoice(FSettings.VolumeVoice);
    FSound->SetVolumeSe(FSettings.VolumeSE);
    FSound->SetVolumeRear(FSettings.VolumeRear);
    // Stored last, so a thread that reads GameForm finds every member already built.
    GameForm.store(this);
}

TGameForm::~TGameForm() {
    // FormHide runs at most once (its hidden flag), so this call only does its work when the main
    // thread never called it; threads are stopped before any device below is freed.
    FormHide();
    FSound->StopBgm(false);
    // Volumes and frame-rate mode are written back only when a settings file was given.
    if (!FOptions.iniPath.empty()) {
        StoreVolumes();
        FSettings.FPSMode = FPacer.Mode();
        SaveWindowSettings(FOptions.iniPath, FWindowMode.load(), FSettings);
    }
    FPacer.FreeTimer();
    FRoot.reset();
    // The channels' sounds are released before the device they were made on is destroyed.
    FSound->ReleaseAll();
    FDSound.reset();
    FDisplay.Destroy();
    FFiles.Close();
    TGameForm* self = this;
    // Clears the global only when it still names this form; a form published later stays.
    GameForm.compare_exchange_strong(self, nullptr);
}

void TGameForm::StoreVolumes() {
    FSettings.VolumeBGM = FSound->VolumeBgm();
    FSettings.VolumeVoice = FSound->VolumeVoice();
    FSettings.VolumeSE = FSound->VolumeSe();
    FSettings.VolumeRear = FSound->VolumeRear();
}

bool TGameForm::FormCreate() {
    FFiles.Open(FBaseName, FEmbedded);

    FPacer.CreateTimer([this] { GameTimerTimer(); });
    // Sound: 44100 Hz, 16 bits, 3D. Without a window (headless) the null
    // output mixes one tick of sound per timer tick.
    const bool headless = FWindow.Headless();
    const std::string record = FOptions.audioOutFile;
    // The factory runs when the device needs its output; headless and the file name are captured
    // by value. A record file that cannot be opened is only logged, and sound goes on without the
    // recording.
    FDSound = std::make_unique<TDSound>(&FWindow, [headless, record]() -> std::unique_ptr<TAudioOut> {
        std::unique_ptr<TAudioOut> out = NewAudioOut(headless);
        if (!record.empty() && !out->SetRecordFile(record)) NxLog("--audio-out: " + out->LastError());
        return out;
    });
    FDSound->SetSamplesPerSec(44100);
    FDSound->SetBitsPerSample(16);
    FDSound->SetUse3D(true);
    FSound->SetDevice(FDSound.get());
    FSound->SetFileManagers(FFiles.Data(), FFiles.Music());
    // The deepest 640x480 mode the buffers know decides the work depth.
    const TBitDepth deepest = FDisplay.Create();
    // bdNone: no 640x480 mode; both messages are shown and Fail asks the main loop to close.
    if (deepest == bdNone) {
        ShowGameMessage("Error", GameMessage(gmNeedsDisplayMode));
        ShowGameMessage("AL Error", GameMessage(gmInitFailed));
        Fail();
        return false;
    }
    // Only a deepest depth of 32 gives 32-bit work; every other depth, 16 for example, gives 24.
    SetWorkBitDepth(deepest == bd32 ? bd32 : bd24);

    FRoot = std::make_unique<TNxRGBPanel>(nullptr);
    FRoot->SetAutoSize(false);
    FRoot->SetBounds(0, 0, kScreenW, kScreenH);
    FRoot->SetMaskMode(mmNone);
    // Where no module panel covers the screen, it is black.
    FRoot->OnDraw = [](TNxRGBPanel*, TNxRGBBits* dest, int x, int y, int, int, int dx, int dy) {
        // dx and dy are width and height: x=10, dx=5 fills columns 10..14; empty areas draw
        // nothing.
        if (dx > 0 && dy > 0) dest->BoxFill(x, y, x + dx - 1, y + dy - 1, 0);
        return true;
    };
    FRoot->Create();

    // Random numbers differ from run to run: the shared generator skips
    // (milliseconds since boot AND 0xFFF) + 1 numbers. Virtual-clock runs
    // start at time 0, so they draw the same numbers every time.
    const auto sinceBoot = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    WarmUpRandom(FOptions.virtualClock ? 0u : static_cast<uint32_t>(sinceBoot));
    return true;
}

bool TGameForm::Ask(const std::string& caption, const std::string& text) {
    // The texts are Shift-JIS; both the option's callback and the platform box get UTF-8.
    const std::string c = NxSjisToUtf8(caption), t = NxSjisToUtf8(text);
    return FOptions.askOkCancel ? FOptions.askOkCancel(c, t) : AskOkCancel(c, t);
}

bool TGameForm::DisplaySetup(bool windowMode) {
    for (;;) {
        // frmNoSync asks the display to come up without vertical sync.
        const bool up = FDisplay.Enable(windowMode, FPacer.Mode() == frmNoSync);
        // A failed window mode asks once whether to use full screen; OK retries with full screen,
        // Cancel gives false. A full-screen failure gives false at once.
        if (!up && windowMode) {
            if (!Ask("Error", GameMessage(gmAskFullScreen))) return false;
            windowMode = false;
            continue;
        }
        if (!up) return false;
        // The mode is stored only once the display is up; the result is then that of the
        // off-screen surface.
        FWindowMode.store(windowMode);
        return FDisplay.MakeOffscreen(windowMode);
    }
}

bool TGameForm::FormShow(const TGameThreadFactory& factory) {
    bool ok = true;
    // The window's own pictures need neither the sound nor the display:
    // they load on another thread (mostly decompression) while those two
    // come up (mostly memory and window-system round trips). Nothing else
    // reads the data set before the game thread starts. (Should no thread
    // be available, the loads run here at get().)
    const TBitDepth work = WorkBitDepth();
    std::future<const char*> pictures =
        std::async(std::launch::async | std::launch::deferred, [this, work]() -> const char* {
            // The cursor is checked before the loading picture and the first failure stops the
            // loads; otherwise the capture pictures decide the result.
            if (!FCursor.Load(DataMan(), work)) return "Cursor.png";
            if (!FLoading.Load(DataMan(), work)) return "Wait.bmp";
            return FCapture.LoadPictures(DataMan());
        });
    // Sound first; the silent buffer is played whenever a channel stops.
    if (FDSound && FDSound->SetEnabled(true)) {
        FSound->CreateSilentBuffer();
    } else {
        ShowGameMessage("Error", GameMessage(gmSoundFailed));
        ok = false;
    }
    if (!DisplaySetup(FWindowMode.load())) {
        ShowGameMessage("Error", GameMessage(gmDisplayFailed));
        ok = false;
    }
    // Pictures the window cannot do without: a data set that lacks one
    // does not start, and the message names it.
    if (const char* missing = pictures.get(); ok && missing) {
        NxLog(std::string("data set: \"") + missing + "\" is missing or cannot be read");
        ShowGameMessage("AL Error", GameMessage(gmInitFailed) + "\n" + missing);
        ok = false;
    }
    if (ok) {
        FFps.Create(work);
        int px = 0, py = 0;
        // The cursor starts where the window's pointer is, not at the origin.
        FWindow.PointerPosition(px, py);
        FWork.SetPointer(px, py);
        FCursor.SetType(0);
    }
    if (!ok) {
        Fail();
        return false;
    }
    // Clock and frame-rate meter start from the same time; the wait thread exists before the timer
    // fires. Virtual-clock runs have no timer thread, and a timer that cannot start fails the
    // form.
    SetRunState(rsStarted);
    FPacer.StartClock();
    FFps.Reset(FPacer.NowMs());
    FWaitThread = std::make_unique<TWaitThread>(*this);
    if (!FOptions.virtualClock) {
        try {
            FPacer.StartTimer();
        } catch (const ENxTimerError&) {
            ShowGameMessage("AL Error", GameMessage(gmInitFailed));
            Fail();
            return false;
        }
    }
    FullRedraw();
    // Without a factory only the wait thread runs. GameThread is stored before either thread
    // resumes, and ready is set only after both are running.
    if (factory) {
        FGameThread = factory(*this);
        GameThread.store(FGameThread.get());
    }
    FWaitThread->Resume();
    if (FGameThread) FGameThread->Resume();
    FLife.ready.store(true);
    return true;
}

void TGameForm::FormHide() {
    // The exchange lets only the first call do the work. Timer and threads stop before panels and
    // devices are released, so no frame step touches what is being freed.
    if (FLife.hidden.exchange(true)) return;
    FLife.ready.store(false);
    FRunState.store(rsClosing);
    FPacer.StopTimer();
    ReleaseThreads();
    {
        TNxLockGuard g(FLocks.game);
        if (FRoot) {
            while (FRoot->GetChildCount() > 0) FRoot->DelChild(FRoot->GetChild(0));
        }
    }
    {
        TNxLockGuard d(FLocks.draw);
        FCursor.Release();
        FFps.Release();
        FLoading.Release();
        FCapture.Release();
        if (FEffect) FEffect->Reset();
        FDisplay.Disable();
        FSound->ReleaseAll();
        if (FDSound) FDSound->SetEnabled(false);
    }
    Fail();
}

void TGameForm::ReleaseThreads() {
    // The game thread goes first and the global is cleared before its object is freed. WakeFrame
    // lets a thread asleep between ticks see Terminate, and WaitFor then joins it.
    if (FGameThread) {
        FGameThread->Terminate();
        WakeFrame();
        FGameThread->WaitFor();
        GameThread.store(nullptr);
        FGameThread.reset();
    }
    if (FWaitThread) {
        FWaitThread->Terminate();
        WakeFrame();
        FWaitThread->WaitFor();
        FWaitThread.reset();
    }
}

bool TGameForm::FormCloseQuery() {
    if (FRunState.load() == rsClosing) return true;
    // While the game thread runs the window stays; the thread is asked to end (with a question
    // only when askOnClose and no noAsk) and the close comes later through another request.
    if (FGameThread && !FGameThread->Finished()) {
        RequestClose(FOptions.askOnClose && !FLife.noAsk.load());
        return false;
    }
    FRunState.store(rsClosing);
    return true;
}

void TGameForm::RequestClose(bool confirm) {
    // Full screen never asks; Cancel in window mode leaves everything as it was. Without a running
    // game thread the close is posted at once and the window is woken for it.
    if (FGameThread && !FGameThread->Finished()) {
        // In window mode the player confirms; Cancel keeps the game running.
        if (confirm && FWindowMode.load() && !Ask(GameMessage(gmAppTitle), GameMessage(gmAskQuit))) return;
        FGameThread->Terminate();
        WakeFrame();
        return;
    }
    FRunState.store(rsClosing);
    FLife.closeRequested.store(true);
    WakeWindow();
}

void TGameForm::EndWithoutAsking() {
    // Set before the request, so the close event that follows asks nothing either.
    FLife.noAsk.store(true);
    RequestClose(false);
}

void TGameForm::CloseFromGameThread() {
    // The game thread cannot terminate itself; it posts the close and wakes both the frame step
    // and the window thread.
    FRunState.store(rsClosing);
    FLife.closeRequested.store(true);
    WakeFrame();
    WakeWindow();
}

void TGameForm::WakeWindow() {
    FWork.Signal();
    // A window thread asleep in the event wait needs an event.
    if (!FWindow.Headless()) FWindow.PushClose();
}

void TGameForm::WaitWindowWork(int timeoutMs) {
    FWork.Wait(timeoutMs);
}

void TGameForm::Fail() {
    FLife.failed.store(true);
    // An embedded form that never started goes straight to the closing state.
    if (FEmbedded && FRunState.load() == rsNotStarted) FRunState.store(rsClosing);
    FLife.closeRequested.store(true);
}

// --- Input from the window ---

void TGameForm::AddMes(const TMesQueue& m) {
    if (RunStateQueuesInput(FRunState.load())) FQueue.Push(m);
}

void TGameForm::HandleEvent(const TPlatformEvent& e) {
    switch (e.kind) {
        case ikClose:
            // closeRequested is set here only when FormCloseQuery allows the close now.
            if (FormCloseQuery()) FLife.closeRequested.store(true);
            return;
        case ikActivate:
        case ikExpose:
            // What was drawn while the window could not show it (full
            // screen in the background) or what the window system threw
            // away: the next frame goes out whole.
            FDisplay.RequestWhole();
            WakeFrame();
            return;
        case ikDeactivate:
            return;
        case ikKeyDown:
            if (e.key == vkReturn && (e.shift & ssAlt)) {
                // Key repeat is ignored so a held Alt+Enter switches once; the switch is only
                // requested, and ServiceWindow performs it.
                if (!e.repeat) RequestWindowMode(!FWindowMode.load());
                return;
            }
            if (e.key == vkSnapshot) {
                // With Alt the capture includes the cursor. The matching key-up is swallowed
                // below, so the panels never see Print Screen at all.
                if (!e.repeat) CaptureToFile((e.shift & ssAlt) != 0);
                return;
            }
            break;
        case ikKeyUp:
            if (e.key == vkSnapshot) return;
            break;
        default:
            break;
    }
    // Kinds ordered after ikChar are not input records and stop here.
    if (e.kind > ikChar) return;
    const TMesQueue& m = e;  // the record part of the event
    if (e.kind == ikMouseMove || e.kind == ikMouseDown || e.kind == ikMouseUp || e.kind == ikMouseEnter) {
        FWork.SetPointer(e.x, e.y);
    }
    if (e.kind == ikChar && e.ch > 0xFF) return;  // the panels take single-byte characters
    AddMes(m);
    // The frame step sleeps between ticks: input (and the cursor it moves)
    // is drawn at once.
    WakeFrame();
}

void TGameForm::RequestWindowMode(bool windowMode) {
    FWork.RequestMode(windowMode);
}

void TGameForm::ServiceWindow() {
    // TakeMode gives -1 when no switch is pending, else 1 for window mode, 0 for full screen; a
    // failed switch ends the game without asking.
    const int want = FWork.TakeMode();
    if (want >= 0 && !SwitchWindowMode(want == 1)) RequestClose(false);
}

bool TGameForm::SwitchWindowMode(bool windowMode) {
    // Nothing is done when the form is not ready (hidden, or in another switch) or already in that
    // mode; such calls still give true.
    if (!FLife.ready.load() || windowMode == FWindowMode.load()) return true;
    FLife.ready.store(false);
    bool ok = true;
    {
        TNxLockGuard g(FLocks.game);
        TNxLockGuard d(FLocks.draw);
        // Both locks keep frames from being composed while the device is made again; the picture
        // is copied out at work depth, the display rebuilt, the picture copied back, flipped, and
        // the root marked modified so the next frame redraws it.
        if (FDisplay.Up()) {
            // Keep the picture across the device's re-creation.
            TNxRGBBits keep;
            const bool kept = MakePicture(keep, kScreenW, kScreenH, WorkBitDepth()) && DrawTarget() &&
                              keep.ConvertCopy(0, 0, *DrawTarget(), 0, 0, kScreenW, kScreenH);
            FDisplay.Disable();
            ok = DisplaySetup(windowMode);
            if (ok) {
                if (kept && FDisplay.LockTarget()) {
                    DrawTarget()->ConvertCopy(0, 0, keep, 0, 0, kScreenW, kScreenH);
                    FDisplay.UnlockTarget();
                }
                FDisplay.CopyOffscreen(nullptr);
                FDisplay.Device()->Flip();
                FRoot->SetModify();
            }
        }
    }
    // ready comes back even after a failed set-up; ServiceWindow then closes the game.
    FLife.ready.store(true);
    return ok;
}

// --- Run states ---

void TGameForm::AttachPanel(TNxRGBPanel* panel) {
    TNxLockGuard g(FLocks.game);
    if (panel && FRoot) FRoot->AddChild(panel);
}

void TGameForm::DetachPanel(TNxRGBPanel* panel) {
    TNxLockGuard g(FLocks.game);
    // Only a direct child of the root is removed; its area is marked modified so what lay beneath
    // is drawn again.
    if (panel && FRoot && panel->Parent() == FRoot.get()) {
        const TNxRect r = panel->BoundsRect();
        FRoot->DelChild(panel);
        FRoot->SetModifyRect(r);
    }
}

void TGameForm::SetRunState(TRunState state) {
    TNxLockGuard g(FLocks.game);
    FRunState.store(state);
}

void TGameForm::EnterState(TRunState state) {
    TNxLockGuard g(FLocks.game);
    if (FRoot) {
        // The root forgets its panel status and re-enters the mouse at the stored pointer, and
        // queued input from the previous state is dropped before the new state is stored.
        FRoot->StatusClear();
        FRoot->MouseEnter(FWork.PointerX(), FWork.PointerY());
    }
    FQueue.Clear();
    FPacer.ResetTiming();
    FRunState.store(state);
    FPacer.FrameChanged();
}

void TGameForm::EnterInteractive() {
    // Already in the state: no queue clear, no timing reset, no redraw.
    if (FRunState.load() == rsInteractive) return;
    EnterState(rsInteractive);
    FullRedraw();
}

void TGameForm::EnterAnimating() {
    if (FRunState.load() == rsAnimating) return;
    EnterState(rsAnimating);
    FullRedraw();
}

void TGameForm::EnterAdventure() {
    if (FRunState.load() == rsAdventure) return;
    EnterState(rsAdventure);
    FullRedraw();
}

void TGameForm::EnterBusy() {
    if (FRunState.load() == rsBusy) return;
    EnterState(rsBusy);
    // The loading animation restarts and the screen is cleared under the draw lock; EnterBusyKeep
    // does neither and keeps the current picture.
    FLoading.ResetCounter();
    {
        TNxLockGuard d(FLocks.draw);
        FDisplay.ClearAll();
    }
    FullRedraw();
    if (FWaitThread) FWaitThread->Resume();
}

void TGameForm::EnterBusyKeep() {
    if (FRunState.load() == rsBusyKeep) return;
    EnterState(rsBusyKeep);
    if (FWaitThread) FWaitThread->Resume();
}

bool TGameForm::StartTransition(int kind, const TNxRGBBits& from, const TNxRGBBits& to) {
    {
        TNxLockGuard g(FLocks.game);
        // The state is set before the engine starts; when it does not start, the state falls back
        // to rsStarted and false is returned.
        FRunState.store(rsTransition);
        if (!FEffect || !FEffect->Start(kind, from, to)) {
            FRunState.store(rsStarted);
            return false;
        }
        FPacer.ResetTiming();
    }
    FullRedraw();
    return true;
}

bool TGameForm::CaptureScreen(TNxRGBBits& target) {
    TNxLockGuard g(FLocks.game);
    TNxLockGuard d(FLocks.draw);
    if (!DrawTarget()) return false;
    return target.ConvertCopy(0, 0, *DrawTarget(), 0, 0, kScreenW, kScreenH);
}

bool TGameForm::SetCursorType(int type) { return FCursor.SetType(type); }

void TGameForm::WarpPointer(int x, int y) { FWindow.WarpPointer(x, y); }

std::string TGameForm::ClipboardText() const { return FWindow.ClipboardText(); }

void TGameForm::SetFrameRateMode(int mode) {
    // Out-of-range or unchanged modes are ignored. Modes from frmFull upward wake the frame step,
    // and with a settings file the new mode is saved at once together with the current volumes.
    if (mode < frm15fps || mode > frmNoSync || mode == FPacer.Mode()) return;
    FPacer.SetMode(mode);
    {
        TNxLockGuard d(FLocks.draw);
        if (FDisplay.Device()) FDisplay.Device()->SetNoVSync(mode == frmNoSync);
    }
    if (mode >= frmFull) WakeFrame();
    if (!FOptions.iniPath.empty()) {
        FSettings.FPSMode = mode;
        StoreVolumes();
        SaveWindowSettings(FOptions.iniPath, FWindowMode.load(), FSettings);
    }
}

// --- Captures ---

std::string TGameForm::CaptureToFile(bool withCursor) {
    // Without "CapEnable" the picture would go to the clipboard; there is
    // no picture clipboard here, so the file is written either way.
    const std::string name = FCapture.FirstFreeName();
    // An empty name means no free capture name; nothing is written and "" is returned.
    if (name.empty()) return {};
    return WriteCapture(FCapture.PathOf(name), withCursor) ? name : std::string();
}

bool TGameForm::CaptureToFile(const std::string& name, bool withCursor) {
    return WriteCapture(FCapture.PathOf(name), withCursor);
}

bool TGameForm::WriteCapture(const std::string& path, bool withCursor) {
    TNxRGBBits pic;
    // The screen is copied under the draw lock and the file is written after the lock is released,
    // so saving does not hold up drawing.
    if (!TScreenCapture::NewPicture(pic)) return false;
    {
        TNxLockGuard d(FLocks.draw);
        if (!DrawTarget()) return false;
        pic.ConvertCopy(0, 0, *DrawTarget(), 0, 0, kScreenW, kScreenH);
        if (withCursor) FCursor.DrawInto(pic);
    }
    return TScreenCapture::Save(path, pic);
}
