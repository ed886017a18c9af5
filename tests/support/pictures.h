// Small pictures for fixtures (Windows bitmaps and PNGs built byte by byte
// or through libpng) and reading the PNG captures the program writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace altest {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v);
void Put32(Bytes& b, uint32_t v);

// A Windows bitmap: rows given top to bottom (unpadded); stored bottom-up
// unless topDown. palette entries are 0x00RRGGBB.
Bytes MakeBmp(int bits, int w, int h, const std::vector<Bytes>& rows, const std::vector<uint32_t>& palette = {},
              bool topDown = false, uint32_t used = 0);

struct TPngColour {
    uint8_t red, green, blue;
};
// A PNG written with libpng itself: rows of raw samples; depth and colour
// are libpng's bit depth and colour type.
Bytes MakePng(int w, int h, int depth, int colour, const std::vector<Bytes>& rows,
              const std::vector<TPngColour>& palette = {}, bool interlace = false);

// A picture read back from a PNG, as 0xRRGGBB pixels.
struct TCapture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // red, green, blue per pixel, rows top down
    bool Empty() const { return rgb.empty(); }
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[size_t((y * w + x) * 3)];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};
// Empty when the file is missing or not a PNG the engine reads.
TCapture ReadCapture(const std::filesystem::path& png);

// A capture against its checked-in golden picture, only the pixels for
// which compared(x, y) holds (the rest: the pointer, lettering of the
// installed font). With AL_UPDATE_GOLDEN set in the environment the golden
// picture is written instead (the pixels left out magenta). Empty when they
// match; else what differs.
std::string CompareGolden(const TCapture& cap, const std::filesystem::path& golden,
                          const std::function<bool(int x, int y)>& compared);
// The same, leaving out one rectangle (x, y, w, h: where the pointer is drawn).
struct TSkipRect {
    int x = 0, y = 0, w = 0, h = 0;
};
std::string CompareGolden(const TCapture& cap, const std::filesystem::path& golden, TSkipRect skip = {0, 0, 32, 32});

}  // namespace altest
