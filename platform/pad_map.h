// The game controller as the performance reads it: a button array of up to
// 32 numbered buttons, and the one table that maps the window system's
// game-controller buttons (and its two analogue triggers, read as buttons)
// onto those numbers. The performance's lanes 0..7 take buttons 6, 8, 10,
// 11, 17, 18, 21 and 23: the four directions of the pad from left to right
// (left, down, up, right) and the four face buttons from left to right
// (west, south, north, east).
#pragma once

#include <cstdint>

constexpr int kPadButtons = 32;

// One row of the table. sdlButton is the window system's game-controller
// button and sdlAxis its trigger axis (as plain integers so that this header
// needs no SDL); exactly one of them is >= 0.
struct TPadMapEntry {
    int32_t sdlButton;
    int32_t sdlAxis;
    uint8_t number;    // the button number the game reads, 0..31
    const char* name;  // for people: "DPadLeft", "South", "LeftTrigger" ...
};

// The whole table, one row per controller button, in no particular order.
const TPadMapEntry* PadMapTable(int& count);
// The button number of a game-controller button or trigger axis; -1 when
// the table has none.
int PadNumberFromSdlButton(int32_t sdlButton);
int PadNumberFromSdlAxis(int32_t sdlAxis);
// The row of a button number; null when no controller button has it.
const TPadMapEntry* PadEntryFromNumber(int number);
