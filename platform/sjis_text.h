// Shift-JIS (code page 932) text, the encoding of every string of the game's
// data and messages, converted to and from Unicode through iconv.
//
// Conversion never fails and never throws: a byte sequence that is not valid
// Shift-JIS becomes U+FFFD (one per bad character), and a Unicode character
// that has no Shift-JIS form becomes "?". Invalid UTF-8 input is treated the
// same way (U+FFFD / "?"). Every function is safe to call from any thread.
#pragma once

#include "engine/util/sjis.h"

#include <cstdint>
#include <string>
#include <string_view>

// The number of bytes of the character starting at s[i]: 2 for a lead byte
// followed by another byte, otherwise 1 (also for a lead byte at the end).
inline size_t NxSjisCharLen(std::string_view s, size_t i) {
    return (NxIsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
}

std::u32string NxSjisToUtf32(std::string_view sjis);
std::string NxSjisToUtf8(std::string_view sjis);

std::string NxUtf32ToSjis(std::u32string_view text);
std::string NxUtf8ToSjis(std::string_view utf8);

// The same conversions for callers that must not lose text (compilers, pack
// member names): they convert as above and return false when any character
// was replaced (bad Shift-JIS bytes, invalid UTF-8, or a character with no
// Shift-JIS form).
bool NxSjisToUtf8Exact(std::string_view sjis, std::string& utf8);
bool NxUtf8ToSjisExact(std::string_view utf8, std::string& sjis);

// UTF-8 helpers used by the conversions (and by callers that hold UTF-8).
// NxUtf8ToUtf32 decodes strictly: overlong forms, surrogates, values above
// U+10FFFF and truncated sequences each give one U+FFFD.
std::u32string NxUtf8ToUtf32(std::string_view utf8);
std::string NxUtf32ToUtf8(std::u32string_view text);
// True when the bytes are well-formed UTF-8 (by the rules above).
bool NxIsValidUtf8(std::string_view bytes);
// Decodes the character starting at s[i] (i < s.size()): returns how many
// bytes it takes (at least 1) and stores its code point, or U+FFFD for a
// malformed sequence (by the rules above).
size_t NxUtf8CharAt(std::string_view s, size_t i, char32_t& cp);
