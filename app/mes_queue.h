// Input records of the game: what the window thread turns mouse and keyboard
// events into, and the queue that carries them to the frame step, which hands
// them to the root panel.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/util/critical_section.h"

class TNxRGBPanel;

enum TMesKind : uint8_t {
    mkMouseMove = 0,
    mkMouseDown = 1,
    mkMouseUp = 2,
    mkMouseWheel = 3,
    mkMouseEnter = 4,
    mkMouseLeave = 5,
    mkKeyDown = 6,
    mkKeyUp = 7,
    mkChar = 8,
};

// One input event, copied by value.
struct TMesQueue {
    uint8_t kind = mkMouseMove;
    int32_t x = 0;           // client position (kinds 0..4)
    int32_t y = 0;
    uint8_t shift = 0;       // TShiftFlag bits held
    uint8_t button = 0;      // TMouseButton (kinds 1, 2)
    int32_t wheelDelta = 0;  // kind 3
    uint16_t key = 0;        // virtual key (kinds 6, 7) or the character (kind 8)
};

// First-in first-out list of records under its own lock (the queue lock).
// Appended by the window thread, emptied by the frame step.
class TMesQueueList {
public:
    void Push(const TMesQueue& m);
    // Takes the oldest record out; false when the list is empty.
    bool Pop(TMesQueue& m);
    void Clear();
    size_t Count();

    // Pops every record and hands each to the panel; the lock is not held
    // while a panel handler runs, so handlers may post and the window
    // thread may keep appending. Returns how many were dispatched.
    int DispatchTo(TNxRGBPanel& root);

    TNxCriticalSection& Lock() { return FLock; }

private:
    TNxCriticalSection FLock;
    std::deque<TMesQueue> FList;
};

// Hands one record to a panel (the root of the tree).
void DispatchMes(TNxRGBPanel& root, const TMesQueue& m);
