/*
 * Routes Shift-JIS conversion in both directions to the platform text layer, and quotes text as a
 * JSON string by escaping quote, backslash and control bytes.
 */
#include "script/text_codec.h"

#include <cstdio>

#include "platform/sjis_text.h"

bool Utf8ToSjis(std::string_view utf8, std::string& sjis) { return NxUtf8ToSjisExact(utf8, sjis); }

std::string SjisToUtf8(std::string_view sjis) { return NxSjisToUtf8(sjis); }

std::string JsonQuote(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof(esc), "\\u%04x", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}
