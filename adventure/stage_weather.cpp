/*
 * Weather particles are scattered by Init, moved by Update once per stage update, and drawn in two
 * layers: DrawBack (rain, small snow flakes) behind the characters and DrawFront (large flakes,
 * film scratches) in front. Snow uses particle index ranges as depth layers: 0..41 and 42..77
 * behind, 78..105 and 106..127 in front, each larger and faster than the last. The line helpers
 * walk Bresenham lines and brighten or darken pixels with saturation. The background frame and
 * overlay counters only report whether their frame changed, so the caller knows when to redraw.
 */
#include "adventure/stage_weather.h"

#include <algorithm>
#include <cstdlib>

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/random.h"

namespace {

// Sprites of "Snow.bmp": x and size of the 14, 12, 10 and 8 pixel flakes.
struct TFlake {
    int sx, size;
};
constexpr TFlake kFlake14{0, 14}, kFlake12{14, 12}, kFlake10{26, 10}, kFlake8{36, 8};

// Walks the pixels of a line (Bresenham) inside the clip and calls fn with
// the pixel's address and its position.
template <class Fn>
void WalkLine(TNxRGBBits& dest, const TNxRect& clip, int x0, int y0, int x1, int y1, Fn&& fn) {
    // The clip is narrowed to the buffer first so fn never gets an address outside it; each point
    // is still tested because the endpoints may lie anywhere.
    TNxRect r;
    if (!dest.Created() || !r.IntersectRect(clip, TNxRect{0, 0, dest.Width(), dest.Height()})) return;
    // Skip lines wholly outside before walking them.
    if (std::max(x0, x1) < r.left || std::min(x0, x1) >= r.right || std::max(y0, y1) < r.top ||
        std::min(y0, y1) >= r.bottom)
        return;
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // With dy negative, x steps when 2*err >= dy and y steps when 2*err <= dx; on a diagonal both
    // step.
    int err = dx + dy;
    for (;;) {
        if (x0 >= r.left && x0 < r.right && y0 >= r.top && y0 < r.bottom) fn(dest.PixelAddr(x0, y0), x0, y0);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// The three colour bytes of a pixel are its first three in both work
// layouts; the weather colour is grey, so their order does not matter.
inline void AddPixel(uint8_t* p, int v) {
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255, p[c] + v));
}

void AddSprite(TNxRGBBits& dest, const TNxRect& clip, const TNxRGBBits& snow, const TFlake& f, int x, int y) {
    TNxRect r;
    if (!r.IntersectRect(clip, TNxRect{x, y, x + f.size, y + f.size})) return;
    // A flake whose sprite would run past the sheet is skipped instead of read out of bounds.
    if (f.sx + f.size > snow.Width() || f.size > snow.Height()) return;
    // The source follows the clipping: a flake at x = -3 clipped at 0 starts 3 columns into its
    // sprite.
    dest.SaturationAdd(r.left, r.top, snow, f.sx + r.left - x, r.top - y, r.Width(), r.Height());
}

}  // namespace

int RainDropCount(int rainStage) {
    rainStage = std::clamp(rainStage, 0, 4);
    // Stage 0 gives 128/5 = 25 drops, stage 2 gives 384/5 = 76, stage 4 gives 640/5 = 128.
    return (128 * rainStage + 128) / 5;
}

void AddLine(TNxRGBBits& dest, const TNxRect& clip, int x0, int y0, int x1, int y1, int level) {
    WalkLine(dest, clip, x0, y0, x1, y1, [&](uint8_t* p, int, int) { AddPixel(p, level); });
}

void AddLineMasked(TNxRGBBits& dest, const TNxRect& clip, int x0, int y0, int x1, int y1, int level,
                   const TNxAlpha& alpha, int alphaTop) {
    TNxRect r;
    // The clip is cut to the plane rows below alphaTop so y + alphaTop stays inside the plane; a
    // plane value of 128 with level 0x20 adds 16.
    if (!alpha.Created() || !r.IntersectRect(clip, TNxRect{0, 0, alpha.Width(), alpha.Height() - alphaTop})) return;
    WalkLine(dest, r, x0, y0, x1, y1,
             [&](uint8_t* p, int x, int y) { AddPixel(p, level * *alpha.PixelAddr(x, y + alphaTop) / 256); });
}

void SubLine(TNxRGBBits& dest, const TNxRect& clip, int x0, int y0, int x1, int y1, int level) {
    WalkLine(dest, clip, x0, y0, x1, y1, [&](uint8_t* p, int, int) {
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::max(0, p[c] - level));
    });
}

void TStageWeather::Init(int kind, TRandom& rng) {
    Kind = uint8_t(kind);
    Counter = 0;
    std::fill(std::begin(Value), std::end(Value), 0);
    // Kinds 5..7 are all rain; wkNone and wkStill get no particles.
    if (Kind >= wkRain) {
        for (int i = 0; i < kParticles; ++i) {
            X[i] = int16_t(rng.Random(640));
            Y[i] = int16_t(rng.Random(480) - 120);
        }
    } else if (Kind == wkSnow) {
        for (int i = 0; i < kParticles; ++i) {
            X[i] = int16_t(rng.Random(704) - 32);
            Y[i] = int16_t(rng.Random(480) - 480);
        }
        // The four winds feed the four flake layers, smallest flakes first.
        Value[0] = 0, Value[1] = 1, Value[2] = 2, Value[3] = 1;
    } else if (Kind == wkScratch) {
        for (int i = 0; i < 4; ++i) X[i] = int16_t(rng.Random(640));
    }
}

bool TStageWeather::Update(int n, TRandom& rng) {
    if (Kind >= wkRain) {
        Counter += n;
        if (Counter < 2) return false;
        // Init also zeroes Counter, so the drops are placed anew after every two elapsed frames.
        Init(Kind, rng);  // rain flickers: every drop is placed anew
        return true;
    }
    if (Kind == wkSnow) {
        ++Counter;
        // Snow ignores n and moves on every other update.
        if (Counter % 2 == 0) return false;
        // Every eighth odd count one wind changes: j cycles 0..3, lower winds take the next one's
        // value, and at j = 3 a new wind extrapolates. From 0,1,2,1: count 1 gives 1,1,2,1; 9
        // gives 1,2,2,1; 17 gives 1,2,1,1; 25 gives w = 1+1-2 = 0, so 1,2,1,0.
        if ((Counter / 2) % 4 == 0) {
            const int j = (Counter / 8) % 4;
            if (j == 3) {
                // A wind of 3 or more in either direction falls back to 1 in that direction.
                int w = Value[2] + Value[3] - Value[1];
                if (w <= -3) w = -1;
                if (w >= 3) w = 1;
                Value[3] = w;
            } else {
                Value[j] = Value[j + 1];
            }
        }
        for (int i = 0; i < kParticles; ++i) {
            int dx, dy;
            if (i < 42)
                dx = Value[0], dy = 4;
            else if (i < 78)
                dx = Value[1], dy = 5;
            else if (i < 106)
                dx = 2 * Value[2], dy = 6 + rng.Random(4);
            else
                dx = 2 * Value[3], dy = 6 + rng.Random(8);
            int x = X[i] + dx, y = Y[i] + dy;
            // A flake below the screen returns just above the top at a new x.
            if (y > 494) {
                x = rng.Random(704) - 32;
                y = -14;
            }
            // The clamp keeps x within int16_t however long a wind blows.
            X[i] = int16_t(std::clamp(x, -1024, 1664));
            Y[i] = int16_t(y);
        }
        return true;
    }
    if (Kind == wkScratch) {
        Counter += n;
        if (Counter <= 1) return false;
        Counter = 0;
        for (int i = 0; i < 4; ++i) {
            // Unless Random(60) gives 0, a scratch only jitters by Random(5) - 2 about its place;
            // otherwise it jumps to a new x with no jitter.
            if (rng.Random(60) != 0) {
                Value[i] = rng.Random(5) - 2;
            } else {
                X[i] = int16_t(rng.Random(640));
                Value[i] = 0;
            }
        }
        return true;
    }
    return false;
}

void TStageWeather::DrawBack(TNxRGBBits& dest, const TNxRect& clip, int rainStage, const TNxAlpha* window, int alphaTop,
                             const TNxRGBBits* snow) const {
    if (Kind >= wkRain) {
        const int n = RainDropCount(rainStage);
        for (int i = 0; i < n; ++i) {
            const int x = X[i], y = Y[i];
            int x0 = x, x1 = x;
            // One end moves away from centre 320 for perspective. For x = 420, y = 0: towards the
            // viewer the bottom lands at 100*720/480+320 = 470; looking up the top lands at
            // 100*960/720+320 = 453.
            if (Kind == wkRainToward)
                x1 = (x - 320) * (y + 720) / (y + 480) + 320;
            else if (Kind == wkRainUp)
                x0 = (x - 320) * (y - 960) / (y - 720) + 320;
            if (window)
                AddLineMasked(dest, clip, x0, y, x1, y + 240, kWeatherLineLevel, *window, alphaTop);
            else
                AddLine(dest, clip, x0, y, x1, y + 240, kWeatherLineLevel);
        }
    } else if (Kind == wkSnow && snow) {
        for (int i = 0; i < 42; ++i) AddSprite(dest, clip, *snow, kFlake8, X[i], Y[i]);
        for (int i = 42; i < 78; ++i) AddSprite(dest, clip, *snow, kFlake10, X[i], Y[i]);
    }
}

void TStageWeather::DrawFront(TNxRGBBits& dest, const TNxRect& clip, const TNxRGBBits* snow) const {
    if (Kind == wkSnow && snow) {
        for (int i = 78; i < 106; ++i) AddSprite(dest, clip, *snow, kFlake12, X[i], Y[i]);
        for (int i = 106; i < kParticles; ++i) AddSprite(dest, clip, *snow, kFlake14, X[i], Y[i]);
    } else if (Kind == wkScratch) {
        for (int i = 0; i < 4; ++i) {
            const int x = X[i] + Value[i];
            // Each scratch darkens two columns over all 480 rows.
            SubLine(dest, clip, x, 0, x, 479, kWeatherLineLevel);
            SubLine(dest, clip, x + 1, 0, x + 1, 479, kWeatherLineLevel);
        }
    }
}

bool TBackgroundAnime::Update() {
    if (Frames < 2) return false;
    // With Duration 3 the frame advances on every third update.
    if (++Counter < Duration) return false;
    Counter = 0;
    Frame = (Frame + 1) % Frames;
    return true;
}

namespace {
// The blink frame at an even count d of a blink: 0 open, 1 half, 2 closed.
int BlinkFrame(int d) {
    // k counts pairs down to the blink's end, so counts 1014 to 1000 give half, closed, half,
    // open, half, closed, half, open.
    const int k = (d % 1000) / 2;
    if (k == 0 || k == 4) return 0;
    if (k == 2 || k == 6) return 2;
    return 1;
}
}  // namespace

bool TOverlayAnime::StepBlink(TRandom& rng) {
    const int before = Frame;
    int& c = Counter;
    // The thousands digit is the phase: 1xxx a random pause then the double blink, 2xxx 90 updates
    // open, 3xxx a random pause then the single blink, below 1000 another 90 open; 0 and exact
    // thousands switch phase.
    if (c == 0) {
        c = 1014 + rng.Random(60);
    } else if (c < 1000) {
        --c;
    } else if (c == 1000) {
        c = 2090;
    } else if (c < 2000) {
        --c;
        // The frame changes only on even counts in the last 14 of the phase.
        if (c <= 1014 && c % 2 == 0) Frame = BlinkFrame(c);
    } else if (c == 2000) {
        c = 3014 + rng.Random(60);
    } else if (c < 3000) {
        --c;
    } else if (c == 3000) {
        c = 90;
    } else if (c < 4000) {
        --c;
        // Counts 3006 to 3000 give half, closed, half, open.
        if (c <= 3006 && c % 2 == 0) Frame = BlinkFrame(c);
    } else {
        // A counter of 4000 or more restarts the cycle.
        c = 0;
    }
    return Frame != before;
}

bool TOverlayAnime::StepFeature() {
    const int before = Frame;
    ++Counter;
    // Counts 2, 4, 6 show frames 1, 2, 1; at 8 the counter restarts at 0 showing frame 0, so each
    // frame holds two updates.
    if (Counter % 2 == 0) {
        if (Counter / 2 > 3) Counter = 0;
        Frame = Counter / 2 == 3 ? 1 : Counter / 2;
    }
    return Frame != before;
}
