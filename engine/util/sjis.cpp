/*
 * Provides Shift-JIS byte-string helpers: cutting, trimming, full-width number text, a bounded
 * copy that never splits a double-byte character, and archive-name wildcard matching. The matcher
 * cuts the pattern at each "*" and matches the pieces with MatchSegment, taking the leftmost place
 * in the name where each piece fits.
 */
#include "engine/util/sjis.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

std::string DivideFront(std::string_view s, int n) {
    if (n <= 0) return {};
    return std::string(s.substr(0, static_cast<size_t>(n)));
}

std::string DivideRear(std::string_view s, int from) {
    // Example: "abcd" with from 2 starts at index 1 and gives "bcd".
    if (from <= 0) from = 1;
    const auto start = static_cast<size_t>(from) - 1;
    if (start >= s.size()) return {};
    return std::string(s.substr(start));
}

namespace {
// A byte <= 0x20 can never be part of a double-byte character (trail bytes
// are 0x40 and up), so trimming by byte value stops at the first one.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

size_t LeftEdge(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    return i;
}
size_t RightEdge(std::string_view s) {
    size_t i = s.size();
    while (i > 0 && IsBlank(s[i - 1])) --i;
    return i;
}
}  // namespace

std::string NxTrimLeft(std::string_view s) { return std::string(s.substr(LeftEdge(s))); }

std::string NxTrimRight(std::string_view s) { return std::string(s.substr(0, RightEdge(s))); }

std::string NxTrim(std::string_view s) {
    const size_t l = LeftEdge(s);
    const size_t r = RightEdge(s);
    return l >= r ? std::string() : std::string(s.substr(l, r - l));
}

std::string IntToWideStr(int value, int digits) {
    if (digits < 1) digits = 1;
    if (digits > 10) digits = 10;
    // Widened to 64 bits so that negating the smallest int cannot overflow; ten digits hold any
    // int.
    int64_t v = value;
    std::string out;
    if (v < 0) {
        out += "\x81\x7C";   // full-width minus
        v = -v;
    }
    char buf[24];
    const int len = std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(v));
    // Example: -42 with digits 3 prints "042" and yields the minus, then 0x82 0x4F, 0x82 0x53,
    // 0x82 0x51.
    for (int i = 0; i < len; ++i) {
        out += '\x82';
        out += static_cast<char>(0x4F + (buf[i] - '0'));   // full-width 0 is 0x82 0x4F
    }
    return out;
}

int hstrncpy(char* dest, const char* src, int length, bool stopAtComma) {
    int n = 0;
    while (n < length) {
        const auto c = static_cast<unsigned char>(src[n]);
        if (c == 0 || c == '\r' || (stopAtComma && c == ',')) break;
        // This lead range stops at 0xEF, narrower than NxIsLeadByte, so bytes 0xF0 and up are
        // copied as single bytes.
        const bool lead = (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
        if (lead) {
            // A lead byte whose pair would pass length, or that has no trail, ends the copy, so
            // the result can be one byte short of length.
            if (n + 2 > length || src[n + 1] == 0) break;
            dest[n] = src[n];
            dest[n + 1] = src[n + 1];
            n += 2;
        } else {
            dest[n++] = static_cast<char>(c);
        }
    }
    dest[n] = 0;
    return n;
}

namespace {

bool IsWildLead(unsigned char c) { return c >= 0x81 && c <= 0xFC && !(c >= 0xA0 && c <= 0xDF); }
bool IsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Matches one segment of the pattern (up to the next "*" or its end) at the
// start of name. On success p and n are advanced past what matched. A segment
// that ends the pattern only matches when it also ends the name.
bool MatchSegment(std::string_view pat, size_t& p, std::string_view name, size_t& n) {
    size_t i = p, j = n;
    while (i < pat.size() && pat[i] != '*') {
        const auto pc = static_cast<unsigned char>(pat[i]);
        if (pc == '?') {
            ++i;
            // At a "." or at the end of name, "?" consumes nothing and still matches.
            if (j < name.size() && name[j] != '.') ++j;
            continue;
        }
        if (j >= name.size()) return false;
        const auto nc = static_cast<unsigned char>(name[j]);
        if (IsWildLead(pc)) {
            if (pc != nc) return false;
            ++i; ++j;
            // The trail byte after a lead byte is compared exactly, with no case folding.
            if (i < pat.size() && IsTrail(static_cast<unsigned char>(pat[i]))) {
                if (j >= name.size() || pat[i] != name[j]) return false;
                ++i; ++j;
            }
            continue;
        }
        if (Upper(pc) != Upper(nc)) return false;
        ++i; ++j;
    }
    // Only the segment that ends the pattern must reach the end of name; earlier ones may stop
    // anywhere.
    if (i == pat.size() && j != name.size()) return false;
    p = i;
    n = j;
    return true;
}

}  // namespace

bool WildCardCmp(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    if (!MatchSegment(pattern, p, name, n)) return false;
    while (p < pattern.size()) {
        // pattern[p] is "*" here.
        while (p < pattern.size() && pattern[p] == '*') ++p;
        if (p == pattern.size()) return true;
        // Tries each start from n to the end of name and keeps the first where the segment fits; a
        // final segment fits only at the end, so "*.txt" against "a.txt" fails at start 0 and
        // matches at start 1.
        for (size_t start = n;; ++start) {
            size_t pp = p, nn = start;
            if (MatchSegment(pattern, pp, name, nn)) {
                p = pp;
                n = nn;
                break;
            }
            if (start >= name.size()) return false;
        }
    }
    return n == name.size();
}
