// The hand-over of frames from the game to a window, shared by every window
// implementation: copies that skip rows already holding the same bytes, the
// statistics the tests and benchmarks read, and the changed-area record a
// single-buffer window uploads from.
#pragma once

#include <cstdint>

#include "engine/util/rect.h"

// Statistics of the hand-over.
struct TFrameStats {
    uint64_t copies = 0;          // CopyToBuffer calls that wrote
    uint64_t skippedCopies = 0;   // calls whose bytes were already there
    uint64_t copiedPixels = 0;
    uint64_t presents = 0;        // Present calls that showed something
    uint64_t uploads = 0;         // rectangles uploaded from the buffer
    uint64_t uploadedPixels = 0;
    uint64_t renders = 0;         // frames rendered by PresentPending
};

// Copies the area c (already clipped to the frame) from src into dst row by
// row, leaving rows that already hold the same bytes alone, and counts the
// call in stats. Returns the band of rows written (left/right of c), or an
// empty rectangle when every row was already there.
TNxRect NxCopyChangedRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, const TNxRect& c,
                          int bytesPerPixel, TFrameStats& stats);

// Adds r to the changed areas; past a few dozen rectangles the record is
// dropped and the whole frame marked instead (one upload beats many).
void NxAddChangedArea(TNxRectSet& changed, bool& uploadAll, const TNxRect& r);
