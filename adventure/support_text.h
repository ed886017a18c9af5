// Text helpers of the game side, used by the song data, the song selection
// and the rankings: times and song numbers written in text, the order of
// song identifiers, comma-separated fields and bracket patterns of picture
// names. All text is Shift-JIS; only single-byte characters carry meaning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A time in seconds written as text -> thousandths. Decimal digits are read,
// any letter T is skipped, at most one "." is accepted with at most three
// digits after it; reading stops at the first other character (including
// any double-byte character). "T1.5" -> 1500, "12" -> 12000, "1.2345" ->
// 1234. A value too large for an int gives INT_MAX.
int TextToTime(std::string_view text);

// A song number from a text of exactly 7 characters: the digit at position 4
// times 100 plus the two-digit number at positions 6 and 7 (1-based); 0 for
// any other length or when those characters are not digits.
int TextToSongNumber(std::string_view text);

// The order of song identifiers. Each identifier's first two characters are
// looked up in a list of eight two-letter collection prefixes, "AL" (this
// game's own songs) first: an earlier prefix sorts first and a prefix not in
// the list sorts after all listed ones. Identifiers of equal rank compare by
// their first 4 bytes as unsigned characters, stopping at a zero byte (an
// identifier shorter than 4 bytes reads as padded with zeros). Returns -1,
// 0 or 1.
int CompareSongID(std::string_view a, std::string_view b);

// The seven prefixes that follow "AL" in that list (a configuration value;
// the ranking server's catalogue names them). Entries that are not exactly
// two characters are ignored, entries after the seventh are dropped, and
// missing ones stay empty (they match nothing). Thread-safe.
void SetSongSourcePrefixes(const std::vector<std::string>& others);
// The current list of eight: "AL" and the seven others ("" where unset).
std::vector<std::string> GetSongSourcePrefixes();

// Takes the first comma-separated field off text: returns it trimmed of
// bytes <= 0x20 at both ends; text keeps what follows the comma (nothing
// when there was no comma).
std::string TakeField(std::string& text);

// Expands a picture-name pattern with one bracket group. For a text with a
// "[" and a later "]" enclosing at least one character, each character c
// inside gives prefix + c + suffix (prefix = the text before "[", suffix =
// the text after "]"); a "-" switches to range mode for the rest of the
// group, in which each character c gives every character after the previous
// one up to c ("s[1-3]x" -> s1x, s2x, s3x). Any other text is a one-item list
// of itself. The list stops after maxItems names, which keeps a hostile
// pattern (ranges going up and down again) from growing without bound.
std::vector<std::string> ExpandBrackets(std::string_view text, size_t maxItems = 256);
