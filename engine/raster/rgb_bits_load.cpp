// Picture loaders of TNxRGBBits: decode into this buffer's format and put
// the picture at (X, Y).
#include <cstdlib>

#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"

namespace {

// Frees what a loader allocated.
struct TFree {
    // Owns the buffer a decoder fills and frees it with std::free when the loader returns, whether
    // the load succeeded or failed, so the decoded pixels never outlive the call.
    uint8_t* p = nullptr;
    ~TFree() { std::free(p); }
};

// The end coordinates are summed in 64 bits so a large X plus w cannot overflow int; for example X
// = 16000 and w = 500 give 16500, which is over 16384, so the result is false.
bool FitsAt(int X, int Y, int w, int h) {
    return X >= 0 && Y >= 0 && int64_t(X) + w <= 16384 && int64_t(Y) + h <= 16384;
}

}  // namespace

// A buffer that is not yet created is sized to exactly cover the picture at (X, Y): 100×50 at (10,
// 20) gives 110×70. A buffer that is already created is never resized, and PutPat receives the
// height before the width.
bool TNxRGBBits::PlaceImage(uint8_t* pixels, int w, int h, int X, int Y) {
    if (!FCreated) {
        if (!FitsAt(X, Y, w, h) || !Resize(X + w, Y + h) || !Create()) return false;
    }
    return PutPat(X, Y, pixels, h, w);
}

bool TNxRGBBits::DrawBmpStream(TStream& stream, int X, int Y) {
    TFree px;
    int w = 0, h = 0;
    // The decoder converts straight into FPixFormat, so an invalid format fails before any byte of
    // the stream is read.
    if (!IsValidFormat(FPixFormat) || !LoadBmp(stream, &px.p, w, h, FPixFormat)) return false;
    return PlaceImage(px.p, w, h, X, Y);
}

bool TNxRGBBits::DrawJpegStream(TStream& stream, int X, int Y) {
    TFree px;
    int w = 0, h = 0;
    if (!IsValidFormat(FPixFormat) || !LoadJpeg(stream, &px.p, w, h, FPixFormat)) return false;
    return PlaceImage(px.p, w, h, X, Y);
}

bool TNxRGBBits::DrawPngStream(TStream& stream, int X, int Y) {
    TFree px;
    int w = 0, h = 0;
    if (!IsValidFormat(FPixFormat) || !LoadPng(stream, &px.p, w, h, FPixFormat)) return false;
    return PlaceImage(px.p, w, h, X, Y);
}

bool TNxRGBBits::DrawPngWMStream(TStream& stream, int X, int Y) {
    TFree px;
    int w = 0, h = 0;
    if (!IsValidFormat(FPixFormat) || !LoadPngWhiteMat(stream, &px.p, w, h, FPixFormat)) return false;
    return PlaceImage(px.p, w, h, X, Y);
}

// Creates the alpha plane on demand in the same way PlaceImage creates the colour buffer, so both
// planes get the same size when they are created by the same call.
static bool PlaceAlpha(TNxAlpha& alpha, const uint8_t* bytes, int w, int h, int X, int Y) {
    if (!alpha.Created()) {
        if (!FitsAt(X, Y, w, h) || !alpha.Resize(X + w, Y + h) || !alpha.Create()) return false;
    }
    return alpha.PutAlpha(X, Y, bytes, h, w);
}

bool TNxRGBBits::DrawPngStream(TStream& stream, TNxAlpha& alpha, int X, int Y) {
    TFree px, al;
    int w = 0, h = 0;
    if (!IsValidFormat(FPixFormat) || !LoadPng(stream, &px.p, &al.p, w, h, FPixFormat)) return false;
    // Because && stops at the first false, the alpha plane is written only after the colour
    // picture was placed.
    return PlaceImage(px.p, w, h, X, Y) && PlaceAlpha(alpha, al.p, w, h, X, Y);
}

bool TNxRGBBits::DrawPngWMStream(TStream& stream, TNxAlpha& alpha, int X, int Y) {
    TFree px, al;
    int w = 0, h = 0;
    if (!IsValidFormat(FPixFormat) || !LoadPngWhiteMat(stream, &px.p, &al.p, w, h, FPixFormat)) return false;
    return PlaceImage(px.p, w, h, X, Y) && PlaceAlpha(alpha, al.p, w, h, X, Y);
}

// keyTable is passed to LoadGny unchanged; this loader reads no byte of it.
bool TNxRGBBits::DrawGnyStream(TStream& stream, int X, int Y, const uint8_t* keyTable) {
    TFree px;
    int w = 0, h = 0;
    if (!IsValidFormat(FPixFormat) || !LoadGny(stream, &px.p, w, h, FPixFormat, keyTable)) return false;
    return PlaceImage(px.p, w, h, X, Y);
}
