// The loading screen: black, the label of "Wait.bmp" (rows 0..43, 240 wide)
// at (384, 392) and one 28-row strip below it at (384, 436). The counter
// advances once per frame that has a tick (0..39): strip 0 stands while it
// is below 30, then strips 1..10 follow one per step, and it starts again.
//
// Threads: the counter is reset by the game thread (busy state) and stepped
// by the wait thread's frame steps; drawing happens under the draw lock.
#pragma once

#include <atomic>

#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"

class TFileMan;

class TLoadingScreen {
public:
    // What a step redraws: the label and the strip.
    static constexpr TNxRect kArea{384, 392, 384 + 240, 436 + 28};

    // "Wait.bmp" from fm at depth; false when it cannot be read.
    bool Load(TFileMan* fm, TBitDepth depth);
    void Release();

    void ResetCounter() { FCounter.store(0); }
    int Counter() const { return FCounter.load(); }
    // Advances the counter; true when the picture changes (counter 0 or 30..39).
    bool Step();

    // Label and current strip into target (a 640x480 screen).
    void DrawLabelAndStrip(TNxRGBBits& target) const;
    // The whole loading screen into target.
    void DrawScreen(TNxRGBBits& target) const;

private:
    TNxRGBBits FPicture;
    bool FLoaded = false;
    std::atomic<int> FCounter{0};
};
