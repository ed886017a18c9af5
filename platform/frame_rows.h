// The hand-over of frames from the game to a window, shared by every window
// implementation: the presentation buffers themselves (TFrameChain), copies
// that skip rows already holding the same bytes, the statistics the tests
// and benchmarks read, and the changed-area record a single-buffer window
// uploads from. A window keeps only its own part: its lock, waking its main
// thread, and what it does with the rectangles it takes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/util/rect.h"
#include "platform/window.h"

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

// One to three frame buffers of one pixel layout with the index written next
// (back) and the one on show (front). With two or more, Present flips; with
// one (every real window: its texture or surface keeps the picture), Present
// hands the changed area over and the main thread takes it with TakePending.
// Not locked: the window holding it serialises the calls.
class TFrameChain {
public:
    // count buffers of width x height pixels, all black, the whole frame
    // to be uploaded; false (and no buffers) for a layout other than 2, 3
    // or 4 bytes a pixel, a count outside 1..3 or too little memory.
    bool Create(const TChainFormat& format, int count, int width, int height);
    void Release();

    int Length() const { return static_cast<int>(buffers_.size()); }
    bool Empty() const { return buffers_.empty(); }
    const TChainFormat& Format() const { return format_; }
    int Pitch() const { return pitch_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Back() const { return back_; }
    int Front() const { return front_; }
    const uint8_t* Bits(int index) const;
    uint8_t* Bits(int index);

    // Copies the buffer on show into dst (top row first); false without buffers.
    bool ReadFront(uint8_t* dst, int dstPitch) const;
    // Copies rect r (clipped to the frame) of src into buffer index; rows
    // that already hold the same bytes are neither written nor recorded.
    // False for a bad index or source.
    bool Copy(int index, const uint8_t* src, int srcPitch, const TNxRect& r);
    // Records r (clipped) of the single buffer as drawn in place.
    void MarkChanged(const TNxRect& r);
    // The next upload is the whole frame (a new texture or surface, a restore).
    void MarkAllChanged();
    // Shows the back buffer: flips a chain of two or more; with one buffer,
    // returns true when there is something new for the main thread to take
    // (the window then wakes it).
    bool Present();
    // Main thread: takes what Present handed over into uploads (the whole
    // frame when marked so) and counts it; returns whether a frame is to be
    // shown, that is something changed or repaint asks for the picture again.
    // With canUpload false (buffers that hold no picture) the record stays
    // for a later take and only a repaint is shown.
    bool TakePending(bool repaint, std::vector<TNxRect>& uploads, bool canUpload = true);
    const std::vector<TNxRect>& LastUploads() const { return lastUploads_; }

    TFrameStats stats;

private:
    TChainFormat format_;
    int width_ = 0;
    int height_ = 0;
    int pitch_ = 0;
    std::vector<std::vector<uint8_t>> buffers_;
    int back_ = 0;
    int front_ = 0;
    TNxRectSet changed_;  // single buffer: changed since the last take
    bool uploadAll_ = false;
    std::vector<TNxRect> lastUploads_;
};
