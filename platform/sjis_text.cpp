/*
 * Converts text between Shift-JIS (CP932) and Unicode. The Shift-JIS direction goes through iconv,
 * and the UTF-8 side is decoded and encoded by hand. DecodeSjis and EncodeSjis run iconv in a
 * loop. Each round resets the descriptor, converts as much of the remaining input as it can and
 * appends the output. When a round stops on a bad character, that character becomes one
 * replacement and the next round resumes after it. Input that is all ASCII skips iconv entirely.
 * The Exact variants read the replacement count to report loss.
 */
#include "platform/sjis_text.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Trail bytes are 0x40..0xFC without 0x7F. This test only decides whether a failed pair is skipped
// as two bytes or one.
bool IsTrailByte(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// One iconv descriptor per direction and thread: iconv_t keeps shift state
// and must not be shared between threads, and opening one is not cheap.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1. Only a real descriptor is closed, and callers
    // fall back to ASCII-only conversion when Ok is false.
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

private:
    iconv_t cd_;
};

// Because the converter is thread_local, it is opened on first use in each thread and closed at
// thread exit, so no locking is needed.
Converter& SjisDecoder() {
    thread_local Converter c("UTF-32LE", "CP932");
    return c;
}

Converter& SjisEncoder() {
    thread_local Converter c("CP932", "UTF-32LE");
    return c;
}

bool AllAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

// Reads one code point in the little-endian order requested from iconv. For example, the bytes 42
// 30 00 00 give U+3042.
char32_t ReadLe32(const unsigned char* p) {
    return static_cast<char32_t>(p[0]) | static_cast<char32_t>(p[1]) << 8 | static_cast<char32_t>(p[2]) << 16 |
           static_cast<char32_t>(p[3]) << 24;
}

// Shift-JIS to UTF-32; `bad` counts the characters replaced by U+FFFD.
std::u32string DecodeSjis(std::string_view sjis, size_t& bad) {
    std::u32string out;
    out.reserve(sjis.size());
    // Every byte below 0x80 maps to the same code point, so iconv is not needed here.
    if (AllAscii(sjis)) {
        for (char c : sjis) out.push_back(static_cast<unsigned char>(c));
        return out;
    }
    Converter& conv = SjisDecoder();
    size_t pos = 0;
    // A double-byte character yields one code point of 4 bytes; this is
    // always large enough for the whole input.
    std::vector<unsigned char> buf(sjis.size() * 4 + 16);
    while (pos < sjis.size()) {
        if (!conv.Ok()) {
            // Without the converter only ASCII is trusted.
            uint8_t b = static_cast<uint8_t>(sjis[pos]);
            // A lead byte at the end of the input counts as one byte, so pos always advances.
            size_t len = b < 0x80 ? 1 : NxSjisCharLen(sjis, pos);
            out.push_back(b < 0x80 ? char32_t(b) : kReplacement);
            bad += b < 0x80 ? 0 : 1;
            pos += len;
            continue;
        }
        // Resets the shift state so that nothing from a previously failed round carries into this
        // one.
        iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(sjis.data() + pos);
        size_t inLeft = sjis.size() - pos;
        char* o = reinterpret_cast<char*>(buf.data());
        size_t outLeft = buf.size();
        // On failure iconv returns -1 with `in` left at the offending bytes. Everything converted
        // before them is already in buf.
        size_t r = iconv(conv.Get(), &in, &inLeft, &o, &outLeft);
        int err = errno;
        size_t produced = buf.size() - outLeft;
        for (size_t i = 0; i + 4 <= produced; i += 4) out.push_back(ReadLe32(buf.data() + i));
        // The resume point comes from the input that remains. After a failure it is the bad
        // character.
        pos = sjis.size() - inLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (err == E2BIG) continue;  // cannot happen with the buffer above; retry anyway
        // A bad character: a lead byte with a proper trail byte that maps to
        // nothing is skipped as one character, anything else byte by byte.
        uint8_t b = static_cast<uint8_t>(sjis[pos]);
        size_t skip = 1;
        // For example, 81 7F counts as one bad byte, because 7F is not a trail. The 7F is then
        // converted on the next round.
        if (NxIsLeadByte(static_cast<unsigned char>(b)) && pos + 1 < sjis.size() && IsTrailByte(static_cast<uint8_t>(sjis[pos + 1]))) skip = 2;
        out.push_back(kReplacement);
        ++bad;
        pos += skip;
    }
    return out;
}

// UTF-32 to Shift-JIS; `bad` counts the characters replaced by "?".
std::string EncodeSjis(std::u32string_view text, size_t& bad) {
    std::string out;
    out.reserve(text.size() * 2);
    Converter& conv = SjisEncoder();
    // Each code point is stored as 4 little-endian bytes. Because pos counts code points, pos * 4
    // is its byte offset.
    std::vector<unsigned char> in;
    in.reserve(text.size() * 4);
    for (char32_t c : text) {
        in.push_back(static_cast<unsigned char>(c));
        in.push_back(static_cast<unsigned char>(c >> 8));
        in.push_back(static_cast<unsigned char>(c >> 16));
        in.push_back(static_cast<unsigned char>(c >> 24));
    }
    std::vector<char> buf(text.size() * 2 + 16);
    size_t pos = 0;  // in code points
    while (pos < text.size()) {
        if (!conv.Ok()) {
            char32_t c = text[pos++];
            // Without a converter, only ASCII survives, and every other code point becomes "?".
            out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
            bad += c < 0x80 ? 0 : 1;
            continue;
        }
        iconv(conv.Get(), nullptr, nullptr, nullptr, nullptr);
        char* ip = reinterpret_cast<char*>(in.data() + pos * 4);
        size_t inLeft = (text.size() - pos) * 4;
        char* o = buf.data();
        size_t outLeft = buf.size();
        size_t r = iconv(conv.Get(), &ip, &inLeft, &o, &outLeft);
        int err = errno;
        out.append(buf.data(), buf.size() - outLeft);
        // Converts the remaining bytes back to a code-point index. After a failure, that index is
        // the code point iconv could not encode, which is replaced by "?" and skipped.
        pos = text.size() - inLeft / 4;
        if (r != static_cast<size_t>(-1)) break;
        if (err == E2BIG) continue;
        out.push_back('?');
        ++bad;
        ++pos;
    }
    return out;
}

}  // namespace

std::u32string NxSjisToUtf32(std::string_view sjis) {
    size_t bad = 0;
    return DecodeSjis(sjis, bad);
}

std::string NxSjisToUtf8(std::string_view sjis) {
    if (AllAscii(sjis)) return std::string(sjis);
    return NxUtf32ToUtf8(NxSjisToUtf32(sjis));
}

bool NxSjisToUtf8Exact(std::string_view sjis, std::string& utf8) {
    size_t bad = 0;
    // Only DecodeSjis counts replacements. ASCII input leaves bad at 0.
    utf8 = AllAscii(sjis) ? std::string(sjis) : NxUtf32ToUtf8(DecodeSjis(sjis, bad));
    return bad == 0;
}

std::string NxUtf32ToSjis(std::u32string_view text) {
    size_t bad = 0;
    return EncodeSjis(text, bad);
}

std::string NxUtf8ToSjis(std::string_view utf8) {
    if (AllAscii(utf8)) return std::string(utf8);
    return NxUtf32ToSjis(NxUtf8ToUtf32(utf8));
}

bool NxUtf8ToSjisExact(std::string_view utf8, std::string& sjis) {
    if (AllAscii(utf8)) {
        sjis = std::string(utf8);
        return true;
    }
    size_t bad = 0;
    sjis = EncodeSjis(NxUtf8ToUtf32(utf8), bad);
    // Malformed UTF-8 was already turned into U+FFFD before encoding. The encoder's count does not
    // reveal that reliably, so validity is checked on the original bytes.
    return bad == 0 && NxIsValidUtf8(utf8);
}

// Requires i < s.size(). The accepted lead ranges leave out C0, C1 and F5..FF, each of which
// becomes one U+FFFD taking one byte.
size_t NxUtf8CharAt(std::string_view s, size_t i, char32_t& cp) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    int len;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        min = 0x10000;
    } else {
        cp = kReplacement;
        return 1;
    }
    for (int k = 1; k < len; ++k) {
        // A truncated sequence returns only the bytes read so far. For E3 81 41, it returns 2, and
        // the next call decodes 41 as "A".
        if (i + k >= s.size() || (static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) {
            cp = kReplacement;
            return static_cast<size_t>(k);
        }
        // For E3 81 82, cp goes 0x3, then 0xC1, then 0x3042.
        cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    // Overlong forms, such as E0 80 80 giving 0 < 0x800, still consume their full length but
    // become U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    return static_cast<size_t>(len);
}

std::u32string NxUtf8ToUtf32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        i += NxUtf8CharAt(utf8, i, cp);
        out.push_back(cp);
    }
    return out;
}

std::string NxUtf32ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char32_t c : text) {
        // Surrogates and values above U+10FFFF are written as U+FFFD (EF BF BD).
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool NxIsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        size_t n = NxUtf8CharAt(bytes, i, cp);
        // Every malformed sequence decodes to U+FFFD, so only a U+FFFD spelled exactly as its
        // 3-byte form is accepted.
        if (cp == kReplacement) {
            // A literal U+FFFD (EF BF BD) is valid; anything else that
            // decoded to it was malformed.
            if (!(n == 3 && bytes.compare(i, 3, "\xEF\xBF\xBD") == 0)) return false;
        }
        i += n;
    }
    return true;
}
