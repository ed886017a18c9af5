// TNxRGBBits: a block of pixels in one of the packed formats. It clips every
// operation to itself, tracks the rectangle that changed, and offers pixel
// access, pattern transfers (plain, keyed, masked, mirrored), transfers
// between buffers, blending and colour effects, and the picture loaders.
// TNxRGBDib keeps its pixels in a device-independent layout (rows padded to
// 4 bytes, bottom-up or top-down) that the text rasteriser draws into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/raster/pixel_format.h"
#include "engine/util/rect.h"

class TNxAlpha;
class TStream;

// A drawing surface handed out by GetDC: Bits is the top row, Pitch the
// signed distance in bytes from one row to the next below it.
struct TNxDC {
    uint8_t* Bits = nullptr;
    int Pitch = 0;
    int Width = 0;
    int Height = 0;
    TBitDepth BitDepth = bdNone;
    TPixFormat PixFormat = pfNone;
};

enum TDIBDirection { ddBottomUp = 0, ddTopDown = 1 };

class TNxRGBBits {
public:
    using TNotifyEvent = std::function<void(TNxRGBBits& sender)>;

    TNxRGBBits();
    virtual ~TNxRGBBits();
    TNxRGBBits(const TNxRGBBits&) = delete;
    TNxRGBBits& operator=(const TNxRGBBits&) = delete;

    // --- Properties ---
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int w) { Resize(w, FHeight); }
    void SetHeight(int h) { Resize(FWidth, h); }
    TBitDepth BitDepth() const { return FBitDepth; }
    TPixFormat PixFormat() const { return FPixFormat; }
    bool Reverse() const { return FReverse; }
    void SetReverse(bool r) { FReverse = r; }
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent e) { FOnChange = std::move(e); }
    const std::string& ID() const { return FID; }
    void SetID(const std::string& id) { FID = id.substr(0, 16); }

    bool Created() const { return FCreated; }
    uint8_t* Bits() const { return FBits; }  // top row
    int Pitch() const { return FPitch; }     // signed bytes per row
    int Bpp() const { return static_cast<int>(FBitDepth); }
    bool OwnedElsewhere() const { return FOwnedElsewhere; }
    int LockCount() const { return FLockCount; }
    uint8_t* PixelAddr(int x, int y) const { return FBits + static_cast<ptrdiff_t>(y) * FPitch + x * Bpp(); }
    // Whether the vector kernel members are used (asked at construction).
    bool Vector() const { return FVector; }
    void SetVector(bool v) { FVector = v; }

    // --- Life cycle (virtual, in this order) ---
    virtual void ModifiedFlush();
    virtual void SetBitDepth(TBitDepth depth);
    virtual void SetPixFormat(TPixFormat format);
    // Allocates the pixels for the size, depth and format set; they start
    // all zero (black in the 16-, 24- and 32-bit formats).
    virtual bool Create();
    virtual void Release();
    virtual bool Resize(int width, int height);
    virtual bool Lock();
    virtual void Unlock();
    virtual bool HaveDC() { return false; }
    virtual TNxDC* GetDC() { return nullptr; }
    virtual void ReleaseDC(TNxDC*) {}

    // --- Pixel access (raw values in this buffer's format) ---
    bool PSet(int x, int y, uint32_t value);
    uint32_t PGet(int x, int y) const;
    uint32_t TopLeftGet() const { return PGet(0, 0); }
    uint32_t TNxRGBtoPixel(const TNxRGB& c) const { return TNxRGBtoPixel(c.ToDWORD()); }
    uint32_t TNxRGBtoPixel(uint32_t colour) const;
    TNxRGB PixeltoTNxRGB(uint32_t value) const;

    // --- Filling; corners inclusive, in any order ---
    bool Cls();
    bool Line(int x1, int y1, int x2, int y2, uint32_t value);
    bool Box(int x1, int y1, int x2, int y2, uint32_t value);
    bool BoxFill(int x1, int y1, int x2, int y2, uint32_t value);

    // --- Pattern transfers from memory (pattern in this buffer's format) ---
    bool PutPat(int x, int y, const void* pattern, int H, int W);
    bool PutPatPitch(int x, int y, int pitch, const void* pattern, int H, int W);
    bool PasPat(int x, int y, uint32_t key, const void* pattern, int H, int W);
    bool PasPatPitch(int x, int y, uint32_t key, int pitch, const void* pattern, int H, int W);
    // mask: maskW x maskH bits, MSB first, rows padded to whole bytes, tiled
    // over the pattern from its top-left corner.
    bool PasMPat(int x, int y, int maskW, int maskH, const void* pattern, const uint8_t* mask, int H, int W);
    bool GetPat(int x, int y, void* buffer, int H, int W) const;

    // --- Transfers between buffers ---
    bool Draw(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H);
    bool ClipDraw(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H);
    bool DrawKey(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, uint32_t keyColour);
    bool DrawTLKey(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H);
    bool DrawMask(int X, int Y, int maskW, int maskH, const uint8_t* mask, const TNxRGBBits& S, int SX, int SY,
                  int W, int H);
    bool ConvertCopy(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H);
    // W x H indices (pitch W unless given) through a palette of paletteCount entries.
    bool IndexColorCopy(int X, int Y, const uint8_t* indices, const TNxRGBQuad* palette, int H, int W,
                        int paletteCount = 256, int pitch = -1);

    // --- Picture loaders: decode and put at (X, Y); a buffer without pixels
    // is first created with size (X + width, Y + height). ---
    bool DrawBmpStream(TStream& stream, int X = 0, int Y = 0);
    bool DrawJpegStream(TStream& stream, int X = 0, int Y = 0);
    bool DrawPngStream(TStream& stream, int X = 0, int Y = 0);
    bool DrawPngStream(TStream& stream, TNxAlpha& alpha, int X = 0, int Y = 0);
    bool DrawPngWMStream(TStream& stream, int X = 0, int Y = 0);
    bool DrawPngWMStream(TStream& stream, TNxAlpha& alpha, int X = 0, int Y = 0);
    bool DrawGnyStream(TStream& stream, int X, int Y, const uint8_t* keyTable);

    // --- Modified rectangle ---
    void SetModified(const TNxRect& r);
    void SetModified(int x1, int y1, int x2, int y2);  // inclusive corners
    void SetModified();                                 // whole buffer
    bool GetModifiedRect(TNxRect& r) const;
    void ModifiedOff();
    void ModifiedOn();
    void Change();

    // --- Blending (weights on the 128 scale) ---
    bool AlphaBlend(int X, int Y, const TNxRGBBits& A, int AX, int AY, const TNxRGBBits& B, int BX, int BY, int W,
                    int H, int alpha);
    bool AlphaBlend(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, int alpha);
    bool SaturationAdd(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H);
    bool SaturationSub(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H);
    bool DrawAlphaMask(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, const TNxAlpha& mask);
    bool DrawAlphaMask(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H);
    bool DrawAlphaMask(int X, int Y, const TNxRGBBits& A, int AX, int AY, const TNxRGBBits& B, int BX, int BY,
                       int W, int H, const TNxAlpha& mask);
    bool DrawDoubleAlphaMask(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, const TNxAlpha& mask,
                             int level);

    // --- Colour effects on inclusive corners ---
    bool ToneChange(int x1, int y1, int x2, int y2, uint32_t tone);
    bool Monochrome(int x1, int y1, int x2, int y2);
    bool Sepia(int x1, int y1, int x2, int y2);
    bool Negative(int x1, int y1, int x2, int y2);

protected:
    // For descendants whose pixels live elsewhere or in another layout.
    void AttachPixels(uint8_t* bits, int pitch, bool ownedElsewhere);
    void DetachPixels();
    virtual bool AllocPixels();
    virtual void FreePixels();
    void ResetModified();

    int FWidth = 640;
    int FHeight = 480;
    TBitDepth FBitDepth = bd24;
    TPixFormat FPixFormat = pf24_888;
    bool FReverse = false;
    TNotifyEvent FOnChange;
    std::string FID;
    bool FCreated = false;
    bool FOwnedElsewhere = false;
    bool FLocked = false;
    int FLockCount = 0;
    uint8_t* FBits = nullptr;
    int FPitch = 0;
    uint8_t* FBlock = nullptr;  // own allocation (FBits points into it)
    bool FModValid = false;
    bool FModSwitch = true;
    int FModOffCount = 0;
    TNxRect FModRect;
    bool FVector = false;

private:
    template <class RowFn>
    bool Transfer(int X, int Y, int SX, int SY, int W, int H, RowFn&& row);
    bool DrawFrom(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, int mode, uint32_t key,
                  int maskW, int maskH, const uint8_t* mask);
    bool Effect(int x1, int y1, int x2, int y2, int kind, uint32_t tone);
    bool BlendOp(int kind, int X, int Y, const TNxRGBBits* A, int AX, int AY, const TNxRGBBits* B, int BX, int BY,
                 int W, int H, const TNxAlpha* mask, int mx, int my, int param);
    bool PlaceImage(uint8_t* pixels, int w, int h, int X, int Y);
};

class TNxRGBDib : public TNxRGBBits {
public:
    TNxRGBDib() = default;
    ~TNxRGBDib() override;

    TDIBDirection Direction() const { return FDirection; }
    void SetDirection(TDIBDirection d) {
        if (!FCreated) FDirection = d;
    }

    bool HaveDC() override { return FCreated; }
    TNxDC* GetDC() override;
    void ReleaseDC(TNxDC* dc) override;

    // Attaches outside pixel memory (top row, signed pitch); the buffer takes
    // its size and format and may not resize it. False when pixels exist or
    // the arguments do not describe a buffer.
    bool AssociateBitmap(uint8_t* topRow, int pitch, int width, int height, TPixFormat format);
    // Creates own pixels of the surface's size and format and copies its rows.
    bool SetBitmap(const TNxDC& surface);
    // Detaches outside memory, or releases own pixels.
    void ReleaseBitmap();

protected:
    bool AllocPixels() override;

private:
    TDIBDirection FDirection = ddBottomUp;
    TNxDC FDC;
};

// Scaling of 1-byte pixels and of TNxRGB pixels (pitches in bytes): destination index k
// takes source index floor(k * source size / destination size) when
// enlarging; when shrinking, the last source pixel that maps to it.
void Zooming(const uint8_t* src, int sw, int sh, int spitch, uint8_t* dst, int dw, int dh, int dpitch);
void Zooming24(const TNxRGB* src, int sw, int sh, int spitch, TNxRGB* dst, int dw, int dh, int dpitch);
