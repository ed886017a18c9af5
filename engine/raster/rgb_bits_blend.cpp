// Blending and colour effects of TNxRGBBits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/raster/alpha.h"
#include "engine/raster/kernels.h"
#include "engine/raster/raster_internal.h"
#include "engine/raster/rgb_bits.h"

using namespace nx_raster;

namespace {

// Operation codes that the public blend methods pass to BlendOp; each code decides which operands
// are read and which pair of row kernels (3-byte or 4-byte) runs.
enum TBlendKind {
    bkAlpha2 = 0,    // dest = A + (B - A) * param / 128
    bkAdd = 1,       // dest += B, saturating
    bkSub = 2,       // dest -= B, saturating
    bkMaskOut = 3,   // dest += (B - dest) * w' / 128, w from the mask at B's position
    bkMaskIn = 4,    // as above, w from the fourth byte of the 32-bit B
    bkMask2 = 5,     // dest = A + (B - A) * w' / 128, w from the mask at B's position
    bkDouble = 6,    // dest += (B - dest) * table(w) / 128, table from param
};

// For bkAlpha2 and bkMask2 the destination row is overwritten from A and B alone, so BlendOp does
// not convert the old destination pixels into the quad work row for them.
bool NeedsDest(int kind) { return kind != bkAlpha2 && kind != bkMask2; }

}  // namespace

// Shared body of every blend: checks the buffers, clips the destination and all operands as one
// rectangle, then handles one row at a time. Rows are processed either in place when the depths
// agree at 3 or 4 bytes (direct), or through 4-byte quad work rows converted from and back to each
// format. Returns true without drawing when the clip is empty, and false for an uncreated buffer
// or an invalid format.
bool TNxRGBBits::BlendOp(int kind, int X, int Y, const TNxRGBBits* A, int AX, int AY, const TNxRGBBits* B, int BX,
                         int BY, int W, int H, const TNxAlpha* mask, int mx, int my, int param) {
    if (!FCreated || !IsValidFormat(FPixFormat)) return false;
    if ((A && (!A->FCreated || !IsValidFormat(A->FPixFormat))) || !B || !B->FCreated ||
        !IsValidFormat(B->FPixFormat))
        return false;
    if (mask && !mask->Created()) return false;
    // bkMaskIn takes its weight from B's fourth byte, so B must be 32-bit.
    if (kind == bkMaskIn && B->Bpp() != 4) return false;

    TSrc src[3];
    int n = 0;
    if (A) src[n++] = TSrc{AX, AY, A->FWidth, A->FHeight};
    src[n++] = TSrc{BX, BY, B->FWidth, B->FHeight};
    if (mask) src[n++] = TSrc{mx, my, mask->Width(), mask->Height()};
    int u, v, cw, ch;
    // The offsets u, v and the size cw x ch returned here are added alike to the destination and
    // to each operand's position below, so all of them share one clipped rectangle; an empty clip
    // counts as success.
    if (!CutAll(FWidth, FHeight, X, Y, W, H, src, n, u, v, cw, ch)) return true;

    // Operands that are this buffer are read row by row just before the
    // row is written (each row through a copy), so no row may be written
    // before every operand has read it: with an operand above the
    // destination the rows go bottom-up. One operand above and one below
    // leaves no such order; then both read from a copy of this buffer.
    const bool aAbove = A == this && AY < Y, aBelow = A == this && AY > Y;
    const bool bAbove = B == this && BY < Y, bBelow = B == this && BY > Y;
    if ((aAbove && bBelow) || (aBelow && bAbove)) {
        TNxRGBBits copy;
        copy.SetBitDepth(FBitDepth);
        copy.SetPixFormat(FPixFormat);
        if (!copy.Resize(FWidth, FHeight) || !copy.Create() || !copy.ConvertCopy(0, 0, *this, 0, 0, FWidth, FHeight))
            return false;
        // The copy is passed as both A and B, so the recursive call finds neither operand equal to
        // this and runs top-down; the mask is still read from its own buffer.
        return BlendOp(kind, X, Y, &copy, AX, AY, &copy, BX, BY, W, H, mask, mx, my, param);
    }
    // Example: with B == this, BY = 5 and Y = 10, top-down would write destination row 10 at step
    // 0 and read it back as B's row at step 5; bottom-up reads each B row before it is
    // overwritten.
    const bool bottomUp = aAbove || bAbove;

    const int bpp = Bpp();
    // Direct needs a 24- or 32-bit destination and A and B at its depth; for bkMaskIn, B is
    // 32-bit, so the destination must be too. Every other case runs on quads (wbpp 4).
    const bool direct = (bpp == 3 || bpp == 4) && (!A || A->Bpp() == bpp) && (kind == bkMaskIn ? bpp == 4 : B->Bpp() == bpp);
    const int wbpp = direct ? bpp : 4;
    const auto& k = FVector ? NxVectorKernels() : NxKernelsFor(nvPlain);

    // The blend weight and the double-alpha table are handed to the kernels once, before the row
    // loop; the row calls below take no such argument.
    if (kind == bkAlpha2) SetAlphaParam(param);
    if (kind == bkDouble) SetDoubleAlphaParam(param);

    // Work rows of cw quads: wd holds the destination only when not direct; wa and wb hold
    // converted operand rows or copies of rows from this buffer.
    std::vector<uint8_t> wd(direct ? 0 : size_t(cw) * 4), wa(size_t(cw) * 4), wb(size_t(cw) * 4);
    auto fromQuad = _RGBQUADcpyFromProcTable[FPixFormat];
    auto toQuad = _RGBQUADcpyToProcTable[FPixFormat];

    for (int i = 0; i < ch; ++i) {
        // j is the row offset inside the clip; bottomUp walks it from ch - 1 down to 0.
        const int j = bottomUp ? ch - 1 - i : i;
        uint8_t* drow = PixelAddr(X + u, Y + v + j);
        uint8_t* d = direct ? drow : wd.data();
        // Operand rows, as this buffer's depth (direct) or as quads.
        const uint8_t* a = nullptr;
        if (A) {
            const uint8_t* ar = A->PixelAddr(AX + u, AY + v + j);
            if (!direct) {
                if (A->Bpp() == 4) std::memcpy(wa.data(), ar, size_t(cw) * 4);
                else _RGBQUADcpyFromProcTable[A->FPixFormat](reinterpret_cast<TNxRGBQuad*>(wa.data()), ar, cw);
                a = wa.data();
            } else if (A == this) {
                std::memcpy(wa.data(), ar, size_t(cw) * bpp);
                a = wa.data();
            } else {
                a = ar;
            }
        }
        const uint8_t* br = B->PixelAddr(BX + u, BY + v + j);
        const uint8_t* b = br;
        // bkMaskIn always passes B's raw 32-bit row to keep its fourth byte as the weight; only a
        // row of this buffer is copied first.
        if (kind == bkMaskIn) {
            if (B == this) {
                std::memcpy(wb.data(), br, size_t(cw) * 4);
                b = wb.data();
            }
        } else if (!direct) {
            if (B->Bpp() == 4) std::memcpy(wb.data(), br, size_t(cw) * 4);
            else _RGBQUADcpyFromProcTable[B->FPixFormat](reinterpret_cast<TNxRGBQuad*>(wb.data()), br, cw);
            b = wb.data();
        } else if (B == this) {
            std::memcpy(wb.data(), br, size_t(cw) * bpp);
            b = wb.data();
        }
        // Loads the old destination pixels into the quad row for the kinds that combine with them.
        if (!direct && NeedsDest(kind)) {
            if (bpp == 4) std::memcpy(wd.data(), drow, size_t(cw) * 4);
            else fromQuad(reinterpret_cast<TNxRGBQuad*>(wd.data()), drow, cw);
        }
        // The mask row lies at the same offset as the operands; w stays null for kinds without a
        // mask.
        const uint8_t* w = mask ? mask->PixelAddr(mx + u, my + v + j) : nullptr;

        switch (kind) {
        case bkAlpha2:
            // 64 is half of the 128 scale and has its own half kernel.
            if (param == 64) (wbpp == 3 ? k.RGBHalf24_888 : k.RGBHalf32_8888)(d, a, b, cw);
            else (wbpp == 3 ? k.RGBAlpha24_888 : k.RGBAlpha32_8888)(d, a, b, cw);
            break;
        case bkAdd: (wbpp == 3 ? k.RGBAdd24_888 : k.RGBAdd32_8888)(d, b, cw); break;
        case bkSub: (wbpp == 3 ? k.RGBSub24_888 : k.RGBSub32_8888)(d, b, cw); break;
        case bkMaskOut: (wbpp == 3 ? k.RGBAlphaOutChannel : k.RGBAlphaOutChannel32)(d, b, w, cw); break;
        case bkMaskIn: k.RGBAlphaInChannel32(d, b, cw); break;
        case bkMask2:
            // Puts A into the destination first, so blending B over it by the mask gives A + (B -
            // A) * w.
            if (d != a) std::memmove(d, a, size_t(cw) * wbpp);
            (wbpp == 3 ? k.RGBAlphaOutChannel : k.RGBAlphaOutChannel32)(d, b, w, cw);
            break;
        case bkDouble: (wbpp == 3 ? k.RGBDoubleAlphaOutChannel : k.RGBDoubleAlphaOutChannel32)(d, b, w, cw); break;
        }
        // Converts the quad result back into this buffer's format.
        if (!direct) {
            if (bpp == 4) std::memcpy(drow, wd.data(), size_t(cw) * 4);
            else toQuad(drow, reinterpret_cast<const TNxRGBQuad*>(wd.data()), cw);
        }
    }
    // Right and bottom are one past the last pixel written.
    SetModified(TNxRect{X + u, Y + v, X + u + cw, Y + v + ch});
    return true;
}

bool TNxRGBBits::AlphaBlend(int X, int Y, const TNxRGBBits& A, int AX, int AY, const TNxRGBBits& B, int BX, int BY,
                            int W, int H, int alpha) {
    // Weights outside 0 to 128 are rejected before any pixel is touched.
    if (alpha < 0 || alpha > 128) return false;
    return BlendOp(bkAlpha2, X, Y, &A, AX, AY, &B, BX, BY, W, H, nullptr, 0, 0, alpha);
}

bool TNxRGBBits::AlphaBlend(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, int alpha) {
    if (alpha < 0 || alpha > 128) return false;
    // The destination serves as A at its own position, so the result is dest + (S - dest) * alpha
    // / 128.
    return BlendOp(bkAlpha2, X, Y, this, X, Y, &S, SX, SY, W, H, nullptr, 0, 0, alpha);
}

bool TNxRGBBits::SaturationAdd(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H) {
    return BlendOp(bkAdd, X, Y, nullptr, 0, 0, &S, SX, SY, W, H, nullptr, 0, 0, 0);
}

bool TNxRGBBits::SaturationSub(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H) {
    return BlendOp(bkSub, X, Y, nullptr, 0, 0, &S, SX, SY, W, H, nullptr, 0, 0, 0);
}

bool TNxRGBBits::DrawAlphaMask(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H,
                               const TNxAlpha& mask) {
    // The mask is read at the same coordinates as the source S.
    return BlendOp(bkMaskOut, X, Y, nullptr, 0, 0, &S, SX, SY, W, H, &mask, SX, SY, 0);
}

bool TNxRGBBits::DrawAlphaMask(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H) {
    // No mask object: the weight comes from the fourth byte of each 32-bit pixel of S.
    return BlendOp(bkMaskIn, X, Y, nullptr, 0, 0, &S, SX, SY, W, H, nullptr, 0, 0, 0);
}

bool TNxRGBBits::DrawAlphaMask(int X, int Y, const TNxRGBBits& A, int AX, int AY, const TNxRGBBits& B, int BX,
                               int BY, int W, int H, const TNxAlpha& mask) {
    // The mask follows B's position, not A's.
    return BlendOp(bkMask2, X, Y, &A, AX, AY, &B, BX, BY, W, H, &mask, BX, BY, 0);
}

bool TNxRGBBits::DrawDoubleAlphaMask(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H,
                                     const TNxAlpha& mask, int level) {
    if (level < 0 || level > 128) return false;
    return BlendOp(bkDouble, X, Y, nullptr, 0, 0, &S, SX, SY, W, H, &mask, SX, SY, level);
}

// --- Colour effects ----------------------------------------------------------------------

namespace {
enum TEffect { efTone, efMono, efSepia, efNegative };

// Changes only the first three bytes. Example: b = g = r = 100 gives s = 300, so blue 400 >> 3 =
// 50, green 400 / 5 = 80 and red 400 >> 2 = 100. All 255 gives 127, 204 and 255, so no value
// exceeds a byte.
template <int Bpp>
void SepiaRow(uint8_t* p, int n) {
    for (int i = 0; i < n; ++i, p += Bpp) {
        const int b = p[0], g = p[1], r = p[2], s = b + g + r;
        p[0] = static_cast<uint8_t>((b + s) >> 3);
        p[1] = static_cast<uint8_t>((s + g) / 5);
        p[2] = static_cast<uint8_t>((s + r) >> 2);
    }
}
// Inverts the first three bytes and leaves the fourth byte of 32-bit pixels as it is.
template <int Bpp>
void NegativeRow(uint8_t* p, int n) {
    for (int i = 0; i < n; ++i, p += Bpp) {
        p[0] = static_cast<uint8_t>(~p[0]);
        p[1] = static_cast<uint8_t>(~p[1]);
        p[2] = static_cast<uint8_t>(~p[2]);
    }
}
}  // namespace

// Clips the inclusive corners with CutCorners; an empty result counts as success. Then applies the
// chosen effect row by row, in place for 24- and 32-bit pixels.
bool TNxRGBBits::Effect(int x1, int y1, int x2, int y2, int kind, uint32_t tone) {
    if (!FCreated || !IsValidFormat(FPixFormat)) return false;
    TNxRect r;
    if (!CutCorners(FWidth, FHeight, x1, y1, x2, y2, r)) return true;
    const int bpp = Bpp();
    // 16-bit rows work on a copy as quads, which keeps the alpha bits of
    // 5551 and 4444 pixels.
    const int wbpp = bpp == 3 ? 3 : 4;
    const auto& k = FVector ? NxVectorKernels() : NxKernelsFor(nvPlain);
    // The work row is only needed, and only allocated, for 16-bit buffers.
    std::vector<TNxRGBQuad> tmp(bpp == 2 ? size_t(r.Width()) : 0);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = PixelAddr(r.left, y);
        uint8_t* p = row;
        if (bpp == 2) {
            _RGBQUADcpyFromProcTable[FPixFormat](tmp.data(), row, r.Width());
            p = reinterpret_cast<uint8_t*>(tmp.data());
        }
        switch (kind) {
        case efTone: (wbpp == 3 ? k.RGBTone24 : k.RGBTone32)(p, p, tone, r.Width()); break;
        case efMono: (wbpp == 3 ? RGBMonochrome24 : RGBMonochrome32)(p, p, r.Width()); break;
        case efSepia: wbpp == 3 ? SepiaRow<3>(p, r.Width()) : SepiaRow<4>(p, r.Width()); break;
        case efNegative: wbpp == 3 ? NegativeRow<3>(p, r.Width()) : NegativeRow<4>(p, r.Width()); break;
        }
        // Writes the processed quads back into the 16-bit row.
        if (bpp == 2) _RGBQUADcpyToProcTable[FPixFormat](row, tmp.data(), r.Width());
    }
    // Marks the whole buffer, not just the clipped rectangle.
    SetModified();
    return true;
}

// The tone value goes unchanged to the tone kernels.
bool TNxRGBBits::ToneChange(int x1, int y1, int x2, int y2, uint32_t tone) {
    return Effect(x1, y1, x2, y2, efTone, tone);
}
bool TNxRGBBits::Monochrome(int x1, int y1, int x2, int y2) { return Effect(x1, y1, x2, y2, efMono, 0); }
bool TNxRGBBits::Sepia(int x1, int y1, int x2, int y2) { return Effect(x1, y1, x2, y2, efSepia, 0); }
bool TNxRGBBits::Negative(int x1, int y1, int x2, int y2) { return Effect(x1, y1, x2, y2, efNegative, 0); }
