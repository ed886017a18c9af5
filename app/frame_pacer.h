// TFramePacer: the main window's clock and frame pacing. It owns the timer
// device, counts timer events into ticks (30 a second: with the 10 ms period
// a tick at phases 3, 6 and 10, with 5 ms at 6, 13 and 20), keeps the tick
// counters, the two elapsed-time counters and the frame event, and decides
// how long a frame step waits and how many ticks it consumes in each
// frame-rate mode.
//
// On the virtual clock no timer runs: the frame step makes one tick itself,
// time is ticks x 100 / 3 ms, and while the game is loading time passes only
// for a flow that waits for it (WaitTicks).
//
// Threads: TimerEvent runs on the timer's thread (or the stepping thread on
// the virtual clock); the counters are atomics; the waits are made by the
// game and wait threads under the window's frame lock.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TNxTimer;

class TFramePacer {
public:
    explicit TFramePacer(bool virtualClock);
    ~TFramePacer();
    TFramePacer(const TFramePacer&) = delete;
    TFramePacer& operator=(const TFramePacer&) = delete;

    bool VirtualClock() const { return FVirtualClock; }

    // --- Timer device ---
    // Makes the timer; onTimer runs on its thread at every timer event.
    void CreateTimer(std::function<void()> onTimer);
    // Starts the periodic events (not on the virtual clock). May throw ENxTimerError.
    void StartTimer();
    void StopTimer();
    void FreeTimer();

    // --- Frame-rate mode (frm15fps .. frmNoSync) ---
    int Mode() const { return FMode.load(); }
    void SetMode(int mode) { FMode.store(mode); }

    // --- Clock ---
    // Time 0 of NowMs is now.
    void StartClock();
    // Milliseconds since StartClock (virtual clock: ticks x 100 / 3).
    int64_t NowMs() const;

    // --- Counting ---
    // One timer event: both elapsed-time counters grow by the period and the
    // phase steps; true when it made a tick (ticks due and total +1). The
    // caller finishes the tick and pulses the frame event.
    bool TimerEvent();
    // Tick phase, ticks due, ticks done and the first elapsed-time counter
    // back to 0 (a new run state starts its timing afresh).
    void ResetTiming();
    int64_t TicksTotal() const { return FTicksTotal.load(); }
    int TicksDue() const { return FTicksDue.load(); }
    int TicksDone() const { return FTicksDone.load(); }
    uint32_t Elapsed(int i) const { return FElapsed[size_t(i & 1)].load(); }
    void ResetElapsed2() { FElapsed[1].store(0); }
    // Rebase point of the tick counters (they are rebased past 1,000,000).
    void SetCounters(int due, int done) {
        FTicksDue.store(due);
        FTicksDone.store(done);
    }

    // --- Frame steps ---
    // Pulses the frame event (a tick, input, a close).
    void Pulse();
    // The wait before a real-time frame step: in the full modes a 3 ms pause
    // while frames keep changing; in the 15 and 30 fps modes, and once the
    // picture has stood still for a while, until the frame event (at most
    // 100 ms).
    void WaitForStep();
    // Consumes the pending ticks when the mode runs a frame now: 30 fps
    // needs one, 15 fps two, the full modes run also without any. False:
    // no frame this step.
    bool TakeTicks(int& elapsed);
    // What the last drawn frame did, for WaitForStep's choice.
    void FrameUnchanged();
    void FrameChanged() { FIdleFrames.store(0); }

    // --- Loading on the virtual clock ---
    // Lets ticks pass: returns once ticks more ticks are counted or stop says so.
    void WaitTicks(int ticks, const std::function<bool()>& stop);
    // True while a WaitTicks caller still waits for ticks.
    bool TicksWanted() const { return FBusyWaiters.load() > 0 && FTicksTotal.load() < FBusyUntil.load(); }

private:
    const bool FVirtualClock;
    std::unique_ptr<TNxTimer> FTimer;
    // ms per timer event. 10 ms gives the same 30 ticks a second as 5 ms
    // with half the wake-ups, which is most of what an idle game costs.
    int FInterval = 10;
    std::atomic<int> FMode;
    int64_t FClockBase = 0;  // steady clock at StartClock (ms)
    std::atomic<int> FTickPhase{0};
    std::atomic<int> FTicksDue{0};
    std::atomic<int> FTicksDone{0};
    std::atomic<int64_t> FTicksTotal{0};
    std::array<std::atomic<uint32_t>, 2> FElapsed{};
    std::atomic<int> FIdleFrames{0};  // frames in a row that changed nothing
    // Frame event: auto-reset.
    std::mutex FFrameMutex;
    std::condition_variable FFrameCv;
    bool FFrameSignal = false;
    std::atomic<int> FBusyWaiters{0};
    std::atomic<int64_t> FBusyUntil{0};
};
