// What the window's thread is asked to do from other threads (wake up, switch
// the window mode) and what it last saw of the pointer, for the game and
// frame threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

class TWindowWork {
public:
    // Wakes a thread sleeping in Wait.
    void Signal();
    // Sleeps until Signal (at once when it came meanwhile) or timeoutMs.
    void Wait(int timeoutMs);

    // Asks for a window-mode switch and wakes the window's thread.
    void RequestMode(bool windowMode);
    // The pending switch, cleared: -1 none, 0 full screen, 1 window.
    int TakeMode() { return FWantMode.exchange(-1); }

    // The pointer position of the last mouse event.
    void SetPointer(int x, int y) {
        FPointerX.store(x);
        FPointerY.store(y);
    }
    int PointerX() const { return FPointerX.load(); }
    int PointerY() const { return FPointerY.load(); }

private:
    std::mutex FMutex;
    std::condition_variable FCv;
    bool FSignal = false;
    std::atomic<int> FWantMode{-1};
    std::atomic<int> FPointerX{0}, FPointerY{0};
};
