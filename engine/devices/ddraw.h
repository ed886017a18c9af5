// The display presenter. TDDraw owns the presentation of the game's picture:
// it gives the main window one drawing target into which each frame is
// composed, and presents that target whole or by changed rectangles through
// the window's presentation buffers (platform/window.h). TDSurface is a
// pixel buffer registered with the presenter so that its owner can redraw
// it when the device loses it.
//
// Presentation buffers: with N buffers in a flip chain each buffer is shown
// only every N-th frame, so a rectangle changed once must be copied into
// each of the next N buffers. One pending set per buffer records what each
// buffer still lacks. A real window keeps its picture in a texture, so it
// runs with one buffer and uploads only what changed; headless full-screen
// runs may ask for a chain of two or three buffers to exercise the
// bookkeeping.
//
// Threads: SetEnabled switches the window between window mode and the whole
// desktop, so it belongs on the main thread; everything else is called by
// the thread that draws frames, one call at a time (the main window's draw
// lock).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"

class TWindow;
class TDDraw;

enum TBackType { btNone, btSystem, btVideo };
enum TScreenSize { ss320x240, ss640x480, ss800x600, ss1024x768, ss1152x864, ss1280x960, ss1280x1024 };

// Width and height of a screen size.
void ScreenSizeDimensions(TScreenSize size, int& width, int& height);

// One mode the display offers.
struct TDisplayMode {
    int Width = 0;
    int Height = 0;
    TBitDepth BitDepth = bdNone;
    TPixFormat PixFormat = pfNone;
    int RefreshRate = 0;
};
// Orders modes by width, height, depth, refresh rate, then pixel format;
// negative, zero or positive.
int ModeCmp(const TDisplayMode& a, const TDisplayMode& b);

class TDSurface : public TNxRGBBits {
public:
    using TRestoreEvent = std::function<void(TDSurface& sender)>;

    TDSurface() = default;
    ~TDSurface() override;

    bool VideoMemory() const { return FVideoMemory; }
    void SetVideoMemory(bool v) {
        if (!FCreated) FVideoMemory = v;
    }
    const TRestoreEvent& OnRestore() const { return FOnRestore; }
    void SetOnRestore(TRestoreEvent e) { FOnRestore = std::move(e); }
    TDDraw* Owner() const { return FOwner; }

    // Whether the device lost the pixels; Restore makes them usable again
    // and lets the owner redraw them through OnRestore.
    bool IsLost() const { return FLost; }
    bool Restore();

    bool HaveDC() override { return FCreated; }
    TNxDC* GetDC() override;
    void ReleaseDC(TNxDC*) override {}

private:
    friend class TDDraw;
    // Shows pixels kept elsewhere (a presentation buffer) through this surface.
    bool AttachTo(uint8_t* bits, int pitch, int width, int height, TPixFormat format);
    void Lose();

    TDDraw* FOwner = nullptr;
    bool FVideoMemory = false;
    bool FLost = false;
    TRestoreEvent FOnRestore;
    TNxDC FDC;
};

class TDDraw {
public:
    using TSpriteRestoreEvent = std::function<void(TDSurface& surface, int number)>;

    // What the presenter can do (GetCaps).
    struct TCaps {
        bool FlipChain = false;       // full screen with two or more buffers
        bool Scaling = true;          // the picture is scaled to the output
        bool DirtyRectangles = true;  // presents only what changed
        int MaxBuffers = 3;
    };

    explicit TDDraw(TWindow* window);
    ~TDDraw();
    TDDraw(const TDDraw&) = delete;
    TDDraw& operator=(const TDDraw&) = delete;

    // --- Properties (take effect at the next SetEnabled(true)) ---
    bool FullScreen() const { return FFullScreen; }
    void SetFullScreen(bool v) { FFullScreen = v; }
    int RefreshRate() const { return FRefreshRate; }
    void SetRefreshRate(int v) { FRefreshRate = v; }
    bool TripleBuffer() const { return FTripleBuffer; }
    void SetTripleBuffer(bool v) { FTripleBuffer = v; }
    bool DoNotWait() const { return FDoNotWait; }
    void SetDoNotWait(bool v) { FDoNotWait = v; }
    bool NoVSync() const { return FNoVSync; }
    // Also applied at once to a live device (the frame-rate mode changes it
    // while running).
    void SetNoVSync(bool v);
    TBackType BackType() const { return FBackType; }
    void SetBackType(TBackType v) { FBackType = v; }
    TBitDepth BitDepth() const { return FBitDepth; }
    void SetBitDepth(TBitDepth v) { FBitDepth = v; }
    TScreenSize ScreenSize() const { return FScreenSize; }
    void SetScreenSize(TScreenSize v) { FScreenSize = v; }
    int SpriteWidth() const { return FSpriteWidth; }
    void SetSpriteWidth(int v) { FSpriteWidth = v; }
    int SpriteHeight() const { return FSpriteHeight; }
    void SetSpriteHeight(int v) { FSpriteHeight = v; }
    int SpritePage() const { return FSpritePage; }
    void SetSpritePage(int v) { FSpritePage = v < 0 ? 0 : v > 16 ? 16 : v; }
    const TSpriteRestoreEvent& OnSpriteRestore() const { return FOnSpriteRestore; }
    void SetOnSpriteRestore(TSpriteRestoreEvent e) { FOnSpriteRestore = std::move(e); }

    // --- Life cycle ---
    bool Enabled() const { return FEnabled; }
    // true: create the device objects, clear the target and present it
    // once; false: release them. False when creation fails (the presenter
    // then stays disabled).
    bool SetEnabled(bool enabled);

    // --- The display ---
    // Every mode offered: the desktop's own modes, and every screen size
    // that fits the desktop at 16, 24 and 32 bits (the picture is scaled to
    // the desktop, so these need no mode change). A desktop smaller than
    // 640x480 or of fewer than 16 bits offers no 640x480 mode.
    bool ENumDisplayModes(std::vector<TDisplayMode>& modes) const;
    bool CheckDisplayMode(TBitDepth depth, TScreenSize size) const;
    TBitDepth DesktopBitDepth() const;
    // The desktop's size (window mode needs one larger than the picture).
    void DesktopSize(int& width, int& height) const;
    uint32_t GetAvailableVidMem() const { return 0; }
    bool GetCaps(TCaps& caps) const;

    // --- Surfaces ---
    // A surface of the given layout, registered for RestoreAllSurfaces; the
    // caller owns it (deleting it unregisters it). Null on failure.
    TDSurface* CreateSurface(TBitDepth depth, TPixFormat format, int width, int height, bool videoMemory);
    // Restores every registered surface the device lost, each calling its
    // OnRestore.
    bool RestoreAllSurfaces();

    // --- Drawing target ---
    TNxRGBBits* Target() const { return FTarget; }
    bool Lock();
    void Unlock();
    TNxDC* GetDC();
    void ReleaseDC(TNxDC* dc);
    bool Clear();
    bool Fill(uint32_t colour);

    // --- Presenting ---
    // Adds r, clipped to the screen, to every pending set.
    void SetModifyRect(const TNxRect& r);
    // Presents a frame of which only the given rectangles changed.
    bool FlipModifyRect(const TNxRectSet& rects);
    // Presents the whole frame.
    bool Flip();
    bool CanFlip() const;

    // --- State, for the main window and tests ---
    int BufferCount() const { return FBufferCount; }  // N
    int NextBuffer() const { return FNext; }
    const TNxRectSet& Pending(int buffer) const { return FPending[size_t(buffer)]; }
    bool HasBackSurface() const { return FBack != nullptr; }
    int ScreenWidth() const { return FScreen.Width(); }
    int ScreenHeight() const { return FScreen.Height(); }
    TWindow* Window() const { return FWindow; }

private:
    friend class TDSurface;
    bool DDrawCreate();
    void DDrawRelease();
    bool Present(const TNxRectSet* rects);
    bool CopyPending();
    bool RestoreLost();
    void Unregister(TDSurface* s);
    TPixFormat ScreenFormat() const;

    TWindow* FWindow;
    bool FFullScreen = true;
    int FRefreshRate = 0;
    bool FTripleBuffer = true;
    bool FDoNotWait = false;
    bool FNoVSync = false;
    TBackType FBackType = btNone;
    TBitDepth FBitDepth = bd16;
    TScreenSize FScreenSize = ss640x480;
    int FSpriteWidth = 640;
    int FSpriteHeight = 480;
    int FSpritePage = 0;
    TSpriteRestoreEvent FOnSpriteRestore;

    bool FEnabled = false;
    std::unique_ptr<TDSurface> FBack;  // off-screen back surface (BackType not btNone)
    TDSurface FDirect;                 // the presentation buffer itself, when there is no back surface
    TNxRGBBits* FTarget = nullptr;     // where frames are drawn
    int FBufferCount = 0;
    std::array<TNxRectSet, 3> FPending;
    int FNext = 0;
    bool FRewriteAll = false;
    TNxRect FScreen;
    std::vector<TDSurface*> FSurfaces;
};
