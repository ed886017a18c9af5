#include "platform/frame_rows.h"

#include <cstddef>
#include <cstring>

namespace {
constexpr size_t kMaxChangedRects = 64;
}  // namespace

TNxRect NxCopyChangedRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, const TNxRect& c,
                          int bytesPerPixel, TFrameStats& stats) {
    const size_t rowBytes = size_t(c.Width()) * size_t(bytesPerPixel);
    int first = -1, last = -1;
    for (int y = c.top; y < c.bottom; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcPitch + ptrdiff_t(c.left) * bytesPerPixel;
        uint8_t* d = dst + ptrdiff_t(y) * dstPitch + ptrdiff_t(c.left) * bytesPerPixel;
        if (std::memcmp(d, s, rowBytes) == 0) continue;
        std::memcpy(d, s, rowBytes);
        if (first < 0) first = y;
        last = y;
    }
    if (first < 0) {
        ++stats.skippedCopies;
        return TNxRect{};
    }
    ++stats.copies;
    stats.copiedPixels += uint64_t(c.Width()) * uint64_t(last - first + 1);
    return TNxRect{c.left, first, c.right, last + 1};
}

void NxAddChangedArea(TNxRectSet& changed, bool& uploadAll, const TNxRect& r) {
    if (uploadAll) return;
    changed.UnionRect(r);
    if (changed.Count() > kMaxChangedRects) {
        changed.SetRectEmpty();
        uploadAll = true;
    }
}
