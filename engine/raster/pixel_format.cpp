/*
 * Converts colours between packed 16-, 24- and 32-bit pixel formats and one 32-bit value with blue
 * in bits 0..7, green in 8..15, red in 16..23 and a fourth byte in 24..31. Conversion works one
 * value at a time or on whole rows of TNxRGBQuad or TNxRGB. Row functions wrap the single-value
 * converters in small templates that read and write 16-bit pixels byte by byte. Tables indexed by
 * format (slot 0 empty) or by bytes per pixel let callers choose a converter, loader, storer or
 * copier at run time. Two checks test whether a format fits a depth and whether two formats share
 * a layout.
 */
#include "engine/raster/pixel_format.h"

#include <cstring>

// Red, green, blue and fourth-byte masks per format, in the same order as the converter rows of
// _FormatAndDepthTable: none, 565, 555, 5551, 4444, 24-bit, 32-bit 888, 32-bit 8888.
const uint32_t _RGBBitMask[8][4] = {
    {0, 0, 0, 0},
    {0xF800, 0x07E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0x8000},
    {0x0F00, 0x00F0, 0x000F, 0xF000},
    {0xFF0000, 0x00FF00, 0x0000FF, 0},
    {0xFF0000, 0x00FF00, 0x0000FF, 0},
    {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000},
};

// --- Single values ------------------------------------------------------------

uint32_t RGBto16_565(uint32_t c) {
    // Keeps the top 5, 6 and 5 bits of red, green and blue. For example, 0xFF8040 gives 0xF800 |
    // 0x400 | 0x08 = 0xFC08.
    return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
}
uint32_t RGBto16_555(uint32_t c) {
    return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
}
uint32_t RGBto16_5551(uint32_t c) { return RGBto16_555(c); }
uint32_t RGBto16_4444(uint32_t c) {
    // Keeps the top four bits of each byte, with the fourth byte's going to bits 12..15.
    return ((c >> 12) & 0xF000) | ((c >> 12) & 0x0F00) | ((c >> 8) & 0x00F0) | ((c >> 4) & 0x000F);
}
uint32_t RGBto24_888(uint32_t c) { return c; }
uint32_t RGBto32_888(uint32_t c) { return c; }
uint32_t RGBto32_8888(uint32_t c) { return c; }

namespace {
// Each helper widens a 5-, 6- or 4-bit field to 8 bits by repeating its top bits below, so the
// maximum maps to 255 and zero to 0. For example, Ex5(16) = 128 | 4 = 132.
inline uint32_t Ex5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Ex6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Ex4(uint32_t v) { return (v << 4) | v; }
}  // namespace

uint32_t RGBfrom16_565(uint32_t p) {
    // For example, 0xF800 has red 31, which widens to 255, giving 0xFF0000.
    return (Ex5((p >> 11) & 0x1F) << 16) | (Ex6((p >> 5) & 0x3F) << 8) | Ex5(p & 0x1F);
}
uint32_t RGBfrom16_555(uint32_t p) {
    return ((p & 0x8000) << 9) | (Ex5((p >> 10) & 0x1F) << 16) | (Ex5((p >> 5) & 0x1F) << 8) | Ex5(p & 0x1F);
}
uint32_t RGBfrom16_5551(uint32_t p) { return RGBfrom16_555(p); }
uint32_t RGBfrom16_4444(uint32_t p) {
    return ((p & 0xF000) << 12) | (Ex4((p >> 8) & 0xF) << 16) | (Ex4((p >> 4) & 0xF) << 8) | Ex4(p & 0xF);
}
// Discards the bits above bit 23.
uint32_t RGBfrom24_888(uint32_t p) { return p & 0xFFFFFF; }
uint32_t RGBfrom32_888(uint32_t p) { return p; }
uint32_t RGBfrom32_8888(uint32_t p) { return p & 0xFFFFFF; }

// --- Rows -----------------------------------------------------------------------

namespace {

inline uint32_t QuadValue(const TNxRGBQuad& q) {
    // Packs the quad's fields into the value layout the converters use.
    return (uint32_t(q.rgbReserved) << 24) | (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}
inline TNxRGBQuad ValueQuad(uint32_t v) {
    return TNxRGBQuad{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 24)};
}
// 16-bit pixels are written and read low byte first regardless of host byte order, and need no
// alignment.
inline void St16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Ld16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }

// Row templates: each pixel goes through the converter given as the template argument.
template <uint32_t (*To)(uint32_t)>
void QuadTo16(uint8_t* d, const TNxRGBQuad* s, int n) {
    for (int i = 0; i < n; ++i) St16(d + 2 * i, To(QuadValue(s[i])));
}
template <uint32_t (*From)(uint32_t)>
void QuadFrom16(TNxRGBQuad* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) d[i] = ValueQuad(From(Ld16(s + 2 * i)));
}
template <uint32_t (*To)(uint32_t)>
void TripleTo16(uint8_t* d, const TNxRGB* s, int n) {
    for (int i = 0; i < n; ++i) St16(d + 2 * i, To(s[i].ToDWORD()));
}
template <uint32_t (*From)(uint32_t)>
void TripleFrom16(TNxRGB* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) d[i] = TNxRGB(From(Ld16(s + 2 * i)));
}

}  // namespace

void RGBQUADcpyTo16_565(uint8_t* d, const TNxRGBQuad* s, int n) { QuadTo16<RGBto16_565>(d, s, n); }
void RGBQUADcpyTo16_555(uint8_t* d, const TNxRGBQuad* s, int n) { QuadTo16<RGBto16_555>(d, s, n); }
void RGBQUADcpyTo16_5551(uint8_t* d, const TNxRGBQuad* s, int n) { QuadTo16<RGBto16_5551>(d, s, n); }
void RGBQUADcpyTo16_4444(uint8_t* d, const TNxRGBQuad* s, int n) { QuadTo16<RGBto16_4444>(d, s, n); }
void RGBQUADcpyTo24_888(uint8_t* d, const TNxRGBQuad* s, int n) {
    for (int i = 0; i < n; ++i) {
        d[3 * i] = s[i].rgbBlue;
        d[3 * i + 1] = s[i].rgbGreen;
        d[3 * i + 2] = s[i].rgbRed;
    }
}
void RGBQUADcpyTo32_888(uint8_t* d, const TNxRGBQuad* s, int n) {
    // The quad row is copied byte for byte as a 32-bit row. The n > 0 guard also keeps a negative
    // n from becoming a huge size_t.
    if (n > 0) std::memcpy(d, s, size_t(n) * 4);
}
void RGBQUADcpyTo32_8888(uint8_t* d, const TNxRGBQuad* s, int n) {
    if (n > 0) std::memcpy(d, s, size_t(n) * 4);
}
void RGBQUADcpyFrom16_565(TNxRGBQuad* d, const uint8_t* s, int n) { QuadFrom16<RGBfrom16_565>(d, s, n); }
void RGBQUADcpyFrom16_555(TNxRGBQuad* d, const uint8_t* s, int n) { QuadFrom16<RGBfrom16_555>(d, s, n); }
void RGBQUADcpyFrom16_5551(TNxRGBQuad* d, const uint8_t* s, int n) { QuadFrom16<RGBfrom16_5551>(d, s, n); }
void RGBQUADcpyFrom16_4444(TNxRGBQuad* d, const uint8_t* s, int n) { QuadFrom16<RGBfrom16_4444>(d, s, n); }
void RGBQUADcpyFrom24_888(TNxRGBQuad* d, const uint8_t* s, int n) {
    // A 24-bit row has no fourth byte, so the quad's is set to 0.
    for (int i = 0; i < n; ++i) d[i] = TNxRGBQuad{s[3 * i], s[3 * i + 1], s[3 * i + 2], 0};
}
void RGBQUADcpyFrom32_888(TNxRGBQuad* d, const uint8_t* s, int n) {
    if (n > 0) std::memcpy(d, s, size_t(n) * 4);
}
void RGBQUADcpyFrom32_8888(TNxRGBQuad* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) d[i] = TNxRGBQuad{s[4 * i], s[4 * i + 1], s[4 * i + 2], 0};
}

void RGBTRIPLEcpyTo16_565(uint8_t* d, const TNxRGB* s, int n) { TripleTo16<RGBto16_565>(d, s, n); }
void RGBTRIPLEcpyTo16_555(uint8_t* d, const TNxRGB* s, int n) { TripleTo16<RGBto16_555>(d, s, n); }
void RGBTRIPLEcpyTo16_5551(uint8_t* d, const TNxRGB* s, int n) { TripleTo16<RGBto16_5551>(d, s, n); }
void RGBTRIPLEcpyTo16_4444(uint8_t* d, const TNxRGB* s, int n) { TripleTo16<RGBto16_4444>(d, s, n); }
void RGBTRIPLEcpyTo24_888(uint8_t* d, const TNxRGB* s, int n) {
    if (n > 0) std::memcpy(d, s, size_t(n) * 3);
}
void RGBTRIPLEcpyTo32_888(uint8_t* d, const TNxRGB* s, int n) {
    for (int i = 0; i < n; ++i) {
        d[4 * i] = s[i].Blue;
        d[4 * i + 1] = s[i].Green;
        d[4 * i + 2] = s[i].Red;
        // Triples carry no fourth byte, so 32-bit rows get 0 there.
        d[4 * i + 3] = 0;
    }
}
void RGBTRIPLEcpyTo32_8888(uint8_t* d, const TNxRGB* s, int n) { RGBTRIPLEcpyTo32_888(d, s, n); }
void RGBTRIPLEcpyFrom16_565(TNxRGB* d, const uint8_t* s, int n) { TripleFrom16<RGBfrom16_565>(d, s, n); }
void RGBTRIPLEcpyFrom16_555(TNxRGB* d, const uint8_t* s, int n) { TripleFrom16<RGBfrom16_555>(d, s, n); }
void RGBTRIPLEcpyFrom16_5551(TNxRGB* d, const uint8_t* s, int n) { TripleFrom16<RGBfrom16_5551>(d, s, n); }
void RGBTRIPLEcpyFrom16_4444(TNxRGB* d, const uint8_t* s, int n) { TripleFrom16<RGBfrom16_4444>(d, s, n); }
void RGBTRIPLEcpyFrom24_888(TNxRGB* d, const uint8_t* s, int n) {
    if (n > 0) std::memcpy(d, s, size_t(n) * 3);
}
void RGBTRIPLEcpyFrom32_888(TNxRGB* d, const uint8_t* s, int n) {
    for (int i = 0; i < n; ++i) d[i] = TNxRGB(s[4 * i + 2], s[4 * i + 1], s[4 * i]);
}
void RGBTRIPLEcpyFrom32_8888(TNxRGB* d, const uint8_t* s, int n) { RGBTRIPLEcpyFrom32_888(d, s, n); }

void RGBQUADcpyFrom8(TNxRGBQuad* d, const uint8_t* idx, const TNxRGBQuad* pal, int count, int n) {
    // An index at or above count gives a value-initialised quad. idx is a byte, so a count above
    // 255 never rejects an index, and pal needs at least min(count, 256) entries.
    for (int i = 0; i < n; ++i) d[i] = idx[i] < count ? pal[idx[i]] : TNxRGBQuad{};
}
void RGBTRIPLEcpyFrom8(TNxRGB* d, const uint8_t* idx, const TNxRGBQuad* pal, int count, int n) {
    for (int i = 0; i < n; ++i) d[i] = idx[i] < count ? TNxRGB(pal[idx[i]]) : TNxRGB();
}

// Pastes the table prefix onto each format suffix that AL_NX_FORMAT_ROWS passes to X, after a null
// slot 0 for the no-format index.
#define AL_NX_ROW(prefix, f) prefix##f,
const TNxQuadToFn _RGBQUADcpyToProcTable[8] = {nullptr,
#define X(f) AL_NX_ROW(RGBQUADcpyTo, f)
                                               AL_NX_FORMAT_ROWS(X)
#undef X
};
const TNxQuadFromFn _RGBQUADcpyFromProcTable[8] = {nullptr,
#define X(f) AL_NX_ROW(RGBQUADcpyFrom, f)
                                                   AL_NX_FORMAT_ROWS(X)
#undef X
};
const TNxTripleToFn _RGBTRIPLEcpyToProcTable[8] = {nullptr,
#define X(f) AL_NX_ROW(RGBTRIPLEcpyTo, f)
                                                   AL_NX_FORMAT_ROWS(X)
#undef X
};
const TNxTripleFromFn _RGBTRIPLEcpyFromProcTable[8] = {nullptr,
#define X(f) AL_NX_ROW(RGBTRIPLEcpyFrom, f)
                                                       AL_NX_FORMAT_ROWS(X)
#undef X
};
#undef AL_NX_ROW

// --- Format and depth table -------------------------------------------------------

namespace {
// Byte storers, loaders and copiers for 1 to 4 bytes, least significant byte first. The 4-byte
// forms use memcpy, so they follow host order and need no alignment.
void Store1(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v); }
void Store2(uint8_t* p, uint32_t v) { St16(p, v); }
void Store3(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t Load1(const uint8_t* p) { return p[0]; }
uint32_t Load2(const uint8_t* p) { return Ld16(p); }
uint32_t Load3(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
uint32_t Load4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Copy1(uint8_t* d, const uint8_t* s) { d[0] = s[0]; }
void Copy2(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 2); }
void Copy3(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 3); }
void Copy4(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 4); }
}  // namespace

// The first row gives bytes per pixel for each format. The store, load, copy and Nx rows are
// indexed by that byte count (1..4, with 0 empty), and the to and from rows by format.
const TNxFormatAndDepthTable _FormatAndDepthTable = {
    {0, 2, 2, 2, 2, 3, 4, 4},
    {nullptr, Store1, Store2, Store3, Store4},
    {nullptr, Load1, Load2, Load3, Load4},
    {nullptr, Copy1, Copy2, Copy3, Copy4},
    {nullptr, RGBto16_565, RGBto16_555, RGBto16_5551, RGBto16_4444, RGBto24_888, RGBto32_888, RGBto32_8888},
    {nullptr, RGBfrom16_565, RGBfrom16_555, RGBfrom16_5551, RGBfrom16_4444, RGBfrom24_888, RGBfrom32_888,
     RGBfrom32_8888},
    {nullptr, NxMemcpyR, NxMemcpy2R, NxMemcpy3R, NxMemcpy4R},
    {nullptr, NxMemcpyK, NxMemcpy2K, NxMemcpy3K, NxMemcpy4K},
    {nullptr, NxMemcpyRK, NxMemcpy2RK, NxMemcpy3RK, NxMemcpy4RK},
    {nullptr, NxMemcpyM, NxMemcpy2M, NxMemcpy3M, NxMemcpy4M},
    {nullptr, NxMemcpyRM, NxMemcpy2RM, NxMemcpy3RM, NxMemcpy4RM},
    {nullptr, NxMemset, NxMemset2, NxMemset3, NxMemset4},
};

bool ChkDepthAndFormat(TBitDepth depth, TPixFormat format) {
    // pfNone passes with any depth, and every other listed format needs its own depth. A value
    // outside the listed cases falls through to false.
    switch (format) {
    case pfNone: return true;
    case pf16_565:
    case pf16_555:
    case pf16_5551:
    case pf16_4444: return depth == bd16;
    case pf24_888: return depth == bd24;
    case pf32_888:
    case pf32_8888: return depth == bd32;
    }
    return false;
}

bool IsCompatibleFormat(TPixFormat a, TPixFormat b) {
    if (a == b) return true;
    auto is555 = [](TPixFormat f) { return f == pf16_555 || f == pf16_5551; };
    auto is32 = [](TPixFormat f) { return f == pf32_888 || f == pf32_8888; };
    // 555 and 5551 count as one layout, as do the two 32-bit formats; 565, 4444 and 24-bit match
    // only themselves.
    return (is555(a) && is555(b)) || (is32(a) && is32(b));
}
