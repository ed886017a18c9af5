/*
 * Presents frames drawn into a target surface through a window's chain of presentation buffers,
 * and tracks the surfaces it creates. SetEnabled runs DDrawCreate, which builds the chain, a back
 * surface or a direct attachment to the current buffer, and the drawing target; drawing then goes
 * through Lock, GetDC, Clear and Fill on that target. Present copies into buffer FNext the regions
 * that FPending records it still lacks, so a change reaches every buffer of a two- or three-buffer
 * chain. When the window loses its buffers, registered surfaces are marked lost and every buffer
 * is rewritten in full.
 */
#include "engine/devices/ddraw.h"

#include <algorithm>
#include <cstring>

#include "platform/window.h"

namespace {

constexpr int kStrips = 4;  // full copies go in quarter-height strips

// 15 and 16 bits both count as bd16; any other count gives bdNone, which drops a mode from the
// list.
TBitDepth DepthFromBits(int bits) {
    switch (bits) {
        case 8: return bd8;
        case 15:
        case 16: return bd16;
        case 24: return bd24;
        case 32: return bd32;
        default: return bdNone;
    }
}

// Takes the first format of the same depth whose three masks all match exactly; pfNone otherwise,
// which CheckDisplayMode does not accept.
TPixFormat FormatFromMasks(TBitDepth depth, uint32_t r, uint32_t g, uint32_t b) {
    for (int f = pf16_565; f <= pf32_8888; ++f) {
        if (FormatDepth(static_cast<TPixFormat>(f)) != depth) continue;
        if (_RGBBitMask[f][0] == r && _RGBBitMask[f][1] == g && _RGBBitMask[f][2] == b)
            return static_cast<TPixFormat>(f);
    }
    return pfNone;
}

// The pixel layout the presenter shows at each depth.
TPixFormat DefaultFormat(TBitDepth depth) {
    switch (depth) {
        case bd16: return pf16_565;
        case bd24: return pf24_888;
        case bd32: return pf32_888;
        default: return pfNone;
    }
}

// A guard over the window's presentation buffers.
class TChainGuard {
public:
    // Locks on construction and unlocks on destruction, so every return from Present releases the
    // chain.
    explicit TChainGuard(TWindow* w) : w_(w) { w_->LockChain(); }
    ~TChainGuard() { w_->UnlockChain(); }
    TChainGuard(const TChainGuard&) = delete;
    TChainGuard& operator=(const TChainGuard&) = delete;

private:
    TWindow* w_;
};

}  // namespace

void ScreenSizeDimensions(TScreenSize size, int& width, int& height) {
    static const int dims[7][2] = {{320, 240},  {640, 480},  {800, 600},  {1024, 768},
                                   {1152, 864}, {1280, 960}, {1280, 1024}};
    // Sizes outside the range fall back to 640x480; the enumerator value indexes dims directly.
    int i = (size >= ss320x240 && size <= ss1280x1024) ? size : ss640x480;
    width = dims[i][0];
    height = dims[i][1];
}

// Orders by width, then height, depth, refresh rate and pixel format; 0 only when all five match,
// which the duplicate removal in ENumDisplayModes relies on.
int ModeCmp(const TDisplayMode& a, const TDisplayMode& b) {
    if (a.Width != b.Width) return a.Width < b.Width ? -1 : 1;
    if (a.Height != b.Height) return a.Height < b.Height ? -1 : 1;
    if (a.BitDepth != b.BitDepth) return a.BitDepth < b.BitDepth ? -1 : 1;
    if (a.RefreshRate != b.RefreshRate) return a.RefreshRate < b.RefreshRate ? -1 : 1;
    if (a.PixFormat != b.PixFormat) return a.PixFormat < b.PixFormat ? -1 : 1;
    return 0;
}

// --- TDSurface ------------------------------------------------------------------------------

TDSurface::~TDSurface() {
    // Leaves the owner's list before releasing, so the list never points at a destroyed surface.
    if (FOwner) FOwner->Unregister(this);
    Release();
}

bool TDSurface::Restore() {
    if (!FLost) return true;
    FLost = false;
    if (FOnRestore) FOnRestore(*this);
    return true;
}

// Pixels are overwritten with a fixed byte pattern only when the surface's memory is its own;
// attached memory is left as it is.
void TDSurface::Lose() {
    if (!FCreated) return;
    FLost = true;
    if (!FOwnedElsewhere)
        for (int y = 0; y < FHeight; ++y) std::memset(PixelAddr(0, y), 0xCD, size_t(FWidth) * size_t(Bpp()));
}

TNxDC* TDSurface::GetDC() {
    if (!FCreated) return nullptr;
    // Rebuilt on every call from the current bits and pitch, so a surface re-attached since the
    // last call hands out its new memory; null before the surface is created.
    FDC = TNxDC{FBits, FPitch, FWidth, FHeight, FBitDepth, FPixFormat};
    return &FDC;
}

bool TDSurface::AttachTo(uint8_t* bits, int pitch, int width, int height, TPixFormat format) {
    // Refused only for a surface holding memory it created itself; an attached surface can be
    // re-pointed, as Present does after each flip.
    if (FCreated && !FOwnedElsewhere) return false;
    if (!bits || width <= 0 || height <= 0 || !IsValidFormat(format)) return false;
    FCreated = false;
    FWidth = width;
    FHeight = height;
    FPixFormat = format;
    FBitDepth = static_cast<TBitDepth>(FormatDepth(format));
    AttachPixels(bits, pitch, true);
    return true;
}

// --- TDDraw: life cycle ------------------------------------------------------------------------

TDDraw::TDDraw(TWindow* window) : FWindow(window) {}

TDDraw::~TDDraw() {
    DDrawRelease();
    // The surfaces outlive this object, so their owner link is cut and their destructors will not
    // call Unregister here.
    for (TDSurface* s : FSurfaces) s->FOwner = nullptr;
    FSurfaces.clear();
}

void TDDraw::SetNoVSync(bool v) {
    FNoVSync = v;
    // When disabled, DDrawCreate applies the setting on the next enabling.
    if (FEnabled && FWindow) FWindow->SetVSync(!v);
}

bool TDDraw::SetEnabled(bool enabled) {
    if (enabled == FEnabled) return true;
    if (!enabled) {
        DDrawRelease();
        return true;
    }
    // A failed create is undone in full, so FEnabled stays false and a later call starts again
    // from nothing.
    if (!DDrawCreate()) {
        DDrawRelease();
        return false;
    }
    // Set before the flip because Present refuses while not enabled.
    FEnabled = true;
    // The buffers were just made and are black; the flip shows that.
    Flip();
    return true;
}

TPixFormat TDDraw::ScreenFormat() const { return DefaultFormat(FBitDepth); }

bool TDDraw::DDrawCreate() {
    // 1. Depths the presenter cannot show.
    if (FBitDepth != bd16 && FBitDepth != bd24 && FBitDepth != bd32) return false;
    if (!FWindow || !FWindow->IsOpen()) return false;
    int w, h;
    ScreenSizeDimensions(FScreenSize, w, h);
    // The window must already have the size of FScreenSize; nothing is resized here.
    if (w != FWindow->Width() || h != FWindow->Height()) return false;
    // 2. Full screen needs the mode; window mode a desktop of 16 bits or more.
    if (FFullScreen) {
        if (!CheckDisplayMode(FBitDepth, FScreenSize)) return false;
    } else if (DesktopBitDepth() < bd16) {
        return false;
    }
    FWindow->SetFullScreen(FFullScreen);
    // 3. The presentation buffers: a flip chain only in full screen.
    const TPixFormat format = ScreenFormat();
    TChainFormat cf;
    cf.bytesPerPixel = FormatDepth(format);
    cf.rMask = _RGBBitMask[format][0];
    cf.gMask = _RGBBitMask[format][1];
    cf.bMask = _RGBBitMask[format][2];
    // Full screen asks for two or three buffers and may be granted fewer; window mode asks for one
    // and counts one whatever is granted.
    int granted = FWindow->CreateChain(cf, FFullScreen ? (FTripleBuffer ? 3 : 2) : 1);
    if (granted <= 0) return false;
    FBufferCount = FFullScreen ? granted : 1;
    FScreen = TNxRect{0, 0, w, h};
    // 4. The back surface: there is no video memory, so btVideo becomes btSystem.
    if (FBackType == btVideo) FBackType = btSystem;
    // With any other back type FBack stays null and drawing goes straight into the window's buffer
    // through FDirect.
    if (FBackType == btSystem) {
        FBack = std::make_unique<TDSurface>();
        FBack->SetBitDepth(FBitDepth);
        FBack->SetPixFormat(format);
        FBack->Resize(w, h);
        if (!FBack->Create()) return false;
    }
    // 5. The drawing target.
    if (FBack) {
        FTarget = FBack.get();
    } else {
        if (!FDirect.AttachTo(FWindow->BufferBits(FWindow->BackIndex()), FWindow->ChainPitch(), w, h, format))
            return false;
        FTarget = &FDirect;
    }
    // 6. Every buffer lacks the whole screen.
    for (int i = 0; i < FBufferCount; ++i) {
        FPending[size_t(i)].SetRectEmpty();
        FPending[size_t(i)].UnionRect(FScreen);
    }
    // FNext is the buffer CopyPending fills on the next Present.
    FNext = FWindow->BackIndex();
    FRewriteAll = false;
    FWindow->SetVSync(!FNoVSync);
    return true;
}

// Undoes everything DDrawCreate sets, both on disabling and after a create that stopped halfway.
void TDDraw::DDrawRelease() {
    FEnabled = false;
    FTarget = nullptr;
    FBack.reset();
    FDirect.Release();
    if (FWindow) FWindow->ReleaseChain();
    FBufferCount = 0;
    for (auto& p : FPending) p.SetRectEmpty();
    FNext = 0;
    FRewriteAll = false;
}

// --- TDDraw: the display ---------------------------------------------------------------------------

TBitDepth TDDraw::DesktopBitDepth() const {
    if (!FWindow) return bdNone;
    return DepthFromBits(FWindow->DesktopMode().bitsPerPixel);
}

void TDDraw::DesktopSize(int& width, int& height) const {
    TVideoMode m = FWindow ? FWindow->DesktopMode() : TVideoMode{};
    width = m.width;
    height = m.height;
}

bool TDDraw::ENumDisplayModes(std::vector<TDisplayMode>& modes) const {
    modes.clear();
    if (!FWindow) return false;
    for (const TVideoMode& v : FWindow->DisplayModes()) {
        TDisplayMode m;
        m.Width = v.width;
        m.Height = v.height;
        m.BitDepth = DepthFromBits(v.bitsPerPixel);
        m.PixFormat = FormatFromMasks(m.BitDepth, v.rMask, v.gMask, v.bMask);
        m.RefreshRate = v.refreshRate;
        // Modes of unknown depth are dropped; those with unknown masks stay, with pfNone.
        if (m.Width > 0 && m.Height > 0 && m.BitDepth != bdNone) modes.push_back(m);
    }
    // Sizes that fit the desktop are shown scaled, at any depth we can convert to.
    TVideoMode desk = FWindow->DesktopMode();
    if (DepthFromBits(desk.bitsPerPixel) >= bd16) {
        for (int s = ss320x240; s <= ss1280x1024; ++s) {
            int w, h;
            ScreenSizeDimensions(static_cast<TScreenSize>(s), w, h);
            // A desktop of 1024x768, for example, admits only the first four sizes.
            if (w > desk.width || h > desk.height) continue;
            for (TBitDepth d : {bd16, bd24, bd32}) modes.push_back(TDisplayMode{w, h, d, DefaultFormat(d), 0});
        }
    }
    // Scaled entries carry refresh rate 0, so they merge only with identical window modes that
    // also report 0.
    std::sort(modes.begin(), modes.end(), [](const TDisplayMode& a, const TDisplayMode& b) { return ModeCmp(a, b) < 0; });
    modes.erase(std::unique(modes.begin(), modes.end(),
                            [](const TDisplayMode& a, const TDisplayMode& b) { return ModeCmp(a, b) == 0; }),
                modes.end());
    return true;
}

bool TDDraw::CheckDisplayMode(TBitDepth depth, TScreenSize size) const {
    std::vector<TDisplayMode> modes;
    if (!ENumDisplayModes(modes)) return false;
    int w, h;
    ScreenSizeDimensions(size, w, h);
    for (const TDisplayMode& m : modes)
        if (m.Width == w && m.Height == h && m.BitDepth == depth && m.PixFormat != pfNone) return true;
    return false;
}

bool TDDraw::GetCaps(TCaps& caps) const {
    caps = TCaps{};
    // Only FlipChain is reported; false comes back only when there is no window.
    caps.FlipChain = FEnabled && FBufferCount >= 2;
    return FWindow != nullptr;
}

// --- TDDraw: surfaces ---------------------------------------------------------------------------------

TDSurface* TDDraw::CreateSurface(TBitDepth depth, TPixFormat format, int width, int height, bool videoMemory) {
    if (!ChkDepthAndFormat(depth, format) || width <= 0 || height <= 0) return nullptr;
    auto s = std::make_unique<TDSurface>();
    s->SetBitDepth(depth);
    s->SetPixFormat(format);
    s->SetVideoMemory(videoMemory);
    if (!s->Resize(width, height) || !s->Create()) return nullptr;
    s->FOwner = this;
    FSurfaces.push_back(s.get());
    // The caller owns the surface; FSurfaces keeps a plain pointer until the surface's destructor
    // unregisters it.
    return s.release();
}

void TDDraw::Unregister(TDSurface* s) { FSurfaces.erase(std::remove(FSurfaces.begin(), FSurfaces.end(), s), FSurfaces.end()); }

bool TDDraw::RestoreAllSurfaces() {
    // A copy: an OnRestore handler may create or free surfaces.
    std::vector<TDSurface*> list = FSurfaces;
    bool ok = true;
    for (TDSurface* s : list)
        if (std::find(FSurfaces.begin(), FSurfaces.end(), s) != FSurfaces.end() && s->IsLost()) ok &= s->Restore();
    return ok;
}

// --- TDDraw: drawing target ---------------------------------------------------------------------------

bool TDDraw::Lock() {
    if (!FTarget) return false;
    // Drawing straight into the shown buffer must not overlap its upload.
    if (!FBack) FWindow->LockChain();
    if (FTarget->Lock()) return true;
    if (!FBack) FWindow->UnlockChain();
    return false;
}

void TDDraw::Unlock() {
    if (!FTarget) return;
    FTarget->Unlock();
    if (!FBack) FWindow->UnlockChain();
}

TNxDC* TDDraw::GetDC() { return FTarget ? FTarget->GetDC() : nullptr; }

void TDDraw::ReleaseDC(TNxDC* dc) {
    if (FTarget) FTarget->ReleaseDC(dc);
}

bool TDDraw::Clear() {
    if (!FTarget || !Lock()) return false;
    bool ok = FTarget->Cls();
    Unlock();
    return ok;
}

bool TDDraw::Fill(uint32_t colour) {
    if (!FTarget || !Lock()) return false;
    // The colour is converted to the target's pixel value, and the corners given are the first and
    // last pixels.
    bool ok = FTarget->BoxFill(0, 0, FTarget->Width() - 1, FTarget->Height() - 1, FTarget->TNxRGBtoPixel(colour));
    Unlock();
    return ok;
}

// --- TDDraw: presenting ---------------------------------------------------------------------------

void TDDraw::SetModifyRect(const TNxRect& r) {
    TNxRect c;
    // Clipped to the screen; a rectangle wholly outside it, or any call while disabled, is
    // ignored.
    if (!FEnabled || !c.IntersectRect(r, FScreen)) return;
    // Every buffer gets the rectangle, since each must receive the change before it is shown.
    for (int i = 0; i < FBufferCount; ++i) FPending[size_t(i)].UnionRect(c);
}

bool TDDraw::CanFlip() const { return FEnabled && FWindow && !FWindow->Lost(); }

bool TDDraw::RestoreLost() {
    if (FWindow->Lost()) {
        // The device lost its buffers: every surface it holds went with them.
        for (TDSurface* s : FSurfaces) s->Lose();
        if (!FWindow->Restore()) return false;
        FRewriteAll = true;
    }
    if (FRewriteAll) {
        for (int i = 0; i < FBufferCount; ++i) {
            FPending[size_t(i)].SetRectEmpty();
            FPending[size_t(i)].UnionRect(FScreen);
        }
        FRewriteAll = false;
    }
    if (FBack && FBack->IsLost()) FBack->Restore();
    return true;
}

bool TDDraw::CopyPending() {
    // Only buffer FNext's regions are copied, from the back surface; they are cleared only after
    // every copy succeeded, so a failure leaves them for the next Present.
    TNxRectSet& pending = FPending[size_t(FNext)];
    const int h = FScreen.Height();
    for (int k = 0; k < kStrips; ++k) {
        if (FWindow->Lost()) return false;
        TNxRect strip{FScreen.left, h * k / kStrips, FScreen.right, h * (k + 1) / kStrips};
        for (const TNxRect& r : pending) {
            TNxRect c;
            if (!c.IntersectRect(r, strip)) continue;
            if (!FWindow->CopyToBuffer(FNext, FBack->Bits(), FBack->Pitch(), c)) return false;
        }
    }
    pending.SetRectEmpty();
    return true;
}

bool TDDraw::Present(const TNxRectSet* rects) {
    if (!FEnabled) return false;
    // The chain stays locked for the whole present, early returns included.
    TChainGuard guard(FWindow);
    if (!RestoreLost()) return false;
    bool ok = true;
    if (FBack) {
        if (rects) {
            for (const TNxRect& r : *rects) SetModifyRect(r);
        } else {
            // The current buffer gets the whole frame now; the others lack it.
            for (int i = 0; i < FBufferCount; ++i) {
                FPending[size_t(i)].SetRectEmpty();
                FPending[size_t(i)].UnionRect(FScreen);
            }
        }
        // With two buffers and one rectangle drawn: the first Present copies it into one buffer
        // and flips, the second copies it into the other and flips, and the third finds both sets
        // empty and returns without flipping.
        if (FBufferCount >= 2) {
            bool any = false;
            for (int i = 0; i < FBufferCount; ++i) any |= !FPending[size_t(i)].IsRectEmpty();
            // Every buffer already shows the frame: nothing to flip.
            if (!any) return true;
        }
        ok = CopyPending();
    } else if (rects) {
        // Drawn in place: only what was drawn needs showing.
        for (const TNxRect& r : *rects) FWindow->MarkChanged(r);
    } else {
        FWindow->MarkChanged(FScreen);
    }
    // The window presents even when the copy failed; the result reports both.
    ok = FWindow->Present() && ok;
    // After each flip the direct target follows the new back buffer, since the one it drew into is
    // now shown.
    FNext = FWindow->BackIndex();
    if (!FBack && FBufferCount >= 2) FDirect.AttachTo(FWindow->BufferBits(FNext), FWindow->ChainPitch(),
                                                      FScreen.Width(), FScreen.Height(), ScreenFormat());
    return ok;
}

bool TDDraw::FlipModifyRect(const TNxRectSet& rects) { return Present(&rects); }

bool TDDraw::Flip() { return Present(nullptr); }
