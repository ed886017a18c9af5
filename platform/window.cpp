#include "platform/window.h"

#include <chrono>

#include "platform/null/null_window.h"
#include "platform/sdl/sdl_window.h"

TNxRect LetterboxRect(int outW, int outH, int srcW, int srcH) {
    if (outW <= 0 || outH <= 0 || srcW <= 0 || srcH <= 0) return TNxRect{};
    int64_t w, h;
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
