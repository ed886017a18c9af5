/*
 * Implements an 8-bit alpha plane held as one byte per pixel. The size is set first and then
 * Create allocates the bytes. Until that happens, every drawing and copying method returns false,
 * and PGet returns 0. The rectangle methods pass their coordinates through the clipping helpers
 * CutCorners, PlanDest, CutSource and CutAll. They then work row by row through PixelAddr, using
 * memset or memmove, or the row kernels picked by FVector. TNxAlphaDib swaps in a padded row
 * layout by overriding AllocBytes. LoadAlphaStream and ComposeAlphaChannel build on the same row
 * access.
 */
#include "engine/raster/alpha.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/raster/decoders.h"
#include "engine/raster/kernels.h"
#include "engine/raster/raster_internal.h"

using namespace nx_raster;

namespace {
// Bound on width * height used by Create and Resize. It is computed in 64 bits, so 16384 * 16384 =
// 268435456 fits, and the products it is compared with cannot overflow int.
constexpr int64_t kMaxPixels = int64_t(16384) * 16384;

// The vector kernel set is used when the plane's FVector flag is set; otherwise the nvPlain set is
// used.
const TNxVectorKernels& KernelsOf(bool vector) { return vector ? NxVectorKernels() : NxKernelsFor(nvPlain); }
}  // namespace

// FVector starts true whenever NxVectorLevel reports anything other than nvPlain. SetVector can
// override it later.
TNxAlpha::TNxAlpha() : FVector(NxVectorLevel() != nvPlain) {}

TNxAlpha::~TNxAlpha() { FreeBytes(); }

// Allocates width * height zeroed bytes with no row padding, so the pitch equals the width and the
// top row starts the block. The pointers are replaced only when calloc succeeds.
bool TNxAlpha::AllocBytes() {
    auto* block = static_cast<uint8_t*>(std::calloc(size_t(FWidth) * size_t(FHeight), 1));
    if (!block) return false;
    FBlock = block;
    FBits = block;
    FPitch = FWidth;
    return true;
}

// Leaves FCreated unchanged; Release and the destructor decide what it means.
void TNxAlpha::FreeBytes() {
    std::free(FBlock);
    FBlock = nullptr;
    FBits = nullptr;
    FPitch = 0;
}

bool TNxAlpha::Create() {
    // Fails on a plane that is already created rather than reallocating it, so Release must come
    // first. An empty or oversized size also fails.
    if (FCreated || FWidth <= 0 || FHeight <= 0 || int64_t(FWidth) * FHeight > kMaxPixels) return false;
    if (!AllocBytes()) return false;
    FCreated = true;
    return true;
}

void TNxAlpha::Release() {
    FreeBytes();
    FCreated = false;
}

// Before Create, this only records the new size. On a created plane, the virtual AllocBytes builds
// the new block in the subclass's layout. The old pixels are not copied, so the TNxAlpha block
// starts zeroed. If allocation fails, the previous width and height are restored.
bool TNxAlpha::Resize(int width, int height) {
    if (width < 1 || height < 1 || int64_t(width) * height > kMaxPixels) return false;
    if (!FCreated) {
        FWidth = width;
        FHeight = height;
        return true;
    }
    int ow = FWidth, oh = FHeight;
    uint8_t* old = FBlock;
    FWidth = width;
    FHeight = height;
    if (!AllocBytes()) {
        FWidth = ow;
        FHeight = oh;
        return false;
    }
    std::free(old);
    return true;
}

bool TNxAlpha::Fill(uint8_t v) {
    if (!FCreated) return false;
    // Goes row by row through PixelAddr because the pitch may be wider than the width, as in the
    // padded TNxAlphaDib rows.
    for (int y = 0; y < FHeight; ++y) std::memset(PixelAddr(0, y), v, size_t(FWidth));
    return true;
}

bool TNxAlpha::PSet(int x, int y, uint8_t v) {
    // Coordinates outside the plane are refused with false instead of being clipped.
    if (!FCreated || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return false;
    *PixelAddr(x, y) = v;
    return true;
}

uint8_t TNxAlpha::PGet(int x, int y) const {
    // Outside the plane, or before Create, this reads as 0, the same value as a transparent pixel.
    if (!FCreated || x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
    return *PixelAddr(x, y);
}

bool TNxAlpha::Line(int x1, int y1, int x2, int y2, uint8_t v) {
    if (!FCreated) return false;
    // Clamping to ±32768 keeps dx and dy at most 65537, so the accumulator cannot overflow int.
    x1 = std::clamp(x1, -32768, 32768);
    y1 = std::clamp(y1, -32768, 32768);
    x2 = std::clamp(x2, -32768, 32768);
    y2 = std::clamp(y2, -32768, 32768);
    // After the swap, y never decreases, so y-steps are always +1 and only x needs the sign stepX.
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Both counts include both endpoints. For example, (0,0) to (3,1) gives dx 4 and dy 2.
    const int dx = std::abs(x2 - x1) + 1, dy = y2 - y1 + 1, stepX = x2 >= x1 ? 1 : -1;
    int x = x1, y = y1, acc = 0;
    const bool xMajor = dy < dx;
    // Tracing (0,0)-(3,1) with major 4 and minor 2: acc goes 2, 4→0 (y becomes 1), 2, 4. The
    // pixels plotted are (0,0), (1,0), (2,1) and (3,1). When dx equals dy the line is y-major, and
    // every step also moves x, giving a diagonal.
    const int major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    for (int i = 0; i < major; ++i) {
        // Each pixel is clipped on its own, so a line that partly or wholly misses the plane still
        // returns true.
        if (x >= 0 && y >= 0 && x < FWidth && y < FHeight) *PixelAddr(x, y) = v;
        if (xMajor) x += stepX;
        else ++y;
        acc += minor;
        if (acc >= major) {
            acc -= major;
            if (xMajor) ++y;
            else x += stepX;
        }
    }
    return true;
}

bool TNxAlpha::BoxFill(int x1, int y1, int x2, int y2, uint8_t v) {
    if (!FCreated) return false;
    TNxRect r;
    // When CutCorners leaves nothing, nothing is drawn but the call still succeeds. r.bottom and
    // r.right are exclusive in the loops.
    if (CutCorners(FWidth, FHeight, x1, y1, x2, y2, r))
        for (int y = r.top; y < r.bottom; ++y) std::memset(PixelAddr(r.left, y), v, size_t(r.Width()));
    return true;
}

bool TNxAlpha::ToneDown(int x1, int y1, int x2, int y2, int level) {
    if (!FCreated || level < 0 || level > 128) return false;
    TNxRect r;
    if (CutCorners(FWidth, FHeight, x1, y1, x2, y2, r))
        for (int y = r.top; y < r.bottom; ++y) {
            uint8_t* p = PixelAddr(r.left, y);
            // level 64 halves each byte (255 becomes 127 by integer division); level 128 leaves
            // bytes unchanged; level 0 clears them.
            for (int i = 0; i < r.Width(); ++i) p[i] = static_cast<uint8_t>(level * p[i] / 128);
        }
    return true;
}

bool TNxAlpha::PutAlpha(int x, int y, const uint8_t* bytes, int H, int W) {
    // The caller's rows are packed with no padding, so the pitch is W.
    return PutAlphaPitch(x, y, W, bytes, H, W);
}

bool TNxAlpha::PutAlphaPitch(int x, int y, int pitch, const uint8_t* bytes, int H, int W) {
    if (!FCreated || !bytes) return false;
    TPlan p;
    // p.sx and p.sy are the offsets into the caller's bytes of the first pixel that lands on the
    // plane. A rectangle entirely off the plane returns true with nothing copied.
    if (!PlanDest(FWidth, FHeight, x, y, 0, 0, W, H, false, p)) return true;
    for (int j = 0; j < p.h; ++j)
        std::memmove(PixelAddr(p.dx, p.dy + j), bytes + ptrdiff_t(p.sy + j) * pitch + p.sx, size_t(p.w));
    return true;
}

bool TNxAlpha::GetAlpha(int x, int y, uint8_t* bytes, int H, int W) const {
    if (!FCreated || !bytes) return false;
    TPlan p;
    if (!PlanDest(FWidth, FHeight, x, y, 0, 0, W, H, false, p)) return true;
    for (int j = 0; j < p.h; ++j)
        std::memcpy(bytes + ptrdiff_t(p.sy + j) * W + p.sx, PixelAddr(p.dx, p.dy + j), size_t(p.w));
    return true;
}

// kind: 0 copy (source must lie inside S), 1 blend with S over this, 2 extract,
// 3 saturating add, 4 saturating subtract. The others cut the source.
bool TNxAlpha::SourceOp(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int kind, int value) {
    if (!FCreated || !S.FCreated) return false;
    if (kind == 0) {
        // For a copy, an empty rectangle is a successful no-op, but a source reaching outside S
        // fails. The other kinds clip and treat an empty result as success.
        if (W <= 0 || H <= 0) return true;
        if (!InsideSource(S.FWidth, S.FHeight, SX, SY, W, H)) return false;
    } else if (!CutSource(S.FWidth, S.FHeight, X, Y, SX, SY, W, H, false)) {
        return true;
    }
    TPlan p;
    if (!PlanDest(FWidth, FHeight, X, Y, SX, SY, W, H, false, p)) return true;
    const auto& k = KernelsOf(FVector);
    // When S is this same plane, each source row is first copied into tmp, so the destination row
    // is written from a snapshot.
    std::vector<uint8_t> tmp(&S == this ? size_t(p.w) : 0);
    // The blend weight is set once before the row loop. AlphaBlend has already limited it to
    // 0..128.
    if (kind == 1) SetAlphaParam(value);
    for (int j = 0; j < p.h; ++j) {
        const uint8_t* s = S.PixelAddr(p.sx, p.sy + j);
        if (!tmp.empty()) {
            std::memcpy(tmp.data(), s, tmp.size());
            s = tmp.data();
        }
        uint8_t* d = PixelAddr(p.dx, p.dy + j);
        switch (kind) {
        case 0: std::memmove(d, s, size_t(p.w)); break;
        // An alpha of 64 selects the RGBHalf8 kernel. The destination row serves as both the
        // output and the first input.
        case 1: (value == 64 ? k.RGBHalf8 : k.RGBAlpha8)(d, d, s, p.w); break;
        case 2: k.RGBExtractAlpha(d, s, static_cast<uint32_t>(value), p.w); break;
        case 3: k.RGBSAddAlpha(d, s, static_cast<uint32_t>(value), p.w); break;
        case 4: k.RGBSSubAlpha(d, s, static_cast<uint32_t>(value), p.w); break;
        }
    }
    return true;
}

bool TNxAlpha::Draw(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H) {
    return SourceOp(X, Y, S, SX, SY, W, H, 0, 0);
}

bool TNxAlpha::AlphaBlend(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int alpha) {
    if (alpha < 0 || alpha > 128) return false;
    return SourceOp(X, Y, S, SX, SY, W, H, 1, alpha);
}

bool TNxAlpha::Extract(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int level) {
    // Here out-of-range levels are clamped to 0..255, whereas AlphaBlend refuses an out-of-range
    // alpha.
    return SourceOp(X, Y, S, SX, SY, W, H, 2, std::clamp(level, 0, 255));
}

bool TNxAlpha::SAdd(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int level) {
    return SourceOp(X, Y, S, SX, SY, W, H, 3, std::clamp(level, 0, 255));
}

bool TNxAlpha::SSub(int X, int Y, const TNxAlpha& S, int SX, int SY, int W, int H, int level) {
    return SourceOp(X, Y, S, SX, SY, W, H, 4, std::clamp(level, 0, 255));
}

bool TNxAlpha::AlphaBlend(int X, int Y, const TNxAlpha& A, int AX, int AY, const TNxAlpha& B, int BX, int BY, int W,
                          int H, int alpha) {
    if (!FCreated || !A.FCreated || !B.FCreated || alpha < 0 || alpha > 128) return false;
    const TSrc src[2] = {{AX, AY, A.FWidth, A.FHeight}, {BX, BY, B.FWidth, B.FHeight}};
    int u, v, cw, ch;
    // CutAll clips the rectangle against this plane and both sources at once. u and v are the
    // offsets of the first kept pixel, and cw x ch is the part left.
    if (!CutAll(FWidth, FHeight, X, Y, W, H, src, 2, u, v, cw, ch)) return true;
    const auto& k = KernelsOf(FVector);
    SetAlphaParam(alpha);
    auto fn = alpha == 64 ? k.RGBHalf8 : k.RGBAlpha8;
    // Rows of A and B are copied into ta and tb before blending, so this plane may also be A or B.
    std::vector<uint8_t> ta(static_cast<size_t>(cw)), tb(static_cast<size_t>(cw));
    for (int j = 0; j < ch; ++j) {
        std::memcpy(ta.data(), A.PixelAddr(AX + u, AY + v + j), ta.size());
        std::memcpy(tb.data(), B.PixelAddr(BX + u, BY + v + j), tb.size());
        fn(PixelAddr(X + u, Y + v + j), ta.data(), tb.data(), cw);
    }
    return true;
}

bool TNxAlpha::LoadAlphaStream(TStream& stream, int X, int Y) {
    uint8_t* bytes = nullptr;
    int w = 0, h = 0;
    if (!LoadAlpha(stream, &bytes, w, h)) return false;
    bool ok = true;
    if (!FCreated) {
        // Only for a plane that is not yet created: the origin must be non-negative and each far
        // edge at most 16384. The plane is then sized to hold the picture; 100 x 50 placed at
        // (10,20) becomes 110 x 70. A created plane keeps its size, and PutAlpha clips the
        // picture.
        ok = int64_t(X) + w <= 16384 && int64_t(Y) + h <= 16384 && X >= 0 && Y >= 0 && Resize(X + w, Y + h) &&
             Create();
    }
    if (ok) ok = PutAlpha(X, Y, bytes, h, w);
    // LoadAlpha allocated bytes because it started as null, so it is freed whether or not
    // placement succeeded.
    std::free(bytes);
    return ok;
}

// --- TNxAlphaDib ---------------------------------------------------------------------

TNxAlphaDib::~TNxAlphaDib() { Release(); }

bool TNxAlphaDib::AllocBytes() {
    // The row direction is passed to AllocDibRows as a bottom-up flag. It can only be changed
    // before Create.
    return nx_raster::AllocDibRows(size_t(FWidth), FHeight, FDirection == ddBottomUp, FBlock, FBits, FPitch);
}

TNxDC* TNxAlphaDib::GetDC() {
    if (!FCreated) return nullptr;
    // FDC is rebuilt from the current bits and pitch on each call. The returned pointer refers to
    // a member, so it stays valid only as long as the plane does.
    FDC = TNxDC{FBits, FPitch, FWidth, FHeight, bd8, pfNone};
    return &FDC;
}

// --- Composition -----------------------------------------------------------------------

bool ComposeAlphaChannel(TNxAlpha& D, int X, int Y, TNxAlpha& R, const TNxAlpha& A, int AX, int AY,
                         const TNxAlpha& B, int BX, int BY, int W, int H, int rate) {
    if (rate < 0 || rate > 128) return false;
    if (!D.Created() || !A.Created() || !B.Created() || !R.Created()) return false;
    // R is written at B's coordinates, so it must cover all of B.
    if (R.Width() < B.Width() || R.Height() < B.Height()) return false;
    TPlan p;
    // Only D clips the rectangle. A and B are tested pixel by pixel, and positions outside them
    // read as 0.
    if (!PlanDest(D.Width(), D.Height(), X, Y, 0, 0, W, H, false, p)) return true;
    const int ax0 = AX + p.sx, ay0 = AY + p.sy, bx0 = BX + p.sx, by0 = BY + p.sy;
    for (int j = 0; j < p.h; ++j) {
        uint8_t* d = D.PixelAddr(p.dx, p.dy + j);
        const int ay = ay0 + j, by = by0 + j;
        for (int i = 0; i < p.w; ++i) {
            const int ax = ax0 + i, bx = bx0 + i;
            const bool inA = ax >= 0 && ay >= 0 && ax < A.Width() && ay < A.Height();
            const bool inB = bx >= 0 && by >= 0 && bx < B.Width() && by < B.Height();
            const int a = inA ? *A.PixelAddr(ax, ay) : 0;
            const int b = inB ? *B.PixelAddr(bx, by) : 0;
            // For example, a 200, b 100 and rate 64 give v = 200 + (-100 * 64) / 128 = 150.
            // Integer division truncates toward zero.
            const int v = a + (b - a) * rate / 128;
            d[i] = static_cast<uint8_t>(v);
            // Continuing that example, R gets 64 * 100 / 150 = 42. With rate 128, v equals b, so R
            // gets 128 wherever b is nonzero.
            if (inB) *R.PixelAddr(bx, by) = static_cast<uint8_t>(v < 1 ? 0 : rate * b / v);
        }
    }
    return true;
}
