// Picture loaders and the PNG writer. Every loader has the shape
// (stream, pixels, width, height, format [, extra]) -> bool:
//  - pixels == nullptr (the pointer itself): only the size is read;
//  - *pixels == nullptr: the loader allocates width * height * bytes-per-pixel
//    bytes with std::malloc, which the caller frees with std::free;
//  - otherwise *pixels must hold that many bytes already.
// Rows come out top to bottom without padding, in the target format
// (pf16_565 .. pf32_8888). Loaders never throw: any failure gives false and
// leaves nothing allocated. Pictures above 16384 x 16384 pixels are refused
// before anything is allocated for them.
#pragma once

#include <cstdint>

#include "engine/raster/pixel_format.h"

class TStream;

// Largest pixel count any loader accepts.
constexpr int64_t kNxMaxImagePixels = int64_t(16384) * 16384;

bool LoadPng(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format);
// Also delivers the alpha plane (one byte per pixel; same allocation rule).
bool LoadPng(TStream& stream, uint8_t** pixels, uint8_t** alpha, int& width, int& height, TPixFormat format);
// As LoadPng, with the colours of pictures that have an alpha channel
// recovered from their white background.
bool LoadPngWhiteMat(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format);
bool LoadPngWhiteMat(TStream& stream, uint8_t** pixels, uint8_t** alpha, int& width, int& height,
                     TPixFormat format);
// 1 palette, 3 RGB, 4 RGB with alpha, 0 otherwise (not a PNG, grey).
int ChkChannelPng(TStream& stream);
// 8 bits per channel, RGB, or RGBA when an alpha plane is given.
bool SavePng(TStream& stream, const uint8_t* pixels, int width, int height, TPixFormat format);
bool SavePng(TStream& stream, const uint8_t* pixels, const uint8_t* alpha, int width, int height,
             TPixFormat format);

// Windows bitmaps: 1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up or top-down.
bool LoadBmp(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format);
// 8-bit bitmap whose palette entries give alpha (b + g + r) / 3.
bool LoadAlpha(TStream& stream, uint8_t** bytes, int& width, int& height);
// 8-bit bitmap: the palette (count entries, 256 when the header says 0) and
// the raw index rows, top to bottom. *palette is allocated like pixels.
bool LoadPalette(TStream& stream, TNxRGBQuad** palette, int& count, uint8_t** indices, int& width, int& height);

bool LoadJpeg(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format);

// GNY: the picture's bytes XORed with a 256-byte key table.
bool LoadGny(TStream& stream, uint8_t** pixels, int& width, int& height, TPixFormat format,
             const uint8_t* keyTable);
// The key table comes with the data set, as configuration: either 256 raw
// bytes in a stream (a key file) or 512 hexadecimal digits (a setting; spaces
// are ignored). False, and out untouched, unless exactly 256 bytes result.
bool NxReadGnyKeyTable(TStream& stream, uint8_t out[256]);
bool NxParseGnyKeyTable(const char* hex, uint8_t out[256]);
// The same scrambling, for tools and tests: XORs byte k of data with
// key[(offset + k) % 256].
void NxGnyScramble(uint8_t* data, size_t n, const uint8_t* keyTable, size_t offset = 0);

// Text of the last loader failure on this thread that had one (such as
// "LoadPng Error:Bit Depth.Not Support"); "" when none.
const char* NxLoadError();

// Table of 256 x 256 bytes, entry [a * 256 + c] = 0 for a = 0, else
// 255 * (a + c - 255) / a (toward zero, low 8 bits); built on first use.
struct TWhiteMatTable {
    static const uint8_t* Get();
};
