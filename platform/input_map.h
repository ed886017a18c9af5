// Keys of the game's input records: virtual-key codes, keyboard scan codes
// (set 1, as the performance's key lanes use them) and the one table that
// maps the window system's key codes onto them. Event kinds, shift bits and
// mouse buttons are in platform/input_event.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/input_event.h"

// Virtual-key codes. Letters and digits are their upper-case ASCII values
// ('A'..'Z', '0'..'9'); the other keys are named here.
enum TVirtualKey : uint16_t {
    vkNone = 0x00,
    vkBack = 0x08,
    vkTab = 0x09,
    vkClear = 0x0C,
    vkReturn = 0x0D,
    vkShift = 0x10,
    vkControl = 0x11,
    vkMenu = 0x12,  // Alt
    vkPause = 0x13,
    vkCapital = 0x14,
    vkEscape = 0x1B,
    vkSpace = 0x20,
    vkPrior = 0x21,  // Page Up
    vkNext = 0x22,   // Page Down
    vkEnd = 0x23,
    vkHome = 0x24,
    vkLeft = 0x25,
    vkUp = 0x26,
    vkRight = 0x27,
    vkDown = 0x28,
    vkSnapshot = 0x2C,  // Print Screen
    vkInsert = 0x2D,
    vkDelete = 0x2E,
    vkLWin = 0x5B,
    vkRWin = 0x5C,
    vkApps = 0x5D,
    vkNumpad0 = 0x60,  // .. vkNumpad0 + 9
    vkMultiply = 0x6A,
    vkAdd = 0x6B,
    vkSubtract = 0x6D,
    vkDecimal = 0x6E,
    vkDivide = 0x6F,
    vkF1 = 0x70,  // .. vkF1 + 11 for F12
    vkNumLock = 0x90,
    vkScroll = 0x91,
    vkOemSemicolon = 0xBA,  // ;:
    vkOemPlus = 0xBB,       // =+
    vkOemComma = 0xBC,
    vkOemMinus = 0xBD,
    vkOemPeriod = 0xBE,
    vkOemSlash = 0xBF,      // /?
    vkOemTilde = 0xC0,      // `~
    vkOemLBracket = 0xDB,
    vkOemBackslash = 0xDC,
    vkOemRBracket = 0xDD,
    vkOemQuote = 0xDE,
};

// One row of the key table. sdlKey and sdlScan are the window system's key
// code and scan code (as plain integers so that this header needs no SDL);
// vk the virtual key; scan the set-1 keyboard scan code (extended keys carry
// 0x80, e.g. Up = 0xC8), 0 when the key has none.
struct TKeyMapEntry {
    int32_t sdlKey;
    int32_t sdlScan;
    uint16_t vk;
    uint16_t scan;
};

// The whole table, in no particular order.
const TKeyMapEntry* KeyMapTable(int& count);

// Virtual key for a key event: by key code first (so letters follow the
// keyboard layout), then by scan code (layouts whose letter keys produce
// other characters); vkNone when neither is known.
uint16_t VirtualKeyFromSdl(int32_t sdlKey, int32_t sdlScan);
// Set-1 scan code of the physical key; 0 when unknown.
uint16_t ScanCodeFromSdl(int32_t sdlScan);
// The window system's key code and scan code for a virtual key (the first
// row that has it); false when the table has no such row.
bool SdlFromVirtualKey(uint16_t vk, int32_t& sdlKey, int32_t& sdlScan);

// Set-1 scan code of a key named by the game's own key names (case does not
// matter): letters and digits by themselves, "F1".."F12", "Enter", "Escape",
// "Backspace", "Tab", "Space", "Minus", "Equals", "LeftBracket",
// "RightBracket", "Backslash", "Semicolon", "Quote", "Backquote", "Comma",
// "Period", "Slash", "CapsLock", "PrintScreen", "ScrollLock", "Pause",
// "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "Left", "Right",
// "Up", "Down", "NumLock", "Num0".."Num9", "NumDivide", "NumMultiply",
// "NumMinus", "NumPlus", "NumEnter", "NumPeriod", "Menu", "LeftShift",
// "RightShift", "LeftCtrl", "RightCtrl", "LeftAlt", "RightAlt", "LeftWin",
// "RightWin". 0 for any other name.
uint16_t ScanCodeFromKeyName(std::string_view name);
// The window system's key code and scan code of a set-1 scan code; false
// when the table has no such key.
bool SdlFromScanCode(uint16_t scan, int32_t& sdlKey, int32_t& sdlScan);

// The window system's key code and scan code for one of its own key names
// (the aliases synthetic input accepts besides the game's names); false when
// it knows neither.
bool SdlFromWindowSystemKeyName(const char* name, int32_t& sdlKey, int32_t& sdlScan);

// Shift bits for the window system's modifier mask and a mouse button mask.
uint8_t ShiftFromSdlMod(uint32_t sdlMod);
uint8_t ShiftFromSdlButtons(uint32_t sdlButtonMask);
