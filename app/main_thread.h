// The game thread's base class and the wait thread.
//
// The game runs as sequential code on its own thread (TMainThread and the
// flows derived from it). It holds the game lock while it runs game code;
// while it waits for a module to report (WaitMessage) it lets go of the lock
// and performs the frame steps itself. While it is busy loading, the wait
// thread (TWaitThread) performs the frame steps that show the loading
// screen. Neither thread calls the window system's video functions: frames
// go to the presenter, which hands them to the process's main thread.
//
// Threads are created suspended: Resume starts (or wakes) them. Stopping is
// cooperative: Terminate sets the flag, and the next wait throws EGameEnd,
// which unwinds the flow back to Execute.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

class TGameForm;
class TNxRGBBits;
class TNxRGBPanel;

// What ends a game thread other than the orderly EGameEnd: the cause of a
// fatal game error (or any other exception) goes to the error log and to
// standard error, so a broken data set leaves a trace even though the player
// sees no message. EGameEnd and a null pointer report nothing. Returns the
// cause reported ("" for none).
std::string ReportGameFailure(std::exception_ptr failure);

class TMainThread {
public:
    explicit TMainThread(TGameForm& form);
    virtual ~TMainThread();
    TMainThread(const TMainThread&) = delete;
    TMainThread& operator=(const TMainThread&) = delete;

    // Starts the thread on the first call; later calls do nothing (the game
    // thread never suspends itself).
    void Resume();
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    bool Started() const { return FThread.joinable(); }
    bool Finished() const { return FFinished.load(); }
    // Waits until the thread has ended (at once when it never started).
    void WaitFor();

    int MessageCode() const { return FMessageCode.load(std::memory_order_acquire); }
    bool MessagePosted() const { return FMessagePosted.load(std::memory_order_acquire); }
    // The code first, then the flag, so a waiter that sees the flag sees the code.
    void Post(int code) {
        FMessageCode.store(code, std::memory_order_release);
        FMessagePosted.store(true, std::memory_order_release);
    }
    void SetMessageCode(int code) { FMessageCode.store(code, std::memory_order_release); }

    // --- Waiting (game thread only) ---
    // Frame steps until a code is posted or the thread is terminated; the
    // game lock is let go meanwhile and taken back also when a step throws.
    void WaitMessage();
    // Frame steps while the main window's voice channel plays.
    void WaitSoundEnd();
    // Throws EGameEnd once the thread has been asked to stop.
    void CheckTerminated();
    // Marks the thread terminated and throws EGameEnd (the player quits).
    [[noreturn]] void Abort();

    // Writes the game's preferences (UserSettings) to the settings file;
    // the flow calls it each time the configuration menu has closed. The
    // constructor has read them.
    bool SaveUserSettings();
    // Writes the judgement keys the configuration menu edits
    // ("MusicJudgeByEvent", "MusicOffsetMs" of StartupValues).
    bool SaveJudgeSettings();

    // --- Calls into the main window made without the game lock ---
    void PlayBgm(int track, bool loop, int fade);
    void StopBgm(int fade);
    void EnterBusy();
    void EnterBusyKeep();
    void EnterInteractive();

    // --- Screen transitions (game thread, game lock held) ---
    // Each runs to completion; false when the transition could not start.
    bool TransitionToLoading(int kind);
    bool TransitionToPanel(int kind, TNxRGBPanel* panel);
    bool TransitionToBlack(int kind);
    bool Transition(int kind, TNxRGBBits& from, TNxRGBBits& to);

protected:
    // The flow. The base takes the game lock, shows the loading screen and
    // waits until it is stopped.
    virtual void Execute();
    TGameForm& MainWindow;

private:
    void Run();

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<int> FMessageCode{0};
    std::atomic<bool> FMessagePosted{false};
};

// Performs frame steps while the main window is busy (run states 5 and 6),
// then sleeps until it is woken again.
class TWaitThread {
public:
    explicit TWaitThread(TGameForm& form);
    ~TWaitThread();
    TWaitThread(const TWaitThread&) = delete;
    TWaitThread& operator=(const TWaitThread&) = delete;

    // Starts the thread on the first call, wakes it afterwards.
    void Resume();
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    void WaitFor();
    // Frame steps performed (tests).
    uint64_t Steps() const { return FSteps.load(); }

private:
    void Execute();

    TGameForm& MainWindow;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<uint64_t> FSteps{0};
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FWakePending = false;
};

// The one game thread (null before it exists and after it is freed).
extern std::atomic<TMainThread*> GameThread;

// Posts a code to the game thread; any thread may call it.
void PostGameMessage(int code);
