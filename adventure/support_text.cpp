/*
 * Parses times and song numbers from Shift-JIS text, orders song identifiers by a configurable
 * list of two-letter prefixes, splits comma fields and expands one-group bracket patterns. The
 * prefix list is a function-local array guarded by a mutex: SetSongSourcePrefixes replaces it
 * whole, and CompareSongID and GetSongSourcePrefixes read it under the same lock.
 */
#include "adventure/support_text.h"

#include "engine/util/sjis.h"

#include <array>
#include <climits>
#include <cstdint>
#include <mutex>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::mutex& PrefixLock() {
    static std::mutex m;
    return m;
}

// "AL" first, then the configured others.
std::array<std::string, 8>& Prefixes() {
    // Unset slots stay empty; being shorter than two characters, they never match in PrefixRank.
    static std::array<std::string, 8> list{"AL"};
    return list;
}

// The position of the identifier's prefix in the list; 8 when not listed.
int PrefixRank(std::string_view id, const std::array<std::string, 8>& list) {
    if (id.size() < 2) return 8;
    for (int i = 0; i < 8; ++i)
        if (list[i].size() == 2 && id[0] == list[i][0] && id[1] == list[i][1]) return i;
    return 8;
}

// Past the end reads as 0, so "AB" compares like "AB" followed by zero bytes.
unsigned char ByteAt(std::string_view s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

}  // namespace

int TextToTime(std::string_view text) {
    int64_t whole = 0;
    int64_t frac = 0;
    int fracDigits = 0;
    bool point = false;
    for (char c : text) {
        if (c == 'T') continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!IsDigit(c)) break;  // also ends at a second point or a double-byte character
        if (point) {
            // A fourth fraction digit ends the whole parse: "1.2345" gives 1234.
            if (fracDigits == 3) break;
            frac = frac * 10 + (c - '0');
            ++fracDigits;
        } else if (whole <= INT_MAX) {
            whole = whole * 10 + (c - '0');
        }
    }
    // The fraction is scaled to thousandths: "1.5" leaves frac at 5 with one digit, which becomes
    // 500.
    for (int i = fracDigits; i < 3; ++i) frac *= 10;
    const int64_t v = whole * 1000 + frac;  // whole <= ~2^35 here, no overflow
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

int TextToSongNumber(std::string_view text) {
    if (text.size() != 7) return 0;
    // Only positions 3, 5 and 6 (0-based) are read: "xxx2y07" gives 207.
    if (!IsDigit(text[3]) || !IsDigit(text[5]) || !IsDigit(text[6])) return 0;
    return (text[3] - '0') * 100 + (text[5] - '0') * 10 + (text[6] - '0');
}

int CompareSongID(std::string_view a, std::string_view b) {
    int ra, rb;
    {
        // Both ranks are read under one lock, so a concurrent SetSongSourcePrefixes cannot rank
        // the two identifiers against different lists.
        std::lock_guard<std::mutex> lock(PrefixLock());
        ra = PrefixRank(a, Prefixes());
        rb = PrefixRank(b, Prefixes());
    }
    if (ra != rb) return ra < rb ? -1 : 1;
    for (size_t i = 0; i < 4; ++i) {
        const unsigned char ca = ByteAt(a, i), cb = ByteAt(b, i);
        if (ca != cb) return ca < cb ? -1 : 1;
        // The bytes are equal here, so a zero means both identifiers have ended.
        if (ca == 0) break;
    }
    return 0;
}

void SetSongSourcePrefixes(const std::vector<std::string>& others) {
    // The list is built outside the lock and assigned under it, so readers see either the old list
    // or the new one whole.
    std::array<std::string, 8> list{"AL"};
    size_t n = 1;
    for (const std::string& p : others) {
        if (n == 8) break;
        if (p.size() == 2) list[n++] = p;
    }
    std::lock_guard<std::mutex> lock(PrefixLock());
    Prefixes() = list;
}

std::vector<std::string> GetSongSourcePrefixes() {
    std::lock_guard<std::mutex> lock(PrefixLock());
    return {Prefixes().begin(), Prefixes().end()};
}

std::string TakeField(std::string& text) {
    const size_t comma = text.find(',');
    // For " a , b" the field is "a" and text becomes " b".
    std::string field = NxTrim(std::string_view(text).substr(0, comma));
    if (comma == std::string::npos)
        text.clear();
    else
        text.erase(0, comma + 1);
    return field;
}

std::vector<std::string> ExpandBrackets(std::string_view text, size_t maxItems) {
    const size_t open = text.find('[');
    const size_t close = open == std::string_view::npos ? open : text.find(']', open + 1);
    // Text with no "[", with no later "]", or with an empty group "[]" yields itself.
    if (close == std::string_view::npos || close == open + 1) return {std::string(text)};

    const std::string_view prefix = text.substr(0, open), suffix = text.substr(close + 1);
    auto item = [&](unsigned char c) {
        std::string s;
        s.reserve(prefix.size() + 1 + suffix.size());
        s.append(prefix);
        s.push_back(static_cast<char>(c));
        s.append(suffix);
        return s;
    };
    std::vector<std::string> out;
    bool range = false;
    bool havePrev = false;
    unsigned char prev = 0;
    for (size_t i = open + 1; i < close && out.size() < maxItems; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Range mode is never switched off: "[1-35]" gives 1, 2, 3, 4, 5, because 5 is then ranged
        // from 3.
        if (c == '-') {
            range = true;
            continue;
        }
        if (range && havePrev) {
            // Every character after the previous one up to this one; nothing
            // when this one does not come after it.
            for (unsigned v = prev + 1u; v <= c && out.size() < maxItems; ++v)
                out.push_back(item(static_cast<unsigned char>(v)));
        } else {
            out.push_back(item(c));
        }
        prev = c;
        havePrev = true;
    }
    // A group made only of "-" characters produces nothing and falls back to the text itself.
    if (out.empty()) return {std::string(text)};
    return out;
}
