/*
 * Implements the frame hand-over: copies into presentation buffers that skip identical rows, a
 * changed-area record that falls back to a whole-frame upload, and the buffer chain. Create must
 * run before Copy or Present; Create and Release clear all state but the statistics. With two or
 * more buffers, Present rotates the back and front indices and nothing is recorded. With one
 * buffer, Copy and MarkChanged add to changed_, Present reports whether anything is pending, and
 * TakePending drains the record into upload rectangles. The statistics keep adding up across
 * calls.
 */
#include "platform/frame_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {
// Once the set holds more than this many rectangles, it is dropped and uploadAll set instead.
constexpr size_t kMaxChangedRects = 64;
}  // namespace

TNxRect NxCopyChangedRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, const TNxRect& c,
                          int bytesPerPixel, TFrameStats& stats) {
    const size_t rowBytes = size_t(c.Width()) * size_t(bytesPerPixel);
    int first = -1, last = -1;
    for (int y = c.top; y < c.bottom; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcPitch + ptrdiff_t(c.left) * bytesPerPixel;
        uint8_t* d = dst + ptrdiff_t(y) * dstPitch + ptrdiff_t(c.left) * bytesPerPixel;
        // Unchanged rows are skipped, but the returned band spans first to last written row. For
        // example, if only rows 5 and 9 of c differ, the result has top 5 and bottom 10, and
        // copiedPixels grows by five rows of width.
        if (std::memcmp(d, s, rowBytes) == 0) continue;
        std::memcpy(d, s, rowBytes);
        if (first < 0) first = y;
        last = y;
    }
    // No row differed, so the call counts as skipped and an empty rectangle tells the caller there
    // is nothing to record.
    if (first < 0) {
        ++stats.skippedCopies;
        return TNxRect{};
    }
    ++stats.copies;
    stats.copiedPixels += uint64_t(c.Width()) * uint64_t(last - first + 1);
    return TNxRect{c.left, first, c.right, last + 1};
}

void NxAddChangedArea(TNxRectSet& changed, bool& uploadAll, const TNxRect& r) {
    // Once the whole frame is marked, a smaller area adds nothing, so the set stays empty.
    if (uploadAll) return;
    changed.UnionRect(r);
    if (changed.Count() > kMaxChangedRects) {
        changed.SetRectEmpty();
        uploadAll = true;
    }
}

// --- TFrameChain ------------------------------------------------------------------

bool TFrameChain::Create(const TChainFormat& format, int count, int width, int height) {
    Release();
    // On rejection the chain stays released, because Release already ran above.
    if (format.bytesPerPixel < 2 || format.bytesPerPixel > 4 || count < 1 || count > 3 || width <= 0 ||
        height <= 0)
        return false;
    format_ = format;
    width_ = width;
    height_ = height;
    pitch_ = width * format.bytesPerPixel;
    try {
        // Each buffer is made in place: a filled template copied count times
        // would write every page twice.
        buffers_.resize(size_t(count));
        for (std::vector<uint8_t>& b : buffers_) b.assign(size_t(pitch_) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        // Dropping the partly built buffers keeps Length() at zero after a failure.
        buffers_.clear();
        return false;
    }
    back_ = 0;
    // With three buffers, back starts at 0 and front at 2, and the first Present makes front 0 and
    // back 1. A single buffer uses index 0 for both.
    front_ = count > 1 ? count - 1 : 0;
    uploadAll_ = true;
    return true;
}

void TFrameChain::Release() {
    buffers_.clear();
    changed_.SetRectEmpty();
    uploadAll_ = false;
    back_ = front_ = 0;
}

const uint8_t* TFrameChain::Bits(int index) const {
    if (index < 0 || index >= Length()) return nullptr;
    return buffers_[size_t(index)].data();
}

uint8_t* TFrameChain::Bits(int index) {
    if (index < 0 || index >= Length()) return nullptr;
    return buffers_[size_t(index)].data();
}

bool TFrameChain::ReadFront(uint8_t* dst, int dstPitch) const {
    if (!dst || buffers_.empty()) return false;
    const uint8_t* src = buffers_[size_t(front_)].data();
    for (int y = 0; y < height_; ++y)
        std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * pitch_, size_t(pitch_));
    return true;
}

bool TFrameChain::Copy(int index, const uint8_t* src, int srcPitch, const TNxRect& r) {
    if (index < 0 || index >= Length() || !src) return false;
    TNxRect c;
    if (!c.IntersectRect(r, TNxRect{0, 0, width_, height_})) return true;
    const TNxRect written =
        NxCopyChangedRows(buffers_[size_t(index)].data(), pitch_, src, srcPitch, c, format_.bytesPerPixel, stats);
    // Only a single-buffer chain records changes; a chain of two or more shows whole buffers by
    // flipping.
    if (buffers_.size() == 1 && !written.IsRectEmpty()) NxAddChangedArea(changed_, uploadAll_, written);
    return true;
}

void TFrameChain::MarkChanged(const TNxRect& r) {
    TNxRect c;
    if (buffers_.size() != 1 || uploadAll_ || !c.IntersectRect(r, TNxRect{0, 0, width_, height_})) return;
    NxAddChangedArea(changed_, uploadAll_, c);
}

void TFrameChain::MarkAllChanged() {
    if (buffers_.empty()) return;
    changed_.SetRectEmpty();
    uploadAll_ = true;
}

bool TFrameChain::Present() {
    const int n = Length();
    if (n >= 2) {
        front_ = back_;
        back_ = (back_ + 1) % n;
        ++stats.presents;
        return false;
    }
    // A single buffer counts a present only when the record holds something.
    if (n == 0 || (changed_.IsRectEmpty() && !uploadAll_)) return false;  // nothing new to show
    ++stats.presents;
    return true;
}

bool TFrameChain::TakePending(bool repaint, std::vector<TNxRect>& uploads, bool canUpload) {
    uploads.clear();
    // With canUpload false, changed_ and uploadAll_ are kept for a later take, and uploads stays
    // empty, so only a repaint renders.
    if (buffers_.size() == 1 && canUpload) {
        if (uploadAll_) uploads.push_back(TNxRect{0, 0, width_, height_});
        else uploads = changed_.Rects();
        changed_.SetRectEmpty();
        uploadAll_ = false;
        for (const TNxRect& r : uploads) {
            ++stats.uploads;
            stats.uploadedPixels += uint64_t(r.Width()) * uint64_t(r.Height());
        }
    }
    // The list is stored even when it is empty.
    lastUploads_ = uploads;
    if (uploads.empty() && !repaint) return false;
    ++stats.renders;
    return true;
}
