// The main window's display: the presenting device, the off-screen surface
// frames are composed in when they cannot go straight to the back buffer
// (a window, or a display of another colour depth than the work depth),
// and the flag that sends the next frame out whole.
//
// Threads: set up by the main thread; drawn into and presented under the
// window's draw lock.
#pragma once

#include <atomic>
#include <memory>

#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"

class TDDraw;
class TDSurface;
class TWindow;

class TFormDisplay {
public:
    explicit TFormDisplay(TWindow& window);
    ~TFormDisplay();
    TFormDisplay(const TFormDisplay&) = delete;
    TFormDisplay& operator=(const TFormDisplay&) = delete;

    // Makes the device and finds the deepest 640x480 depth whose layout the
    // pixel buffers know; bdNone when there is none.
    TBitDepth Create();
    // Brings the device up for a window mode: full screen at the deepest
    // depth; a window at the desktop's depth, only on a desktop larger than
    // 640x480 both ways. False when it did not come up.
    bool Enable(bool windowMode, bool noVSync);
    // The off-screen surface at the work depth when the mode needs one;
    // false (and the device down) when it cannot be made.
    bool MakeOffscreen(bool windowMode);
    // Off-screen surface freed and device down.
    void Disable();
    void Destroy();

    TDDraw* Device() const { return FDevice.get(); }
    TDSurface* Offscreen() const { return FOffscreen.get(); }
    bool Up() const;
    // Where frames are composed: the off-screen surface when there is one,
    // else the device's back buffer; null while the device is down.
    TNxRGBBits* DrawTarget() const;
    bool LockTarget();
    void UnlockTarget();
    // Copies rects (or everything) of the off-screen surface to the back buffer.
    void CopyOffscreen(const TNxRectSet* rects);
    // The back buffer and the off-screen surface to black, presented.
    void ClearAll();

    // The next presented frame goes out whole (set by any thread).
    void RequestWhole() { FWhole.store(true); }
    bool TakeWhole() { return FWhole.exchange(false); }

private:
    TWindow& FWindow;
    std::unique_ptr<TDDraw> FDevice;
    std::unique_ptr<TDSurface> FOffscreen;
    TBitDepth FDeepest = bdNone;
    std::atomic<bool> FWhole{false};
};
