/*
 * Loads the water tables, a grey wipe mask and the halo pictures, and composes transition frames
 * that turn picture A into picture B. Start records A, B and the type, Advance adds elapsed
 * frames, and Draw picks the frame. Types 0 to 6, 13 and 14 draw from the elapsed count, while
 * types 7 to 12 count one step per drawing at which time passed and build each frame from the
 * previous one. When the count reaches Length, Finish copies B and clears the type. A target of
 * another layout is drawn through FFrame, which is kept between drawings and converted back after
 * each one.
 */
#include "adventure/effect_man.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/raster/decoders.h"
#include "engine/util/game_errors.h"
#include "engine/util/guard.h"
#include "engine/util/stream.h"

namespace {

constexpr int W = kEffectWidth;
constexpr int H = kEffectHeight;

// Callers pass nullptr when they want no reason, so the text is only stored when a string was
// given.
void SetCause(std::string* cause, const std::string& text) {
    if (cause) *cause = text;
}

// Reads a whole file of exactly `size` bytes through the file manager.
bool ReadExact(TFileMan& fm, const char* name, size_t size, std::vector<uint8_t>& out, std::string* cause) {
    if (!fm.FileIsExist(name)) {
        SetCause(cause, std::string("FileOpen Error ") + name);
        return false;
    }
    // Existence is checked before opening so a missing file reports the same open error as a
    // failed open.
    TStream* s = fm.Open(name);
    if (!s) {
        SetCause(cause, std::string("FileOpen Error ") + name);
        return false;
    }
    // Any failure inside the guarded block, including a size mismatch, is reported as a size
    // error; the stream is closed before that result is returned.
    const bool ok = NxGuard([&] {
        // Comparing the size before resizing means a file of any other length never allocates or
        // touches out.
        if (s->Size() != int64_t(size)) return false;
        out.resize(size);
        s->SetPosition(0);
        return s->Read(out.data(), int64_t(size)) == int64_t(size);
    });
    fm.Close(s);
    if (!ok) SetCause(cause, std::string("FileSize Error ") + name);
    return ok;
}

// Nearest-neighbour scaling between rectangles of two buffers of one
// layout; blend = mix 3 : 1 into the destination.
void Zoom(const TNxRGBBits& src, int sx, int sy, int sw, int sh, TNxRGBBits& dst, int dx, int dy, int dw, int dh,
          bool blend) {
    const uint8_t* s = src.PixelAddr(sx, sy);
    uint8_t* d = dst.PixelAddr(dx, dy);
    // Only 3 or 4 bytes per pixel reach here, because Start accepts nothing else and FFrame copies
    // A's layout; anything not 4 takes the 24-bit kernels.
    if (dst.Bpp() == 4) {
        if (blend) ZoomBlend32(s, src.Pitch(), sw, sh, d, dst.Pitch(), dw, dh);
        else ZoomCopy32(s, src.Pitch(), sw, sh, d, dst.Pitch(), dw, dh);
    } else {
        if (blend) ZoomBlend24(s, src.Pitch(), sw, sh, d, dst.Pitch(), dw, dh);
        else ZoomCopy24(s, src.Pitch(), sw, sh, d, dst.Pitch(), dw, dh);
    }
    // Only the destination rectangle is marked, e.g. the whole screen for the zooms that fill 0,0
    // to 640,480.
    dst.SetModified(TNxRect{dx, dy, dx + dw, dy + dh});
}

// Start requires this of both A and B: created, with pixel memory, exactly 640x480 and 3 or 4
// bytes per pixel.
bool FullScreenPicture(const TNxRGBBits* p) {
    return p && p->Created() && p->Bits() && p->Width() == W && p->Height() == H && (p->Bpp() == 3 || p->Bpp() == 4);
}

}  // namespace

// --- Water tables ----------------------------------------------------------------------------

bool TNXWaterTable::Load(TFileMan& fm, std::string* cause) {
    // Releasing first means any failure below leaves Loaded false. The files are read in order and
    // the first failure stops the rest, keeping its cause.
    Release();
    std::vector<uint8_t> dist, sin, multi;
    if (!ReadExact(fm, "WaterDistTbl.bin", kDistBytes, dist, cause) ||
        !ReadExact(fm, "WaterSinTbl.bin", kSinBytes, sin, cause) ||
        !ReadExact(fm, "WaterMultiTbl.bin", kMultiBytes, multi, cause))
        return false;
    return LoadFromBytes(dist.data(), dist.size(), sin.data(), sin.size(), multi.data(), multi.size(), cause);
}

bool TNXWaterTable::LoadFromBytes(const uint8_t* dist, size_t distSize, const uint8_t* sin, size_t sinSize,
                                  const uint8_t* multi, size_t multiSize, std::string* cause) {
    Release();
    if (!dist || !sin || !multi || distSize != kDistBytes || sinSize != kSinBytes || multiSize != kMultiBytes) {
        SetCause(cause, "WaterTable Size Error");
        return false;
    }
    // A wave value indexes a row of 255 displacements.
    for (size_t i = 0; i < kSinBytes; ++i) {
        // The largest accepted index is amplitude 31, value 254: 31 * 255 + 254 = 8159, the last
        // byte of the 8160-byte table.
        if (sin[i] >= kWaveValues) {
            SetCause(cause, "WaterSinTbl Value Error");
            return false;
        }
    }
    const bool filled = NxGuard([&] {
        FDist.resize(size_t(kDistRows) * kDistCols);
        // Each entry is two little-endian bytes, e.g. 0x34 then 0x12 gives 0x1234.
        for (size_t i = 0; i < FDist.size(); ++i) FDist[i] = uint16_t(dist[2 * i] | (dist[2 * i + 1] << 8));
        std::memcpy(FSin, sin, kSinBytes);
        FMulti.assign(multi, multi + kMultiBytes);
        FPhase.resize(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) FPhase[size_t(y) * W + size_t(x)] = uint8_t((4u * Dist(x, y)) & 255u);
    });
    if (!filled) {  // only the buffers can fail: out of memory
        Release();
        SetCause(cause, "Alloc Error");
        return false;
    }
    return true;
}

void TNXWaterTable::Release() {
    FDist.clear();
    // shrink_to_fit hands the memory back; emptying FPhase is what makes Loaded false.
    FDist.shrink_to_fit();
    FMulti.clear();
    FMulti.shrink_to_fit();
    FPhase.clear();
    FPhase.shrink_to_fit();
    std::memset(FSin, 0, sizeof FSin);
}

uint16_t TNXWaterTable::Dist(int x, int y) const {
    // The table holds one quarter; the others mirror it about the centre.
    const int row = y < kDistRows ? kDistRows - 1 - y : y - kDistRows;
    const int col = x < kDistCols ? kDistCols - 1 - x : x - kDistCols;
    return FDist[size_t(row) * kDistCols + size_t(col)];
}

// --- Fade mask -------------------------------------------------------------------------------

bool TNXFadeAlphaMask::LoadFromStream(TStream& stream, std::string* cause) {
    // Releasing first leaves both planes empty on every failure path below.
    Release();
    int w = 0, h = 0;
    // Look at the size first so that a damaged header allocates nothing.
    bool ok = NxGuard([&] {
        const int64_t start = stream.Position();
        const bool read = LoadAlpha(stream, nullptr, w, h);
        // The position is restored so the real load below starts again at the header.
        stream.SetPosition(start);
        return read;
    });
    if (!ok) {
        SetCause(cause, "FadeMask Load Error");
        return false;
    }
    if (w != W || h != H) {
        SetCause(cause, "FadeMask Size Error");
        return false;
    }
    // The decoded size is checked again because only the header was read above.
    ok = NxGuard([&] { return FMask.LoadAlphaStream(stream, 0, 0); });
    if (!ok || FMask.Width() != W || FMask.Height() != H) {
        Release();
        SetCause(cause, "FadeMask Load Error");
        return false;
    }
    // The work plane is the same size as the mask; MaskWipe rebuilds it from the mask every frame.
    if (!FWork.Resize(W, H) || !FWork.Create()) {
        Release();
        SetCause(cause, "FadeMask Alloc Error");
        return false;
    }
    return true;
}

bool TNXFadeAlphaMask::Load(TFileMan& fm, const std::string& name, std::string* cause) {
    Release();
    if (!fm.FileIsExist(name)) {
        SetCause(cause, "FadeMask FileOpen Error " + name);
        return false;
    }
    TStream* s = fm.Open(name);
    if (!s) {
        SetCause(cause, "FadeMask FileOpen Error " + name);
        return false;
    }
    std::string why;
    const bool ok = LoadFromStream(*s, &why);
    fm.Close(s);
    // The stream-level reason is followed by the file name, e.g. "FadeMask Size Error " and then
    // the name.
    if (!ok) SetCause(cause, why + " " + name);
    return ok;
}

void TNXFadeAlphaMask::Release() {
    FMask.Release();
    FWork.Release();
}

// --- Halo images -----------------------------------------------------------------------------

const char* const TNXHalationImage::kBackName = "HaloBack.bmp";
const char* const TNXHalationImage::kSpriteNames[kSprites] = {"HaloBlueB.bmp", "HaloYellowB.bmp", "HaloYellowS.bmp",
                                                              "HaloBlueS.bmp", "HaloGreen.bmp"};
// Used by Halo as c = (k - 5) * reach / 32 rows at step k; reach 240 at step 37 gives c = 240, cx
// = 320, the screen's centre.
const int TNXHalationImage::kReach[kSprites] = {240, 84, 366, 160, 292};

void TNXHalationImage::Load(TFileMan& fm, TBitDepth depth) {
    Release();
    // Any other depth falls back to 24 bits.
    if (depth != bd24 && depth != bd32) depth = bd24;
    // Buffer allocation failure throws, while a missing file or a failed decode only yields a null
    // picture. FLoaded is set even when every picture is null.
    auto one = [&](const char* name) -> std::unique_ptr<TNxRGBBits> {
        std::unique_ptr<TNxRGBBits> p(new (std::nothrow) TNxRGBBits);
        if (!p) throw EGameErr("TNXHalationImage Alloc Error");
        p->SetBitDepth(depth);
        if (!fm.FileIsExist(name)) return nullptr;
        // Decoding creates the buffer at the picture's size.
        if (!LoadPicture(*p, nullptr, name, fm)) return nullptr;
        return p;
    };
    FBack = one(kBackName);
    for (int i = 0; i < kSprites; ++i) FSprites[i] = one(kSpriteNames[i]);
    FLoaded = true;
}

void TNXHalationImage::Release() {
    FBack.reset();
    for (auto& s : FSprites) s.reset();
    FLoaded = false;
}

// --- Effect manager --------------------------------------------------------------------------

int TEffectMan::Length(int type) {
    // Time-based types count frames and per-drawing types count steps; an unknown type gives 0, so
    // its first drawing finishes at once.
    switch (type) {
        case etCrossFade: return 32;
        case etCrossFadeFast: return 16;
        case etCrossFadeSlow: return 64;
        case etPushUp:
        case etPushDown:
        case etPushRight:
        case etPushLeft: return 32;
        case etZoomIn: return 36;
        case etZoomThrough: return 20;
        case etZoomOut: return 36;
        case etZoomSettle: return 20;
        case etWater: return 70;
        case etHalo: return 37;
        case etStripeWipe:
        case etMaskWipe: return 32;
        default: return 0;
    }
}

bool TEffectMan::Start(int type, TNxRGBBits* a, TNxRGBBits* b) {
    // A refused start leaves every field, including a running effect, unchanged.
    if (!FullScreenPicture(a) || !FullScreenPicture(b) || a->Bpp() != b->Bpp()) return false;
    // Unknown types show B at once; 254 keeps them apart from "none".
    FType = (type >= 0 && type < etNone) ? uint8_t(type) : uint8_t(254);
    FA = a;
    FB = b;
    FElapsed = 0;
    // -1 marks that nothing was drawn yet, so a per-drawing effect's first drawing shows step 0,
    // which is A.
    FLastDrawn = -1;
    FStep = 0;
    return true;
}

void TEffectMan::Advance(int frames) {
    // Without a running effect, time is not counted, so a later Start begins from 0.
    if (FType == etNone || frames <= 0) return;
    // Far beyond any effect's end; keeps the counter from wrapping.
    FElapsed = int(std::min<int64_t>(int64_t(FElapsed) + frames, 1 << 30));
}

void TEffectMan::Reset() {
    FType = etNone;
    FA = FB = nullptr;
    FElapsed = 0;
    FLastDrawn = -1;
    FStep = 0;
    // Dropping FFrame makes the next run convert a fresh frame from its own target.
    FFrame.reset();
}

void TEffectMan::ReleaseAll() {
    ReleaseWaterTable();
    ReleaseMask();
    ReleaseHalationImage();
}

bool TEffectMan::LoadWaterTable(TFileMan& fm, std::string* cause) { return FWater.Load(fm, cause); }

void TEffectMan::LoadMask(TFileMan& fm, const std::string& name) {
    std::string cause;
    if (!FMask.Load(fm, name, &cause)) throw EGameErr(cause);
}

// B is copied whole and the type cleared, so Finished becomes true after this drawing.
void TEffectMan::Finish(TNxRGBBits& out) {
    out.Draw(0, 0, *FB, 0, 0, W, H);
    FType = etNone;
}

bool TEffectMan::Draw(TNxRGBBits& target, TNxRectSet* dirty) {
    // False tells the caller that nothing was drawn and the target is unchanged.
    if (FType == etNone || !FA || !FB) return false;
    if (!target.Created() || target.Width() != W || target.Height() != H) return false;

    // Effects compute in A's layout; another target gets a converted copy.
    TNxRGBBits* out = &target;
    const bool direct = target.Bpp() == FA->Bpp() && IsCompatibleFormat(target.PixFormat(), FA->PixFormat()) &&
                        !target.Reverse();
    if (!direct) {
        // FFrame is rebuilt only when missing or of another layout, and is converted from the
        // target only then; later drawings build on FFrame's own previous frame.
        if (!FFrame || FFrame->PixFormat() != FA->PixFormat()) {
            FFrame.reset(new (std::nothrow) TNxRGBBits);
            if (!FFrame) return false;
            FFrame->SetPixFormat(FA->PixFormat());
            if (!FFrame->Resize(W, H) || (!FFrame->Created() && !FFrame->Create())) {
                FFrame.reset();
                return false;
            }
            FFrame->ConvertCopy(0, 0, target, 0, 0, W, H);
        }
        out = FFrame.get();
    }

    // Without the resource a type needs, its length becomes 0 and the first drawing shows B.
    int len = Length(FType);
    if ((FType == etWater && !FWater.Loaded()) ||
        ((FType == etStripeWipe || FType == etMaskWipe) && !FMask.Loaded()))
        len = 0;

    if (PerDrawing(FType)) {
        // One step per drawing, however much time passed: first drawing at elapsed 0 is step 0;
        // after Advance(3) the next drawing is step 1, not 3. Zoom in (36 steps) finishes at step
        // 36.
        if (FLastDrawn < 0) FStep = 0;
        else if (FElapsed != FLastDrawn) ++FStep;
        else return false;  // no time passed: the target already shows this step
        FLastDrawn = FElapsed;
        if (FStep >= len) Finish(*out);
        else if (FStep == 0) out->Draw(0, 0, *FA, 0, 0, W, H);
        else DrawStep(*out, FStep);
    } else {
        FLastDrawn = FElapsed;
        // Timed types jump with elapsed time, so skipped frames are skipped in the effect:
        // cross-fade at elapsed 10 blends with weight 40.
        if (FElapsed >= len) Finish(*out);
        else DrawTimed(*out, FElapsed);
    }

    // The composed frame is converted back into the caller's layout every drawing, including the
    // one that finishes.
    if (!direct) target.ConvertCopy(0, 0, *FFrame, 0, 0, W, H);
    if (dirty) dirty->UnionRect(TNxRect{0, 0, W, H});
    return true;
}

void TEffectMan::DrawTimed(TNxRGBBits& out, int s) {
    const TNxRGBBits& A = *FA;
    const TNxRGBBits& B = *FB;
    switch (FType) {
        // The three speeds cover the same weight range: 4 * 32, 8 * 16 and 2 * 64 are all 128,
        // reached only by Finish.
        case etCrossFade: out.AlphaBlend(0, 0, A, 0, 0, B, 0, 0, W, H, 4 * s); break;
        case etCrossFadeFast: out.AlphaBlend(0, 0, A, 0, 0, B, 0, 0, W, H, 8 * s); break;
        case etCrossFadeSlow: out.AlphaBlend(0, 0, A, 0, 0, B, 0, 0, W, H, 2 * s); break;
        case etPushUp: {
            // Rows move 15 per frame and stop at 480; at s = 10, d = 150, so A's rows 150 to 479
            // sit on top and B's first 150 rows fill the bottom.
            const int d = 3 * std::min(5 * s, 160);
            out.Draw(0, 0, A, 0, d, W, H - d);
            out.Draw(0, H - d, B, 0, 0, W, d);
            break;
        }
        case etPushDown: {
            const int d = 3 * std::min(5 * s, 160);
            out.Draw(0, d, A, 0, 0, W, H - d);
            out.Draw(0, 0, B, 0, H - d, W, d);
            break;
        }
        case etPushRight: {
            // Columns move 20 per frame; at s = 31, d = 620, leaving 20 columns of A.
            const int d = 4 * std::min(5 * s, 160);
            out.Draw(d, 0, A, 0, 0, W - d, H);
            out.Draw(0, 0, B, W - d, 0, d, H);
            break;
        }
        case etPushLeft: {
            const int d = 4 * std::min(5 * s, 160);
            out.Draw(0, 0, A, d, 0, W - d, H);
            out.Draw(W - d, 0, B, 0, 0, d, H);
            break;
        }
        case etStripeWipe:
        case etMaskWipe: MaskWipe(out, s); break;
        default: break;
    }
}

void TEffectMan::MaskWipe(TNxRGBBits& out, int s) {
    TNxAlpha& mask = FMask.Mask();
    TNxAlpha& work = FMask.Work();
    if (FType == etMaskWipe) {
        work.Extract(0, 0, mask, 0, 0, W, H, std::min(8 * s, 248));
    } else {
        // Soft wipe in three phases of the mask: s = 0 subtracts 255, s = 15 subtracts 15, s = 16
        // uses the mask as is, s = 17 adds 16 and s = 31 adds 240. The step is a multiple of 16,
        // so 255 is never reached.
        const int a = 16 * s;
        if (a <= 254) work.SSub(0, 0, mask, 0, 0, W, H, 255 - a);
        else if (a == 256) work.Draw(0, 0, mask, 0, 0, W, H);
        else work.SAdd(0, 0, mask, 0, 0, W, H, std::min(a - 256, 255));
    }
    // The rebuilt work plane decides per pixel how A and B mix.
    out.DrawAlphaMask(0, 0, *FA, 0, 0, *FB, 0, 0, W, H, work);
}

void TEffectMan::DrawStep(TNxRGBBits& out, int k) {
    switch (FType) {
        case etZoomIn: ZoomIn(out, k); break;
        case etZoomThrough: ZoomThrough(out, k); break;
        case etZoomOut: ZoomOut(out, k); break;
        case etZoomSettle: ZoomSettle(out, k); break;
        case etWater: Water(out, k); break;
        case etHalo: Halo(out, k); break;
        default: break;
    }
}

// The previous frame keeps being pulled toward the viewer: it is mixed with
// a growing enlargement of A's centre, and A itself drifts toward B.
void TEffectMan::ZoomIn(TNxRGBBits& out, int k) {
    // The source rectangle shrinks about the centre: k = 10 takes 560x420 from (40,30) and
    // stretches it over the screen, mixed into the previous frame.
    Zoom(*FA, 4 * k, 3 * k, W - 8 * k, H - 6 * k, out, 0, 0, W, H, true);
    // A moves toward B only for steps 1 to 32; at steps 33 to 35 it stays as it was.
    if (4 * k <= 124 || 4 * k == 128) FA->AlphaBlend(0, 0, out, 0, 0, *FB, 0, 0, W, H, 4 * k);
}

// B grows out of the centre over an enlargement of the previous frame.
void TEffectMan::ZoomThrough(TNxRGBBits& out, int k) {
    TNxRGBBits& work = *FA;
    // A serves as scratch: the enlarged centre of the previous frame is mixed into it, then B is
    // pasted over it.
    Zoom(out, 4 * k, 3 * k, W - 8 * k, H - 6 * k, work, 0, 0, W, H, true);
    // B's rectangle grows from 488x366 at (76,57) for k = 1 to 632x474 at (4,3) for k = 19, always
    // inside the screen.
    Zoom(*FB, 0, 0, W, H, work, 80 - 4 * k, 60 - 3 * k, 480 + 8 * k, 360 + 6 * k, false);
    // The weight stays 16 for steps 1 to 6, then grows to 120 at step 19.
    out.AlphaBlend(0, 0, out, 0, 0, work, 0, 0, W, H, std::max(16, 8 * k - 32));
}

// The previous frame shrinks into the centre and leaves a trail while B
// fades in around it.
void TEffectMan::ZoomOut(TNxRGBBits& out, int k) {
    out.AlphaBlend(0, 0, out, 0, 0, *FB, 0, 0, W, H, 32);
    // At k = 35 the previous frame shrinks to 360x270 at (140,105).
    Zoom(*FA, 0, 0, W, H, out, 4 * k, 3 * k, W - 8 * k, H - 6 * k, true);
    // Copying the frame back into A makes the next step shrink the whole composite, which leaves
    // the trail.
    FA->Draw(0, 0, out, 0, 0, W, H);
}

// B is approached from close up and settles at its own size.
void TEffectMan::ZoomSettle(TNxRGBBits& out, int k) {
    if (k <= 15) {
        // B's source grows from 520x390 at (60,45) for k = 1 to 632x474 at (4,3) for k = 15; steps
        // 16 to 19 only blend toward B.
        Zoom(*FB, 64 - 4 * k, 48 - 3 * k, 512 + 8 * k, 384 + 6 * k, *FA, 0, 0, W, H, true);
        out.AlphaBlend(0, 0, out, 0, 0, *FA, 0, 0, W, H, 32);
        FA->Draw(0, 0, out, 0, 0, W, H);
    } else {
        out.AlphaBlend(0, 0, out, 0, 0, *FB, 0, 0, W, H, 32);
    }
}

void TEffectMan::Water(TNxRGBBits& out, int k) {
    static const int kMix[7] = {16, 18, 21, 26, 32, 43, 64};
    // Phase advances 8 per step and wraps: step 32 gives 0.
    const int phase = (8 * k) & 255;
    // Steps 1 to 31 ripple A with a growing amplitude, 32 to 38 mix B into A at amplitude 31, and
    // 39 to 69 ripple B with amplitude 70 - k, from 31 down to 1. All of these stay in the table's
    // 0 to 31.
    if (k <= 31) {
        Ripple(out, *FA, k, phase);
    } else if (k <= 38) {
        // The mixes build on each other, since A keeps the result of every earlier step.
        FA->AlphaBlend(0, 0, *FB, 0, 0, W, H, kMix[k - 32]);
        Ripple(out, *FA, 31, phase);
    } else {
        Ripple(out, *FB, 70 - k, phase);
    }
}

namespace {

template <int BPP>
void RippleRows(TNxRGBBits& out, const TNxRGBBits& p, const int* disp, const uint8_t* map) {
    const uint8_t* src = p.PixelAddr(0, 0);
    const ptrdiff_t spitch = p.Pitch();
    for (int y = 0; y < H; ++y) {
        uint8_t* d = out.PixelAddr(0, y);
        const uint8_t* m = map + size_t(y) * W;
        for (int x = 0; x < W; ++x) {
            const int dd = disp[m[x]];
            const int sx = std::clamp(x + dd, 0, W - 1);
            // The same shift moves a pixel along both axes; clamping keeps the source on screen at
            // the edges.
            const int sy = std::clamp(y + dd, 0, H - 1);
            const uint8_t* s = src + sy * spitch + sx * BPP;
            if constexpr (BPP == 4) {
                std::memcpy(d + 4 * x, s, 4);
            } else {
                d[3 * x] = s[0];
                d[3 * x + 1] = s[1];
                d[3 * x + 2] = s[2];
            }
        }
    }
}

}  // namespace

void TEffectMan::Ripple(TNxRGBBits& out, const TNxRGBBits& p, int amplitude, int phase) {
    // The displacement depends on the pixel only through its phase term, so
    // one 256-entry table per drawing serves the whole screen.
    int disp[256];
    // A table byte of 127 leaves a pixel in place; 130 takes its colour from 3 pixels right and 3
    // down.
    for (int i = 0; i < 256; ++i) disp[i] = int(FWater.Multi(amplitude, FWater.Sin(phase + i))) - 127;
    if (out.Bpp() == 4) RippleRows<4>(out, p, disp, FWater.PhaseMap());
    else RippleRows<3>(out, p, disp, FWater.PhaseMap());
    out.SetModified();
}

void TEffectMan::Halo(TNxRGBBits& out, int k) {
    static const int kFlash[5] = {0, 32, 43, 64, 128};
    TNxRGBBits& A = *FA;
    if (k == 1) {
        // A becomes the darkened picture with the flare over it.
        A.ToneChange(0, 0, W - 1, H - 1, 0x404040);
        if (TNxRGBBits* back = FHalo.Back()) A.SaturationAdd(0, 0, *back, 0, 0, back->Width(), back->Height());
    }
    if (k <= 4) {
        // Steps 1 to 4 pull the previous frame toward A with weights 32, 43, 64 and 128; kFlash[0]
        // is not reached, because step 0 draws A directly.
        out.AlphaBlend(0, 0, A, 0, 0, W, H, kFlash[k]);
        return;
    }
    // The weight runs from 0 at step 5 to 124 at step 36.
    out.AlphaBlend(0, 0, A, 0, 0, *FB, 0, 0, W, H, 4 * k - 20);
    for (int i = 0; i < TNXHalationImage::kSprites; ++i) {
        TNxRGBBits* sp = FHalo.Sprite(i);
        if (!sp) continue;
        const int c = (k - 5) * TNXHalationImage::kReach[i] / 32;
        // Sprites move along the diagonal, 4 columns per 3 rows, centred on (cx, c); reach 240 at
        // step 21 gives c = 120, cx = 160.
        const int cx = c * 4 / 3;
        out.SaturationAdd(cx - sp->Width() / 2, c - sp->Height() / 2, *sp, 0, 0, sp->Width(), sp->Height());
    }
}
