/*
 * Splits one line of scenario source into identifier, number, string and punctuation tokens,
 * scanning left to right and stopping at a comment. An error ends the scan at once, leaving the
 * tokens found so far in out and the message in err.
 */
#include "script/script_lexer.h"

#include <cctype>
#include <cstring>

bool LexScriptLine(std::string_view line, std::vector<TScriptToken>& out, std::string& err) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A lone '/' is not a comment; it falls through to the punctuation branch as division.
        if (c == '#' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
        TScriptToken t;
        if (c == '"') {
            t.kind = tkString;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // Only \" is an escape; any other backslash is kept as written, so "a\n" gives a,
                // a backslash and n.
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
                    t.text += '"';
                    i += 2;
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    t.text += line[i++];
                }
            }
            if (!closed) {
                err = "unterminated string";
                return false;
            }
        } else if (std::isdigit(uint8_t(c))) {
            t.kind = tkNumber;
            size_t j = i;
            int base = 10;
            if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                base = 16;
                j += 2;
            }
            const size_t digitsAt = j;
            uint64_t v = 0;
            while (j < line.size() && std::isxdigit(uint8_t(line[j]))) {
                const char d = line[j];
                const int dv = std::isdigit(uint8_t(d)) ? d - '0' : std::tolower(uint8_t(d)) - 'a' + 10;
                // In base 10 a hex letter ends the digits, and the check after the loop then
                // rejects it: "12a" is a bad number.
                if (dv >= base) break;
                v = v * uint64_t(base) + uint64_t(dv);
                // Checked after each digit, so 4294967295 passes and any larger value fails before
                // v can grow further.
                if (v > 0xFFFFFFFFull) {
                    err = "number too large";
                    return false;
                }
                ++j;
            }
            // No digits after "0x", or a letter or underscore right after the digits, is refused:
            // "0x" and "7up" both fail.
            if (j == digitsAt || (j < line.size() && (std::isalnum(uint8_t(line[j])) || line[j] == '_'))) {
                err = "bad number";
                return false;
            }
            t.value = int64_t(v);
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else if (std::isalpha(uint8_t(c)) || c == '_') {
            t.kind = tkIdent;
            size_t j = i;
            while (j < line.size() && (std::isalnum(uint8_t(line[j])) || line[j] == '_' || line[j] == '.')) ++j;
            t.text = std::string(line.substr(i, j - i));
            i = j;
        } else {
            t.kind = tkPunct;
            static const char* two[] = {"==", "!=", "<=", ">=", "&&", "||"};
            // Two-character operators are tried first so that "<=" is not split into '<' and '='.
            for (const char* p : two)
                if (line.substr(i, 2) == p) t.text = p;
            if (t.text.empty()) {
                if (!std::strchr(",()+-*/%<>!=:", c)) {
                    err = std::string("unexpected character '") + c + "'";
                    return false;
                }
                t.text = std::string(1, c);
            }
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
    return true;
}
