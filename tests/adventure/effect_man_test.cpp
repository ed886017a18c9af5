/*
 * Drives TEffectMan through its transition effects between two 640x480 pictures, A and B, and
 * checks the drawn pixels against hand-built models. Each test calls Start with an effect number
 * and the two pictures, then alternates Advance (adds elapsed frames) with Draw (renders the
 * current step into a target and reports whether anything new was drawn) until Finished. By the
 * cases used, effects 0 to 2 are cross fades, 3 to 6 pushes, 7 to 10 zooms, 11 a water ripple and
 * 12 a halo. Water and halo load their tables or pictures through the manager before Start, and
 * the zoom-in test shows that drawing can also rewrite picture A.
 */
#include <gtest/gtest.h>

#include "adventure/effect_assets.h"
#include "adventure/effect_man.h"
#include "effects_fixture.h"
#include "engine/util/game_errors.h"

using namespace fxtest;

namespace {

constexpr uint32_t kA = 0xC86400;  // red 200, green 100, blue 0
constexpr uint32_t kB = 0x0064FF;  // red 0, green 100, blue 255

// Distinct colour per pixel: red = x low bits, green = y low bits, blue
// carries the high bits and which picture it is.
// Source index of destination index d when shrinking size s to size n.
int LastSource(int d, int s, int n) { return ((d + 1) * s + n - 1) / n - 1; }

// Packs a probe colour: red holds x's low byte and green holds y's low byte. Blue holds the
// picture number shifted left by 4, then x's high bits shifted left by 2, then y's high bit. For
// example, Tag(300, 10, 1) gives red 44, green 10 and blue 16 | 4 = 20. A moved pixel can
// therefore be traced back to its source coordinate and picture.
uint32_t Tag(int x, int y, int pic) { return uint32_t((x & 255) << 16 | (y & 255) << 8 | pic << 4 | (x >> 8) << 2 | (y >> 8)); }

}  // namespace

// --- Start, advance, finish ------------------------------------------------------------------

TEST(EffectMan, StartRefusesPicturesItCannotUse) {
    // The refused cases are a missing picture, a 320x240 picture and a picture whose storage was
    // released.
    TPic a(kA), b(kB), small(pf24_888, 320, 240), deep(pf32_888), unmade;
    unmade.Release();
    TEffectMan fx;
    EXPECT_FALSE(fx.Start(0, nullptr, &b));
    EXPECT_FALSE(fx.Start(0, &a, nullptr));
    EXPECT_FALSE(fx.Start(0, &a, &small));
    EXPECT_FALSE(fx.Start(0, &small, &b));
    EXPECT_FALSE(fx.Start(0, &a, &unmade));
    EXPECT_FALSE(fx.Start(7, &a, &deep));  // zooms mix A and B byte for byte
    EXPECT_TRUE(fx.Finished());
    EXPECT_TRUE(fx.Start(0, &a, &b));
    EXPECT_TRUE(fx.Running());
    // After a successful Start nothing has been drawn yet, so LastDrawn reports -1.
    EXPECT_EQ(fx.LastDrawn(), -1);
}

// The blend weight scales with elapsed frames by a factor that depends on the type: 4 per frame
// for type 0, 8 for type 1 and 2 for type 2. Weight 64 is the even midpoint, so it falls at s =
// 16, 8 and 32 respectively.
TEST(EffectMan, CrossFadesBlendByElapsedFrames) {
    struct Case {
        int type, s;
        uint32_t want;
    } cases[] = {
        {0, 0, kA},
        {0, 16, 0x64647F},  // exact midpoint: floor averages 100, 100, 127
        {0, 1, Mix(kA, kB, 4)},
        {0, 31, Mix(kA, kB, 124)},
        {1, 8, 0x64647F},
        {1, 15, Mix(kA, kB, 120)},
        {2, 32, 0x64647F},
        {2, 1, Mix(kA, kB, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " s " << c.s);
        TPic a(kA), b(kB), out(0);
        TEffectMan fx;
        ASSERT_TRUE(fx.Start(c.type, &a, &b));
        ASSERT_TRUE(DrawAt(fx, out, c.s));
        EXPECT_EQ(out.At(0, 0), c.want);
        EXPECT_EQ(out.At(639, 479), c.want);
        // Every listed step lies before the effect's end, so the manager is still running.
        EXPECT_TRUE(fx.Running());
    }
}

TEST(EffectMan, EndDrawsBAndFinishesEvenAfterABigJump) {
    // The list includes numbers outside the known effects (99, 254, 300, -1). Start accepts them,
    // and they still end by drawing B whole.
    for (int type : {0, 1, 2, 3, 6, 99, 254, 300, -1}) {
        SCOPED_TRACE(type);
        TPic a(kA), b(kB), out(0);
        TEffectMan fx;
        ASSERT_TRUE(fx.Start(type, &a, &b));
        // Advancing by 40, or by 70 for type 2, jumps past the last step in one call. Draw must
        // clamp to the end rather than skip it.
        fx.Advance(type == 2 ? 70 : 40);
        TNxRectSet dirty;
        EXPECT_TRUE(fx.Draw(out, &dirty));
        EXPECT_TRUE(fx.Finished());
        EXPECT_EQ(out.At(0, 0), kB);
        EXPECT_EQ(out.At(639, 479), kB);
        // The final frame reports the whole 640x480 area as dirty.
        EXPECT_TRUE(dirty.AllUnionRect() == NxRect(0, 0, 640, 480));
        // Finished: nothing more is drawn.
        out.Fill(0);
        // Once finished, Draw returns false and leaves the target untouched, so the zero fill
        // survives.
        EXPECT_FALSE(fx.Draw(out, &dirty));
        EXPECT_EQ(out.At(0, 0), 0u);
    }
}

TEST(EffectMan, AdvanceIgnoresNegativeCountsAndIdleManager) {
    TPic a(kA), b(kB);
    TEffectMan fx;
    fx.Advance(5);
    EXPECT_EQ(fx.Elapsed(), 0);
    ASSERT_TRUE(fx.Start(0, &a, &b));
    fx.Advance(3);
    fx.Advance(-10);
    EXPECT_EQ(fx.Elapsed(), 3);
    // Two maximum-size advances would overflow a plain int sum. The elapsed count must saturate
    // instead.
    fx.Advance(0x7FFFFFFF);
    fx.Advance(0x7FFFFFFF);
    EXPECT_GT(fx.Elapsed(), 0);  // no wrap into negative frames
    // Reset drops the pictures and returns the manager to the finished state.
    fx.Reset();
    EXPECT_TRUE(fx.Finished());
    EXPECT_EQ(fx.ImageA(), nullptr);
}

TEST(EffectMan, TargetOfAnotherLayoutGetsTheSamePixels) {
    TPic a(kA), b(kB);
    TPic out32(0, pf32_888), out16(0, pf16_565);
    TEffectMan fx;
    ASSERT_TRUE(fx.Start(0, &a, &b));
    ASSERT_TRUE(DrawAt(fx, out32, 16));
    EXPECT_EQ(out32.At(10, 10), 0x64647Fu);
    // The 16-bit target cannot hold 0x64647F exactly. The comparison is against the same colour
    // converted into a 565 picture, not against the raw value.
    ASSERT_TRUE(fx.Draw(out16, nullptr));
    TPic ref(0x64647F, pf16_565);
    EXPECT_EQ(out16.PGet(10, 10), ref.PGet(10, 10));
}

// --- Pushes ----------------------------------------------------------------------------------

TEST(EffectMan, PushesMoveAAndRevealB) {
    TPic a, b;
    // Both pictures carry Tag colours, so each probe shows which picture and which source pixel
    // landed at that spot.
    a.Paint([](int x, int y) { return Tag(x, y, 1); });
    b.Paint([](int x, int y) { return Tag(x, y, 2); });
    // s = 8: p = 40, so 120 rows or 160 columns have moved.
    struct Probe {
        int x, y, sx, sy, pic;
    };
    struct Case {
        int type;
        std::vector<Probe> probes;
    } cases[] = {
        {3, {{0, 0, 0, 120, 1}, {5, 359, 5, 479, 1}, {5, 360, 5, 0, 2}, {639, 479, 639, 119, 2}}},
        {4, {{0, 0, 0, 360, 2}, {7, 119, 7, 479, 2}, {7, 120, 7, 0, 1}, {639, 479, 639, 359, 1}}},
        {5, {{0, 0, 480, 0, 2}, {159, 9, 639, 9, 2}, {160, 9, 0, 9, 1}, {639, 479, 479, 479, 1}}},
        {6, {{0, 0, 160, 0, 1}, {479, 9, 639, 9, 1}, {480, 9, 0, 9, 2}, {639, 479, 159, 479, 2}}},
    };
    // Each probe gives the output point, the source point it must come from and the source
    // picture. Type 3 shifts A up and brings B in from below. Type 4 shifts A down under B from
    // above. Type 5 shifts A right with B entering at the left, and type 6 shifts A left with B
    // entering at the right.
    for (const Case& c : cases) {
        TPic out(0);
        TEffectMan fx;
        ASSERT_TRUE(fx.Start(c.type, &a, &b));
        ASSERT_TRUE(DrawAt(fx, out, 8));
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << p.x << "," << p.y);
            EXPECT_EQ(out.At(p.x, p.y), Tag(p.sx, p.sy, p.pic));
        }
    }
    // Step 0 is A whole; step 32 is B whole.
    TPic out(0);
    TEffectMan fx;
    // Step 32 is the push's last step, so drawing it also finishes the effect.
    ASSERT_TRUE(fx.Start(5, &a, &b));
    ASSERT_TRUE(DrawAt(fx, out, 0));
    EXPECT_EQ(out.At(0, 0), Tag(0, 0, 1));
    ASSERT_TRUE(DrawAt(fx, out, 32));
    EXPECT_EQ(out.At(0, 0), Tag(0, 0, 2));
    EXPECT_TRUE(fx.Finished());
}

// --- Zooms -----------------------------------------------------------------------------------

// The zooms reduce to a sequence of channel mixes. On uniform pictures the
// models below track the centre pixel (320, 240) and the corner pixel
// (0, 0) through every step; the zoom through, whose work picture picks up
// the previous frame, is checked against copies taken before each drawing.
TEST(EffectMan, ZoomStepsFollowTheirMixingSequence) {
    // The three colours differ in every channel so that each mix in the models changes all three
    // bytes.
    const uint32_t a0 = 0x20C040, b0 = 0xE01090, t0 = 0x7F7F7F;
    // Types 7 and 8 also run on 32-bit pictures to check that the byte-for-byte mixing ignores the
    // padding byte.
    for (auto [type, f] : {std::pair{7, pf24_888}, {8, pf24_888}, {9, pf24_888}, {10, pf24_888}, {7, pf32_888},
                           {8, pf32_888}}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " format " << f);
        TPic a(a0, f), b(b0, f), out(t0, f), prevOut(f), prevA(f);
        TEffectMan fx;
        ASSERT_TRUE(fx.Start(type, &a, &b));
        const int len = TEffectMan::Length(type);
        // ma models picture A, which the zoom-in effect overwrites each step. centre and corner
        // model the output at (320, 240) and (0, 0).
        uint32_t ma = a0, centre = a0, corner = a0;  // A, and the frame's two pixels
        ASSERT_TRUE(fx.Draw(out, nullptr));
        ASSERT_EQ(out.At(320, 240), a0);
        for (int k = 1; k < len; ++k) {
            SCOPED_TRACE(k);
            // Copies of the output and of A are taken before drawing. Types 8 and 9 read the
            // previous frame and A, and the effect overwrites both while drawing.
            prevOut.Draw(0, 0, out, 0, 0, 640, 480);
            prevA.Draw(0, 0, a, 0, 0, 640, 480);
            fx.Advance(1);
            ASSERT_TRUE(fx.Draw(out, nullptr));
            ASSERT_EQ(fx.StepCount(), k);
            // Type 7: both pixels take Mix31 of their old value and A. A is then re-blended toward
            // B at weight 4k. That happens only while 4k is at most 124 or exactly 128, that is,
            // for k up to 32.
            if (type == 7) {
                centre = Mix31(centre, ma);
                corner = Mix31(corner, ma);
                if (4 * k <= 124 || 4 * k == 128) ma = Mix(centre, b0, 4 * k);
            } else if (type == 8) {
                // The weight holds at 16 for steps 1 to 6, then rises by 8 per step, for example
                // 24 at k = 7 and 48 at k = 10.
                const int w = std::max(16, 8 * k - 32);
                centre = Mix(prevOut.At(320, 240), b0, w);  // B covers the work picture's centre
                // The corner takes A's corner mixed with the previous frame at (4k, 3k), the
                // top-left of the step's inset.
                corner = Mix(prevOut.At(0, 0), Mix31(prevA.At(0, 0), prevOut.At(4 * k, 3 * k)), w);
            } else if (type == 9) {
                // A (the previous frame) shrinks into the inset; the centre takes
                // the last source pixel that maps to it.
                const int sx = LastSource(320 - 4 * k, 640, 640 - 8 * k);
                // Example for k = 1: LastSource(316, 640, 632) = (317 * 640 + 631) / 632 - 1 =
                // 321, so the centre reads column 321 of the previous A.
                const int sy = LastSource(240 - 3 * k, 480, 480 - 6 * k);
                centre = Mix31(Mix(prevOut.At(320, 240), b0, 32), prevA.At(sx, sy));
                corner = Mix(corner, b0, 32);  // outside the shrinking picture
            } else if (k <= 15) {
                // Type 10, first 15 steps: A first moves toward B by Mix31. The frame then becomes
                // the midpoint of the old frame and that A, and the result is also stored back as
                // the new A.
                ma = Mix31(ma, b0);
                centre = corner = ma = Mix(centre, ma, 32);
            } else {
                // After step 15, both pixels simply move halfway toward B each step.
                centre = corner = Mix(centre, b0, 32);
            }
            ASSERT_EQ(out.At(320, 240), centre);
            ASSERT_EQ(out.At(0, 0), corner);
        }
        // One more step past Length - 1 reaches the end, where both pixels are exactly B.
        fx.Advance(1);
        ASSERT_TRUE(fx.Draw(out, nullptr));
        EXPECT_TRUE(fx.Finished());
        EXPECT_EQ(out.At(320, 240), b0);
        EXPECT_EQ(out.At(0, 0), b0);
    }
}

TEST(EffectMan, ZoomInEnlargesTheCentreOfA) {
    TPic a, b(0);
    a.Paint([](int x, int y) { return Tag(x, y, 1); });
    TPic out(0);
    TEffectMan fx;
    ASSERT_TRUE(fx.Start(7, &a, &b));
    ASSERT_TRUE(fx.Draw(out, nullptr));  // step 0: A
    fx.Advance(1);
    ASSERT_TRUE(fx.Draw(out, nullptr));  // step 1: inset (4, 3), 632 x 474 scaled to 640 x 480
    for (auto [x, y] : {std::pair{0, 0}, {100, 50}, {320, 240}, {639, 479}, {400, 333}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        // The step-1 inset starts at (4, 3) and spans 632 x 474. For x = 639 this gives sx = 4 +
        // 403848 / 640 = 635, and for y = 479 it gives sy = 3 + 473 = 476.
        const int sx = 4 + x * 632 / 640, sy = 3 + y * 474 / 480;
        EXPECT_EQ(out.At(x, y), Mix31(Tag(x, y, 1), Tag(sx, sy, 1)));
    }
    // A has become the frame blended toward (black) B with weight 4.
    EXPECT_EQ(a.At(100, 50), Mix(out.At(100, 50), 0, 4));
}

// Type 9 advances one step per drawing, and only when at least one frame has elapsed since the
// last drawing.
TEST(EffectMan, PerDrawingEffectsStepOnlyWhenTimeHasPassed) {
    TPic a(kA), b(kB), out(0);
    TEffectMan fx;
    ASSERT_TRUE(fx.Start(9, &a, &b));
    EXPECT_TRUE(fx.Draw(out, nullptr));
    EXPECT_EQ(fx.StepCount(), 0);
    EXPECT_FALSE(fx.Draw(out, nullptr));  // no time passed: nothing new
    // Five elapsed frames are consumed by a single step rather than skipping ahead five.
    fx.Advance(5);                        // five ticks at once are still one step
    EXPECT_TRUE(fx.Draw(out, nullptr));
    EXPECT_EQ(fx.StepCount(), 1);
    const uint32_t frame = out.At(0, 0);
    EXPECT_FALSE(fx.Draw(out, nullptr));
    EXPECT_EQ(out.At(0, 0), frame);
}

// --- Water ripple ----------------------------------------------------------------------------

namespace {

// Tables that displace every pixel by exactly the amplitude: distance 0,
// wave value 100 everywhere, multi[m][100] = 127 + m.
struct TFlatWater {
    // With every distance 0 and every wave value 100, each pixel reads row m, entry 100 of the
    // multiplier table. That entry is set to 127 + m, so the displacement equals the step's
    // amplitude.
    std::vector<uint8_t> dist = std::vector<uint8_t>(TNXWaterTable::kDistBytes, 0);
    std::vector<uint8_t> sin = std::vector<uint8_t>(TNXWaterTable::kSinBytes, 100);
    std::vector<uint8_t> multi = std::vector<uint8_t>(TNXWaterTable::kMultiBytes, 127);
    TFlatWater() {
        // Multiplier rows are 255 bytes long, 32 rows in all (8160 bytes), and entry 100 of row m
        // sits at m * 255 + 100.
        for (int m = 0; m < 32; ++m) multi[size_t(m) * 255 + 100] = uint8_t(127 + m);
    }
};

}  // namespace

TEST(EffectMan, WaterRippleDisplacesByTheTables) {
    TFlatWater t;
    for (TPixFormat f : {pf24_888, pf32_888}) {
        SCOPED_TRACE(f);
        TPic a(f), b(f), out(0, f);
        a.Paint([](int x, int y) { return Tag(x, y, 1); });
        b.Paint([](int x, int y) { return Tag(x, y, 2); });
        TEffectMan fx;
        // The tables are loaded from memory before Start, because without them effect 11 skips
        // straight to B.
        ASSERT_TRUE(fx.WaterTable().LoadFromBytes(t.dist.data(), t.dist.size(), t.sin.data(), t.sin.size(),
                                                  t.multi.data(), t.multi.size()));
        ASSERT_TRUE(fx.Start(11, &a, &b));
        ASSERT_TRUE(fx.Draw(out, nullptr));
        EXPECT_EQ(out.At(5, 5), Tag(5, 5, 1));
        for (int k = 1; k <= 3; ++k) {
            fx.Advance(1);
            ASSERT_TRUE(fx.Draw(out, nullptr));
        }
        // Step 3: moved by 3, clamped at the edges.
        EXPECT_EQ(out.At(5, 5), Tag(8, 8, 1));
        // At (638, 100) the x displacement of 3 would pass the right edge, so it is clamped to
        // column 639 while y still moves to 103.
        EXPECT_EQ(out.At(638, 100), Tag(639, 103, 1));
        EXPECT_EQ(out.At(639, 479), Tag(639, 479, 1));
        for (int k = 4; k <= 32; ++k) {
            fx.Advance(1);
            ASSERT_TRUE(fx.Draw(out, nullptr));
        }
        // Step 32: A blended toward B by 16, then moved by 31.
        EXPECT_EQ(out.At(5, 5), Mix(Tag(36, 36, 1), Tag(36, 36, 2), 16));
        for (int k = 33; k <= 60; ++k) {
            fx.Advance(1);
            ASSERT_TRUE(fx.Draw(out, nullptr));
        }
        // Step 60: B moved by 10.
        EXPECT_EQ(out.At(5, 5), Tag(15, 15, 2));
        // Run to the end. The effect has 70 steps, and the last one shows B undisplaced.
        while (fx.Running()) {
            fx.Advance(1);
            ASSERT_TRUE(fx.Draw(out, nullptr));
        }
        EXPECT_EQ(fx.StepCount(), 70);
        EXPECT_EQ(out.At(5, 5), Tag(5, 5, 2));
    }
}

// Without loaded water tables, the first drawing already shows B and finishes.
TEST(EffectMan, WaterWithoutTablesShowsBAtOnce) {
    TPic a(kA), b(kB), out(0);
    TEffectMan fx;
    ASSERT_TRUE(fx.Start(11, &a, &b));
    EXPECT_TRUE(fx.Draw(out, nullptr));
    EXPECT_TRUE(fx.Finished());
    EXPECT_EQ(out.At(1, 1), kB);
}

TEST(EffectMan, WaterTablesUseTheirQuarterMirrored) {
    // Each distance entry is a little-endian 16-bit value equal to its own index, so every lookup
    // reveals which entry of the 320 x 240 quarter was used.
    std::vector<uint8_t> dist(TNXWaterTable::kDistBytes), sin(256, 0), multi(8160, 127);
    for (size_t i = 0; i < dist.size() / 2; ++i) {
        dist[2 * i] = uint8_t(i);
        dist[2 * i + 1] = uint8_t(i >> 8);
    }
    TNXWaterTable t;
    ASSERT_TRUE(t.LoadFromBytes(dist.data(), dist.size(), sin.data(), 256, multi.data(), 8160));
    // A quarter entry at (row, col) is index row * 320 + col.
    auto entry = [](int row, int col) { return uint16_t(row * 320 + col); };
    EXPECT_EQ(t.Dist(319, 239), entry(0, 0));
    // Points mirror about the centre: (319, 239) and (320, 240) both map to the quarter's corner
    // entry 0, while the picture corners map to entry (239, 319).
    EXPECT_EQ(t.Dist(320, 240), entry(0, 0));
    EXPECT_EQ(t.Dist(0, 0), entry(239, 319));
    EXPECT_EQ(t.Dist(639, 479), entry(239, 319));
    EXPECT_EQ(t.Dist(330, 100), entry(139, 10));
    // The phase map keeps 4 times the distance in a byte. For example, 4 * 44490 = 177960, which
    // wraps to 40.
    EXPECT_EQ(t.PhaseMap()[100 * 640 + 330], uint8_t(4 * entry(139, 10)));
}

TEST(EffectMan, WaterTableLoadingRejectsDamagedFiles) {
    // Each case writes the three table files to a scratch data directory. An empty cause marks the
    // one set that must load.
    const auto dist = MakeWaterDistTable(), sin = MakeWaterSinTable(), multi = MakeWaterMultiTable();
    struct Case {
        const char* what;
        std::vector<uint8_t> d, s, m;
        const char* cause;  // empty: loads
    } cases[] = {
        {"good", dist, sin, multi, ""},
        {"short distance", std::vector<uint8_t>(dist.begin(), dist.end() - 2), sin, multi, "FileSize Error"},
        {"long wave", dist, [&] { auto v = sin; v.push_back(0); return v; }(), multi, "FileSize Error"},
        {"missing multi", dist, sin, {}, "FileOpen Error WaterMultiTbl.bin"},
        {"wave value past a row", dist, [&] { auto v = sin; v[7] = 255; return v; }(), multi, "WaterSinTbl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDataDir dir("water");
        dir.Write("WaterDistTbl.bin", c.d);
        dir.Write("WaterSinTbl.bin", c.s);
        // The multiplier file is written only when non-empty, so an empty case stands for a
        // missing file.
        if (!c.m.empty()) dir.Write("WaterMultiTbl.bin", c.m);
        TEffectMan fx;
        std::string cause;
        const bool ok = fx.LoadWaterTable(dir.fm, &cause);
        // Loading succeeds exactly when the case expects no cause, and the manager's table reports
        // Loaded only on success.
        EXPECT_EQ(ok, *c.cause == 0);
        EXPECT_EQ(fx.WaterTable().Loaded(), ok);
        if (!ok) {
            EXPECT_NE(cause.find(c.cause), std::string::npos) << cause;
        }
    }
    // With no files at all, loading fails on the first table and names its file.
    TDataDir none("water_none");
    std::string cause;
    TEffectMan fx;
    EXPECT_FALSE(fx.LoadWaterTable(none.fm, &cause));
    EXPECT_NE(cause.find("WaterDistTbl.bin"), std::string::npos);
}

// --- Halo ------------------------------------------------------------------------------------

TEST(EffectMan, HaloFlashesThenSendsSpritesAlongTheDiagonal) {
    // flare is the uniform colour of the background picture, and spark is each byte of the sprite.
    const uint32_t a0 = 0xC0A060, b0 = 0x102030, flare = 0x0A141E, spark = 0x323232;
    TDataDir dir("halo");
    {
        TPic back(flare);
        std::vector<uint8_t> bgr(640 * 480 * 3), sp(8 * 8 * 3, 0x32);
        // The 640x480 background is read out as 24-bit pixel bytes and stored as a BMP for the
        // loader.
        back.GetPat(0, 0, bgr.data(), 480, 640);
        dir.Write("HaloBack.bmp", Encode24Bmp(bgr.data(), 640, 480));
        dir.Write("HaloBlueB.bmp", Encode24Bmp(sp.data(), 8, 8));  // sprite 0, reach 240; the others missing
    }
    TPic a(a0), b(b0), out(0);
    TEffectMan fx;
    // Only the background and sprite 0 exist. The missing sprites load as null without stopping
    // the rest.
    fx.LoadHalationImage(dir.fm, bd24);
    ASSERT_NE(fx.HalationImage().Back(), nullptr);
    ASSERT_NE(fx.HalationImage().Sprite(0), nullptr);
    EXPECT_EQ(fx.HalationImage().Sprite(1), nullptr);
    ASSERT_TRUE(fx.Start(12, &a, &b));
    ASSERT_TRUE(fx.Draw(out, nullptr));
    EXPECT_EQ(out.At(9, 9), a0);
    const uint32_t dark = Add(0x605030, flare);  // half brightness plus the flare
    uint32_t frame = a0;
    // Flash weights for steps 1 to 4. Weight 128 at step 4 leaves the frame exactly at the dark
    // colour.
    const int flash[] = {0, 32, 43, 64, 128};
    for (int k = 1; k <= 4; ++k) {
        fx.Advance(1);
        ASSERT_TRUE(fx.Draw(out, nullptr));
        frame = Mix(frame, dark, flash[k]);
        ASSERT_EQ(out.At(9, 9), frame) << k;
    }
    EXPECT_EQ(frame, dark);
    for (int k = 5; k <= 9; ++k) {
        fx.Advance(1);
        ASSERT_TRUE(fx.Draw(out, nullptr));
    }
    // Step 9: c = 4 * 240 / 32 = 30, so the 8x8 sprite is centred at (40, 30).
    const uint32_t base = Mix(dark, b0, 16);
    // The sprite is added onto the base, so its 8x8 square covers 36..43 by 26..33 around the
    // centre. (44, 34) lies just outside it.
    EXPECT_EQ(out.At(40, 30), Add(base, spark));
    EXPECT_EQ(out.At(36, 26), Add(base, spark));
    EXPECT_EQ(out.At(44, 34), base);
    EXPECT_EQ(out.At(0, 0), base);
    while (fx.Running()) {
        fx.Advance(1);
        ASSERT_TRUE(fx.Draw(out, nullptr));
    }
    // The halo runs 37 steps and ends on B.
    EXPECT_EQ(fx.StepCount(), 37);
    EXPECT_EQ(out.At(40, 30), b0);
}

TEST(EffectMan, HaloWithoutPicturesStillRuns) {
    TDataDir dir("halo_none");
    TPic a(kA), b(kB), out(0);
    TEffectMan fx;
    fx.LoadHalationImage(dir.fm, bd32);
    // A directory with no halo pictures still counts as loaded, with null pictures.
    EXPECT_TRUE(fx.HalationImage().Loaded());
    EXPECT_EQ(fx.HalationImage().Back(), nullptr);
    ASSERT_TRUE(fx.Start(12, &a, &b));
    // Thirty-eight drawings cover all 37 steps, so the effect ends on B even with nothing to draw
    // over.
    for (int k = 0; k <= 37; ++k) {
        fx.Advance(1);
        ASSERT_TRUE(fx.Draw(out, nullptr));
    }
    EXPECT_TRUE(fx.Finished());
    EXPECT_EQ(out.At(3, 3), kB);
}
