// TNxTimer: the periodic tick source of the main window. Its handler runs on
// the timer service's own thread; Count rises on every tick, and a tick that
// arrives while the previous handler is still running skips the handler.
//
// The timer asks a TNxTimerService for the platform's resolution range, for
// raising and lowering the resolution, and for the periodic event itself.
// The default service is a thread of our own; tests give their own service
// and drive the ticks by hand.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <stdexcept>

// An out-of-resources failure of the timer; what() is the Shift-JIS message.
class ENxTimerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TNxTimerService {
public:
    // Called on the service's thread; periods is the number of periods that
    // elapsed since the previous call (more than 1 when the previous call
    // overran them).
    using TTickFn = std::function<void(unsigned periods)>;

    virtual ~TNxTimerService() = default;
    virtual void GetCaps(unsigned& minResolution, unsigned& maxResolution) = 0;
    virtual bool BeginPeriod(unsigned resolution) = 0;
    virtual void EndPeriod(unsigned resolution) = 0;
    // A handle other than 0, or 0 when no periodic event can be had.
    virtual uintptr_t StartPeriodic(unsigned interval, unsigned resolution, TTickFn tick) = 0;
    // Stops the event; when it returns the callback no longer runs (unless
    // called from the callback itself).
    virtual void StopPeriodic(uintptr_t handle) = 0;
};

// The process-wide service: one thread per periodic event, resolution range
// 1 .. 1000000 ms (raising it changes nothing on this platform).
TNxTimerService& NxDefaultTimerService();

class TNxTimer {
public:
    using TNotifyEvent = std::function<void(TNxTimer& sender)>;

    explicit TNxTimer(TNxTimerService& service = NxDefaultTimerService());
    virtual ~TNxTimer();
    TNxTimer(const TNxTimer&) = delete;
    TNxTimer& operator=(const TNxTimer&) = delete;

    bool Enabled() const { return FEnabled; }
    unsigned Interval() const { return FInterval; }
    int Count() const { return FCount.load(std::memory_order_relaxed); }
    const TNotifyEvent& OnTimer() const { return FOnTimer; }

    // Each change restarts the timer (SetEnabled and SetInterval only when
    // the value changes). May throw ENxTimerError.
    void SetEnabled(bool enabled);
    void SetInterval(unsigned interval);
    void SetOnTimer(TNotifyEvent handler);

    void CountClear() { FCount.store(0, std::memory_order_relaxed); }
    void CountInc();
    void CountDec();

    // One tick: Count rises by one; the handler runs unless the previous one
    // is still running. Handler exceptions are reported and do not stop the
    // timer.
    void Tick();
    // periods ticks at once: the ones that elapsed while the handler ran
    // only count, the last one ticks.
    void TickPeriods(unsigned periods);

    unsigned RequestedResolution() const { return FResolution; }
    unsigned RaisedResolution() const { return FRaised; }
    bool Running() const { return FHandle != 0; }

protected:
    void UpdateTimer();

private:
    TNxTimerService& FService;
    bool FEnabled = false;
    unsigned FInterval = 1000;
    TNotifyEvent FOnTimer;
    std::atomic<int> FCount{0};
    unsigned FMinRes = 1, FMaxRes = 1000000;
    unsigned FResolution = 100;  // requested
    unsigned FRaised = 0;        // active raised resolution, 0 = none
    uintptr_t FHandle = 0;
    std::atomic<bool> FBusy{false};
};
