// Input records of the game: what the window thread turns mouse and keyboard
// events into, and the queue that carries them to the frame step, which hands
// them to the root panel.
#pragma once

#include <cstdint>
#include <deque>

#include "engine/util/critical_section.h"
#include "platform/input_event.h"

class TNxRGBPanel;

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
