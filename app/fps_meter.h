// The frame-rate meter and the counter the main window draws at the top
// right ("-fps"). The meter counts the frames of the last second in five
// 250 ms buckets; the counter tones its 96x26 corner, writes "%2d FPS" with
// the large font and is taken off again after the frame is presented, so
// the next frame starts from a clean picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"

class TNxFont;

// Counts a frame at time t (ms) and returns the frames of the last second
// (0..999). A frame a second or more after the current bucket's start
// restarts the count.
struct TFrameMeter {
    std::array<int64_t, 5> start{};
    std::array<int, 5> count{};
    int current = 0;
    int result = 0;
    void Reset(int64_t t);
    int Count(int64_t t);
};

class TFpsCounter {
public:
    // Where the counter lies on the screen.
    static constexpr TNxRect kArea{544, 0, 640, 26};

    explicit TFpsCounter(bool shown);
    ~TFpsCounter();
    TFpsCounter(const TFpsCounter&) = delete;
    TFpsCounter& operator=(const TFpsCounter&) = delete;

    bool Shown() const { return FShown; }
    // The picture under the counter (work depth) and, when shown, the font.
    bool Create(TBitDepth depth);
    void Release();

    void Reset(int64_t t) { FMeter.Reset(t); }
    void CountFrame(int64_t t) { FMeter.Count(t); }
    int Result() const { return FMeter.result; }
    // The counter on the screen no longer reads the meter's value.
    bool Stale() const { return FShown && FMeter.result != FDrawnValue; }

    // Draws the counter (when shown) and adds its area to dirty.
    void Draw(TNxRGBBits& target, TNxRectSet& dirty);
    // Puts back what the counter covered.
    void Restore(TNxRGBBits& target);

private:
    const bool FShown;
    TFrameMeter FMeter;
    std::unique_ptr<TNxFont> FFont;
    TNxRGBBits FSave;
    int FDrawnValue = -1;  // value the counter on the screen shows (-1: none)
};
