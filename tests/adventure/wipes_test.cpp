/*
 * Drives TEffectMan through its two mask wipes and through the transition planning layer, using
 * solid two-colour pictures. The mask tests write a 640x480 grey BMP whose value is the column
 * number modulo 256 into a test data directory. They load it, start effect 14 or 13 from picture A
 * to B, and probe single pixels at chosen steps, so each probe reads one mask value at one wipe
 * level. The Transitions tests check that screen kinds and stage numbers map to an effect, a
 * resource and a mask file. They also check that PrepareTransition loads what a kind needs and
 * ReleaseTransition frees it, and that every generated asset decodes and runs its kind to the end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "adventure/effect_assets.h"
#include "adventure/effect_man.h"
#include "adventure/transitions.h"
#include "effects_fixture.h"
#include "engine/raster/decoders.h"
#include "engine/util/game_errors.h"
#include "engine/util/stream.h"

using namespace fxtest;

namespace {

// The two colours differ in every channel, so a blended pixel can be told from either pure colour.
constexpr uint32_t kA = 0xC86400;
constexpr uint32_t kB = 0x0064FF;

// A mask whose value is the column number modulo 256.
std::vector<uint8_t> ColumnMask() {
    // 640x480 is the mask size the loader accepts (a 320x240 mask fails with "Size"). Because the
    // value repeats every 256 columns, columns v and v+256 hold the same value.
    std::vector<uint8_t> px(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) px[size_t(y) * 640 + size_t(x)] = uint8_t(x % 256);
    return px;
}

// Weight 0..255 of B -> the blended pixel of the mask composition.
uint32_t Composed(int work) { return Mix(kA, kB, (work + 1) >> 1); }

// Gives the cause text of a thrown EGameErr, "(no cause)" when that text is empty so that a throw
// is never mistaken for success, and "" when nothing is thrown. Any other exception type passes
// through.
std::string Thrown(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const EGameErr& e) {
        return e.Cause().empty() ? "(no cause)" : e.Cause();
    }
    return "";
}

}  // namespace

TEST(MaskWipe, HardWipeUsesTheExtractedLevel) {
    TDataDir dir("mask_hard");
    const auto px = ColumnMask();
    dir.Write("FadeMask04_Circle.bmp", EncodeGreyBmp(px.data(), 640, 480));
    TEffectMan fx;
    fx.LoadMask(dir.fm, "FadeMask04_Circle.bmp");
    TPic a(kA), b(kB), out(0);
    ASSERT_TRUE(fx.Start(14, &a, &b));
    // The probes expect a pixel's mask value plus 8 per step: 240 or less shows A, 255 shows B,
    // and values in between blend with a weight of 17 per unit above 240. For example, at step 2
    // the value 230 gives 230+16 = 246, which is weight 17*6.
    struct Probe {
        int s, v;
        uint32_t want;
    } probes[] = {
        {0, 255, kB},                 // the first pixels change at once
        {0, 241, Composed(17)},
        {0, 240, kA},
        {0, 0, kA},
        {2, 230, Composed(17 * 6)},   // 230 + 16 = 246
        {2, 224, kA},
        {16, 120, Composed(17 * 8)},  // 120 + 128 = 248
        {16, 127, kB},
        {31, 7, kB},                  // level 248
        {31, 0, Composed(17 * 8)},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "s " << p.s << " v " << p.v);
        ASSERT_TRUE(DrawAt(fx, out, p.s));
        EXPECT_EQ(out.At(p.v, 77), p.want);
    }
    // Step 32 is past the last level, so the wipe is finished and the whole screen is B.
    ASSERT_TRUE(DrawAt(fx, out, 32));
    EXPECT_TRUE(fx.Finished());
    EXPECT_EQ(out.At(0, 0), kB);
}

TEST(MaskWipe, SoftWipeShiftsTheWholeMask) {
    TDataDir dir("mask_soft");
    const auto px = ColumnMask();
    dir.Write("FadeMask09_StripesB.bmp", EncodeGreyBmp(px.data(), 640, 480));
    TEffectMan fx;
    fx.LoadMask(dir.fm, "FadeMask09_StripesB.bmp");
    TPic a(kA), b(kB), out(0);
    ASSERT_TRUE(fx.Start(13, &a, &b));
    // The level rises 16 per step. The row comments give the offset added to every mask value at
    // that level, so the whole mask slides rather than a threshold moving.
    struct Probe {
        int s, v;
        uint32_t want;
    } probes[] = {
        {0, 255, kA},             // level 0: mask - 255
        {4, 255, Composed(64)},   // level 64: mask - 191
        {4, 191, kA},
        {15, 200, Composed(185)}, // level 240: mask - 15
        {16, 100, Composed(100)}, // level 256: the mask itself
        {20, 100, Composed(164)}, // level 320: mask + 64
        {20, 200, kB},
        {31, 0, Composed(240)},   // level 496
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "s " << p.s << " v " << p.v);
        ASSERT_TRUE(DrawAt(fx, out, p.s));
        // Column v+256 has mask value v, so each probe reads the second repeat of the pattern.
        EXPECT_EQ(out.At(p.v + 256, 300), p.want);
    }
    ASSERT_TRUE(DrawAt(fx, out, 32));
    EXPECT_TRUE(fx.Finished());
}

TEST(MaskWipe, WithoutAMaskShowsBAtOnce) {
    TPic a(kA), b(kB), out(0);
    // With no mask loaded, either wipe type finishes on its first Draw and shows B everywhere.
    for (int type : {13, 14}) {
        TEffectMan fx;
        ASSERT_TRUE(fx.Start(type, &a, &b));
        EXPECT_TRUE(fx.Draw(out, nullptr));
        EXPECT_TRUE(fx.Finished());
        EXPECT_EQ(out.At(320, 240), kB);
    }
}

TEST(MaskWipe, MaskThatCannotBeLoadedIsFatal) {
    TDataDir dir("mask_bad");
    const auto px = ColumnMask();
    const auto good = EncodeGreyBmp(px.data(), 640, 480);
    std::vector<uint8_t> small(320 * 240, 9), rgb(640 * 480 * 3, 9);
    dir.Write("Small.bmp", EncodeGreyBmp(small.data(), 320, 240));
    dir.Write("Colour.bmp", Encode24Bmp(rgb.data(), 640, 480));
    dir.Write("Cut.bmp", std::vector<uint8_t>(good.begin(), good.begin() + 5000));
    dir.Write("Junk.bmp", std::vector<uint8_t>(3000, 0x42));
    std::vector<uint8_t> huge = good;  // header claims 60000 x 60000
    huge[18] = huge[22] = 0x60;
    huge[19] = huge[23] = 0xEA;
    dir.Write("Huge.bmp", huge);
    struct Case {
        const char* file;
        const char* cause;
    } cases[] = {
        {"Missing.bmp", "FileOpen"}, {"Small.bmp", "Size"}, {"Colour.bmp", "Load"},
        {"Cut.bmp", "Load"},         {"Junk.bmp", "Load"},  {"Huge.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TEffectMan fx;
        const std::string cause = Thrown([&] { fx.LoadMask(dir.fm, c.file); });
        ASSERT_FALSE(cause.empty());
        EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        EXPECT_NE(cause.find(c.file), std::string::npos) << cause;
        // A load that fails leaves no mask behind, not even a partly read one.
        EXPECT_FALSE(fx.FadeMask().Loaded());
    }
    // A failed load also drops the mask loaded before it.
    dir.Write("Good.bmp", good);
    TEffectMan fx;
    fx.LoadMask(dir.fm, "Good.bmp");
    EXPECT_TRUE(fx.FadeMask().Loaded());
    EXPECT_FALSE(Thrown([&] { fx.LoadMask(dir.fm, "Junk.bmp"); }).empty());
    EXPECT_FALSE(fx.FadeMask().Loaded());
}

// --- Transition kinds ------------------------------------------------------------------------

TEST(Transitions, ScreenKindsChooseEffectAndResource) {
    // Kinds 0 to 12 keep their own number as the effect; 11 needs the water table and 12 the halo
    // picture. Kinds 13 to 29 use mask file number kind-13 (21 gives FadeMask08), with effect 14
    // except kind 22, which uses the soft wipe 13. Any other kind gives effect 0 and no resource.
    struct Case {
        int kind, effect;
        TTransitionResource res;
        const char* mask;
    } cases[] = {
        {0, 0, trNone, nullptr},   {1, 1, trNone, nullptr},   {6, 6, trNone, nullptr},
        {10, 10, trNone, nullptr}, {11, 11, trWater, nullptr}, {12, 12, trHalo, nullptr},
        {13, 14, trMask, "FadeMask00_BlindR.bmp"},  {21, 14, trMask, "FadeMask08_Crystal.bmp"},
        {22, 13, trMask, "FadeMask09_StripesB.bmp"}, {23, 14, trMask, "FadeMask10_StripesN.bmp"},
        {24, 14, trMask, "FadeMask11_Star.bmp"},    {29, 14, trMask, "FadeMask16_Noise.bmp"},
        {30, 0, trNone, nullptr},  {1000, 0, trNone, nullptr}, {-1, 0, trNone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const TTransitionPlan p = ScreenTransitionPlan(c.kind);
        EXPECT_EQ(p.Effect, c.effect);
        EXPECT_EQ(p.Resource, c.res);
        EXPECT_STREQ(p.MaskName, c.mask);
    }
}

TEST(Transitions, StageNumbersChooseEffectAndResource) {
    // Stage number 0 gives effect -1, and unlisted numbers give 0. Numbers 4 to 7 use masks 02,
    // 03, 00 and 01. From 16 to 28 the mask number is t-12, as in 16 giving FadeMask04; 21 takes
    // the soft wipe 13.
    struct Case {
        int t, effect;
        const char* mask;
    } cases[] = {
        {0, -1, nullptr},  {1, 0, nullptr},  {2, 1, nullptr},  {3, 0, nullptr},  {-4, 0, nullptr},
        {29, 0, nullptr},  {8, 3, nullptr},  {11, 6, nullptr}, {12, 7, nullptr}, {13, 9, nullptr},
        {14, 11, nullptr}, {15, 12, nullptr},
        {4, 14, "FadeMask02_TovelR.bmp"},   {5, 14, "FadeMask03_TovelL.bmp"},
        {6, 14, "FadeMask00_BlindR.bmp"},   {7, 14, "FadeMask01_BlindL.bmp"},
        {16, 14, "FadeMask04_Circle.bmp"},  {20, 14, "FadeMask08_Crystal.bmp"},
        {21, 13, "FadeMask09_StripesB.bmp"}, {22, 14, "FadeMask10_StripesN.bmp"},
        {28, 14, "FadeMask16_Noise.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const TTransitionPlan p = StageTransitionPlan(c.t);
        EXPECT_EQ(p.Effect, c.effect);
        EXPECT_STREQ(p.MaskName, c.mask);
    }
}

// The generated data set: every file loads, and every mask wipe really
// moves across the screen over its whole length.
TEST(Transitions, EveryKindRunsOnTheGeneratedFiles) {
    TDataDir dir("generated");
    for (const TEffectAsset& f : MakeEffectAssets()) dir.Write(f.Name, f.Bytes);
    TPic a(kA), b(kB), out(0);
    for (int kind = 0; kind <= 29; ++kind) {
        SCOPED_TRACE(kind);
        TEffectMan fx;
        // PrepareTransition loads the resource that the kind's plan names and returns the effect
        // number to start.
        const int effect = PrepareTransition(fx, kind, dir.fm, bd24);
        EXPECT_EQ(fx.WaterTable().Loaded(), kind == 11);
        EXPECT_EQ(fx.HalationImage().Sprite(4) != nullptr, kind == 12);
        EXPECT_EQ(fx.FadeMask().Loaded(), kind >= 13);
        a.Fill(kA);
        ASSERT_TRUE(fx.Start(effect, &a, &b));
        int draws = 0, mixed = 0;
        // The 100-draw cap keeps an effect that never ends from hanging the test.
        while (fx.Running() && draws < 100) {
            ASSERT_TRUE(fx.Draw(out, nullptr));
            fx.Advance(1);
            ++draws;
            // Pixels are sampled on an 8-pixel grid, 80*60 points. A count strictly between none
            // and all shows the wipe is partway at step 17.
            if (kind >= 13 && fx.Elapsed() == 17) {
                // Halfway through a wipe part of the screen has changed and part has not.
                int nb = 0;
                for (int y = 0; y < 480; y += 8)
                    for (int x = 0; x < 640; x += 8) nb += out.At(x, y) == kB;
                mixed = nb;
            }
        }
        EXPECT_TRUE(fx.Finished());
        // Draw comes before Advance, so the frames run from 0 to Length inclusive, which is one
        // draw more than the length.
        EXPECT_EQ(draws, TEffectMan::Length(effect) + 1);
        EXPECT_EQ(out.At(320, 240), kB);
        if (kind >= 13) {
            EXPECT_GT(mixed, 0);
            EXPECT_LT(mixed, 80 * 60);
        }
        // Releasing must free all three resource kinds, whichever one this kind loaded.
        ReleaseTransition(fx);
        EXPECT_FALSE(fx.FadeMask().Loaded());
        EXPECT_FALSE(fx.WaterTable().Loaded());
        EXPECT_FALSE(fx.HalationImage().Loaded());
    }
}

TEST(Transitions, PreparingAMissingMaskThrowsButMissingTablesDoNot) {
    TDataDir dir("prepare_empty");
    TEffectMan fx;
    // Kind 17 needs a mask file, so an empty directory makes it throw, while kinds 11 and 12 still
    // return their effect without their tables.
    EXPECT_FALSE(Thrown([&] { PrepareTransition(fx, 17, dir.fm, bd24); }).empty());
    EXPECT_EQ(Thrown([&] { EXPECT_EQ(PrepareTransition(fx, 11, dir.fm, bd24), 11); }), "");
    EXPECT_EQ(Thrown([&] { EXPECT_EQ(PrepareTransition(fx, 12, dir.fm, bd24), 12); }), "");
}

TEST(Transitions, GeneratedFilesHaveTheirFormats) {
    for (const TEffectAsset& f : MakeEffectAssets()) {
        SCOPED_TRACE(f.Name);
        TMemoryStream s(f.Bytes);
        int w = 0, h = 0;
        // rfind with position 0 tests only whether the name starts with the given prefix.
        if (f.Name.rfind("FadeMask", 0) == 0) {
            uint8_t* px = nullptr;
            ASSERT_TRUE(LoadAlpha(s, &px, w, h));
            EXPECT_EQ(w, 640);
            EXPECT_EQ(h, 480);
            // The values cover the whole wipe: some change at once, some last.
            const auto [lo, hi] = std::minmax_element(px, px + 640 * 480);
            // The mask values must reach both ends of the range, so some pixels change at the
            // first step and some only at the last.
            EXPECT_LE(*lo, 8);
            EXPECT_GE(*hi, 247);
            // The buffer from LoadAlpha is released with std::free.
            std::free(px);
        } else if (f.Name.rfind("Halo", 0) == 0) {
            ASSERT_TRUE(LoadBmp(s, nullptr, w, h, pf24_888));
            if (f.Name == "HaloBack.bmp") {
                EXPECT_EQ(w, 640);
                EXPECT_EQ(h, 480);
            } else {
                EXPECT_GE(w, 16);
                EXPECT_EQ(w, h);
            }
        }
    }
    TNXWaterTable t;
    const auto d = MakeWaterDistTable(), s = MakeWaterSinTable(), m = MakeWaterMultiTable();
    EXPECT_TRUE(t.LoadFromBytes(d.data(), d.size(), s.data(), s.size(), m.data(), m.size()));
    // Amplitude 0 never moves a pixel; 31 moves some.
    int most = 0;
    for (int v = 0; v < 255; ++v) {
        // 127 is the value every amplitude-0 entry must hold; the maximum distance from it at
        // amplitude 31 must be at least 4.
        EXPECT_EQ(t.Multi(0, v), 127);
        most = std::max(most, std::abs(int(t.Multi(31, v)) - 127));
    }
    EXPECT_GE(most, 4);
}
