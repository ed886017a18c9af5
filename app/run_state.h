// Run states of the main window and what each one allows.
//
//   state          input queued  panels animate/drawn  timer counts  frame steps on
//   NotStarted     no            no                    no            -
//   Started        no            no                    yes           game thread
//   Interactive    yes           yes                   yes           game thread
//   Animating      no            yes                   yes           game thread
//   Adventure      yes           yes                   yes           game thread
//   Busy           no            no (loading screen)   yes           wait thread
//   BusyKeep       no            no (picture kept)     yes           wait thread
//   Transition     no            no (the transition)   yes           game thread
//   Closing        no            no                    no            - (steps return at once)
//
// The window writes the state under the game lock (the entry operations,
// StartTransition and the end of a transition in the frame step) and sets
// Closing on the way out; the timer and the drawing code read it without a
// lock. Code outside the window tests states only through the predicates
// below, so the ranges live in one place.
#pragma once

#include <cstdint>

enum TRunState : uint8_t {
    rsNotStarted = 0,
    rsStarted = 1,
    rsInteractive = 2,
    rsAnimating = 3,
    rsAdventure = 4,
    rsBusy = 5,
    rsBusyKeep = 6,
    rsTransition = 7,
    rsClosing = 8,
};

// The timer counts time and ticks (every state between start and close).
constexpr bool RunStateCountsTime(TRunState s) { return s >= rsStarted && s <= rsTransition; }
// Window input becomes queued records and is dispatched to the panels.
constexpr bool RunStateQueuesInput(TRunState s) { return s == rsInteractive || s == rsAdventure; }
// The panel tree animates per tick and is what a frame draws.
constexpr bool RunStateShowsPanels(TRunState s) { return s >= rsInteractive && s <= rsAdventure; }
// The game thread is loading: the wait thread steps the frames, and the
// drawing does not take the game lock the loading thread holds.
constexpr bool RunStateIsBusy(TRunState s) { return s == rsBusy || s == rsBusyKeep; }
