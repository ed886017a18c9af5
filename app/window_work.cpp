/*
 * Signal and Wait share one mutex-guarded flag, so a Signal before Wait still ends it at once;
 * RequestMode stores the mode before signalling.
 */
#include "app/window_work.h"

#include <algorithm>
#include <chrono>

void TWindowWork::Signal() {
    {
        std::lock_guard<std::mutex> g(FMutex);
        FSignal = true;
    }
    FCv.notify_all();
}

void TWindowWork::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lk(FMutex);
    FCv.wait_for(lk, std::chrono::milliseconds(std::max(0, timeoutMs)), [this] { return FSignal; });
    FSignal = false;
}

void TWindowWork::RequestMode(bool windowMode) {
    FWantMode.store(windowMode ? 1 : 0);
    Signal();
}
