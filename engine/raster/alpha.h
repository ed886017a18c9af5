// TNxAlpha: an 8-bit alpha plane (0 transparent, 255 opaque), one byte per
// pixel, with its drawing, blending and threshold operations.
#pragma once

#include <cstdint>
#include <string>

#include "engine/raster/rgb_bits.h"

class TStream;

class TNxAlpha {
public:
    TNxAlpha();
    virtual ~TNxAlpha();
    TNxAlpha(const TNxAlpha&) = delete;
    TNxAlpha& operator=(const TNxAlpha&) = delete;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int w) { Resize(w, FHeight); }
    void SetHeight(int h) { Resize(FWidth, h); }
    const std::string& ID() const { return FID; }
    void SetID(const std::string& id) { FID = id.substr(0, 16); }
    bool Created() const { return FCreated; }
    uint8_t* Bits() const { return FBits; }  // top row
    int Pitch() const { return FPitch; }
    uint8_t* PixelAddr(int x, int y) const { return FBits + static_cast<ptrdiff_t>(y) * FPitch + x; }
    bool Vector() const { return FVector; }
    void SetVector(bool v) { FVector = v; }

    virtual bool Create();
    virtual void Release();
    virtual bool Resize(int width, int height);
    virtual TNxDC* GetDC() { return nullptr; }
    virtual void ReleaseDC(TNxDC*) {}

    bool Cls() { return Fill(0); }
    bool Fill(uint8_t v);
    bool PSet(int x, int y, uint8_t v);
    uint8_t PGet(int x, int y) const;
    bool Line(int x1, int y1, int x2, int y2, uint8_t v);
    bool BoxFill(int x1, int y1, int x2, int y2, uint8_t v);
    // Each byte v becomes level * v / 128; level 0..128.
    bool ToneDown(int x1, int y1, int x2, int y2, int level);

    bool PutAlpha(int x, int y, const uint8_t* bytes, int H, int W);
    bool PutAlphaPitch(int x, int y, int pitch, const uint8_t* bytes, int H, int W);
    bool GetAlpha(int x, int y, uint8_t* bytes, int H, int W) const;
    // The source rectangle must lie inside S.
    bool Draw(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H);

    bool AlphaBlend(int X, int Y, const TNxAlpha& A, int AX, int AY, const TNxAlpha& B, int BX, int BY, int W, int H,
                    int alpha);
    bool AlphaBlend(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int alpha);
    // destination = 17 * max(0, min(255, s + level) - 240); level 0..255.
    bool Extract(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int level);
    bool SAdd(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int level);
    bool SSub(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int level);

    // Decodes an alpha file and puts it at (X, Y); a plane without bytes is
    // first created with size (X + width, Y + height).
    bool LoadAlphaStream(TStream& stream, int X = 0, int Y = 0);

protected:
    virtual bool AllocBytes();
    void FreeBytes();
    bool SourceOp(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int kind, int value);

    int FWidth = 640;
    int FHeight = 480;
    std::string FID;
    bool FCreated = false;
    uint8_t* FBlock = nullptr;
    uint8_t* FBits = nullptr;
    int FPitch = 0;
    bool FVector = false;
};

// An alpha plane in the device-independent layout (rows padded to 4 bytes,
// bottom-up by default) that the text rasteriser can draw into.
class TNxAlphaDib : public TNxAlpha {
public:
    ~TNxAlphaDib() override;
    TDIBDirection Direction() const { return FDirection; }
    void SetDirection(TDIBDirection d) {
        if (!FCreated) FDirection = d;
    }
    TNxDC* GetDC() override;
    void ReleaseDC(TNxDC*) override {}

protected:
    bool AllocBytes() override;

private:
    TDIBDirection FDirection = ddBottomUp;
    TNxDC FDC;
};

// Combines two alpha planes into D over the rectangle (X, Y, W, H): for each
// pixel d = a + (b - a) * rate / 128 (rounding toward zero) with a from A and
// b from B (0 outside them); where B's pixel exists R at B's position gets
// B's share of the result, rate * b / d (0 when d < 1). rate 0..128; R must
// be at least as large as B.
bool ComposeAlphaChannel(TNxAlpha& D, int X, int Y, TNxAlpha& R, const TNxAlpha& A, int AX, int AY,
                         const TNxAlpha& B, int BX, int BY, int W, int H, int rate);
