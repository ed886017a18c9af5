/*
 * Maps keys between the SDL key and scan codes, the game's virtual keys and set-1 scan codes, and
 * the game's own key names. It also turns SDL modifier and mouse-button masks into shift bits.
 * Every lookup is a linear search over the two constant arrays, and the first matching row wins.
 * Because several rows share a virtual key (both Ctrl, Shift and Alt keys, Return and keypad
 * Enter), a lookup by virtual key returns whichever of them is listed first.
 */
#include "platform/input_map.h"

#include <SDL.h>

#include <cctype>

namespace {

// Row fields in order: SDL key code, SDL scan code, virtual key, set-1 scan code.
#define K(key, scan, vk, set1) {SDLK_##key, SDL_SCANCODE_##scan, static_cast<uint16_t>(vk), set1}
// The virtual key is the first character of the stringized upper-case name, so LETTER(a, A, ...)
// yields SDLK_a, SDL_SCANCODE_A and 'A'.
#define LETTER(l, u, set1) {SDLK_##l, SDL_SCANCODE_##u, static_cast<uint16_t>(#u[0]), set1}
// One token names both SDL codes, and the virtual key is the digit's character: DIGIT(5, ...)
// gives '0' + 5 = '5'.
#define DIGIT(d, set1) {SDLK_##d, SDL_SCANCODE_##d, static_cast<uint16_t>('0' + d), set1}

const TKeyMapEntry kKeyMap[] = {
    LETTER(a, A, 0x1E), LETTER(b, B, 0x30), LETTER(c, C, 0x2E), LETTER(d, D, 0x20), LETTER(e, E, 0x12),
    LETTER(f, F, 0x21), LETTER(g, G, 0x22), LETTER(h, H, 0x23), LETTER(i, I, 0x17), LETTER(j, J, 0x24),
    LETTER(k, K, 0x25), LETTER(l, L, 0x26), LETTER(m, M, 0x32), LETTER(n, N, 0x31), LETTER(o, O, 0x18),
    LETTER(p, P, 0x19), LETTER(q, Q, 0x10), LETTER(r, R, 0x13), LETTER(s, S, 0x1F), LETTER(t, T, 0x14),
    LETTER(u, U, 0x16), LETTER(v, V, 0x2F), LETTER(w, W, 0x11), LETTER(x, X, 0x2D), LETTER(y, Y, 0x15),
    LETTER(z, Z, 0x2C),
    DIGIT(0, 0x0B), DIGIT(1, 0x02), DIGIT(2, 0x03), DIGIT(3, 0x04), DIGIT(4, 0x05),
    DIGIT(5, 0x06), DIGIT(6, 0x07), DIGIT(7, 0x08), DIGIT(8, 0x09), DIGIT(9, 0x0A),
    K(RETURN, RETURN, vkReturn, 0x1C),
    K(ESCAPE, ESCAPE, vkEscape, 0x01),
    K(BACKSPACE, BACKSPACE, vkBack, 0x0E),
    K(TAB, TAB, vkTab, 0x0F),
    K(SPACE, SPACE, vkSpace, 0x39),
    K(MINUS, MINUS, vkOemMinus, 0x0C),
    K(EQUALS, EQUALS, vkOemPlus, 0x0D),
    K(LEFTBRACKET, LEFTBRACKET, vkOemLBracket, 0x1A),
    K(RIGHTBRACKET, RIGHTBRACKET, vkOemRBracket, 0x1B),
    K(BACKSLASH, BACKSLASH, vkOemBackslash, 0x2B),
    K(SEMICOLON, SEMICOLON, vkOemSemicolon, 0x27),
    K(QUOTE, APOSTROPHE, vkOemQuote, 0x28),
    K(BACKQUOTE, GRAVE, vkOemTilde, 0x29),
    K(COMMA, COMMA, vkOemComma, 0x33),
    K(PERIOD, PERIOD, vkOemPeriod, 0x34),
    K(SLASH, SLASH, vkOemSlash, 0x35),
    K(CAPSLOCK, CAPSLOCK, vkCapital, 0x3A),
    K(F1, F1, vkF1 + 0, 0x3B), K(F2, F2, vkF1 + 1, 0x3C), K(F3, F3, vkF1 + 2, 0x3D), K(F4, F4, vkF1 + 3, 0x3E),
    K(F5, F5, vkF1 + 4, 0x3F), K(F6, F6, vkF1 + 5, 0x40), K(F7, F7, vkF1 + 6, 0x41), K(F8, F8, vkF1 + 7, 0x42),
    K(F9, F9, vkF1 + 8, 0x43), K(F10, F10, vkF1 + 9, 0x44), K(F11, F11, vkF1 + 10, 0x57),
    K(F12, F12, vkF1 + 11, 0x58),
    K(PRINTSCREEN, PRINTSCREEN, vkSnapshot, 0xB7),
    K(SCROLLLOCK, SCROLLLOCK, vkScroll, 0x46),
    K(PAUSE, PAUSE, vkPause, 0xC5),
    K(INSERT, INSERT, vkInsert, 0xD2),
    K(HOME, HOME, vkHome, 0xC7),
    K(PAGEUP, PAGEUP, vkPrior, 0xC9),
    K(DELETE, DELETE, vkDelete, 0xD3),
    K(END, END, vkEnd, 0xCF),
    K(PAGEDOWN, PAGEDOWN, vkNext, 0xD1),
    K(RIGHT, RIGHT, vkRight, 0xCD),
    K(LEFT, LEFT, vkLeft, 0xCB),
    K(DOWN, DOWN, vkDown, 0xD0),
    K(UP, UP, vkUp, 0xC8),
    K(NUMLOCKCLEAR, NUMLOCKCLEAR, vkNumLock, 0x45),
    K(KP_DIVIDE, KP_DIVIDE, vkDivide, 0xB5),
    K(KP_MULTIPLY, KP_MULTIPLY, vkMultiply, 0x37),
    K(KP_MINUS, KP_MINUS, vkSubtract, 0x4A),
    K(KP_PLUS, KP_PLUS, vkAdd, 0x4E),
    K(KP_ENTER, KP_ENTER, vkReturn, 0x9C),
    K(KP_1, KP_1, vkNumpad0 + 1, 0x4F), K(KP_2, KP_2, vkNumpad0 + 2, 0x50), K(KP_3, KP_3, vkNumpad0 + 3, 0x51),
    K(KP_4, KP_4, vkNumpad0 + 4, 0x4B), K(KP_5, KP_5, vkNumpad0 + 5, 0x4C), K(KP_6, KP_6, vkNumpad0 + 6, 0x4D),
    K(KP_7, KP_7, vkNumpad0 + 7, 0x47), K(KP_8, KP_8, vkNumpad0 + 8, 0x48), K(KP_9, KP_9, vkNumpad0 + 9, 0x49),
    K(KP_0, KP_0, vkNumpad0, 0x52),
    K(KP_PERIOD, KP_PERIOD, vkDecimal, 0x53),
    K(APPLICATION, APPLICATION, vkApps, 0xDD),
    K(LCTRL, LCTRL, vkControl, 0x1D),
    K(LSHIFT, LSHIFT, vkShift, 0x2A),
    K(LALT, LALT, vkMenu, 0x38),
    K(LGUI, LGUI, vkLWin, 0xDB),
    K(RCTRL, RCTRL, vkControl, 0x9D),
    K(RSHIFT, RSHIFT, vkShift, 0x36),
    K(RALT, RALT, vkMenu, 0xB8),
    K(RGUI, RGUI, vkRWin, 0xDC),
};

#undef K
#undef LETTER
#undef DIGIT

constexpr int kKeyMapCount = static_cast<int>(sizeof(kKeyMap) / sizeof(kKeyMap[0]));

// The game's own key names (scripted input), by set-1 scan code. Letters and
// digits are named by themselves and F1..F12 by their labels.
struct TKeyName {
    const char* name;
    uint16_t scan;
};
// Letters, digits and F1..F12 are absent here because ScanCodeFromKeyName resolves them through
// kKeyMap instead.
const TKeyName kKeyNames[] = {
    {"Enter", 0x1C}, {"Escape", 0x01}, {"Backspace", 0x0E}, {"Tab", 0x0F}, {"Space", 0x39},
    {"Minus", 0x0C}, {"Equals", 0x0D}, {"LeftBracket", 0x1A}, {"RightBracket", 0x1B},
    {"Backslash", 0x2B}, {"Semicolon", 0x27}, {"Quote", 0x28}, {"Backquote", 0x29},
    {"Comma", 0x33}, {"Period", 0x34}, {"Slash", 0x35}, {"CapsLock", 0x3A},
    {"PrintScreen", 0xB7}, {"ScrollLock", 0x46}, {"Pause", 0xC5}, {"Insert", 0xD2},
    {"Home", 0xC7}, {"PageUp", 0xC9}, {"Delete", 0xD3}, {"End", 0xCF}, {"PageDown", 0xD1},
    {"Right", 0xCD}, {"Left", 0xCB}, {"Down", 0xD0}, {"Up", 0xC8},
    {"NumLock", 0x45}, {"NumDivide", 0xB5}, {"NumMultiply", 0x37}, {"NumMinus", 0x4A},
    {"NumPlus", 0x4E}, {"NumEnter", 0x9C}, {"NumPeriod", 0x53},
    {"Num0", 0x52}, {"Num1", 0x4F}, {"Num2", 0x50}, {"Num3", 0x51}, {"Num4", 0x4B},
    {"Num5", 0x4C}, {"Num6", 0x4D}, {"Num7", 0x47}, {"Num8", 0x48}, {"Num9", 0x49},
    {"Menu", 0xDD}, {"LeftCtrl", 0x1D}, {"LeftShift", 0x2A}, {"LeftAlt", 0x38}, {"LeftWin", 0xDB},
    {"RightCtrl", 0x9D}, {"RightShift", 0x36}, {"RightAlt", 0xB8}, {"RightWin", 0xDC},
};

// Compares without regard to case and matches only when both strings end together: "enter" matches
// "Enter", but "Ente" fails because b[4] is not the terminator.
bool SameName(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

const TKeyMapEntry* KeyMapTable(int& count) {
    count = kKeyMapCount;
    return kKeyMap;
}

uint16_t VirtualKeyFromSdl(int32_t sdlKey, int32_t sdlScan) {
    // Upper-case letters never come as key codes, but a caller building a
    // record by hand might pass one.
    if (sdlKey >= 'A' && sdlKey <= 'Z') sdlKey += 'a' - 'A';
    // Every row is tried by key code before any row is tried by scan code, so a key code found in
    // the table wins over a scan-code match.
    for (const auto& e : kKeyMap)
        if (e.sdlKey == sdlKey) return e.vk;
    // The fallback by scan code serves keys whose key code is not in the table. An unknown scan
    // code is never matched.
    for (const auto& e : kKeyMap)
        if (e.sdlScan == sdlScan && sdlScan != SDL_SCANCODE_UNKNOWN) return e.vk;
    return vkNone;
}

uint16_t ScanCodeFromSdl(int32_t sdlScan) {
    // 0 stands for "no set-1 code", both for unknown scan codes and for ones the table lacks.
    if (sdlScan == SDL_SCANCODE_UNKNOWN) return 0;
    for (const auto& e : kKeyMap)
        if (e.sdlScan == sdlScan) return e.scan;
    return 0;
}

// Because the first row wins, vkReturn gives the main Return key and vkControl the left Ctrl. On
// false, both outputs are left untouched.
bool SdlFromVirtualKey(uint16_t vk, int32_t& sdlKey, int32_t& sdlScan) {
    for (const auto& e : kKeyMap) {
        if (e.vk == vk) {
            sdlKey = e.sdlKey;
            sdlScan = e.sdlScan;
            return true;
        }
    }
    return false;
}

bool SdlFromWindowSystemKeyName(const char* name, int32_t& sdlKey, int32_t& sdlScan) {
    // Succeeds when either lookup knows the name. SDL_ClearError drops the error an unknown name
    // leaves behind, so later SDL_GetError calls do not report it.
    sdlKey = SDL_GetKeyFromName(name);
    sdlScan = SDL_GetScancodeFromName(name);
    SDL_ClearError();
    return sdlKey != SDLK_UNKNOWN || sdlScan != SDL_SCANCODE_UNKNOWN;
}

// KMOD_SHIFT, KMOD_ALT and KMOD_CTRL each cover the left and right keys, so both sides map to one
// bit. GUI and lock modifiers are dropped.
uint8_t ShiftFromSdlMod(uint32_t sdlMod) {
    uint8_t s = 0;
    if (sdlMod & KMOD_SHIFT) s |= ssShift;
    if (sdlMod & KMOD_ALT) s |= ssAlt;
    if (sdlMod & KMOD_CTRL) s |= ssCtrl;
    return s;
}

// Only the left, right and middle buttons have shift bits; other buttons in the mask are ignored.
uint8_t ShiftFromSdlButtons(uint32_t mask) {
    uint8_t s = 0;
    if (mask & SDL_BUTTON_LMASK) s |= ssLeft;
    if (mask & SDL_BUTTON_RMASK) s |= ssRight;
    if (mask & SDL_BUTTON_MMASK) s |= ssMiddle;
    return s;
}

uint16_t ScanCodeFromKeyName(std::string_view name) {
    uint16_t vk = vkNone;
    // A single letter or digit is its own virtual key: "q" becomes 'Q'. "F" alone is taken as the
    // letter.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        vk = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(name[0])));
    else if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        // A non-digit pushes n far below zero so it cannot come back into range: "F1" gives 1,
        // "F12" gives 12, while "Fx" gives -1000 and "Fx1" gives -9999.
        for (char c : name.substr(1)) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : -1000;
        // name[1] == '0' rejects "F0" and "F05". A failed F-form, such as "F13", goes on to the
        // name table.
        if (n >= 1 && n <= 12 && name[1] != '0') vk = static_cast<uint16_t>(vkF1 + n - 1);
    }
    if (vk != vkNone) {
        for (const auto& e : kKeyMap)
            if (e.vk == vk) return e.scan;
        return 0;
    }
    // Reached only when the name is not a letter, digit or F1..F12 form. Names such as "PageUp"
    // match in any case.
    for (const auto& k : kKeyNames)
        if (SameName(name, k.name)) return k.scan;
    return 0;
}

bool SdlFromScanCode(uint16_t scan, int32_t& sdlKey, int32_t& sdlScan) {
    for (const auto& e : kKeyMap)
        if (scan != 0 && e.scan == scan) {
            sdlKey = e.sdlKey;
            sdlScan = e.sdlScan;
            return true;
        }
    return false;
}
