// The stage's living details: weather particles over a background (rain,
// snow, film scratches), the frames of a multi-frame background, and the
// blinking eyes and looping feature overlays of characters. Everything here
// is plain state stepped once per stage update and drawn straight into the
// frame buffer; the stage decides when to step (never under simple display)
// and which layer panel to redraw.
#pragma once

#include <cstdint>

#include "engine/util/rect.h"

class TNxRGBBits;
class TNxAlpha;
class TRandom;

// Weather kinds of a background.
enum TWeatherKind : uint8_t {
    wkNone = 0,
    wkSnow = 2,
    wkScratch = 3,
    wkStill = 4,       // old film without scratches: nothing drawn
    wkRain = 5,        // straight down, back layer only
    wkRainToward = 6,  // falling towards the viewer
    wkRainUp = 7,      // seen looking upwards
};

constexpr int kParticles = 128;
// Colour every weather line adds or subtracts (per channel).
constexpr int kWeatherLineLevel = 0x20;

// Drops drawn at a rain stage 0..4: 25 at stage 0, all 128 at stage 4.
int RainDropCount(int rainStage);

struct TStageWeather {
    uint8_t Kind = wkNone;
    int16_t X[kParticles] = {};
    int16_t Y[kParticles] = {};
    int32_t Counter = 0;
    int32_t Value[4] = {};  // snow winds, or scratch jitters

    bool HasBack() const { return Kind == wkSnow || Kind >= wkRain; }
    bool HasFront() const { return Kind == wkSnow || Kind == wkScratch; }

    // Sets the kind and scatters the particles as a fresh weather starts.
    void Init(int kind, TRandom& rng);
    // One stage update with n elapsed frames; true when the particles moved.
    bool Update(int n, TRandom& rng);

    // The layers, clipped to `clip` (in dest coordinates) and the buffer.
    // The back layer's rain goes only through the background's alpha plane
    // (its window area) when `window` is given; alphaTop is the plane row of
    // the screen's top (the current frame's). `snow` is the sprite sheet.
    void DrawBack(TNxRGBBits& dest, const TNxRect& clip, int rainStage, const TNxAlpha* window, int alphaTop,
                  const TNxRGBBits* snow) const;
    void DrawFront(TNxRGBBits& dest, const TNxRect& clip, const TNxRGBBits* snow) const;
};

// Line primitives of the weather, clipped to clip and the buffer: add or
// subtract `level` in every channel (saturating), or add level scaled by the
// alpha plane's value / 256 at each pixel (plane row y + alphaTop).
void AddLine(TNxRGBBits& dest, const TNxRect& clip, int x0, int y0, int x1, int y1, int level);
void AddLineMasked(TNxRGBBits& dest, const TNxRect& clip, int x0, int y0, int x1, int y1, int level,
                   const TNxAlpha& alpha, int alphaTop);
void SubLine(TNxRGBBits& dest, const TNxRect& clip, int x0, int y0, int x1, int y1, int level);

// Frames of a multi-frame background: the frame advances every `Duration`
// updates, wrapping after the last.
struct TBackgroundAnime {
    int Frames = 1;
    int Duration = 1;
    int Counter = 0;
    int Frame = 0;
    bool Update();  // true when the frame changed
};

// An eye or feature overlay's animation counter and the frame it shows.
struct TOverlayAnime {
    int Counter = 0;
    int Frame = 0;
    // Eyes: a pause of 14..73 updates, a double blink over 14 updates, 90
    // updates open, a single blink over 6 updates, 90 updates open, again.
    bool StepBlink(TRandom& rng);  // true when the frame changed
    // Features: frames 0, 1, 2, 1, each for two updates, looping.
    bool StepFeature();
    void Reset() { Counter = Frame = 0; }
};
