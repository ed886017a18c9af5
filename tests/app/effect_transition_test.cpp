// The main window's transition engine over the effect manager: every kind
// draws exactly what the effect manager draws for it; a missing wipe mask is
// fatal, missing water tables fall back to the plain cross-fade.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "adventure/effect_assets.h"
#include "adventure/effect_man.h"
#include "engine/util/game_errors.h"
#include "adventure/transitions.h"
#include "app/game_form.h"
#include "engine/archive/file_man.h"
#include "engine/raster/rgb_bits.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void NewScreen(TNxRGBBits& b) {
    b.SetBitDepth(bd32);
    b.SetPixFormat(pf32_888);
    b.Resize(640, 480);
    ASSERT_TRUE(b.Create());
}

// Two pictures every effect turns into something different from a fade.
void Paint(TNxRGBBits& b, bool second) {
    NewScreen(b);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; x += 16) {
            const uint32_t c = second ? (uint32_t(x / 3) << 16 | uint32_t(y / 2) << 8 | 0x30)
                                      : (0x200000u | uint32_t(y / 2) | uint32_t((x / 16) % 2 ? 0xC000 : 0x4000));
            b.BoxFill(x, y, x + 15, y, b.TNxRGBtoPixel(c));
        }
}

bool SamePixels(const TNxRGBBits& a, const TNxRGBBits& b) {
    for (int y = 0; y < 480; ++y)
        if (std::memcmp(a.PixelAddr(0, y), b.PixelAddr(0, y), 640 * 4) != 0) return false;
    return true;
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class EffectTransition : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "fx");
        old = fs::current_path();
        fs::current_path(dir);
        Paint(a, false);
        Paint(b, true);
    }
    void TearDown() override { fs::current_path(old); }
    void WriteMask(int n) { WriteBytes(dir / "fx" / kFadeMaskNames[n], EncodeGreyBmp(MakeFadeMaskPixels(n).data(), 640, 480)); }
    void WriteWater() {
        WriteBytes(dir / "fx" / "WaterDistTbl.bin", MakeWaterDistTable());
        WriteBytes(dir / "fx" / "WaterSinTbl.bin", MakeWaterSinTable());
        WriteBytes(dir / "fx" / "WaterMultiTbl.bin", MakeWaterMultiTable());
    }

    // Runs the same sequence of drawings through an engine: the start, then
    // `steps` single ticks, each drawn.
    void RunEngine(TTransitionEngine& e, int kind, TFileMan& fm, int steps, TNxRGBBits& out) {
        NewScreen(out);
        e.Prepare(kind, fm);
        ASSERT_TRUE(e.Start(kind, a, b));
        TNxRectSet changed;
        e.Render(out, changed);
        for (int i = 0; i < steps; ++i) {
            e.Advance(1);
            e.Render(out, changed);
        }
        EXPECT_FALSE(e.Finished());
        e.Reset();
        e.Unprepare();
    }
    // The same with the effect manager itself.
    void RunEffectMan(int kind, TFileMan& fm, int steps, TNxRGBBits& out) {
        NewScreen(out);
        TEffectMan fx;
        TNxRGBBits a2, b2;
        NewScreen(a2);
        NewScreen(b2);
        a2.ConvertCopy(0, 0, a, 0, 0, 640, 480);
        b2.ConvertCopy(0, 0, b, 0, 0, 640, 480);
        const int effect = PrepareTransition(fx, kind, fm, bd32);
        ASSERT_TRUE(fx.Start(effect, &a2, &b2));
        TNxRectSet changed;
        fx.Draw(out, &changed);
        for (int i = 0; i < steps; ++i) {
            fx.Advance(1);
            fx.Draw(out, &changed);
        }
        fx.ReleaseAll();
    }

    altest::TTempDir tmp{"al_fxtr"};
    fs::path dir = tmp.Path(), old;
    TNxRGBBits a, b;
};

TEST_F(EffectTransition, EveryKindDrawsWhatTheEffectManagerDraws) {
    for (int n : {4, 9}) WriteMask(n);
    WriteWater();
    TFileMan fm;
    ASSERT_TRUE(fm.InitDir("fx"));
    // Push right, zoom in, ripple, circle wipe (kind 17), soft stripes (22).
    for (int kind : {5, 7, 11, 17, 22}) {
        SCOPED_TRACE(kind);
        const int steps = 10;
        TNxRGBBits got, want, fade;
        auto engine = NewEffectTransitionEngine();
        RunEngine(*engine, kind, fm, steps, got);
        RunEffectMan(kind, fm, steps, want);
        auto cross = NewCrossFadeEngine();
        RunEngine(*cross, kind, fm, steps, fade);
        EXPECT_TRUE(SamePixels(got, want));
        EXPECT_FALSE(SamePixels(got, fade));
        // The caller's pictures are left as they were.
        TNxRGBBits fresh;
        Paint(fresh, false);
        EXPECT_TRUE(SamePixels(a, fresh));
    }
}

TEST_F(EffectTransition, MissingMaskIsFatalMissingWaterFallsBack) {
    TFileMan fm;
    ASSERT_TRUE(fm.InitDir("fx"));
    // A wipe without its mask cannot be prepared.
    {
        auto engine = NewEffectTransitionEngine();
        EXPECT_THROW(engine->Prepare(18, fm), EGameErr);
    }
    // The ripple without its tables cross-fades.
    for (int kind : {11}) {
        SCOPED_TRACE(kind);
        TNxRGBBits got, fade;
        auto engine = NewEffectTransitionEngine();
        RunEngine(*engine, kind, fm, 6, got);
        auto cross = NewCrossFadeEngine();
        RunEngine(*cross, kind, fm, 6, fade);
        EXPECT_TRUE(SamePixels(got, fade));
    }
}

TEST_F(EffectTransition, EndsOnTheNewPictureAndRefusesOtherSizes) {
    TFileMan fm;
    ASSERT_TRUE(fm.InitDir("fx"));
    auto engine = NewEffectTransitionEngine();
    TNxRGBBits out;
    NewScreen(out);
    engine->Prepare(6, fm);
    ASSERT_TRUE(engine->Start(6, a, b));
    TNxRectSet changed;
    for (int i = 0; i < 200 && !engine->Finished(); ++i) {
        engine->Advance(1);
        engine->Render(out, changed);
    }
    EXPECT_TRUE(engine->Finished());
    EXPECT_TRUE(SamePixels(out, b));
    engine->Reset();

    TNxRGBBits small;
    small.SetBitDepth(bd32);
    small.SetPixFormat(pf32_888);
    small.Resize(320, 240);
    ASSERT_TRUE(small.Create());
    EXPECT_FALSE(engine->Start(6, small, b));
    EXPECT_FALSE(engine->Start(17, a, small));
    engine->Unprepare();
}

// The fallback's length follows the kind's effect in the transition table:
// the kinds that are the plain cross-fade (0 and anything outside 0..29)
// take 32 ticks, every other kind 16.
TEST_F(EffectTransition, CrossFadeLengthFollowsTheKindsEffect) {
    const struct {
        int kind, ticks;
    } cases[] = {{0, 32}, {-1, 32}, {30, 32}, {1, 16}, {11, 16}, {13, 16}, {22, 16}, {29, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto cross = NewCrossFadeEngine();
        ASSERT_TRUE(cross->Start(c.kind, a, b));
        cross->Advance(c.ticks - 1);
        EXPECT_FALSE(cross->Finished());
        cross->Advance(1);
        EXPECT_TRUE(cross->Finished());
    }
}

}  // namespace
