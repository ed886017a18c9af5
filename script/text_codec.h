// Conversions between the UTF-8 of sources and tool output and the Shift-JIS
// (code page 932) of game text.
#pragma once

#include <string>
#include <string_view>

// false when the text holds a character that has no Shift-JIS form (or is not
// valid UTF-8).
bool Utf8ToSjis(std::string_view utf8, std::string& sjis);
// Never fails: a character that does not decode becomes U+FFFD.
std::string SjisToUtf8(std::string_view sjis);
// A JSON string literal (with quotes) of UTF-8 text.
std::string JsonQuote(std::string_view utf8);
