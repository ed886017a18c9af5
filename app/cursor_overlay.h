// The game's own mouse cursor, drawn over each frame. "Cursor.png" holds
// eight 32x32 pictures side by side with an alpha plane; types 0..3 have
// their hot spot at the top-left corner, types 4..7 at (15, 15), -1 shows
// no cursor. The overlay keeps what the cursor covers and puts it back once
// the frame is presented, so panels never draw over a cursor.
//
// Threads: the type is set by any thread; drawing happens under the
// window's draw lock.
#pragma once

#include <atomic>

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"

class TFileMan;

class TCursorOverlay {
public:
    static constexpr int kSize = 32;

    // The sheet (at least 32x32) from fm and the picture under the cursor,
    // at depth; false when the sheet cannot be read.
    bool Load(TFileMan* fm, TBitDepth depth);
    void Release();

    // Types -1..7; false (and nothing changes) for any other.
    bool SetType(int type);
    int Type() const { return FType.load(); }

    // Where the screen shows the cursor (screen-clipped; empty: nowhere).
    const TNxRect& Shown() const { return FShown; }
    // True when drawing at pointer (px, py) would put the same picture
    // where the screen already shows it.
    bool Unmoved(int px, int py) const;
    // Draws the cursor for pointer (px, py) and adds the area to dirty.
    void Draw(TNxRGBBits& target, TNxRectSet& dirty, int px, int py);
    // Puts back what the drawn cursor covered.
    void Restore(TNxRGBBits& target);
    // Draws the current type where the cursor was last drawn into a 24-bit
    // picture (a capture); nothing when no cursor is shown.
    void DrawInto(TNxRGBBits& picture) const;

private:
    // The cursor's screen-clipped area for pointer (px, py) and type.
    TNxRect AreaFor(int type, int px, int py) const;

    TNxRGBBits FSheet;
    TNxAlpha FAlpha;
    bool FHaveSheet = false;
    std::atomic<int> FType{-1};
    int FX = 0, FY = 0;          // top-left of the drawn cursor
    TNxRect FShown{};
    int FShownType = -1;
    TNxRGBBits FSave;
};
