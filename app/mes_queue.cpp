/*
 * Each list operation holds the queue lock only for its own duration. DispatchTo pops one record
 * at a time, so the lock is free while a handler runs. DispatchMes turns a record's kind into the
 * matching call on the root panel and ignores kinds it does not list.
 */
#include "app/mes_queue.h"

#include "engine/panels/panel.h"

void TMesQueueList::Push(const TMesQueue& m) {
    TNxLockGuard g(FLock);
    FList.push_back(m);
}

bool TMesQueueList::Pop(TMesQueue& m) {
    TNxLockGuard g(FLock);
    if (FList.empty()) return false;
    m = FList.front();
    FList.pop_front();
    return true;
}

void TMesQueueList::Clear() {
    TNxLockGuard g(FLock);
    FList.clear();
}

size_t TMesQueueList::Count() {
    TNxLockGuard g(FLock);
    return FList.size();
}

int TMesQueueList::DispatchTo(TNxRGBPanel& root) {
    int n = 0;
    TMesQueue m;
    while (Pop(m)) {
        DispatchMes(root, m);
        ++n;
    }
    return n;
}

void DispatchMes(TNxRGBPanel& root, const TMesQueue& m) {
    // Button values above 2 fall back to 0, so a record with button 5 is dispatched as button 0.
    const auto button = static_cast<TMouseButton>(m.button <= 2 ? m.button : 0);
    switch (m.kind) {
        case ikMouseMove:
            root.MouseMove(m.shift, m.x, m.y);
            break;
        case ikMouseDown:
            root.MouseDown(button, m.shift, m.x, m.y);
            break;
        case ikMouseUp:
            root.MouseUp(button, m.shift, m.x, m.y);
            break;
        case ikMouseWheel: {
            // The handled result the panel reports is not used.
            bool handled = false;
            root.MouseWheel(m.shift, m.wheelDelta, handled, TNxPoint{m.x, m.y});
            break;
        }
        case ikMouseEnter:
            root.MouseEnter(m.x, m.y);
            break;
        case ikMouseLeave:
            root.MouseLeave();
            break;
        case ikKeyDown: {
            // Passed through a local copy, so nothing a handler writes to the key reaches the
            // record.
            uint16_t key = m.key;
            root.KeyDown(key, m.shift);
            break;
        }
        case ikKeyUp: {
            uint16_t key = m.key;
            root.KeyUp(key, m.shift);
            break;
        }
        case ikChar: {
            // Only the low byte reaches KeyPress: a key of 0x1234 arrives as 0x34.
            char c = static_cast<char>(m.key & 0xFF);
            root.KeyPress(c);
            break;
        }
        default:
            break;
    }
}
