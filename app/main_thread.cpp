/*
 * Runs the game thread's life cycle and its waits. Resume starts Run on a std::thread, and Run
 * calls the virtual Execute and marks the thread finished whatever escapes. Each wait and each
 * call into the window that may block goes through TGameUnlock, so the game thread holds the game
 * lock only while game code runs, and takes it back even when a frame step throws. Transitions
 * build two screen-sized pictures, start the window's transition, wait for its posted code and
 * then put back the earlier message code. TWaitThread steps frames while the window is busy and
 * sleeps on a condition variable between wakes.
 */
#include "app/main_thread.h"

#include <cstdio>

#include "app/game_form.h"
#include "app/startup.h"
#include "engine/panels/panel.h"
#include "engine/util/game_errors.h"
#include "persist/error_log.h"
#include "persist/settings.h"

std::atomic<TMainThread*> GameThread{nullptr};

void PostGameMessage(int code) {
    // A code posted while no game thread is set is dropped, not kept for later.
    if (TMainThread* t = GameThread.load()) t->Post(code);
}

namespace {

// Lets go of the game lock for a scope and takes it back on the way out,
// also when the scope is left by an exception.
class TGameUnlock {
public:
    // The caller must hold cs when constructing; the lock state on leaving the scope then matches
    // the state on entering it.
    explicit TGameUnlock(TNxCriticalSection& cs) : cs_(cs) { cs_.Release(); }
    ~TGameUnlock() { cs_.Acquire(); }
    TGameUnlock(const TGameUnlock&) = delete;
    TGameUnlock& operator=(const TGameUnlock&) = delete;

private:
    TNxCriticalSection& cs_;
};

}  // namespace

TMainThread::TMainThread(TGameForm& form) : MainWindow(form) {
    // The game's preferences are read once, before the game thread starts.
    if (!MainWindow.IniPath().empty()) ::LoadUserSettings(MainWindow.IniPath(), UserSettings);
}

// False without attempting a write when no settings path is set; otherwise the result of the
// write.
bool TMainThread::SaveUserSettings() {
    return !MainWindow.IniPath().empty() && ::SaveUserSettings(MainWindow.IniPath(), UserSettings);
}

bool TMainThread::SaveJudgeSettings() {
    return !MainWindow.IniPath().empty() && ::SaveJudgeSettings(MainWindow.IniPath(), StartupValues);
}

// Only asks the flow to stop. The join in WaitFor returns once Execute, or a derived flow, sees
// the flag at its next wait and unwinds.
TMainThread::~TMainThread() {
    Terminate();
    WaitFor();
}

// EGameEnd is caught first, so an orderly end reports nothing. An EGameErr with an empty cause is
// logged as "unspecified game error".
std::string ReportGameFailure(std::exception_ptr failure) {
    if (!failure) return {};
    std::string cause;
    try {
        std::rethrow_exception(failure);
    } catch (const EGameEnd&) {
        return {};
    } catch (const EGameErr& e) {
        cause = e.Cause().empty() ? "unspecified game error" : e.Cause();
    } catch (const std::exception& e) {
        cause = e.what();
    } catch (...) {
        cause = "unknown exception";
    }
    ErrLog().AddErrorLine("fatal game error: " + cause);
    std::fprintf(stderr, "amberlantern: fatal game error: %s\n", cause.c_str());
    return cause;
}

void TMainThread::Resume() {
    // A finished thread is never restarted. After WaitFor has joined it, FThread is no longer
    // joinable, but FFinished still blocks a new start.
    if (FThread.joinable() || FFinished.load()) return;
    FThread = std::thread([this] { Run(); });
}

void TMainThread::WaitFor() {
    // Joining from the thread itself would make std::thread::join throw, so a call from the game
    // thread returns at once.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TMainThread::Run() {
    try {
        Execute();
    } catch (...) {
        // EGameEnd is the normal way out; anything else ends the game
        // without a message to the player, its cause logged.
        ReportGameFailure(std::current_exception());
    }
    // Set only after Execute has returned or thrown.
    FFinished.store(true);
}

void TMainThread::Execute() {
    // Held for the whole flow and dropped only inside waits. The catch below makes sure
    // CloseFromGameThread and the release are still reached when WaitMessage throws EGameEnd on
    // termination.
    MainWindow.GameLock().Acquire();
    try {
        SetMessageCode(0);
        EnterBusy();
        while (!Terminated()) WaitMessage();
    } catch (...) {
        ReportGameFailure(std::current_exception());
    }
    MainWindow.CloseFromGameThread();
    MainWindow.GameLock().Release();
}

void TMainThread::CheckTerminated() {
    if (Terminated()) throw EGameEnd();
}

void TMainThread::Abort() {
    Terminate();
    throw EGameEnd();
}

void TMainThread::WaitMessage() {
    // Cleared before the lock is let go, so only a Post made after this point ends the wait. A
    // post made earlier, while game code ran, ends nothing, though its code stays readable.
    FMessagePosted.store(false, std::memory_order_release);
    {
        TGameUnlock unlock(MainWindow.GameLock());
        while (!Terminated() && !MessagePosted()) MainWindow.FrameStep();
    }
    // Runs after the lock is back, so EGameEnd unwinds the flow with the game lock held, as
    // Execute's final Release expects.
    CheckTerminated();
}

void TMainThread::WaitSoundEnd() {
    {
        TGameUnlock unlock(MainWindow.GameLock());
        while (!Terminated() && MainWindow.Sound().IsVoicePlaying()) MainWindow.FrameStep();
    }
    CheckTerminated();
}

void TMainThread::PlayBgm(int track, bool loop, int fade) {
    // Runs without the game lock. Fade reaches the window only as yes or no, so 30 and 1 fade
    // alike.
    TGameUnlock unlock(MainWindow.GameLock());
    MainWindow.Sound().PlayBgm(track, loop, fade != 0);
}

void TMainThread::StopBgm(int fade) {
    TGameUnlock unlock(MainWindow.GameLock());
    MainWindow.Sound().StopBgm(fade != 0);
}

void TMainThread::EnterBusy() {
    TGameUnlock unlock(MainWindow.GameLock());
    MainWindow.EnterBusy();
}

void TMainThread::EnterBusyKeep() {
    TGameUnlock unlock(MainWindow.GameLock());
    MainWindow.EnterBusyKeep();
}

void TMainThread::EnterInteractive() {
    TGameUnlock unlock(MainWindow.GameLock());
    MainWindow.EnterInteractive();
}

namespace {

// False when the picture's buffer cannot be created; the transitions then return false as not
// started.
bool NewWorkPicture(TNxRGBBits& b) {
    b.SetBitDepth(bd32);
    b.SetPixFormat(pf32_888);
    b.Resize(TGameForm::kScreenW, TGameForm::kScreenH);
    return b.Create();
}

}  // namespace

bool TMainThread::TransitionToLoading(int kind) {
    TNxRGBBits from, to;
    // from gets the current screen and to gets the target. Both are locals, kept alive by
    // Transition's wait until the transition has finished.
    if (!NewWorkPicture(from) || !NewWorkPicture(to)) return false;
    MainWindow.CaptureScreen(from);
    MainWindow.DrawLoadingScreen(to);
    return Transition(kind, from, to);
}

bool TMainThread::TransitionToPanel(int kind, TNxRGBPanel* panel) {
    TNxRGBBits from, to;
    if (!panel || !NewWorkPicture(from) || !NewWorkPicture(to)) return false;
    MainWindow.CaptureScreen(from);
    to.Cls();
    panel->Draw(&to);
    return Transition(kind, from, to);
}

bool TMainThread::TransitionToBlack(int kind) {
    TNxRGBBits from, to;
    if (!NewWorkPicture(from) || !NewWorkPicture(to)) return false;
    MainWindow.CaptureScreen(from);
    to.Cls();
    return Transition(kind, from, to);
}

bool TMainThread::Transition(int kind, TNxRGBBits& from, TNxRGBBits& to) {
    // TRestore's destructor unprepares the engine and puts the saved code back on every way out,
    // including EGameEnd thrown from WaitMessage. A null engine is skipped there.
    const int saved = MessageCode();
    TTransitionEngine* engine = MainWindow.TransitionEngine();
    bool started = false;
    struct TRestore {
        TMainThread* self;
        TTransitionEngine* engine;
        int code;
        ~TRestore() {
            if (engine) engine->Unprepare();
            self->SetMessageCode(code);
        }
    } restore{this, engine, saved};
    if (!engine) return false;
    // Without a data manager the engine starts unprepared, yet Unprepare still runs on exit.
    if (TFileMan* data = MainWindow.DataMan()) engine->Prepare(kind, *data);
    started = MainWindow.StartTransition(kind, from, to);
    // The end of the transition arrives as a posted code and ends this wait; the restore then
    // hides it from the flow. Example: saved is 3, the transition posts 7, and MessageCode() reads
    // 3 on return.
    if (started) WaitMessage();
    return started;
}

// --- TWaitThread ---

TWaitThread::TWaitThread(TGameForm& form) : MainWindow(form) {}

TWaitThread::~TWaitThread() {
    Terminate();
    WaitFor();
}

// The pending bit is set under the mutex before the notify. A wake that arrives while Execute is
// still stepping is therefore kept: the wait predicate sees it, and the loop checks the run state
// again.
void TWaitThread::Resume() {
    {
        std::lock_guard<std::mutex> g(FMutex);
        FWakePending = true;
    }
    if (!FThread.joinable()) {
        FThread = std::thread([this] { Execute(); });
        return;
    }
    FWake.notify_all();
}

// The pending bit goes through the mutex so that a thread about to wait cannot miss this notify.
void TWaitThread::Terminate() {
    FTerminated.store(true);
    {
        std::lock_guard<std::mutex> g(FMutex);
        FWakePending = true;
    }
    FWake.notify_all();
}

void TWaitThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

// Each pass clears the pending bit before stepping. A Resume during the steps makes the next wait
// return at once.
void TWaitThread::Execute() {
    while (!Terminated()) {
        {
            std::lock_guard<std::mutex> g(FMutex);
            FWakePending = false;
        }
        while (!Terminated()) {
            if (!RunStateIsBusy(MainWindow.RunState())) break;
            MainWindow.FrameStep();
            FSteps.fetch_add(1);
        }
        if (Terminated()) break;
        std::unique_lock<std::mutex> lk(FMutex);
        FWake.wait(lk, [this] { return FWakePending || Terminated(); });
    }
}
