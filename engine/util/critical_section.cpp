/*
 * Re-entrant lock built from a mutex that guards the owner id, the recursion depth and the waiter
 * count, with a condition variable for hand-off. A thread that already owns the lock only deepens
 * the recursion. A free lock is taken at once only when no thread is counted as waiting. Otherwise
 * the thread counts itself in waiting_ until Release of the last level clears the owner and wakes
 * one waiter.
 */
#include "engine/util/critical_section.h"

void TNxCriticalSection::Acquire() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(guard_);
    if (owner_ == me) {
        ++recursion_;
        return;
    }
    if (owner_ == std::thread::id() && waiting_ == 0) {
        owner_ = me;
        recursion_ = 1;
        return;
    }
    ++waiting_;
    freed_.wait(lock, [this] { return owner_ == std::thread::id(); });
    --waiting_;
    owner_ = me;
    recursion_ = 1;
}

bool TNxCriticalSection::Check() {
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(guard_);
    if (owner_ == me) {
        ++recursion_;
        return true;
    }
    if (owner_ == std::thread::id() && waiting_ == 0) {
        owner_ = me;
        recursion_ = 1;
        return true;
    }
    return false;
}

void TNxCriticalSection::Release() {
    const std::thread::id me = std::this_thread::get_id();
    bool freed = false;
    {
        std::lock_guard<std::mutex> lock(guard_);
        if (owner_ != me || recursion_ <= 0) return;
        if (--recursion_ == 0) {
            owner_ = std::thread::id();
            freed = true;
        }
    }
    // The notify happens after guard_ is dropped, so the woken waiter can take the mutex without
    // first contending with this thread.
    if (freed) freed_.notify_one();
}

int TNxCriticalSection::WaitingCount() {
    std::lock_guard<std::mutex> lock(guard_);
    return waiting_;
}
