/*
 * Loads BMP, JPG, PNG and key-table GNY pictures through a file manager into pixel buffers, alpha
 * planes, panels and parts sets, and also holds the nearest-neighbour scaling blits and the
 * volume-to-attenuation law. The picture type comes from the name's extension before any file is
 * opened; TOpenFile keeps the stream open for one load, and Decode dispatches on the type. The GNY
 * key table and the work bit depth are process-wide atomics read by every load, so they should be
 * set before pictures are loaded. New buffers are built at the work pixel format and handed to
 * callers only after decoding succeeds.
 */
#include "adventure/support_picture.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "engine/archive/file_man.h"
#include "engine/panels/panel.h"
#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/guard.h"
#include "persist/error_log.h"

namespace {

// Not copied or owned; while it is null, Decode fails every LZH picture.
std::atomic<const uint8_t*> gGnyKeyTable{nullptr};
// Read by WorkPixFormat at each load; SetWorkBitDepth lets it hold only bd24 or bd32.
std::atomic<TBitDepth> gWorkDepth{bd24};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Lengths must match, then bytes are compared with ASCII-only upper-casing, so "png" matches "PNG"
// while non-ASCII bytes must be equal.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

// Every loader accepts a null cause when the caller does not want the text.
void SetCause(std::string* cause, const char* text) {
    if (cause) *cause = text;
}

// The file manager's stream for the time of one load.
class TOpenFile {
public:
    TOpenFile(TFileMan& fm, const std::string& name) : fm_(fm), s_(fm.Open(name)) {}
    // Only a stream that Open actually returned is closed, so a failed open needs no cleanup.
    ~TOpenFile() {
        if (s_) fm_.Close(s_);
    }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;
    TStream* get() const { return s_; }

private:
    TFileMan& fm_;
    TStream* s_;
};

// Whether the stream holds a PNG with an alpha channel; the position is kept.
bool PngHasAlpha(TStream& s) {
    // ChkChannelPng reads ahead in the stream; restoring the position lets the decoder start where
    // the check began. A result of 4 is taken as a PNG with alpha.
    const int64_t pos = s.Position();
    const bool yes = ChkChannelPng(s) == 4;
    s.SetPosition(pos);
    return yes;
}

bool Decode(TNxPictureType type, TStream& s, TNxRGBBits& bits, TNxAlpha* alpha, int x, int y) {
    switch (type) {
    case ptBmp: return bits.DrawBmpStream(s, x, y);
    case ptJpg: return bits.DrawJpegStream(s, x, y);
    case ptPng:
        // The alpha plane is filled only when the caller passed one and the PNG has alpha;
        // otherwise the colour-only decoder runs and the plane is not touched.
        if (alpha && PngHasAlpha(s)) return bits.DrawPngStream(s, *alpha, x, y);
        return bits.DrawPngStream(s, x, y);
    case ptLzh: {
        // Loaded once, so the null test and the decode use the same table even if another thread
        // selects a new one meanwhile.
        const uint8_t* key = gGnyKeyTable.load();
        return key && bits.DrawGnyStream(s, x, y, key);
    }
    default: return false;
    }
}

}  // namespace

TNxPictureType PictureTypeOf(std::string_view name) {
    // The last dot decides: "a.b.Png" gives ptPng, while no dot or an empty extension ("x.") gives
    // ptNone.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return ptNone;
    const std::string_view ext = name.substr(dot + 1);
    if (SameNoCase(ext, "BMP")) return ptBmp;
    if (SameNoCase(ext, "JPG")) return ptJpg;
    if (SameNoCase(ext, "PNG")) return ptPng;
    if (SameNoCase(ext, "LZH")) return ptLzh;
    return ptNone;
}

void SelectGnyKeyTable(const uint8_t* table) { gGnyKeyTable.store(table); }
const uint8_t* CurrentGnyKeyTable() { return gGnyKeyTable.load(); }

void SetWorkBitDepth(TBitDepth depth) {
    if (depth == bd24 || depth == bd32) gWorkDepth.store(depth);
}
TBitDepth WorkBitDepth() { return gWorkDepth.load(); }
TPixFormat WorkPixFormat() { return gWorkDepth.load() == bd32 ? pf32_888 : pf24_888; }

bool LoadNewPicture(const std::string& name, TFileMan& fm, bool wantAlpha, std::unique_ptr<TNxRGBBits>& bits,
                    std::unique_ptr<TNxAlpha>& alpha, std::string* cause) {
    // The outputs are emptied first, so a failure at any later step leaves both null.
    bits.reset();
    alpha.reset();
    const TNxPictureType type = PictureTypeOf(name);
    if (type == ptNone) {
        SetCause(cause, "FileType Error");
        return false;
    }
    // TOpenFile closes the stream on every return below.
    TOpenFile f(fm, name);
    if (!f.get()) {
        SetCause(cause, "FileOpen Error");
        return false;
    }
    std::unique_ptr<TNxRGBBits> b(new (std::nothrow) TNxRGBBits);
    std::unique_ptr<TNxAlpha> a;
    if (!b) {
        SetCause(cause, "Alloc Error");
        return false;
    }
    b->SetPixFormat(WorkPixFormat());
    // Both this check and the one in Decode restore the stream position, so testing twice is
    // harmless. A PNG without alpha, or any other type, leaves the alpha pointer null.
    if (wantAlpha && type == ptPng && PngHasAlpha(*f.get())) {
        a.reset(new (std::nothrow) TNxAlpha);
        if (!a) {
            SetCause(cause, "Alloc Error");
            return false;
        }
    }
    const bool ok = NxGuard([&] { return Decode(type, *f.get(), *b, a.get(), 0, 0); });
    // A decoder can return true without having created the picture, so Created is checked as well.
    if (!ok || !b->Created()) {
        SetCause(cause, "FileLoad Error");
        return false;
    }
    // The results are moved out only after success; on failure the local buffers are freed when
    // they go out of scope.
    bits = std::move(b);
    alpha = std::move(a);
    return true;
}

bool LoadPicture(TNxRGBBits& bits, TNxAlpha* alpha, const std::string& name, TFileMan& fm, int x, int y,
                 std::string* cause) {
    const TNxPictureType type = PictureTypeOf(name);
    if (type == ptNone) {
        SetCause(cause, "FileType Error");
        return false;
    }
    TOpenFile f(fm, name);
    if (!f.get()) {
        SetCause(cause, "FileOpen Error");
        return false;
    }
    // The caller's buffers are drawn into at (x, y), and success rests on the decoder's result
    // alone.
    const bool ok = NxGuard([&] { return Decode(type, *f.get(), bits, alpha, x, y); });
    if (!ok) SetCause(cause, "FileLoad Error");
    return ok;
}

bool SetPanelPicture(TNxRGBPanel& panel, const std::string& name, TFileMan& fm, std::string* cause) {
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    if (!LoadNewPicture(name, fm, true, bits, alpha, cause)) return false;
    // Raw pointers are taken before the move, because bits and alpha are empty once AdoptImage has
    // taken them.
    TNxRGBBits* b = bits.get();
    TNxAlpha* a = alpha.get();
    panel.AdoptImage(std::move(bits), std::move(alpha));
    panel.SetImage(b);
    panel.SetAlpha(a);
    panel.SetMaskMode(a ? mmAlpha : mmOpaque);
    return true;
}

void ReleasePanelPicture(TNxRGBPanel& panel) {
    // The panel stops pointing at its images before they are freed, so it never holds pointers to
    // released buffers.
    panel.SetImage(nullptr);
    panel.SetAlpha(nullptr);
    panel.FreeOwnedImage();
}

bool CreatePanelBuffer(TNxRGBPanel& panel, bool withAlpha, std::string* cause) {
    std::unique_ptr<TNxRGBBits> b(new (std::nothrow) TNxRGBBits);
    std::unique_ptr<TNxAlpha> a;
    // The alpha plane is allocated only when asked for; if either allocation fails, nothing is
    // given to the panel and the unique pointers free whatever was made.
    if (!b || (withAlpha && !(a = std::unique_ptr<TNxAlpha>(new (std::nothrow) TNxAlpha)))) {
        SetCause(cause, "Alloc Error");
        return false;
    }
    b->SetPixFormat(WorkPixFormat());
    // Both buffers take the panel's current size, so the panel must be sized before this call.
    if (!b->Resize(panel.SizeX(), panel.SizeY()) || !b->Create()) {
        SetCause(cause, "NxRGBBits Init Error");
        return false;
    }
    if (a && (!a->Resize(panel.SizeX(), panel.SizeY()) || !a->Create())) {
        SetCause(cause, "NxAlpha Init Error");
        return false;
    }
    TNxRGBBits* pb = b.get();
    TNxAlpha* pa = a.get();
    panel.AdoptImage(std::move(b), std::move(a));
    panel.SetImage(pb);
    panel.SetAlpha(pa);
    // Without alpha the panel's mask mode is left unchanged, whereas SetPanelPicture sets
    // mmOpaque.
    if (pa) panel.SetMaskMode(mmAlpha);
    return true;
}

TNxPictureLoader PanelPictureLoader(TFileMan& fm) {
    // fm is captured by reference and must outlive the returned loader; no cause text is passed
    // back.
    return [&fm](TNxRGBPanel& panel, const std::string& picture) { return SetPanelPicture(panel, picture, fm); };
}

bool LoadPictureParts(std::unique_ptr<TNxRGBParts>& parts, const std::string& name, TFileMan& fm,
                      const TNxPartsData* data) {
    // An existing parts set is reused; a new one is created only when the pointer is null.
    if (!parts) parts.reset(new (std::nothrow) TNxRGBParts);
    if (!parts) {
        ErrLog().AddErrorLine("NxRGBLoad Alloc Error");
        return false;
    }
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    std::string cause;
    if (!LoadNewPicture(name, fm, true, bits, alpha, &cause)) {
        ErrLog().AddErrorLine("NxRGBLoad " + cause);
        return false;
    }
    // The old parts are freed only after the new picture has loaded, so a failed load keeps the
    // previous parts.
    parts->FreeParts();
    parts->SetPixFormat(bits->PixFormat());
    if (!parts->SetParts(bits.get(), alpha.get(), data)) {
        ErrLog().AddErrorLine("NxRGBLoad NxRGBParts SetParts Error");
        return false;
    }
    return true;
}

// --- Scaling ------------------------------------------------------------------------------

namespace {

// Blending mixes only the first three channels, three quarters destination to one quarter source,
// truncated: d=200, s=100 gives 175. Copying moves all Bpp bytes, including the fourth byte at 32
// bits.
template <int Bpp, bool Blend>
void PutPixel(uint8_t* d, const uint8_t* s) {
    if constexpr (Blend) {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((3 * d[c] + s[c]) / 4);
    } else {
        for (int c = 0; c < Bpp; ++c) d[c] = s[c];
    }
}

// Walks max(s, d) steps; a destination position is written once, on the
// last step before it advances, with the source position of that step.
template <int Bpp, bool Blend>
void Zoom(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh) {
    // Null buffers or any non-positive size draw nothing.
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Each axis takes max(source, destination) steps, adding the destination size to one
    // accumulator and the source size to another, and advancing the matching position when its
    // accumulator reaches the step count.
    const int mx = std::max(sw, dw), my = std::max(sh, dh);
    int sy = 0, dy = 0, accSy = 0, accDy = 0;
    for (int j = 0; j < my; ++j) {
        accDy += dh;
        if (accDy >= my) {
            accDy -= my;
            const uint8_t* srow = src + static_cast<ptrdiff_t>(sy) * spitch;
            uint8_t* drow = dst + static_cast<ptrdiff_t>(dy) * dpitch;
            int sx = 0, dx = 0, accSx = 0, accDx = 0;
            for (int i = 0; i < mx; ++i) {
                accDx += dw;
                // Enlarging 2 to 4 makes destination pixels 0..3 take source 0, 0, 1, 1; shrinking
                // 4 to 2 makes destination 0 take source 1 and destination 1 take source 3.
                if (accDx >= mx) {
                    accDx -= mx;
                    PutPixel<Bpp, Blend>(drow + dx * Bpp, srow + sx * Bpp);
                    ++dx;
                }
                accSx += sw;
                if (accSx >= mx) {
                    accSx -= mx;
                    ++sx;
                }
            }
            ++dy;
        }
        // The source row advances after any write on this step, which gives the same choice of
        // rows vertically as of columns horizontally.
        accSy += sh;
        if (accSy >= my) {
            accSy -= my;
            ++sy;
        }
    }
}

}  // namespace

void ZoomCopy8(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh) {
    Zoom<1, false>(src, spitch, sw, sh, dst, dpitch, dw, dh);
}
void ZoomCopy24(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh) {
    Zoom<3, false>(src, spitch, sw, sh, dst, dpitch, dw, dh);
}
void ZoomCopy32(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh) {
    Zoom<4, false>(src, spitch, sw, sh, dst, dpitch, dw, dh);
}
void ZoomBlend24(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh) {
    Zoom<3, true>(src, spitch, sw, sh, dst, dpitch, dw, dh);
}
void ZoomBlend32(const uint8_t* src, int spitch, int sw, int sh, uint8_t* dst, int dpitch, int dw, int dh) {
    Zoom<4, true>(src, spitch, sw, sh, dst, dpitch, dw, dh);
}

// --- Volume -------------------------------------------------------------------------------

int VolumeToAttenuation(int volume) {
    // Volume 50 gives -2000 and volume 1 gives -3960; 0 and below drop to the -10000 floor.
    if (volume <= 0) return -10000;
    if (volume >= 100) return 0;
    return 40 * volume - 4000;
}

int VolumeToAttenuation(int a, int b) {
    // The product is formed in 64 bits, so large inputs cannot overflow: a=50, b=50 gives 25 and
    // so -3000. Clamping to -1..100 sends any negative result to the -10000 floor.
    const int64_t v = int64_t(a) * b / 100;
    return VolumeToAttenuation(static_cast<int>(std::clamp<int64_t>(v, -1, 100)));
}
