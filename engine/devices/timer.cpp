/*
 * Runs TNxTimer's periodic ticks through a TNxTimerService, and supplies the default service,
 * which gives each periodic event its own thread. TNxTimer keeps three pieces of state: a
 * requested resolution, the resolution it has raised with BeginPeriod, and the service handle.
 * UpdateTimer tears all three down and rebuilds them after each change of enabled state, interval
 * or handler. The service thread calls TickPeriods with the number of elapsed periods; that adds
 * the missed ones to Count and then runs Tick, which skips the handler while the previous call is
 * still busy.
 */
#include "engine/devices/timer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/util/guard.h"

namespace {

// "Cannot set the minimum resolution of the multimedia timer"
const char kResolutionError[] =
    "\xcf\xd9\xc1\xd2\xc3\xde\xa8\xb1\xc0\xb2\xcf\xb0\x82\xcc\x8d\xc5\x8f\xac\x95\xaa\x89\xf0\x94\x5c\x82\xf0\x90\xdd"
    "\x92\xe8\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";
// "Cannot obtain the multimedia timer"
const char kStartError[] =
    "\xcf\xd9\xc1\xd2\xc3\xde\xa8\xb1\xc0\xb2\xcf\xb0\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

// One periodic event of the default service: a thread that waits for each
// deadline on a steady clock and reports how many periods have passed.
struct TPeriodic {
    std::mutex mutex;
    std::condition_variable wake;
    // Written only under mutex by Stop, and read in the wait predicate, so a notify sent before
    // the thread starts waiting is not lost.
    bool stop = false;
    std::thread thread;
};

class TThreadTimerService : public TNxTimerService {
public:
    // The map is emptied under the lock, but each event is stopped outside it, so a handler that
    // calls StopPeriodic on this service while its thread is being joined does not block on
    // mutex_.
    ~TThreadTimerService() override {
        std::map<uintptr_t, std::shared_ptr<TPeriodic>> left;
        {
            std::lock_guard<std::mutex> g(mutex_);
            left.swap(events_);
        }
        for (auto& [h, e] : left) Stop(e);
    }

    void GetCaps(unsigned& minResolution, unsigned& maxResolution) override {
        minResolution = 1;
        maxResolution = 1000000;
    }
    bool BeginPeriod(unsigned resolution) override { return resolution >= 1 && resolution <= 1000000; }
    void EndPeriod(unsigned) override {}

    // Returns 0 for a zero interval, an empty tick or a thread that failed to start; the
    // resolution argument is ignored here. Handles count up from 1, so 0 can keep meaning none.
    uintptr_t StartPeriodic(unsigned interval, unsigned, TTickFn tick) override {
        if (interval == 0 || !tick) return 0;
        auto ev = std::make_shared<TPeriodic>();
        const bool started = NxGuard([&] {
            ev->thread = std::thread([ev, interval, tick = std::move(tick)] {
                // The thread's body must not throw: a failing tick is reported once.
                TNxGuardOnce guard("TNxTimerService");
                using clock = std::chrono::steady_clock;
                const auto period = std::chrono::milliseconds(interval);
                // Deadlines advance by whole periods from the start, not from when a tick
                // finished, so the handler's run time does not drift the schedule.
                auto next = clock::now() + period;
                std::unique_lock<std::mutex> lock(ev->mutex);
                while (!ev->stop) {
                    // This is true only when woken with stop set; a timeout leaves it false and
                    // goes on to tick.
                    if (ev->wake.wait_until(lock, next, [&] { return ev->stop; })) break;
                    const auto now = clock::now();
                    // Example: period 10 ms, next at 100, and the wait returns at 127 because the
                    // last tick overran; next steps to 110, 120, 130, giving periods 3 and a next
                    // deadline of 130.
                    unsigned periods = 1;
                    next += period;
                    while (next <= now) {  // periods that went by while the last tick ran
                        next += period;
                        ++periods;
                    }
                    // The lock is dropped around the tick so that Stop can set stop and notify
                    // while a handler runs. Otherwise a handler stopping its own event would
                    // deadlock on ev->mutex.
                    lock.unlock();
                    guard.Run([&] { tick(periods); });
                    lock.lock();
                }
            });
        });
        if (!started) return 0;
        std::lock_guard<std::mutex> g(mutex_);
        const uintptr_t h = ++last_;
        events_[h] = ev;
        return h;
    }

    // Unknown handles, 0 included, are ignored. The entry leaves the map under mutex_, but the
    // thread is joined only after that lock is released.
    void StopPeriodic(uintptr_t handle) override {
        std::shared_ptr<TPeriodic> ev;
        {
            std::lock_guard<std::mutex> g(mutex_);
            auto it = events_.find(handle);
            if (it == events_.end()) return;
            ev = it->second;
            events_.erase(it);
        }
        Stop(ev);
    }

private:
    // When called from the event's own thread, the thread is detached rather than joined; its loop
    // ends when it relocks after the tick and sees stop.
    static void Stop(const std::shared_ptr<TPeriodic>& ev) {
        {
            std::lock_guard<std::mutex> g(ev->mutex);
            ev->stop = true;
        }
        ev->wake.notify_all();
        // A handler that stops its own timer cannot wait for itself.
        if (ev->thread.get_id() == std::this_thread::get_id()) ev->thread.detach();
        else if (ev->thread.joinable()) ev->thread.join();
    }

    std::mutex mutex_;
    std::map<uintptr_t, std::shared_ptr<TPeriodic>> events_;
    uintptr_t last_ = 0;
};

}  // namespace

TNxTimerService& NxDefaultTimerService() {
    static TThreadTimerService service;
    return service;
}

// The request starts at 100, clamped into the service range: the default range keeps 100, and a
// service whose minimum is 200 gives 200.
TNxTimer::TNxTimer(TNxTimerService& service) : FService(service) {
    FService.GetCaps(FMinRes, FMaxRes);
    FResolution = 100;
    if (FMinRes > 100) FResolution = FMinRes;
    else if (FMaxRes < 100) FResolution = FMaxRes;
}

TNxTimer::~TNxTimer() {
    // Stopping never asks for a period, so only the service can fail here,
    // and there is nothing left to do about it.
    NxGuard([&] {
        FEnabled = false;
        UpdateTimer();
    });
}

void TNxTimer::SetEnabled(bool enabled) {
    if (enabled == FEnabled) return;
    FEnabled = enabled;
    UpdateTimer();
}

void TNxTimer::SetInterval(unsigned interval) {
    if (interval == FInterval) return;
    FInterval = interval;
    // The resolution follows the interval up to 100, clamped to the range; max keeps the clamp
    // bounds ordered. Examples: interval 15 gives 15, 500 gives 100, and 0 is raised to FMinRes.
    FResolution = std::clamp(std::min(interval, 100u), FMinRes, std::max(FMinRes, FMaxRes));
    UpdateTimer();
}

void TNxTimer::SetOnTimer(TNotifyEvent handler) {
    // The handler is read on the timer's thread: stop it before the change.
    if (FHandle) {
        FService.StopPeriodic(FHandle);
        FHandle = 0;
    }
    FOnTimer = std::move(handler);
    UpdateTimer();
}

void TNxTimer::CountInc() {
    int c = FCount.load(std::memory_order_relaxed);
    // Saturating increment that stops at INT_MAX; on failure compare_exchange_weak reloads c, so
    // concurrent ticks are not lost.
    while (c != INT_MAX && !FCount.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
    }
}

void TNxTimer::CountDec() {
    int c = FCount.load(std::memory_order_relaxed);
    while (c != 0 && !FCount.compare_exchange_weak(c, c - 1, std::memory_order_relaxed)) {
    }
}

// Order matters: the event stops first so no tick runs during the change, and a raised period that
// no longer matches, or belongs to a disabled timer, is ended. Only then, for an enabled nonzero
// interval, is the resolution raised and an event started. Example: FRaised 100 and interval 10
// gives EndPeriod(100), then BeginPeriod(10).
void TNxTimer::UpdateTimer() {
    if (FHandle) {
        FService.StopPeriodic(FHandle);
        FHandle = 0;
    }
    if (FRaised && (FRaised != FResolution || !FEnabled)) {
        FService.EndPeriod(FRaised);
        FRaised = 0;
    }
    if (FInterval == 0 || !FEnabled) return;
    if (FResolution != FRaised) {
        if (FService.BeginPeriod(FResolution)) {
            FRaised = FResolution;
        } else if (FService.BeginPeriod(100)) {
            FRaised = 100;
            FResolution = 100;
        } else {
            throw ENxTimerError(kResolutionError);
        }
    }
    FHandle = FService.StartPeriodic(FInterval, FResolution, [this](unsigned periods) { TickPeriods(periods); });
    if (!FHandle) throw ENxTimerError(kStartError);
}

void TNxTimer::Tick() {
    FCount.fetch_add(1, std::memory_order_relaxed);
    // Testing and setting happen in one step, so overlapping ticks never both run the handler;
    // acquire pairs with the release store below.
    if (FBusy.exchange(true, std::memory_order_acquire)) return;  // the previous handler still runs
    const bool ran = NxGuard([&] {
        if (FOnTimer) FOnTimer(*this);
    });
    FBusy.store(false, std::memory_order_release);
    if (!ran) NxReportNoThrow("TNxTimer", "Timer Call Error");
}

void TNxTimer::TickPeriods(unsigned periods) {
    // Adds all periods but the one Tick counts itself, capped for the int cast; periods 3 adds 2
    // here and 1 in Tick.
    if (periods > 1) FCount.fetch_add(static_cast<int>(std::min(periods - 1, unsigned(INT_MAX))), std::memory_order_relaxed);
    Tick();
}
