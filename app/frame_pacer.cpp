#include "app/frame_pacer.h"

#include <chrono>
#include <thread>

#include "engine/devices/timer.h"
#include "persist/settings.h"

namespace {

constexpr int kRebaseTicks = 1000000;
// Full modes: after this many frames in a row that changed nothing (about
// 0.1 s of 3 ms steps) the step waits for a tick or input instead.
constexpr int kIdleFrames = 30;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TFramePacer::TFramePacer(bool virtualClock) : FVirtualClock(virtualClock), FMode(frmFull) {}

TFramePacer::~TFramePacer() = default;

void TFramePacer::CreateTimer(std::function<void()> onTimer) {
    FTimer = std::make_unique<TNxTimer>();
    FTimer->SetOnTimer([cb = std::move(onTimer)](TNxTimer&) { cb(); });
}

void TFramePacer::StartTimer() {
    if (FVirtualClock || !FTimer) return;
    FTimer->SetInterval(unsigned(FInterval));
    FTimer->SetEnabled(true);
}

void TFramePacer::StopTimer() {
    if (FTimer) FTimer->SetEnabled(false);
}

void TFramePacer::FreeTimer() { FTimer.reset(); }

void TFramePacer::StartClock() { FClockBase = SteadyMs(); }

int64_t TFramePacer::NowMs() const {
    if (FVirtualClock) return FTicksTotal.load() * 100 / 3;
    return SteadyMs() - FClockBase;
}

bool TFramePacer::TimerEvent() {
    FElapsed[0].fetch_add(uint32_t(FInterval));
    FElapsed[1].fetch_add(uint32_t(FInterval));
    const int phase = FTickPhase.fetch_add(1) + 1;
    bool tick;
    if (FInterval == 5) {
        tick = phase == 6 || phase == 13 || phase == 20;
        if (phase >= 20) FTickPhase.store(0);
    } else {
        tick = phase == 3 || phase == 6 || phase == 10;
        if (phase >= 10) FTickPhase.store(0);
    }
    if (!tick) return false;
    FTicksDue.fetch_add(1);
    FTicksTotal.fetch_add(1);
    return true;
}

void TFramePacer::ResetTiming() {
    FTickPhase.store(0);
    FTicksDue.store(0);
    FTicksDone.store(0);
    FElapsed[0].store(0);
}

void TFramePacer::Pulse() {
    {
        std::lock_guard<std::mutex> g(FFrameMutex);
        FFrameSignal = true;
    }
    FFrameCv.notify_all();
}

void TFramePacer::WaitForStep() {
    if (FMode.load() >= frmFull && FIdleFrames.load() < kIdleFrames) {
        // Full modes draw as often as they can, with a short pause so the
        // other threads get their turn. Frames whose pixels do not change
        // are not presented; once the picture has stood still for a while,
        // the step sleeps like the 30 fps mode until a tick or input comes,
        // so an idle game does not wake 300 times a second. The first frame
        // that changes restores the 3 ms pace.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return;
    }
    // Between ticks only input can change the screen (the cursor, the
    // panels' reactions): sleep until a tick, an input event or a close.
    std::unique_lock<std::mutex> lk(FFrameMutex);
    FFrameCv.wait_for(lk, std::chrono::milliseconds(100), [this] { return FFrameSignal; });
    FFrameSignal = false;
}

bool TFramePacer::TakeTicks(int& elapsed) {
    const int done = FTicksDone.load();
    if (done > kRebaseTicks) {
        FTicksDue.fetch_sub(done);
        FTicksDone.store(0);
    }
    elapsed = FTicksDue.load() - FTicksDone.load();
    const int mode = FMode.load();
    bool run;
    if (mode == frm30fps)
        run = elapsed != 0;
    else if (mode == frm15fps)
        run = elapsed > 1;
    else
        run = true;
    if (!run) return false;
    FTicksDone.fetch_add(elapsed);
    return true;
}

void TFramePacer::FrameUnchanged() {
    if (FIdleFrames.load() < kIdleFrames) FIdleFrames.fetch_add(1);
}

void TFramePacer::WaitTicks(int ticks, const std::function<bool()>& stop) {
    const int64_t until = FTicksTotal.load() + ticks;
    FBusyUntil.store(until);
    FBusyWaiters.fetch_add(1);
    while (FTicksTotal.load() < until && !(stop && stop())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FBusyWaiters.fetch_sub(1);
}
