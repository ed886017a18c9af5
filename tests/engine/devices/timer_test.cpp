/*
 * Tests TNxTimer against a fake TNxTimerService that logs every call in order. Each test can then
 * assert the exact sequence of BeginPeriod, StartPeriodic, StopPeriodic and EndPeriod caused by a
 * change of interval, handler or enabled state. The fake keeps the tick callback that the timer
 * hands to StartPeriodic, so tests fire ticks themselves, from one thread or two, to check
 * counting, the skipping of a busy handler and the reporting of handler exceptions. Two tests run
 * the default service's real thread instead, and the last test checks the processor and platform
 * probes.
 */
#include "engine/devices/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/devices/probe.h"
#include "engine/util/report.h"
#include "platform/sdl/sdl_video_probe.h"

namespace {

// A service whose ticks are driven by the test; it records what the timer asked.
class TFakeService : public TNxTimerService {
public:
    // GetCaps reports these bounds, and the timer keeps its requested resolution within them.
    unsigned minRes = 1, maxRes = 1000000;
    std::vector<unsigned> refuse;  // resolutions BeginPeriod refuses
    bool refuseStart = false;
    std::vector<std::string> log;
    // StartPeriodic sets this and StopPeriodic clears it, so a test can check that the timer
    // started and can call the tick by hand.
    TTickFn tick;
    // Incremented on each accepted start, so each start gets a distinct nonzero handle and 0 is
    // left for refusal.
    uintptr_t handle = 0;

    void GetCaps(unsigned& mn, unsigned& mx) override {
        mn = minRes;
        mx = maxRes;
    }
    bool BeginPeriod(unsigned r) override {
        for (unsigned x : refuse)
            if (x == r) {
                log.push_back("refuse " + std::to_string(r));
                return false;
            }
        log.push_back("begin " + std::to_string(r));
        return true;
    }
    void EndPeriod(unsigned r) override { log.push_back("end " + std::to_string(r)); }
    uintptr_t StartPeriodic(unsigned interval, unsigned res, TTickFn fn) override {
        // Returning 0 without logging is how the fake refuses a start; the timer answers that with
        // ENxTimerError.
        if (refuseStart) return 0;
        log.push_back("start " + std::to_string(interval) + "/" + std::to_string(res));
        tick = std::move(fn);
        return ++handle;
    }
    void StopPeriodic(uintptr_t) override {
        log.push_back("stop");
        tick = nullptr;
    }
};

}  // namespace

TEST(Timer, ResolutionRules) {
    struct Case {
        unsigned minRes, maxRes, interval, want;
    } cases[] = {
        {1, 1000000, 16, 16}, {1, 1000000, 1000, 100}, {20, 1000000, 16, 20},
        {1, 50, 1000, 50},    {1, 1000000, 0, 1},      {1, 1000000, 100, 100},
    };
    // The expected values follow one rule: cap the interval at 100, then keep it within the
    // service's bounds. Interval 1000 with max 50 gives min(1000, 100) = 100, lowered to 50.
    // Interval 16 with min 20 is raised to 20. Interval 0 is raised to the minimum 1.
    for (auto c : cases) {
        TFakeService svc;
        svc.minRes = c.minRes;
        svc.maxRes = c.maxRes;
        TNxTimer t(svc);
        t.SetInterval(c.interval);
        EXPECT_EQ(t.RequestedResolution(), c.want) << c.minRes << ".." << c.maxRes << " interval " << c.interval;
    }
    // At construction: 100, raised to a minimum above it or lowered to a maximum below it.
    TFakeService hi, lo;
    hi.minRes = 150;
    lo.maxRes = 40;
    EXPECT_EQ(TNxTimer(hi).RequestedResolution(), 150u);
    EXPECT_EQ(TNxTimer(lo).RequestedResolution(), 40u);
}

TEST(Timer, EnableRaisesAndDisableLowersTheResolution) {
    TFakeService svc;
    {
        TNxTimer t(svc);
        t.SetInterval(33);
        EXPECT_TRUE(svc.log.empty());  // disabled: nothing started
        // Enabling raises the period first and then starts the periodic callback, using the
        // requested resolution for both.
        t.SetEnabled(true);
        EXPECT_EQ(svc.log, (std::vector<std::string>{"begin 33", "start 33/33"}));
        svc.log.clear();
        t.SetEnabled(true);  // unchanged: no restart
        EXPECT_TRUE(svc.log.empty());
        // Changing the interval while running tears down in reverse order, stop then end, before
        // raising and starting again with 50.
        t.SetInterval(50);
        EXPECT_EQ(svc.log, (std::vector<std::string>{"stop", "end 33", "begin 50", "start 50/50"}));
        svc.log.clear();
        // A new handler restarts only the periodic callback; the raised period of 50 stays held.
        t.SetOnTimer([](TNxTimer&) {});
        EXPECT_EQ(svc.log, (std::vector<std::string>{"stop", "start 50/50"}));
        svc.log.clear();
        t.SetEnabled(false);
        EXPECT_EQ(svc.log, (std::vector<std::string>{"stop", "end 50"}));
        // RaisedResolution reads 0 while no period is held.
        EXPECT_EQ(t.RaisedResolution(), 0u);
        svc.log.clear();
        t.SetEnabled(true);
        EXPECT_EQ(svc.log, (std::vector<std::string>{"begin 50", "start 50/50"}));
        svc.log.clear();
    }
    // Destruction disables first.
    EXPECT_EQ(svc.log, (std::vector<std::string>{"stop", "end 50"}));
}

TEST(Timer, RefusalsFallBackOrFail) {
    TFakeService svc;
    svc.refuse = {16};
    TNxTimer t(svc);
    t.SetInterval(16);
    t.SetEnabled(true);
    // BeginPeriod(16) is refused, so the timer falls back to 100, the resolution a new timer
    // requests, and still starts.
    EXPECT_EQ(t.RaisedResolution(), 100u);
    EXPECT_TRUE(t.Running());

    TFakeService none;
    none.refuse = {16, 100};
    TNxTimer u(none);
    u.SetInterval(16);
    // With both the wanted resolution and the fallback of 100 refused, enabling throws, and the
    // message is matched by a byte sequence from it.
    try {
        u.SetEnabled(true);
        FAIL() << "no exception";
    } catch (const ENxTimerError& e) {
        // "...minimum resolution of the multimedia timer cannot be set"
        EXPECT_NE(std::string(e.what()).find("\x8d\xc5\x8f\xac"), std::string::npos);
    }

    TFakeService nostart;
    nostart.refuseStart = true;
    TNxTimer v(nostart);
    EXPECT_THROW(v.SetEnabled(true), ENxTimerError);
}

TEST(Timer, CountBounds) {
    TFakeService svc;
    TNxTimer t(svc);
    // Decrementing at zero leaves the count at zero instead of going negative.
    t.CountDec();
    EXPECT_EQ(t.Count(), 0);
    t.CountInc();
    t.CountInc();
    EXPECT_EQ(t.Count(), 2);
    t.CountClear();
    EXPECT_EQ(t.Count(), 0);
    // Each tick adds one to the count, whether or not a handler is set.
    for (int i = 0; i < 3; ++i) t.Tick();
    EXPECT_EQ(t.Count(), 3);
    t.TickPeriods(4);  // three overran periods only count, the fourth ticks
    EXPECT_EQ(t.Count(), 7);
}

// A handler slower than the interval: ticks arriving while it runs skip it,
// but each still counts.
TEST(Timer, BusyHandlerIsSkippedButCounted) {
    TFakeService svc;
    TNxTimer t(svc);
    std::promise<void> entered, release;
    std::shared_future<void> go = release.get_future().share();
    int calls = 0;
    t.SetOnTimer([&](TNxTimer&) {
        if (++calls == 1) {
            entered.set_value();
            go.wait();
        }
    });
    t.SetEnabled(true);
    ASSERT_TRUE(svc.tick);
    // The first tick runs on its own thread and blocks inside the handler until release is set, so
    // the main thread's next two ticks arrive while the handler is busy.
    std::thread timerThread([&] { svc.tick(1); });
    entered.get_future().wait();
    svc.tick(1);  // the handler is still running
    svc.tick(1);
    // All three ticks are counted, but only the first reached the handler.
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(calls, 1);
    release.set_value();
    timerThread.join();
    // Once the handler has returned, the next tick calls it again and counts a fourth time.
    svc.tick(1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t.Count(), 4);
}

TEST(Timer, HandlerExceptionIsReportedAndTimerGoesOn) {
    std::vector<std::string> reports;
    // Only the report text is kept; the global handler is cleared before the asserts so it never
    // outlives the vector it captures by reference.
    NxSetReportHandler([&](const std::string&, const std::string& text) { reports.push_back(text); });
    TFakeService svc;
    TNxTimer t(svc);
    int calls = 0;
    t.SetOnTimer([&](TNxTimer&) {
        if (++calls == 1) throw std::runtime_error("boom");
    });
    t.SetEnabled(true);
    // The first tick's handler throws, the second tick still calls it, and the throw produces a
    // single report.
    svc.tick(1);
    svc.tick(1);
    NxSetReportHandler(nullptr);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(reports, (std::vector<std::string>{"Timer Call Error"}));
}

// The default service really ticks; the test waits for the ticks, with a
// generous limit only against a hang.
TEST(Timer, DefaultServiceTicks) {
    TNxTimer t;
    std::mutex m;
    std::condition_variable cv;
    int seen = 0;
    // Interval 1 on the real service; the handler counts under the mutex and wakes the waiting
    // test.
    t.SetInterval(1);
    t.SetOnTimer([&](TNxTimer&) {
        std::lock_guard<std::mutex> g(m);
        ++seen;
        cv.notify_all();
    });
    t.SetEnabled(true);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen >= 5; }));
    }
    t.SetEnabled(false);
    // Every handler call came from a counted tick, so after disabling the count is at least the
    // five calls seen.
    const int after = t.Count();
    EXPECT_GE(after, 5);
    EXPECT_FALSE(t.Running());
}

// The service's thread is a boundary: a tick that throws every time is
// reported once and the thread keeps ticking.
TEST(Timer, DefaultServiceReportsAThrowingTickOnceAndGoesOn) {
    std::vector<std::string> reports;
    NxSetReportHandler([&](const std::string& c, const std::string& t) { reports.push_back(c + "|" + t); });
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    TNxTimerService& svc = NxDefaultTimerService();
    // Started directly on the service, bypassing TNxTimer, so the throw reaches the service thread
    // itself.
    const uintptr_t h = svc.StartPeriodic(1, 1, [&](unsigned) {
        {
            std::lock_guard<std::mutex> g(m);
            ++calls;
        }
        // Notifying before throwing lets the waiting test see each call, even though the callback
        // never returns normally.
        cv.notify_all();
        throw std::runtime_error("tick failed");
    });
    ASSERT_NE(h, 0u);
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= 3; }));
    }
    svc.StopPeriodic(h);
    NxSetReportHandler(nullptr);
    // At least three throws yield exactly one report, whose caption is the service's name.
    EXPECT_EQ(reports, (std::vector<std::string>{"TNxTimerService|tick failed"}));
}

TEST(Probes, ProcessorAndPlatform) {
    const CPUID& c = NxCPUID();
#if defined(__x86_64__)
    EXPECT_TRUE(c.Available());
    EXPECT_EQ(c.Vendor().size(), 12u);
    EXPECT_TRUE(c.IsSse2Support());  // every x86-64 processor has it
    EXPECT_TRUE(c.IsFPUSupport());
    EXPECT_TRUE(c.IsCmovSupport());
    EXPECT_TRUE(c.IsMmxSupport());
#endif
    // NxCPUID hands back one shared object, so two calls give the same address.
    EXPECT_EQ(&c, &NxCPUID());
    // Tests run with SDL's dummy video and audio drivers.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    TVideoProbe p = NxProbePlatform();
    EXPECT_TRUE(p.Video) << p.Reason;
    EXPECT_TRUE(p.Display) << p.Reason;
    EXPECT_TRUE(p.Audio) << p.Reason;
    EXPECT_EQ(GetDXVersion(), 0x700);
}
