/*
 * Manages the display device and an optional off-screen surface. The calls go in order: Create
 * picks the deepest usable 640x480 depth, Enable brings the device up for a window or full screen,
 * and MakeOffscreen adds a work-depth surface when frames cannot be drawn straight into the back
 * buffer. Drawing uses DrawTarget; when the off-screen surface exists, CopyOffscreen converts it
 * into the back buffer before each flip.
 */
#include "app/form_display.h"

#include <vector>

#include "adventure/support_picture.h"
#include "engine/devices/ddraw.h"

namespace {

constexpr int kW = 640, kH = 480;

}  // namespace

TFormDisplay::TFormDisplay(TWindow& window) : FWindow(window) {}

TFormDisplay::~TFormDisplay() = default;

TBitDepth TFormDisplay::Create() {
    FDevice = std::make_unique<TDDraw>(&FWindow);
    std::vector<TDisplayMode> modes;
    TBitDepth deepest = bdNone;
    // If enumeration fails, the result stays bdNone and Enable then refuses full screen.
    if (FDevice->ENumDisplayModes(modes)) {
        for (const TDisplayMode& m : modes)
            if (m.Width == kW && m.Height == kH && m.PixFormat != pfNone && m.BitDepth > deepest) deepest = m.BitDepth;
    }
    FDeepest = deepest;
    return deepest;
}

bool TFormDisplay::Enable(bool windowMode, bool noVSync) {
    TBitDepth depth = bdNone;
    if (!windowMode) {
        depth = FDeepest;
    } else {
        int w = 0, h = 0;
        FDevice->DesktopSize(w, h);
        const TBitDepth desk = FDevice->DesktopBitDepth();
        // The desktop must be strictly larger than 640x480 both ways. A 640x480 desktop, or any
        // depth other than 16, 24 or 32 bits, leaves depth at bdNone.
        if (w > kW && h > kH && (desk == bd16 || desk == bd24 || desk == bd32)) depth = desk;
    }
    if (depth == bdNone) return false;
    FDevice->SetBitDepth(depth);
    FDevice->SetFullScreen(!windowMode);
    FDevice->SetBackType(btSystem);
    FDevice->SetTripleBuffer(true);
    FDevice->SetNoVSync(noVSync);
    return FDevice->SetEnabled(true);
}

bool TFormDisplay::MakeOffscreen(bool windowMode) {
    // Frames are composed at the work depth: a window, or a display of
    // another depth, gets an off-screen surface that each frame is
    // converted from.
    const TBitDepth work = WorkBitDepth();
    // Full screen at the work depth draws straight into the back buffer and needs no surface.
    if (!windowMode && FDevice->BitDepth() == work) return true;
    FOffscreen.reset(FDevice->CreateSurface(work, work == bd32 ? pf32_888 : pf24_888, kW, kH, false));
    if (!FOffscreen) {
        FDevice->SetEnabled(false);
        return false;
    }
    // A new surface is black already: clearing it would only touch every
    // page of it once more before the first frame.
    return true;
}

void TFormDisplay::Disable() {
    // The surface is released before the device that made it goes down.
    FOffscreen.reset();
    if (FDevice) FDevice->SetEnabled(false);
}

void TFormDisplay::Destroy() {
    FOffscreen.reset();
    FDevice.reset();
}

bool TFormDisplay::Up() const { return FDevice && FDevice->Enabled(); }

TNxRGBBits* TFormDisplay::DrawTarget() const {
    if (!Up()) return nullptr;
    if (FOffscreen) return FOffscreen.get();
    return FDevice->Target();
}

bool TFormDisplay::LockTarget() {
    if (FOffscreen) return FOffscreen->Lock();
    return FDevice->Lock();
}

void TFormDisplay::UnlockTarget() {
    if (FOffscreen)
        FOffscreen->Unlock();
    else
        FDevice->Unlock();
}

void TFormDisplay::CopyOffscreen(const TNxRectSet* rects) {
    // Without a surface, frames are already in the back buffer. A failed lock skips the copy for
    // this frame.
    if (!FOffscreen || !FDevice->Lock()) return;
    TNxRGBBits& back = *FDevice->Target();
    if (!rects) {
        back.ConvertCopy(0, 0, *FOffscreen, 0, 0, kW, kH);
    } else {
        // Each rectangle is copied to the same position, with its pixels converted to the back
        // buffer's depth.
        for (const TNxRect& r : *rects) back.ConvertCopy(r.left, r.top, *FOffscreen, r.left, r.top, r.Width(), r.Height());
    }
    FDevice->Unlock();
}

void TFormDisplay::ClearAll() {
    if (!Up()) return;
    FDevice->Clear();
    if (FOffscreen) FOffscreen->Cls();
    FDevice->Flip();
}
