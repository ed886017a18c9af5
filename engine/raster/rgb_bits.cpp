/*
 * Keeps a pixel buffer of one format and depth and draws into it: single pixels, boxes, lines,
 * patterns and copies from other buffers. Depth, format and size are set first and frozen by
 * Create, which allocates packed rows; AttachPixels and the DIB class instead use memory with its
 * own pitch. Each drawing operation clips with the nx_raster helpers, picks the row routine for
 * its byte depth from _FormatAndDepthTable, and records the touched area in the modified
 * rectangle. That rectangle is reported through FOnChange at once, or once per
 * ModifiedOff/ModifiedOn pair. The Zooming functions scale raw rows by nearest neighbour.
 */
#include "engine/raster/rgb_bits.h"

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "engine/raster/raster_internal.h"

using namespace nx_raster;

// --- Shared helpers ---------------------------------------------------------------

namespace nx_raster {

// Works in 64 bits so X + W cannot overflow. The source start moves by what is cut off the top,
// and off the left when not mirrored; mirrored, a cut at the destination's right moves it.
// Example: dw = 100, X = 90, W = 20, SX = 0 mirrored gives dx = 90, w = 10, sx = 10, and source
// column 10 lands on 99.
bool PlanDest(int dw, int dh, int X, int Y, int SX, int SY, int W, int H, bool mirror, TPlan& p) {
    if (W <= 0 || H <= 0) return false;
    int64_t x0 = std::max<int64_t>(X, 0), x1 = std::min<int64_t>(int64_t(X) + W, dw);
    int64_t y0 = std::max<int64_t>(Y, 0), y1 = std::min<int64_t>(int64_t(Y) + H, dh);
    if (x0 >= x1 || y0 >= y1) return false;
    p.dx = static_cast<int>(x0);
    p.dy = static_cast<int>(y0);
    p.w = static_cast<int>(x1 - x0);
    p.h = static_cast<int>(y1 - y0);
    p.sy = static_cast<int>(SY + (y0 - Y));
    p.sx = static_cast<int>(mirror ? SX + (int64_t(X) + W - x1) : SX + (x0 - X));
    p.mirror = mirror;
    return true;
}

// Example: SX = -5, W = 20, sw = 10 keeps source columns 0..9; five columns are cut from each
// side, so X moves by 5 whether the left or the right cut is used.
bool CutSource(int sw, int sh, int& X, int& Y, int& SX, int& SY, int& W, int& H, bool mirror) {
    if (W <= 0 || H <= 0) return false;
    int64_t sx0 = std::max<int64_t>(SX, 0), sx1 = std::min<int64_t>(int64_t(SX) + W, sw);
    int64_t sy0 = std::max<int64_t>(SY, 0), sy1 = std::min<int64_t>(int64_t(SY) + H, sh);
    if (sx0 >= sx1 || sy0 >= sy1) return false;
    int64_t cutLeft = sx0 - SX, cutRight = int64_t(SX) + W - sx1;
    X = static_cast<int>(X + (mirror ? cutRight : cutLeft));
    Y = static_cast<int>(Y + (sy0 - SY));
    SX = static_cast<int>(sx0);
    SY = static_cast<int>(sy0);
    W = static_cast<int>(sx1 - sx0);
    H = static_cast<int>(sy1 - sy0);
    return true;
}

bool InsideSource(int sw, int sh, int SX, int SY, int W, int H) {
    return SX >= 0 && SY >= 0 && int64_t(SX) + W <= sw && int64_t(SY) + H <= sh;
}

void LimitCorners(int& x1, int& y1, int& x2, int& y2) {
    x1 = std::clamp(x1, -32768, 32768);
    y1 = std::clamp(y1, -32768, 32768);
    x2 = std::clamp(x2, -32768, 32768);
    y2 = std::clamp(y2, -32768, 32768);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
}

bool CutCorners(int w, int h, int x1, int y1, int x2, int y2, TNxRect& r) {
    LimitCorners(x1, y1, x2, y2);
    // Inclusive corners become an exclusive rectangle: (-3, 2)-(5, 4) in a 4 x 10 buffer gives
    // left 0, top 2, right 4, bottom 5.
    r = TNxRect{std::max(x1, 0), std::max(y1, 0), std::min(x2 + 1, w), std::min(y2 + 1, h)};
    return !r.IsRectEmpty();
}

bool CutAll(int dw, int dh, int X, int Y, int W, int H, const TSrc* srcs, int count, int& u0, int& v0, int& cw,
            int& ch) {
    if (W <= 0 || H <= 0) return false;
    // a0..a1 are the offsets u inside the rectangle with X + u in 0..dw-1; each source narrows
    // them so x + u stays in 0..w-1. Example: X = -2, W = 10, dw = 20 and one source at x = 3, w =
    // 8 give u0 = 2, cw = 3.
    int64_t a0 = std::max<int64_t>(0, -int64_t(X)), a1 = std::min<int64_t>(W, int64_t(dw) - X);
    int64_t b0 = std::max<int64_t>(0, -int64_t(Y)), b1 = std::min<int64_t>(H, int64_t(dh) - Y);
    for (int k = 0; k < count; ++k) {
        a0 = std::max<int64_t>(a0, -int64_t(srcs[k].x));
        a1 = std::min<int64_t>(a1, int64_t(srcs[k].w) - srcs[k].x);
        b0 = std::max<int64_t>(b0, -int64_t(srcs[k].y));
        b1 = std::min<int64_t>(b1, int64_t(srcs[k].h) - srcs[k].y);
    }
    if (a0 >= a1 || b0 >= b1) return false;
    u0 = static_cast<int>(a0);
    v0 = static_cast<int>(b0);
    cw = static_cast<int>(a1 - a0);
    ch = static_cast<int>(b1 - b0);
    return true;
}

}  // namespace nx_raster

// --- Life cycle --------------------------------------------------------------------

TNxRGBBits::TNxRGBBits() : FVector(NxVectorLevel() != nvPlain) {}

// Memory marked as owned elsewhere is left to its owner.
TNxRGBBits::~TNxRGBBits() {
    FLockCount = 0;
    FLocked = false;
    if (FCreated && !FOwnedElsewhere) std::free(FBlock);
}

void TNxRGBBits::SetBitDepth(TBitDepth depth) {
    // Frozen once created. A format that no longer fits the new depth becomes that depth's
    // default; bdNone and bd8 get pfNone.
    if (FCreated || depth < bdNone || depth > bd32) return;
    FBitDepth = depth;
    if (!ChkDepthAndFormat(depth, FPixFormat)) {
        static const TPixFormat def[5] = {pfNone, pfNone, pf16_565, pf24_888, pf32_888};
        FPixFormat = def[depth];
    }
}

void TNxRGBBits::SetPixFormat(TPixFormat format) {
    if (FCreated || format < pfNone || format > pf32_8888) return;
    FPixFormat = format;
    // When they disagree, the depth becomes the format's own byte depth.
    if (!ChkDepthAndFormat(FBitDepth, format)) FBitDepth = static_cast<TBitDepth>(FormatDepth(format));
}

bool TNxRGBBits::AllocPixels() {
    // Rows are packed at width * Bpp() bytes, top-down and zeroed.
    size_t row = size_t(FWidth) * Bpp();
    size_t total = row * size_t(FHeight);
    auto* block = static_cast<uint8_t*>(std::calloc(total, 1));
    if (!block) return false;
    FBlock = block;
    FBits = block;
    FPitch = static_cast<int>(row);
    return true;
}

void TNxRGBBits::FreePixels() {
    std::free(FBlock);
    FBlock = nullptr;
    FBits = nullptr;
    FPitch = 0;
}

// Pixel counts beyond this are refused: no picture of the game comes near it.
static constexpr int64_t kMaxPixels = int64_t(16384) * 16384;

bool TNxRGBBits::Create() {
    if (FCreated || !ChkDepthAndFormat(FBitDepth, FPixFormat)) return false;
    if (FWidth <= 0 || FHeight <= 0 || FBitDepth < bd8 || FBitDepth > bd32 || !IsValidFormat(FPixFormat))
        return false;
    // Caps the pixel count at 16384 x 16384 = 268,435,456 before allocating.
    if (int64_t(FWidth) * FHeight > kMaxPixels) return false;
    if (!AllocPixels()) return false;
    FCreated = true;
    FOwnedElsewhere = false;
    ResetModified();
    return true;
}

void TNxRGBBits::Release() {
    FLockCount = 0;
    FLocked = false;
    if (!FCreated) return;
    // Attached memory is only let go of, not freed.
    if (FOwnedElsewhere) DetachPixels();
    else FreePixels();
    FCreated = false;
    ResetModified();
}

bool TNxRGBBits::Resize(int width, int height) {
    if (width < 1 || height < 1) return false;
    // Before Create, only the size Create will use is recorded.
    if (!FCreated) {
        FWidth = width;
        FHeight = height;
        return true;
    }
    // Refused while locked, for instance while a DC from GetDC is out, and for attached memory.
    if (FLockCount > 0 || FOwnedElsewhere) return false;
    if (int64_t(width) * height > kMaxPixels) return false;
    int ow = FWidth, oh = FHeight;
    uint8_t* oldBlock = FBlock;
    FWidth = width;
    FHeight = height;
    // The new block comes before the old one is freed, so failure keeps the old size and pixels;
    // on success the pixels start zeroed, not copied.
    if (!AllocPixels()) {
        FWidth = ow;
        FHeight = oh;
        return false;
    }
    std::free(oldBlock);
    ResetModified();
    return true;
}

bool TNxRGBBits::Lock() {
    if (!FCreated) return false;
    // Locks nest: each Lock needs its own Unlock, and extra Unlocks stop at zero.
    ++FLockCount;
    FLocked = true;
    return true;
}

void TNxRGBBits::Unlock() {
    if (FLockCount > 0) --FLockCount;
    FLocked = FLockCount > 0;
}

// The caller's memory and pitch are used without copying; ownedElsewhere true makes Release only
// detach them.
void TNxRGBBits::AttachPixels(uint8_t* bits, int pitch, bool ownedElsewhere) {
    FBits = bits;
    FPitch = pitch;
    FOwnedElsewhere = ownedElsewhere;
    FCreated = true;
    ResetModified();
}

void TNxRGBBits::DetachPixels() {
    FBits = nullptr;
    FPitch = 0;
    FOwnedElsewhere = false;
}

// --- Modified rectangle ------------------------------------------------------------

void TNxRGBBits::ResetModified() {
    FModValid = false;
    FModRect = TNxRect{};
}

void TNxRGBBits::SetModified(const TNxRect& r) {
    if (!FCreated) return;
    // Merged with any pending rectangle and cut to the buffer; a rectangle wholly outside with
    // nothing pending records nothing. With reporting on, the change goes out at once.
    TNxRect u = r;
    if (FModValid) u.UnionRect(FModRect, r);
    TNxRect cut;
    if (cut.IntersectRect(u, TNxRect{0, 0, FWidth, FHeight})) {
        FModRect = cut;
        FModValid = true;
    }
    if (FModSwitch) ModifiedFlush();
}

void TNxRGBBits::SetModified(int x1, int y1, int x2, int y2) {
    LimitCorners(x1, y1, x2, y2);
    // Inclusive corners: (2, 3)-(5, 3) marks a 4 x 1 strip.
    SetModified(TNxRect{x1, y1, x2 + 1, y2 + 1});
}

void TNxRGBBits::SetModified() { SetModified(TNxRect{0, 0, FWidth, FHeight}); }

bool TNxRGBBits::GetModifiedRect(TNxRect& r) const {
    if (!FModValid) {
        r = TNxRect{};
        return false;
    }
    r = FModRect;
    return true;
}

// Calls nest; only the ModifiedOn that brings the count back to zero reports, once, the union of
// everything marked meanwhile.
void TNxRGBBits::ModifiedOff() {
    ++FModOffCount;
    FModSwitch = false;
}

void TNxRGBBits::ModifiedOn() {
    if (FModOffCount > 0) --FModOffCount;
    if (FModOffCount == 0) {
        FModSwitch = true;
        ModifiedFlush();
    }
}

// Reports only when something is pending, then clears it for the next change.
void TNxRGBBits::ModifiedFlush() {
    if (!FModValid) return;
    Change();
    ResetModified();
}

void TNxRGBBits::Change() {
    if (FOnChange) FOnChange(*this);
}

// --- Pixel access ---------------------------------------------------------------------

bool TNxRGBBits::PSet(int x, int y, uint32_t value) {
    // value is already a pixel value of this format; TNxRGBtoPixel converts a colour.
    if (!FCreated || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return false;
    _FormatAndDepthTable.Store[Bpp()](PixelAddr(x, y), value);
    SetModified(TNxRect{x, y, x + 1, y + 1});
    return true;
}

uint32_t TNxRGBBits::PGet(int x, int y) const {
    // Outside the buffer reads 0, which is also a valid pixel value.
    if (!FCreated || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
    return _FormatAndDepthTable.Load[Bpp()](PixelAddr(x, y));
}

uint32_t TNxRGBBits::TNxRGBtoPixel(uint32_t colour) const {
    return IsValidFormat(FPixFormat) ? _FormatAndDepthTable.To[FPixFormat](colour) : 0;
}

TNxRGB TNxRGBBits::PixeltoTNxRGB(uint32_t value) const {
    return IsValidFormat(FPixFormat) ? TNxRGB(_FormatAndDepthTable.From[FPixFormat](value)) : TNxRGB();
}

// --- Filling ---------------------------------------------------------------------------

bool TNxRGBBits::Cls() {
    if (!FCreated) return false;
    // Row by row, because the pitch may exceed the row (DIB padding) or be negative (bottom-up
    // rows).
    for (int y = 0; y < FHeight; ++y) std::memset(PixelAddr(0, y), 0, size_t(FWidth) * Bpp());
    SetModified();
    return true;
}

bool TNxRGBBits::BoxFill(int x1, int y1, int x2, int y2, uint32_t value) {
    if (!FCreated) return false;
    LimitCorners(x1, y1, x2, y2);
    TNxRect r;
    if (CutCorners(FWidth, FHeight, x1, y1, x2, y2, r)) {
        auto fill = _FormatAndDepthTable.Memset[Bpp()];
        for (int y = r.top; y < r.bottom; ++y) fill(PixelAddr(r.left, y), value, r.Width());
    }
    SetModified(TNxRect{x1, y1, x2 + 1, y2 + 1});
    return true;
}

bool TNxRGBBits::Box(int x1, int y1, int x2, int y2, uint32_t value) {
    if (!FCreated) return false;
    LimitCorners(x1, y1, x2, y2);
    // Four one-pixel edges with reporting off, so listeners see one change for the box; corners
    // are filled twice.
    ModifiedOff();
    BoxFill(x1, y1, x2, y1, value);
    BoxFill(x1, y2, x2, y2, value);
    BoxFill(x1, y1, x1, y2, value);
    BoxFill(x2, y1, x2, y2, value);
    ModifiedOn();
    return true;
}

bool TNxRGBBits::Line(int x1, int y1, int x2, int y2, uint32_t value) {
    if (!FCreated) return false;
    x1 = std::clamp(x1, -32768, 32768);
    y1 = std::clamp(y1, -32768, 32768);
    x2 = std::clamp(x2, -32768, 32768);
    y2 = std::clamp(y2, -32768, 32768);
    // Swapped so the line runs downward; stepX carries the horizontal direction.
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    auto store = _FormatAndDepthTable.Store[Bpp()];
    auto plot = [&](int x, int y) {
        // Clipped per pixel, so only a line's visible part is drawn.
        if (x >= 0 && y >= 0 && x < FWidth && y < FHeight) store(PixelAddr(x, y), value);
    };
    // Counts are inclusive. The longer axis steps every pixel; the other steps when the
    // accumulator reaches the longer count. (0,0)-(3,1): dx = 4, dy = 2 plots (0,0), (1,0), (2,1),
    // (3,1). Equal counts take the second branch, a diagonal.
    const int dx = std::abs(x2 - x1) + 1, dy = y2 - y1 + 1, stepX = x2 >= x1 ? 1 : -1;
    int x = x1, y = y1, acc = 0;
    if (dy < dx) {
        for (int i = 0; i < dx; ++i) {
            plot(x, y);
            x += stepX;
            acc += dy;
            if (acc >= dx) {
                acc -= dx;
                ++y;
            }
        }
    } else {
        for (int i = 0; i < dy; ++i) {
            plot(x, y);
            ++y;
            acc += dx;
            if (acc >= dy) {
                acc -= dy;
                x += stepX;
            }
        }
    }
    SetModified(x1, y1, x2, y2);
    return true;
}

// --- Pattern transfers ----------------------------------------------------------------------

bool TNxRGBBits::PutPat(int x, int y, const void* pattern, int H, int W) {
    return PutPatPitch(x, y, W * Bpp(), pattern, H, W);
}

bool TNxRGBBits::PutPatPitch(int x, int y, int pitch, const void* pattern, int H, int W) {
    if (!FCreated || !pattern) return false;
    TPlan p;
    // Nothing visible still counts as success. The pattern is read from its own (0, 0), so
    // clipping moves where reading starts.
    if (!PlanDest(FWidth, FHeight, x, y, 0, 0, W, H, FReverse, p)) return true;
    const int bpp = Bpp();
    auto* pat = static_cast<const uint8_t*>(pattern);
    // With FReverse set rows go reversed through MemcpyR.
    auto rev = _FormatAndDepthTable.MemcpyR[bpp];
    for (int j = 0; j < p.h; ++j) {
        const uint8_t* s = pat + ptrdiff_t(p.sy + j) * pitch + ptrdiff_t(p.sx) * bpp;
        if (p.mirror) rev(PixelAddr(p.dx, p.dy + j), s, p.w);
        else std::memmove(PixelAddr(p.dx, p.dy + j), s, size_t(p.w) * bpp);
    }
    SetModified(TNxRect{p.dx, p.dy, p.dx + p.w, p.dy + p.h});
    return true;
}

bool TNxRGBBits::PasPat(int x, int y, uint32_t key, const void* pattern, int H, int W) {
    return PasPatPitch(x, y, key, W * Bpp(), pattern, H, W);
}

bool TNxRGBBits::PasPatPitch(int x, int y, uint32_t key, int pitch, const void* pattern, int H, int W) {
    if (!FCreated || !pattern) return false;
    TPlan p;
    if (!PlanDest(FWidth, FHeight, x, y, 0, 0, W, H, FReverse, p)) return true;
    const int bpp = Bpp();
    auto* pat = static_cast<const uint8_t*>(pattern);
    // key is a pixel value passed unchanged to the keyed row routine.
    auto fn = p.mirror ? _FormatAndDepthTable.MemcpyRK[bpp] : _FormatAndDepthTable.MemcpyK[bpp];
    for (int j = 0; j < p.h; ++j)
        fn(PixelAddr(p.dx, p.dy + j), pat + ptrdiff_t(p.sy + j) * pitch + ptrdiff_t(p.sx) * bpp, p.w, key);
    SetModified(TNxRect{p.dx, p.dy, p.dx + p.w, p.dy + p.h});
    return true;
}

bool TNxRGBBits::PasMPat(int x, int y, int maskW, int maskH, const void* pattern, const uint8_t* mask, int H,
                         int W) {
    if (!FCreated || !pattern || !mask || maskW <= 0 || maskH <= 0) return false;
    TPlan p;
    if (!PlanDest(FWidth, FHeight, x, y, 0, 0, W, H, FReverse, p)) return true;
    // The mask holds one bit per pixel in rows of (maskW + 7) / 8 bytes (maskW = 10 gives 2),
    // tiled from the pattern's origin: row sy % maskH, first bit sx % maskW.
    const int bpp = Bpp(), maskPitch = (maskW + 7) / 8, pitch = W * bpp;
    auto* pat = static_cast<const uint8_t*>(pattern);
    auto fn = p.mirror ? _FormatAndDepthTable.MemcpyRM[bpp] : _FormatAndDepthTable.MemcpyM[bpp];
    for (int j = 0; j < p.h; ++j) {
        int sy = p.sy + j;
        fn(PixelAddr(p.dx, p.dy + j), pat + ptrdiff_t(sy) * pitch + ptrdiff_t(p.sx) * bpp, p.w,
           mask + ptrdiff_t(sy % maskH) * maskPitch, maskW, p.sx % maskW);
    }
    SetModified(TNxRect{p.dx, p.dy, p.dx + p.w, p.dy + p.h});
    return true;
}

bool TNxRGBBits::GetPat(int x, int y, void* buffer, int H, int W) const {
    if (!FCreated || !buffer) return false;
    TPlan p;
    // Never mirrored; buffer entries for pixels outside this buffer are left untouched.
    if (!PlanDest(FWidth, FHeight, x, y, 0, 0, W, H, false, p)) return true;
    const int bpp = Bpp();
    auto* out = static_cast<uint8_t*>(buffer);
    for (int j = 0; j < p.h; ++j)
        std::memcpy(out + ptrdiff_t(p.sy + j) * W * bpp + ptrdiff_t(p.sx) * bpp, PixelAddr(p.dx, p.dy + j),
                    size_t(p.w) * bpp);
    return true;
}

// --- Transfers between buffers ------------------------------------------------------------

// mode 0 copy, 1 keyed, 2 masked (mask tiled from the source rectangle's corner).
bool TNxRGBBits::DrawFrom(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, int mode, uint32_t key,
                          int maskW, int maskH, const uint8_t* mask) {
    // Unlike ClipDraw, nothing is cut from the source: it must lie wholly inside S. An empty
    // rectangle is a successful no-op.
    if (!FCreated || !S.FCreated || !IsCompatibleFormat(FPixFormat, S.FPixFormat)) return false;
    if (W <= 0 || H <= 0) return true;
    if (!InsideSource(S.FWidth, S.FHeight, SX, SY, W, H)) return false;
    TPlan p;
    if (!PlanDest(FWidth, FHeight, X, Y, SX, SY, W, H, FReverse, p)) return true;
    const int bpp = Bpp();
    const size_t rowBytes = size_t(p.w) * bpp;
    // Drawing from this buffer into itself goes through a row copy, and runs
    // bottom-up when the destination lies below the source, so that no row is
    // overwritten before it has been read.
    std::vector<uint8_t> tmp(&S == this ? rowBytes : 0);
    const bool upward = &S == this && p.dy > p.sy;
    const auto& T = _FormatAndDepthTable;
    const int maskPitch = (maskW + 7) / 8;
    for (int k = 0; k < p.h; ++k) {
        const int j = upward ? p.h - 1 - k : k;
        const uint8_t* s = S.PixelAddr(p.sx, p.sy + j);
        if (!tmp.empty()) {
            std::memcpy(tmp.data(), s, rowBytes);
            s = tmp.data();
        }
        uint8_t* d = PixelAddr(p.dx, p.dy + j);
        if (mode == 0) {
            if (p.mirror) T.MemcpyR[bpp](d, s, p.w);
            else NxMemcpy(d, s, rowBytes);
        } else if (mode == 1) {
            (p.mirror ? T.MemcpyRK : T.MemcpyK)[bpp](d, s, p.w, key);
        } else {
            // Counted from the requested corner SX, SY, so clipping does not shift the mask.
            int my = (p.sy + j - SY) % maskH;
            (p.mirror ? T.MemcpyRM : T.MemcpyM)[bpp](d, s, p.w, mask + ptrdiff_t(my) * maskPitch, maskW,
                                                     (p.sx - SX) % maskW);
        }
    }
    SetModified(TNxRect{p.dx, p.dy, p.dx + p.w, p.dy + p.h});
    return true;
}

bool TNxRGBBits::Draw(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H) {
    return DrawFrom(X, Y, S, SX, SY, W, H, 0, 0, 0, 0, nullptr);
}

bool TNxRGBBits::ClipDraw(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H) {
    if (FReverse || !FCreated || !S.FCreated) return false;
    // Refused when mirrored. The source is cut first and Draw cuts the destination; a source cut
    // to nothing returns what Draw returns for an empty copy.
    if (!CutSource(S.FWidth, S.FHeight, X, Y, SX, SY, W, H, false)) return IsCompatibleFormat(FPixFormat, S.FPixFormat);
    return Draw(X, Y, S, SX, SY, W, H);
}

bool TNxRGBBits::DrawKey(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H, uint32_t keyColour) {
    // keyColour is a colour, converted to this buffer's pixel value.
    return DrawFrom(X, Y, S, SX, SY, W, H, 1, TNxRGBtoPixel(keyColour), 0, 0, nullptr);
}

bool TNxRGBBits::DrawTLKey(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H) {
    // The source's TopLeftGet value is used as the key with no conversion.
    return DrawFrom(X, Y, S, SX, SY, W, H, 1, S.TopLeftGet(), 0, 0, nullptr);
}

bool TNxRGBBits::DrawMask(int X, int Y, int maskW, int maskH, const uint8_t* mask, const TNxRGBBits& S, int SX,
                          int SY, int W, int H) {
    // Checked here because DrawFrom divides by maskW and maskH.
    if (!mask || maskW <= 0 || maskH <= 0) return false;
    return DrawFrom(X, Y, S, SX, SY, W, H, 2, 0, maskW, maskH, mask);
}

bool TNxRGBBits::ConvertCopy(int X, int Y, const TNxRGBBits& S, int SX, int SY, int W, int H) {
    if (!FCreated || !S.FCreated || !IsValidFormat(FPixFormat) || !IsValidFormat(S.FPixFormat)) return false;
    // Any source rectangle is accepted: cut to S, mirror-aware, then to this buffer.
    if (!CutSource(S.FWidth, S.FHeight, X, Y, SX, SY, W, H, FReverse)) return true;
    TPlan p;
    if (!PlanDest(FWidth, FHeight, X, Y, SX, SY, W, H, FReverse, p)) return true;
    static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");
    // Between two distinct 32-bit buffers the conversion below comes down to
    // copying each pixel with its fourth byte cleared: done in one pass, as
    // the presentation copies whole frames this way.
    const bool wide = FPixFormat == pf32_888 || FPixFormat == pf32_8888;
    const bool wideSource = S.FPixFormat == pf32_888 || S.FPixFormat == pf32_8888;
    // Mirrored copies and copies within one buffer take the row path below.
    if (wide && wideSource && &S != this && !p.mirror) {
        for (int j = 0; j < p.h; ++j) {
            const uint8_t* src = S.PixelAddr(p.sx, p.sy + j);
            uint8_t* dst = PixelAddr(p.dx, p.dy + j);
            for (int i = 0; i < p.w; ++i) {
                uint32_t v;
                std::memcpy(&v, src + 4 * i, 4);
                v &= 0x00FFFFFFu;
                std::memcpy(dst + 4 * i, &v, 4);
            }
        }
        SetModified(TNxRect{p.dx, p.dy, p.dx + p.w, p.dy + p.h});
        return true;
    }
    // Any two formats meet in 24-bit triples: the row is widened to TNxRGB, reversed if mirrored,
    // then narrowed to this format.
    std::vector<TNxRGB> row(size_t(p.w));
    auto from = _RGBTRIPLEcpyFromProcTable[S.FPixFormat];
    auto to = _RGBTRIPLEcpyToProcTable[FPixFormat];
    // Each row passes through `row`; onto itself with the destination below
    // the source the rows are taken bottom-up (see DrawFrom).
    const bool upward = &S == this && p.dy > p.sy;
    for (int k = 0; k < p.h; ++k) {
        const int j = upward ? p.h - 1 - k : k;
        from(row.data(), S.PixelAddr(p.sx, p.sy + j), p.w);
        if (p.mirror) std::reverse(row.begin(), row.end());
        to(PixelAddr(p.dx, p.dy + j), row.data(), p.w);
    }
    SetModified(TNxRect{p.dx, p.dy, p.dx + p.w, p.dy + p.h});
    return true;
}

bool TNxRGBBits::IndexColorCopy(int X, int Y, const uint8_t* indices, const TNxRGBQuad* palette, int H, int W,
                                int paletteCount, int pitch) {
    if (!FCreated || !indices || !palette || !IsValidFormat(FPixFormat)) return false;
    // A negative pitch means index rows packed W bytes apart.
    if (pitch < 0) pitch = W;
    TPlan p;
    if (!PlanDest(FWidth, FHeight, X, Y, 0, 0, W, H, FReverse, p)) return true;
    std::vector<TNxRGBQuad> row(size_t(p.w));
    auto to = _RGBQUADcpyToProcTable[FPixFormat];
    for (int j = 0; j < p.h; ++j) {
        // Indices at or past paletteCount come out black.
        RGBQUADcpyFrom8(row.data(), indices + ptrdiff_t(p.sy + j) * pitch + p.sx, palette, paletteCount, p.w);
        if (p.mirror) std::reverse(row.begin(), row.end());
        to(PixelAddr(p.dx, p.dy + j), row.data(), p.w);
    }
    SetModified(TNxRect{p.dx, p.dy, p.dx + p.w, p.dy + p.h});
    return true;
}

// --- TNxRGBDib ----------------------------------------------------------------------------------

TNxRGBDib::~TNxRGBDib() { Release(); }

bool nx_raster::AllocDibRows(size_t rowBytes, int height, bool bottomUp, uint8_t*& block, uint8_t*& bits,
                             int& pitch) {
    // Rows round up to a multiple of 4 bytes: a 3-pixel 24-bit row of 9 bytes takes 12.
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    auto* mem = static_cast<uint8_t*>(std::calloc(stride * size_t(height), 1));
    if (!mem) return false;
    block = mem;
    // The image's top row is the last in memory and the pitch negative, so stepping by pitch still
    // moves down the image.
    if (bottomUp) {
        bits = mem + stride * size_t(height - 1);
        pitch = -static_cast<int>(stride);
    } else {
        bits = mem;
        pitch = static_cast<int>(stride);
    }
    return true;
}

bool TNxRGBDib::AllocPixels() {
    return nx_raster::AllocDibRows(size_t(FWidth) * Bpp(), FHeight, FDirection == ddBottomUp, FBlock, FBits, FPitch);
}

TNxDC* TNxRGBDib::GetDC() {
    if (!FCreated) return nullptr;
    // A snapshot of bits, pitch, size and format. Each call locks, so Resize is refused until the
    // matching ReleaseDC.
    FDC = TNxDC{FBits, FPitch, FWidth, FHeight, FBitDepth, FPixFormat};
    Lock();
    return &FDC;
}

void TNxRGBDib::ReleaseDC(TNxDC* dc) {
    // Only this object's own DC unlocks.
    if (dc == &FDC) Unlock();
}

bool TNxRGBDib::AssociateBitmap(uint8_t* topRow, int pitch, int width, int height, TPixFormat format) {
    if (FCreated || !topRow || width <= 0 || height <= 0 || !IsValidFormat(format)) return false;
    // The pitch may be negative, but must span a row of pixels; Release only detaches this memory.
    if (std::abs(int64_t(pitch)) < int64_t(width) * FormatDepth(format)) return false;
    FWidth = width;
    FHeight = height;
    FPixFormat = format;
    FBitDepth = static_cast<TBitDepth>(FormatDepth(format));
    AttachPixels(topRow, pitch, true);
    return true;
}

bool TNxRGBDib::SetBitmap(const TNxDC& surface) {
    if (FCreated || !surface.Bits || !IsValidFormat(surface.PixFormat)) return false;
    const int bpp = FormatDepth(surface.PixFormat);
    if (surface.Width <= 0 || surface.Height <= 0 || std::abs(int64_t(surface.Pitch)) < int64_t(surface.Width) * bpp)
        return false;
    FWidth = surface.Width;
    FHeight = surface.Height;
    FPixFormat = surface.PixFormat;
    FBitDepth = static_cast<TBitDepth>(bpp);
    // Unlike AssociateBitmap, the surface is copied into owned memory; row y is read at Bits + y *
    // Pitch, so a negative pitch works too.
    if (!Create()) return false;
    for (int y = 0; y < FHeight; ++y)
        std::memcpy(PixelAddr(0, y), surface.Bits + ptrdiff_t(y) * surface.Pitch, size_t(FWidth) * bpp);
    SetModified();
    return true;
}

void TNxRGBDib::ReleaseBitmap() { Release(); }

// --- Scaling ---------------------------------------------------------------------------------------

namespace {
template <class Pix>
void ZoomRows(const uint8_t* src, int sw, int sh, int spitch, uint8_t* dst, int dw, int dh, int dpitch) {
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Nearest neighbour over N = max(sw, dw) steps: each writes *s to *d, and s or d advances when
    // its accumulator reaches N. Widening 2 to 4 gives s0 s0 s1 s1; narrowing 4 to 2 overwrites,
    // keeping s1 s3. Rows step the same way over M, pitches in bytes.
    const int N = std::max(sw, dw), M = std::max(sh, dh);
    const uint8_t* sr = src;
    uint8_t* dr = dst;
    int accS = 0, accD = 0;
    for (int row = 0; row < M; ++row) {
        const Pix* s = reinterpret_cast<const Pix*>(sr);
        Pix* d = reinterpret_cast<Pix*>(dr);
        int as = 0, ad = 0;
        for (int k = 0; k < N; ++k) {
            *d = *s;
            as += sw;
            ad += dw;
            if (as >= N) {
                as -= N;
                ++s;
            }
            if (ad >= N) {
                ad -= N;
                ++d;
            }
        }
        accS += sh;
        accD += dh;
        if (accS >= M) {
            accS -= M;
            sr += spitch;
        }
        if (accD >= M) {
            accD -= M;
            dr += dpitch;
        }
    }
}
}  // namespace

void Zooming(const uint8_t* src, int sw, int sh, int spitch, uint8_t* dst, int dw, int dh, int dpitch) {
    ZoomRows<uint8_t>(src, sw, sh, spitch, dst, dw, dh, dpitch);
}

// Pixels are 3-byte TNxRGB; pitches stay in bytes.
void Zooming24(const TNxRGB* src, int sw, int sh, int spitch, TNxRGB* dst, int dw, int dh, int dpitch) {
    ZoomRows<TNxRGB>(reinterpret_cast<const uint8_t*>(src), sw, sh, spitch, reinterpret_cast<uint8_t*>(dst), dw, dh,
                     dpitch);
}
