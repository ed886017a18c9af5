// Shared helpers of the effect tests: full-screen pictures, colour
// arithmetic of the blend kernels, and a data directory behind a file
// manager.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "adventure/effect_man.h"
#include "engine/archive/file_man.h"
#include "engine/raster/rgb_bits.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fxtest {

struct TPic : TNxRGBBits {
    explicit TPic(TPixFormat f = pf24_888, int w = 640, int h = 480) {
        SetPixFormat(f);
        Resize(w, h);
        EXPECT_TRUE(Create());
    }
    TPic(uint32_t colour, TPixFormat f = pf24_888) : TPic(f) { Fill(colour); }
    void Fill(uint32_t colour) { BoxFill(0, 0, Width() - 1, Height() - 1, TNxRGBtoPixel(colour)); }
    void Paint(const std::function<uint32_t(int, int)>& fn) {
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x) PSet(x, y, TNxRGBtoPixel(fn(x, y)));
    }
    uint32_t At(int x, int y) const { return PixeltoTNxRGB(PGet(x, y)).ToDWORD(); }
};

inline int Ch(uint32_t c, int k) { return int((c >> (8 * k)) & 0xFF); }

template <class Fn>
uint32_t PerChannel(uint32_t a, uint32_t b, Fn fn) {
    uint32_t r = 0;
    for (int k = 0; k < 3; ++k) r |= uint32_t(fn(Ch(a, k), Ch(b, k)) & 0xFF) << (8 * k);
    return r;
}
// a + floor(w * (b - a) / 128) per channel (the kernels' blend).
inline uint32_t Mix(uint32_t a, uint32_t b, int w) {
    return PerChannel(a, b, [w](int x, int y) { return x + ((w * (y - x)) >> 7); });
}
// (3 * destination + source) / 4 per channel (the zoom's blending scale).
inline uint32_t Mix31(uint32_t d, uint32_t s) {
    return PerChannel(d, s, [](int x, int y) { return (3 * x + y) / 4; });
}
inline uint32_t Add(uint32_t a, uint32_t b) {
    return PerChannel(a, b, [](int x, int y) { return std::min(255, x + y); });
}

// A private directory of data files, opened by a file manager.
class TDataDir {
    altest::TTempDir tmp_;  // made before the file manager, removed after it

public:
    explicit TDataDir(const std::string& name) : tmp_("al_effects_" + name) { fm.InitDir(tmp_.Str()); }
    void Write(const std::string& file, const std::vector<uint8_t>& bytes) { altest::WriteBytes(tmp_ / file, bytes); }
    TFileMan fm;
};

// Advances to elapsed frame s (from wherever it is) and draws once.
inline bool DrawAt(TEffectMan& fx, TNxRGBBits& target, int s, TNxRectSet* dirty = nullptr) {
    fx.Advance(s - fx.Elapsed());
    return fx.Draw(target, dirty);
}

}  // namespace fxtest
