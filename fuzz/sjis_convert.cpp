// Random bytes as Shift-JIS and as UTF-8 through every conversion, then
// measured and drawn with a few fonts into small buffers at positions taken
// from the input.
#include "platform/font.h"
#include "platform/sjis_text.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::unique_ptr<TNxFont>>& Fonts() {
    static std::vector<std::unique_ptr<TNxFont>> fonts = [] {
        std::vector<std::unique_ptr<TNxFont>> v;
        TNxFontDesc d;
        d.Name = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // "ＭＳ ゴシック"
        d.Height = -24;
        d.Pitch = fpFixed;
        v.push_back(GetNonAntiAliasedFont(d));
        d.Height = -20;
        v.push_back(GetAntiAliasedFont(d));
        d.Name = "Default";
        d.Height = 13;
        d.Bold = d.Italic = d.Underline = d.StrikeOut = true;
        v.push_back(GetNonAntiAliasedFont(d));
        d.Height = -48;
        v.push_back(GetAntiAliasedFont(d));
        return v;
    }();
    return fonts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data), size);

    // Conversions must never fail, and Shift-JIS that came out of a
    // conversion must convert back to the same Unicode text.
    const std::u32string u = NxSjisToUtf32(raw);
    const std::string utf8 = NxSjisToUtf8(raw);
    if (NxUtf8ToUtf32(utf8) != u) std::abort();
    const std::string back = NxUtf32ToSjis(u);
    const std::u32string again = NxSjisToUtf32(back);
    if (again.size() != u.size()) std::abort();
    (void)NxUtf8ToSjis(raw);
    if (NxIsValidUtf8(raw) && NxUtf32ToUtf8(NxUtf8ToUtf32(raw)) != raw) std::abort();

    if (size < 4) return 0;
    const uint8_t sel = data[0];
    TNxFont& font = *Fonts()[sel & 3];
    const int bpp = (sel >> 2) % 3 == 0 ? 1 : ((sel >> 2) % 3 == 1 ? 3 : 4);
    const int w = 1 + data[1] % 96, h = 1 + (data[1] >> 4) * 3;
    const int x = static_cast<int8_t>(data[2]) * 2, y = static_cast<int8_t>(data[3]) / 4;
    const std::string_view text = raw.substr(4);
    TNxTextExtent e = font.TextExtent(text);
    if (e.cx < 0 || e.cy != font.CellHeight()) std::abort();
    std::vector<uint8_t> buf(static_cast<size_t>(w) * h * bpp + 16, 0xA5);
    TNxTextSurface s{buf.data(), w, h, static_cast<std::ptrdiff_t>(w) * bpp, bpp};
    if (!font.TextOut(s, x, y, text, 0x123456)) std::abort();
    for (size_t i = buf.size() - 16; i < buf.size(); ++i)
        if (buf[i] != 0xA5) std::abort();  // wrote past the surface
    return 0;
}
