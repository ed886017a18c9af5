// Screen transitions and effects. TEffectMan turns one full-screen picture
// (A, "before") into another (B, "after") over a number of frames: cross-
// fades, pushes, zooms, a water ripple, a halo burst and wipes shaped by
// grey-scale masks. The main window runs its screen transitions through it
// and the stage its background and character changes.
//
// Use:
//   TEffectMan fx;
//   fx.LoadMask(fm, "FadeMask04_Circle.bmp");     // only for types 13 and 14
//   if (!fx.Start(14, &from, &to)) -> show `to` at once
//   each frame: fx.Advance(elapsedTicks); fx.Draw(target, &dirty);
//   when fx.Finished(): fx.Reset(); fx.ReleaseMask();
//
// A and B stay owned by the caller and must outlive the effect. The zoom,
// ripple and halo effects use A as their work picture and overwrite it. The
// target must keep what was drawn into it from one drawing to the next: the
// per-drawing effects (7 to 12) build each frame from the previous one.
//
// Nothing here is safe for two threads at once (the blend kernels keep
// global weight tables); the main window calls it inside frame steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/raster/alpha.h"
#include "engine/raster/pixel_format.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"

class TFileMan;

// Effect types of TEffectMan.
enum TEffectType : uint8_t {
    etCrossFade = 0,      // 32 frames
    etCrossFadeFast = 1,  // 16 frames
    etCrossFadeSlow = 2,  // 64 frames
    etPushUp = 3,         // 32 frames each
    etPushDown = 4,
    etPushRight = 5,
    etPushLeft = 6,
    etZoomIn = 7,         // 36 steps
    etZoomThrough = 8,    // 20 steps
    etZoomOut = 9,        // 36 steps
    etZoomSettle = 10,    // 20 steps
    etWater = 11,         // 70 steps, needs the water tables
    etHalo = 12,          // 37 steps, uses the halo images
    etStripeWipe = 13,    // 32 frames, soft mask wipe, needs a mask
    etMaskWipe = 14,      // 32 frames, hard mask wipe, needs a mask
    etNone = 255,
};

// Screen size every effect works on.
constexpr int kEffectWidth = 640;
constexpr int kEffectHeight = 480;

// The three water tables: distance term per screen quarter, one wave period
// and the displacement per amplitude and wave value.
class TNXWaterTable {
public:
    static constexpr int kDistRows = 240, kDistCols = 320;
    static constexpr int kAmplitudes = 32, kWaveValues = 255;
    static constexpr size_t kDistBytes = size_t(kDistRows) * kDistCols * 2;        // 153600
    static constexpr size_t kSinBytes = 256;
    static constexpr size_t kMultiBytes = size_t(kAmplitudes) * kWaveValues;       // 8160

    // Reads "WaterDistTbl.bin", "WaterSinTbl.bin" and "WaterMultiTbl.bin".
    // False (tables released, reason in *cause) when a file is missing,
    // has the wrong size, or a wave value would index past a row of the
    // displacement table (values must be 0..254).
    bool Load(TFileMan& fm, std::string* cause = nullptr);
    // The same checks on bytes already in memory (tools, tests, fuzzing).
    bool LoadFromBytes(const uint8_t* dist, size_t distSize, const uint8_t* sin, size_t sinSize,
                       const uint8_t* multi, size_t multiSize, std::string* cause = nullptr);
    void Release();
    bool Loaded() const { return !FPhase.empty(); }

    // Distance term of screen pixel (x, y), 0 <= x < 640, 0 <= y < 480.
    uint16_t Dist(int x, int y) const;
    uint8_t Sin(int phase) const { return FSin[size_t(phase) & 255]; }
    uint8_t Multi(int amplitude, int value) const { return FMulti[size_t(amplitude) * kWaveValues + size_t(value)]; }
    // (4 * Dist(x, y)) mod 256 for every screen pixel, row by row.
    const uint8_t* PhaseMap() const { return FPhase.data(); }

private:
    std::vector<uint16_t> FDist;  // 240 x 320
    uint8_t FSin[256] = {};
    std::vector<uint8_t> FMulti;  // 32 x 255
    std::vector<uint8_t> FPhase;  // 640 x 480
};

// A wipe mask (one byte per screen pixel: when that pixel changes, higher
// values first) and the work plane the wipe builds each frame.
class TNXFadeAlphaMask {
public:
    // Reads an 8-bit grey-scale bitmap of 640x480 into the mask and makes
    // the work plane. False (both planes released, reason in *cause) when
    // the file cannot be opened or decoded, or is not 640x480.
    bool Load(TFileMan& fm, const std::string& name, std::string* cause = nullptr);
    bool LoadFromStream(TStream& stream, std::string* cause = nullptr);
    void Release();
    bool Loaded() const { return FMask.Created() && FWork.Created(); }

    TNxAlpha& Mask() { return FMask; }
    TNxAlpha& Work() { return FWork; }

private:
    TNxAlpha FMask;
    TNxAlpha FWork;
};

// The halo burst's pictures at the screen's depth: the background flare and
// five flare sprites. A missing or undecodable file leaves its picture empty.
class TNXHalationImage {
public:
    static constexpr int kSprites = 5;
    static const char* const kBackName;               // "HaloBack.bmp"
    static const char* const kSpriteNames[kSprites];  // in drawing order
    // How far along the screen's diagonal each sprite travels (in rows).
    static const int kReach[kSprites];

    // Throws EGameErr when a picture buffer cannot be made; missing files
    // are not an error.
    void Load(TFileMan& fm, TBitDepth depth);
    void Release();
    bool Loaded() const { return FLoaded; }

    // Null when the file was missing.
    TNxRGBBits* Back() const { return FBack.get(); }
    TNxRGBBits* Sprite(int i) const { return FSprites[size_t(i)].get(); }

private:
    bool FLoaded = false;
    std::unique_ptr<TNxRGBBits> FBack;
    std::unique_ptr<TNxRGBBits> FSprites[kSprites];
};

class TEffectMan {
public:
    TEffectMan() = default;
    TEffectMan(const TEffectMan&) = delete;
    TEffectMan& operator=(const TEffectMan&) = delete;

    // Starts effect `type` from A to B. Refused (false, nothing changes)
    // unless both pictures exist, are 640x480 and share one 24- or 32-bit
    // layout. Types outside the table show B at the first drawing.
    bool Start(int type, TNxRGBBits* a, TNxRGBBits* b);
    // Time passes while an effect runs (negative counts are ignored).
    void Advance(int frames);
    bool Finished() const { return FType == etNone; }
    bool Running() const { return FType != etNone; }
    // Composes the current frame into the 640x480 target and adds the whole
    // screen to the dirty set (which may be null). The drawing after the
    // last step draws B and ends the effect. A per-drawing effect (7 to 12)
    // draws nothing when no time passed since its last drawing. Returns
    // whether the target changed. A target of another pixel layout than A
    // is drawn through a private frame of A's layout.
    bool Draw(TNxRGBBits& target, TNxRectSet* dirty);
    // Ends any effect and forgets A and B.
    void Reset();

    // Resources. The owner releases them after the effect that used them.
    // Water tables: false when they are missing or damaged (the ripple then
    // shows B at once).
    bool LoadWaterTable(TFileMan& fm, std::string* cause = nullptr);
    void ReleaseWaterTable() { FWater.Release(); }
    // A mask that cannot be loaded is fatal: throws EGameErr with the cause.
    void LoadMask(TFileMan& fm, const std::string& name);
    void ReleaseMask() { FMask.Release(); }
    // Throws EGameErr when the buffers cannot be made.
    void LoadHalationImage(TFileMan& fm, TBitDepth depth) { FHalo.Load(fm, depth); }
    void ReleaseHalationImage() { FHalo.Release(); }
    void ReleaseAll();

    TNXWaterTable& WaterTable() { return FWater; }
    TNXFadeAlphaMask& FadeMask() { return FMask; }
    TNXHalationImage& HalationImage() { return FHalo; }

    // State, for the owner and tests.
    int Type() const { return FType; }
    int Elapsed() const { return FElapsed; }
    int LastDrawn() const { return FLastDrawn; }
    int StepCount() const { return FStep; }
    TNxRGBBits* ImageA() const { return FA; }
    TNxRGBBits* ImageB() const { return FB; }

    // Frames (time-based types) or steps (per-drawing types) of an effect
    // type; 0 for types that show B at once.
    static int Length(int type);
    static bool PerDrawing(int type) { return type >= etZoomIn && type <= etHalo; }

private:
    void Finish(TNxRGBBits& out);
    void DrawTimed(TNxRGBBits& out, int s);
    void DrawStep(TNxRGBBits& out, int k);
    void ZoomIn(TNxRGBBits& out, int k);
    void ZoomThrough(TNxRGBBits& out, int k);
    void ZoomOut(TNxRGBBits& out, int k);
    void ZoomSettle(TNxRGBBits& out, int k);
    void Water(TNxRGBBits& out, int k);
    void Halo(TNxRGBBits& out, int k);
    void Ripple(TNxRGBBits& out, const TNxRGBBits& p, int amplitude, int phase);
    void MaskWipe(TNxRGBBits& out, int s);

    uint8_t FType = etNone;
    int FElapsed = 0;
    int FLastDrawn = -1;
    int FStep = 0;
    TNxRGBBits* FA = nullptr;
    TNxRGBBits* FB = nullptr;
    TNXWaterTable FWater;
    TNXFadeAlphaMask FMask;
    TNXHalationImage FHalo;
    std::unique_ptr<TNxRGBBits> FFrame;  // for targets of another layout
};
