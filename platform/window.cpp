/*
 * Places a picture centred in the window's output, maps positions between window and picture,
 * picks a window scale, reads the input clock and chooses the window kind.
 */
#include "platform/window.h"

#include <chrono>

#include "platform/null/null_window.h"
#include "platform/sdl/sdl_window.h"

TNxRect LetterboxRect(int outW, int outH, int srcW, int srcH) {
    if (outW <= 0 || outH <= 0 || srcW <= 0 || srcH <= 0) return TNxRect{};
    int64_t w, h;
    // Compares aspect ratios by cross-multiplying in 64 bits. Example: output 1920x1080, picture
    // 640x480: 921600 > 691200, so h is 1080, w is 1440, giving {240, 0, 1680, 1080}.
    if (int64_t(outW) * srcH <= int64_t(outH) * srcW) {
        w = outW;
        h = int64_t(outW) * srcH / srcW;
    } else {
        h = outH;
        w = int64_t(outH) * srcW / srcH;
    }
    int x = static_cast<int>((outW - w) / 2);
    int y = static_cast<int>((outH - h) / 2);
    return TNxRect{x, y, x + static_cast<int>(w), y + static_cast<int>(h)};
}

namespace {
int FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // Truncated division is moved down one when the remainder is non-zero and the signs differ:
    // -3/2 gives -2, not -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return static_cast<int>(q);
}
}  // namespace

void MapWindowToPicture(const TNxRect& pic, int srcW, int srcH, int wx, int wy, int& x, int& y) {
    if (pic.IsRectEmpty()) {
        x = wx;
        y = wy;
        return;
    }
    // Example: pic left 240, width 1440, srcW 640: wx 239 gives floor(-640/1440) = -1, just
    // outside the picture.
    x = FloorDiv(int64_t(wx - pic.left) * srcW, pic.Width());
    y = FloorDiv(int64_t(wy - pic.top) * srcH, pic.Height());
}

void MapPictureToWindow(const TNxRect& pic, int srcW, int srcH, int x, int y, int& wx, int& wy) {
    if (pic.IsRectEmpty()) {
        wx = x;
        wy = y;
        return;
    }
    // Half the picture's width is added to land mid-pixel: x 1 gives 240 + floor(2160/640) = 243,
    // which maps back to 1.
    wx = pic.left + FloorDiv(int64_t(x) * pic.Width() + pic.Width() / 2, srcW);
    wy = pic.top + FloorDiv(int64_t(y) * pic.Height() + pic.Height() / 2, srcH);
}

int AutoWindowScale(int usableW, int usableH, int w, int h) {
    // Room for the window frame and caption around the picture.
    constexpr int kFrameW = 32, kFrameH = 80;
    if (w <= 0 || h <= 0) return 1;
    int s = 1;
    while (w * (s + 1) + kFrameW <= usableW && h * (s + 1) + kFrameH <= usableH && s < 16) ++s;
    return s;
}

int64_t TWindow::InputClockUs() const {
    if (inputClock_) return inputClock_();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<TWindow> NewWindow(const TWindowOptions& options) {
    if (options.headless) return std::make_unique<TNullWindow>();
    return std::make_unique<TSdlWindow>();
}
