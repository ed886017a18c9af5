// Small helpers shared by the panel tests: pictures with a recognisable
// pattern, alpha planes, and a log of the events panels fire.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "engine/panels/panel.h"
#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"

namespace paneltest {

inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

inline std::unique_ptr<TNxRGBBits> MakeBits(int w, int h, TPixFormat f = pf24_888) {
    auto b = std::make_unique<TNxRGBBits>();
    b->SetPixFormat(f);
    b->Resize(w, h);
    b->Create();
    return b;
}

// Every pixel differs from its neighbours and from other seeds' pixels.
inline std::unique_ptr<TNxRGBBits> MakeImage(int w, int h, uint32_t seed, TPixFormat f = pf24_888) {
    auto b = MakeBits(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->PSet(x, y, b->TNxRGBtoPixel(Hash(seed * 7919u + uint32_t(y) * 65537u + uint32_t(x)) & 0xFFFFFF));
    return b;
}

// Rows of one flat colour per strip: strip k has colour base + k.
inline std::unique_ptr<TNxRGBBits> MakeStrips(int w, int stripH, int strips, uint32_t base) {
    auto b = MakeBits(w, stripH * strips);
    for (int k = 0; k < strips; ++k)
        b->BoxFill(0, k * stripH, w - 1, (k + 1) * stripH - 1, b->TNxRGBtoPixel(base + uint32_t(k)));
    return b;
}

// Alpha values 0, 255 and a few between, in blocks of 4x4 pixels.
inline std::unique_ptr<TNxAlpha> MakeAlpha(int w, int h, uint32_t seed) {
    auto a = std::make_unique<TNxAlpha>();
    a->Resize(w, h);
    a->Create();
    static const uint8_t levels[] = {0, 0, 255, 255, 64, 128, 200};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a->PSet(x, y, levels[Hash(seed + uint32_t(y / 4) * 977u + uint32_t(x / 4)) % 7]);
    return a;
}

// Writes b (rows without padding) as a PNG, with an alpha channel when given.
inline bool WritePng(const std::string& path, const TNxRGBBits& b, const TNxAlpha* a = nullptr) {
    auto f = TFileStream::Open(path, fmCreate);
    if (!f) return false;
    return a ? SavePng(*f, b.Bits(), a->Bits(), b.Width(), b.Height(), b.PixFormat())
             : SavePng(*f, b.Bits(), b.Width(), b.Height(), b.PixFormat());
}

inline uint32_t Colour(const TNxRGBBits& b, int x, int y) { return b.PixeltoTNxRGB(b.PGet(x, y)).ToDWORD(); }

// Records "name:Event" strings for the panels it is attached to.
struct TEventLog {
    std::vector<std::string> lines;

    void Add(const std::string& s) { lines.push_back(s); }
    void Clear() { lines.clear(); }
    std::string Joined() const {
        std::string out;
        for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
        return out;
    }

    void Attach(TNxRGBPanel& p) {
        const std::string n = p.Name();
        p.OnClick = [this, n](TNxRGBPanel*) { Add(n + ":Click"); };
        p.OnMouseDown = [this, n](TNxRGBPanel*, TMouseButton b, TShiftState, int x, int y) {
            Add(n + ":Down" + std::to_string(int(b)) + "@" + std::to_string(x) + "," + std::to_string(y));
        };
        p.OnMouseUp = [this, n](TNxRGBPanel*, TMouseButton b, TShiftState, int x, int y) {
            Add(n + ":Up" + std::to_string(int(b)) + "@" + std::to_string(x) + "," + std::to_string(y));
        };
        p.OnMouseMove = [this, n](TNxRGBPanel*, TShiftState, int x, int y) {
            Add(n + ":Move@" + std::to_string(x) + "," + std::to_string(y));
        };
        p.OnMouseEnter = [this, n](TNxRGBPanel*) { Add(n + ":Enter"); };
        p.OnMouseLeave = [this, n](TNxRGBPanel*) { Add(n + ":Leave"); };
        p.OnKeyDown = [this, n](TNxRGBPanel*, uint16_t& k, TShiftState) { Add(n + ":Key" + std::to_string(k)); };
        p.OnKeyPress = [this, n](TNxRGBPanel*, char& k) { Add(n + ":Press" + std::string(1, k)); };
        p.OnActivate = [this, n](TNxRGBPanel*) { Add(n + ":Activate"); };
        p.OnDeactivate = [this, n](TNxRGBPanel*) { Add(n + ":Deactivate"); };
    }
};

}  // namespace paneltest
