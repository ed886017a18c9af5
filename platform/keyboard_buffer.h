// The keyboard as both windows keep it: the immediate state of every set-1
// scan code and a bounded buffer of key events that a reader takes in
// batches (the performance reads its presses this way). The state is read
// without a lock from any thread; the buffer is guarded by its own lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/window.h"

class TKeyboardBuffer {
public:
    static constexpr size_t kMaxCapacity = 4096;

    // A key went down or up: the state follows; the event joins the buffer
    // unless it is a repeat, the buffer is off (capacity 0) or full (then
    // the overflow flag is set and the event is lost).
    void Event(uint16_t scan, bool down, bool repeat, int64_t timeUs);
    bool IsDown(uint16_t scan) const { return scan <= 0xFF && state_[scan] != 0; }
    // Every key up (the window lost the focus or closed); the buffer stays.
    void ReleaseAll();

    // Empties the buffer and makes room for capacity events (0 turns it off,
    // at most kMaxCapacity).
    void SetCapacity(size_t capacity);
    // Takes up to max events, oldest first; overflow receives whether events
    // were lost since the previous read.
    size_t Read(TKeyEvent* out, size_t max, bool* overflow);
    void Flush();

private:
    std::atomic<uint8_t> state_[256] = {};
    mutable std::mutex mutex_;
    std::vector<TKeyEvent> events_;
    size_t capacity_ = 0;
    bool overflow_ = false;
};
