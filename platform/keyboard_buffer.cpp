/*
 * Keeps a per-scan-code down/up state that any thread reads, and appends non-repeat transitions to
 * a bounded queue under a lock, which Read drains oldest first. Nothing is queued until
 * SetCapacity gives a nonzero size.
 */
#include "platform/keyboard_buffer.h"

#include <algorithm>

void TKeyboardBuffer::Event(uint16_t scan, bool down, bool repeat, int64_t timeUs) {
    // Scan 0 and values above 0xFF have no slot in the 256-entry state, so they are dropped before
    // it is touched.
    if (scan == 0 || scan > 0xFF) return;
    state_[scan] = down ? 1 : 0;
    if (repeat) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (capacity_ == 0) return;
    if (events_.size() >= capacity_) {
        overflow_ = true;
        return;
    }
    events_.push_back(TKeyEvent{scan, down, timeUs});
}

void TKeyboardBuffer::ReleaseAll() {
    for (auto& k : state_) k = 0;
}

void TKeyboardBuffer::SetCapacity(size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    capacity_ = std::min(capacity, kMaxCapacity);
    events_.clear();
    events_.reserve(capacity_);
    overflow_ = false;
}

size_t TKeyboardBuffer::Read(TKeyEvent* out, size_t max, bool* overflow) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t n = std::min(max, events_.size());
    if (out) std::copy(events_.begin(), events_.begin() + ptrdiff_t(n), out);
    events_.erase(events_.begin(), events_.begin() + ptrdiff_t(n));
    if (overflow) *overflow = overflow_;
    overflow_ = false;
    return n;
}

void TKeyboardBuffer::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    overflow_ = false;
}
