// Small data sets for runs of the main window: the pictures the window
// cannot start without, each in a colour the tests look for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"
#include "tests/support/files.h"

namespace app_fixture {

namespace fs = std::filesystem;

constexpr uint32_t kCursorColour = 0xFF0000;  // the opaque 8x8 corner of cursor 0
constexpr uint32_t kLabelColour = 0x00FF00;   // loading label
constexpr uint32_t kBackColour = 0x203060;    // the demo background where no band lies
inline uint32_t StripColour(int k) { return 0x000010u * uint32_t(k + 1) + 0x100000u; }

inline void WriteFile(const fs::path& p, const std::string& bytes) { altest::WriteText(p, bytes); }

inline void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A 24-bit bitmap: label rows in one colour, each strip in its own.
inline std::string WaitBmp() {
    const int w = 240, h = 44 + 11 * 28;
    std::string s = "BM";
    Put32(s, 54 + w * 3 * h);
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, w);
    Put32(s, h);
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0);
    Put32(s, w * 3 * h);
    for (int i = 0; i < 4; ++i) Put32(s, 0);
    for (int y = h - 1; y >= 0; --y) {
        const uint32_t c = y < 44 ? kLabelColour : StripColour((y - 44) / 28);
        for (int x = 0; x < w; ++x) {
            s += char(c & 0xFF);
            s += char((c >> 8) & 0xFF);
            s += char((c >> 16) & 0xFF);
        }
    }
    return s;
}

// Cursor sheet 256x32: cursor 0 has an opaque 8x8 top-left corner, the rest
// is transparent.
inline void WriteCursorPng(const fs::path& p) {
    TNxRGBBits bits;
    bits.SetBitDepth(bd24);
    bits.SetPixFormat(pf24_888);
    bits.Resize(256, 32);
    ASSERT_TRUE(bits.Create());
    bits.BoxFill(0, 0, 255, 31, bits.TNxRGBtoPixel(0x0000FF));
    bits.BoxFill(0, 0, 7, 7, bits.TNxRGBtoPixel(kCursorColour));
    std::vector<uint8_t> alpha(256 * 32, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) alpha[size_t(y * 256 + x)] = 255;
    fs::create_directories(p.parent_path());
    auto out = TFileStream::Open(p.string(), fmCreate);
    ASSERT_TRUE(out);
    ASSERT_TRUE(SavePng(*out, bits.Bits(), alpha.data(), 256, 32, pf24_888));
}

// A small opaque 24-bit PNG with an alpha plane (the capture pictures).
inline void WritePlainPng(const fs::path& p, int w, int h, uint32_t colour) {
    TNxRGBBits bits;
    bits.SetBitDepth(bd24);
    bits.SetPixFormat(pf24_888);
    bits.Resize(w, h);
    ASSERT_TRUE(bits.Create());
    bits.BoxFill(0, 0, w - 1, h - 1, bits.TNxRGBtoPixel(colour));
    std::vector<uint8_t> alpha(size_t(w * h), 255);
    fs::create_directories(p.parent_path());
    auto out = TFileStream::Open(p.string(), fmCreate);
    ASSERT_TRUE(out);
    ASSERT_TRUE(SavePng(*out, bits.Bits(), alpha.data(), w, h, pf24_888));
}

// Every picture the main window loads at start, in dir/AL_Pak.
inline void WriteWindowPictures(const fs::path& dir) {
    WriteCursorPng(dir / "AL_Pak" / "Cursor.png");
    WriteFile(dir / "AL_Pak" / "Wait.bmp", WaitBmp());
    WritePlainPng(dir / "AL_Pak" / "Cap_Logo.png", 16, 8, 0x808080);
    WritePlainPng(dir / "AL_Pak" / "Cap_Copy.png", 16, 8, 0x404040);
}

}  // namespace app_fixture
