#include "script/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace {

class TIconv {
public:
    TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~TIconv() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as possible; returns false at the first byte that does
    // not convert, leaving `in` pointing at it.
    bool Convert(std::string_view& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[256];
        while (!in.empty()) {
            char* src = const_cast<char*>(in.data());
            size_t srcLeft = in.size();
            char* dst = buf;
            size_t dstLeft = sizeof(buf);
            const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, size_t(dst - buf));
            in.remove_prefix(in.size() - srcLeft);
            if (r == size_t(-1) && errno != E2BIG) return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

bool Utf8ToSjis(std::string_view utf8, std::string& sjis) {
    sjis.clear();
    TIconv cv("CP932", "UTF-8");
    if (!cv.Ok()) return false;
    return cv.Convert(utf8, sjis);
}

std::string SjisToUtf8(std::string_view sjis) {
    std::string out;
    TIconv cv("UTF-8", "CP932");
    if (!cv.Ok()) return std::string(sjis);
    while (!cv.Convert(sjis, out)) {
        out += "\xEF\xBF\xBD";
        sjis.remove_prefix(1);
    }
    return out;
}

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
