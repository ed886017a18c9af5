// Pixel formats, colour records and the conversions between a colour value
// (0x00RRGGBB, 0xAARRGGBB where alpha matters) and the packed pixels of each
// format, one pixel at a time or a row at a time.
#pragma once

#include <cstdint>

#include "engine/raster/kernels.h"

// The value is also the number of bytes per pixel.
enum TBitDepth { bdNone = 0, bd8 = 1, bd16 = 2, bd24 = 3, bd32 = 4 };

enum TPixFormat {
    pfNone = 0,
    pf16_565 = 1,
    pf16_555 = 2,
    pf16_5551 = 3,
    pf16_4444 = 4,
    pf24_888 = 5,
    pf32_888 = 6,
    pf32_8888 = 7,
};

// Red, green, blue and alpha masks of each format.
extern const uint32_t _RGBBitMask[8][4];

// Four-byte colour record: blue, green, red, reserved (alpha).
struct TNxRGBQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};
static_assert(sizeof(TNxRGBQuad) == 4);

// Three-byte colour record: blue, green, red (the layout of a 24-bit pixel).
struct TNxRGB {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;

    TNxRGB() = default;
    TNxRGB(uint8_t red, uint8_t green, uint8_t blue) : Blue(blue), Green(green), Red(red) {}
    explicit TNxRGB(const TNxRGBQuad& q) : Blue(q.rgbBlue), Green(q.rgbGreen), Red(q.rgbRed) {}
    explicit TNxRGB(uint32_t c)
        : Blue(static_cast<uint8_t>(c)), Green(static_cast<uint8_t>(c >> 8)), Red(static_cast<uint8_t>(c >> 16)) {}
    TNxRGB& operator=(const TNxRGBQuad& q) { return *this = TNxRGB(q); }
    TNxRGB& operator=(uint32_t c) { return *this = TNxRGB(c); }

    uint32_t ToDWORD() const { return (uint32_t(Red) << 16) | (uint32_t(Green) << 8) | Blue; }
    TNxRGBQuad ToRGBQUAD() const { return TNxRGBQuad{Blue, Green, Red, 0}; }
    bool operator==(const TNxRGB& o) const = default;
};
static_assert(sizeof(TNxRGB) == 3);

inline TNxRGB NxRGB(uint8_t red, uint8_t green, uint8_t blue) { return TNxRGB(red, green, blue); }
inline TNxRGB NxRGB(const TNxRGBQuad& q) { return TNxRGB(q); }
inline TNxRGB NxRGB(uint32_t c) { return TNxRGB(c); }

// Colour value <-> pixel value, one per format.
uint32_t RGBto16_565(uint32_t c);
uint32_t RGBto16_555(uint32_t c);
uint32_t RGBto16_5551(uint32_t c);
uint32_t RGBto16_4444(uint32_t c);
uint32_t RGBto24_888(uint32_t c);
uint32_t RGBto32_888(uint32_t c);
uint32_t RGBto32_8888(uint32_t c);
uint32_t RGBfrom16_565(uint32_t p);
uint32_t RGBfrom16_555(uint32_t p);
uint32_t RGBfrom16_5551(uint32_t p);
uint32_t RGBfrom16_4444(uint32_t p);
uint32_t RGBfrom24_888(uint32_t p);
uint32_t RGBfrom32_888(uint32_t p);
uint32_t RGBfrom32_8888(uint32_t p);

// Row converters: n pixels between rows of the format and quads / triples.
using TNxQuadToFn = void (*)(uint8_t* dst, const TNxRGBQuad* src, int n);
using TNxQuadFromFn = void (*)(TNxRGBQuad* dst, const uint8_t* src, int n);
using TNxTripleToFn = void (*)(uint8_t* dst, const TNxRGB* src, int n);
using TNxTripleFromFn = void (*)(TNxRGB* dst, const uint8_t* src, int n);

#define AL_NX_FORMAT_ROWS(X) X(16_565) X(16_555) X(16_5551) X(16_4444) X(24_888) X(32_888) X(32_8888)
#define AL_NX_DECLARE_ROWS(f)                                                  \
    void RGBQUADcpyTo##f(uint8_t* dst, const TNxRGBQuad* src, int n);          \
    void RGBQUADcpyFrom##f(TNxRGBQuad* dst, const uint8_t* src, int n);        \
    void RGBTRIPLEcpyTo##f(uint8_t* dst, const TNxRGB* src, int n);            \
    void RGBTRIPLEcpyFrom##f(TNxRGB* dst, const uint8_t* src, int n);
AL_NX_FORMAT_ROWS(AL_NX_DECLARE_ROWS)
#undef AL_NX_DECLARE_ROWS

// 8-bit indices expanded through a palette of count entries; indices past
// the palette give black.
void RGBQUADcpyFrom8(TNxRGBQuad* dst, const uint8_t* idx, const TNxRGBQuad* palette, int count, int n);
void RGBTRIPLEcpyFrom8(TNxRGB* dst, const uint8_t* idx, const TNxRGBQuad* palette, int count, int n);

extern const TNxQuadToFn _RGBQUADcpyToProcTable[8];
extern const TNxQuadFromFn _RGBQUADcpyFromProcTable[8];
extern const TNxTripleToFn _RGBTRIPLEcpyToProcTable[8];
extern const TNxTripleFromFn _RGBTRIPLEcpyFromProcTable[8];

using TNxPixStoreFn = void (*)(uint8_t* p, uint32_t v);
using TNxPixLoadFn = uint32_t (*)(const uint8_t* p);
using TNxPixCopyFn = void (*)(uint8_t* d, const uint8_t* s);
using TNxConvFn = uint32_t (*)(uint32_t);

// Every routine that depends on a format or a depth, looked up here.
struct TNxFormatAndDepthTable {
    int Depth[8];                      // by format
    TNxPixStoreFn Store[5];            // by depth
    TNxPixLoadFn Load[5];
    TNxPixCopyFn Copy[5];
    TNxConvFn To[8];                   // by format: colour -> pixel
    TNxConvFn From[8];                 // by format: pixel -> colour
    TNxMemcpyRFn MemcpyR[5];           // by depth
    TNxMemcpyKFn MemcpyK[5];
    TNxMemcpyKFn MemcpyRK[5];
    TNxMemcpyMFn MemcpyM[5];
    TNxMemcpyMFn MemcpyRM[5];
    TNxMemsetFn Memset[5];
};
extern const TNxFormatAndDepthTable _FormatAndDepthTable;

bool ChkDepthAndFormat(TBitDepth depth, TPixFormat format);
// Formats whose pixels can be copied between buffers unchanged.
bool IsCompatibleFormat(TPixFormat a, TPixFormat b);
inline bool IsValidFormat(int format) { return format >= pf16_565 && format <= pf32_8888; }
inline int FormatDepth(TPixFormat format) { return IsValidFormat(format) ? _FormatAndDepthTable.Depth[format] : 0; }
