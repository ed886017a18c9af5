// Small string helpers for Shift-JIS text. Strings are byte strings; a
// double-byte character starts with a lead byte (0x81-0x9F or 0xE0-0xFC).
#pragma once

#include <string>
#include <string_view>

inline bool NxIsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The first n bytes of s (all of s when shorter, empty for n <= 0).
std::string DivideFront(std::string_view s, int n);
// The bytes of s from the 1-based position `from` to the end (from <= 0 counts
// as 1; empty when from is past the end).
std::string DivideRear(std::string_view s, int from);

// Strip bytes <= 0x20 (control characters and the ASCII space) from either or
// both ends. Double-byte spaces are kept.
std::string NxTrim(std::string_view s);
std::string NxTrimLeft(std::string_view s);
std::string NxTrimRight(std::string_view s);

// value in full-width digits, with a full-width minus when negative; at least
// max(digits, 1) digits (left-padded with full-width zeros), at most ten.
std::string IntToWideStr(int value, int digits);

// Copies at most `length` bytes of src to dest without splitting a double-byte
// character, stopping before a zero byte, a CR or (when stopAtComma) a comma.
// dest is always terminated, so it must hold length + 1 bytes. Returns the
// number of bytes copied.
int hstrncpy(char* dest, const char* src, int length, bool stopAtComma);

// Archive member name matching: "*" any run, "?" any one byte except ".",
// ASCII letters without case, double-byte characters exactly.
bool WildCardCmp(std::string_view pattern, std::string_view name);

