// Clipping helpers shared by the pixel buffer and alpha plane operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/util/rect.h"

namespace nx_raster {

// A zeroed block of `height` rows of `rowBytes`, each row padded to whole
// 32-bit words as device-independent bitmaps are. `bits` is the top row and
// `pitch` the step to the next row down (negative when the rows are stored
// bottom-up). False when the block cannot be allocated.
bool AllocDibRows(size_t rowBytes, int height, bool bottomUp, uint8_t*& block, uint8_t*& bits, int& pitch);

// A transfer cut to its destination: w x h pixels from source (sx, sy) to
// destination (dx, dy). When mirrored, source column sx + i lands on
// destination column dx + w - 1 - i.
struct TPlan {
    int dx = 0, dy = 0, sx = 0, sy = 0, w = 0, h = 0;
    bool mirror = false;
};

// Cuts the destination rectangle (X, Y, W, H) to dw x dh and moves the source
// start (SX, SY) along; false when nothing is left.
bool PlanDest(int dw, int dh, int X, int Y, int SX, int SY, int W, int H, bool mirror, TPlan& p);
// Cuts the source rectangle to sw x sh, moving the destination point along
// (mirrored: a cut at the source's left moves the destination's right side).
bool CutSource(int sw, int sh, int& X, int& Y, int& SX, int& SY, int& W, int& H, bool mirror);
bool InsideSource(int sw, int sh, int SX, int SY, int W, int H);
// Limits corners to -32768..32768 and orders them.
void LimitCorners(int& x1, int& y1, int& x2, int& y2);
// Inclusive corners -> the exclusive rectangle inside w x h; false when empty.
bool CutCorners(int w, int h, int x1, int y1, int x2, int y2, TNxRect& r);

// Several sources aligned with one destination: a W x H rectangle at (X, Y)
// in a dw x dh destination reading source k at (x, y) of a w x h source.
// Gives the part (u0, v0, cw, ch), relative to the rectangle's corner, that
// lies inside the destination and every source; false when empty.
struct TSrc {
    int x, y, w, h;
};
bool CutAll(int dw, int dh, int X, int Y, int W, int H, const TSrc* srcs, int count, int& u0, int& v0, int& cw,
            int& ch);

}  // namespace nx_raster
