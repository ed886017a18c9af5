// Re-entrant lock shared between the window thread and the game thread. The
// owner may take it again (the recursion deepens); Check never blocks and also
// gives way when other threads are already waiting, so a thread polling with
// Check cannot starve a thread that blocks in Acquire.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class TNxCriticalSection {
public:
    void Acquire();
    // True when the caller now owns the lock (freshly or recursively); false
    // when another thread owns it or threads are waiting for it.
    bool Check();
    // Undoes one Acquire or successful Check of the owner; a call by any other
    // thread does nothing.
    void Release();
    // Threads currently blocked in Acquire (for diagnostics and tests).
    int WaitingCount();

    TNxCriticalSection() = default;
    TNxCriticalSection(const TNxCriticalSection&) = delete;
    TNxCriticalSection& operator=(const TNxCriticalSection&) = delete;

private:
    std::mutex guard_;
    std::condition_variable freed_;
    std::thread::id owner_;    // default id: nobody
    int recursion_ = 0;
    int waiting_ = 0;
};

// Scope guard: Acquire on construction, Release on destruction.
class TNxLockGuard {
public:
    explicit TNxLockGuard(TNxCriticalSection& cs) : cs_(cs) { cs_.Acquire(); }
    ~TNxLockGuard() { cs_.Release(); }
    TNxLockGuard(const TNxLockGuard&) = delete;
    TNxLockGuard& operator=(const TNxLockGuard&) = delete;

private:
    TNxCriticalSection& cs_;
};
