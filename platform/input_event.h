// The input vocabulary shared by every layer: kinds of input events, the
// shift-state bits, the mouse buttons and the game's input record. The
// window implementations produce these, the message queue carries them and
// the panels take them; nothing here depends on a window system.
#pragma once

#include <cstdint>

// Kinds 0..8 are the kinds of the game's input records; the window notices
// from 16 on never reach the panels.
enum TInputKind : uint8_t {
    ikMouseMove = 0,
    ikMouseDown = 1,
    ikMouseUp = 2,
    ikMouseWheel = 3,
    ikMouseEnter = 4,
    ikMouseLeave = 5,
    ikKeyDown = 6,
    ikKeyUp = 7,
    ikChar = 8,
    ikClose = 16,       // the user asked to close the window
    ikActivate = 17,    // the window gained the keyboard focus
    ikDeactivate = 18,  // the window lost it
    ikExpose = 19,      // the window system needs the picture shown again
};

// Modifier keys and mouse buttons held during an input event.
enum TShiftFlag : uint8_t {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
using TShiftState = uint8_t;

enum TMouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// One input record of the game, copied by value.
struct TMesQueue {
    TInputKind kind = ikMouseMove;  // 0..8 in the game's records
    int32_t x = 0;               // client position (kinds 0..4)
    int32_t y = 0;
    TShiftState shift = 0;       // TShiftFlag bits held
    uint8_t button = 0;          // TMouseButton (kinds 1, 2)
    int32_t wheelDelta = 0;      // kind 3, 120 per notch, positive away from the user
    uint16_t key = 0;            // virtual key (kinds 6, 7) or the character (kind 8)
};
