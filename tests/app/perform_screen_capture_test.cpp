// The performance screen in the real program: AL01 played headless on the
// virtual clock, captured at chosen ticks (the curtain half open, notes on
// the sheet, a note being played with the hit lamp lit, the continue prompt
// of a failing run) and compared with checked-in pictures
// (tests/app/golden/; AL_UPDATE_GOLDEN=1 rewrites them).
//
// Only the screen's own pixels are compared: everything below the stage
// (y >= 300) and, above it, the pixels the screen's opaque pictures cover
// (frames, closed curtain strips, the continue prompt), found from the
// pictures' alpha in the data set. The stage's background and characters
// show elsewhere and the word line's glyphs depend on the installed font:
// the golden pictures hold magenta where nothing is compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"
#include "tests/support/game_run.h"
#include "tests/support/pictures.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(AL_SOURCE_DIR) / "tests" / "app" / "golden";
constexpr int W = 640, H = 480;

int64_t Field(const std::string& line, const std::string& key) { return altest::LogField(line, key); }

// Which pixels of a capture are compared.
struct TMask {
    std::vector<uint8_t> on = std::vector<uint8_t>(size_t(W) * H, 0);
    void Rect(int l, int t, int r, int b, uint8_t v = 1) {
        for (int y = std::max(t, 0); y < std::min(b, H); ++y)
            for (int x = std::max(l, 0); x < std::min(r, W); ++x) on[size_t(y) * W + x] = v;
    }
    // The opaque pixels of part (sx, sy, w, h) of a data-set picture placed at (x, y).
    void Opaque(TFileMan& fm, const std::string& name, int x, int y, int sx, int sy, int w, int h) {
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        ASSERT_TRUE(LoadNewPicture(name, fm, true, bits, alpha)) << name;
        w = std::min(w, bits->Width() - sx);
        h = std::min(h, bits->Height() - sy);
        for (int v = 0; v < h; ++v)
            for (int u = 0; u < w; ++u)
                if (!alpha || alpha->PGet(sx + u, sy + v) == 255) Rect(x + u, y + v, x + u + 1, y + v + 1);
    }
};

class ScreenCaptures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!altest::GameIsBuilt(true)) GTEST_SKIP() << "the game and its data set are not built";
        ASSERT_TRUE(fm.InitPack((altest::BuiltGameDir() / "AL.pak").string()));
        ASSERT_TRUE(game.AddProgram());
        ASSERT_TRUE(game.AddDataSet());
    }

    // One run of AL01; its log's play steps and judgements.
    using TRun = altest::TGameFolder::TPerformance;
    TRun Play(std::vector<std::string> options, const std::string& script = "") {
        options.insert(options.end(), {"--capture-dir", "caps"});
        return game.Perform("AL01", options, script);
    }

    // Compares a capture with its golden picture where the mask is on.
    void ExpectGolden(const std::string& name, const TMask& mask) {
        const altest::TCapture cap = game.Capture(name);
        ASSERT_FALSE(cap.Empty()) << name << " was not captured";
        ASSERT_EQ(cap.w, W);
        ASSERT_EQ(cap.h, H);
        const std::string differs = altest::CompareGolden(
            cap, kGolden / name, [&](int x, int y) { return bool(mask.on[size_t(y) * W + x]); });
        if (!differs.empty()) game.Keep();
        EXPECT_EQ(differs, "") << "(the run is kept in " << game.Str() << ")";
    }

    // Below the stage, and the frames around it; not the word line, whose
    // glyphs belong to the installed font (the word tests look at it).
    TMask Base() {
        TMask m;
        m.Rect(0, 300, W, H);
        m.Opaque(fm, "SongFrameLeft.png", 0, 0, 0, 0, 32, 303);
        m.Opaque(fm, "SongFrameRight.png", 608, 0, 0, 0, 32, 303);
        m.Opaque(fm, "SongFrameTop.png", 32, 0, 0, 0, 576, 32);
        m.Opaque(fm, "SongFrameBottom.png", 32, 284, 0, 0, 576, 16);
        m.Rect(32, 262, 608, 288, 0);
        return m;
    }

    altest::TGameFolder game{"al_screen_run"};
    TFileMan fm;
};

TEST_F(ScreenCaptures, CurtainNotesLampAndContinuePrompt) {
    // Where things happen, from a run without captures: the first play step,
    // the first note played and the last play step.
    const TRun probe = Play({"--auto"});
    ASSERT_EQ(probe.status, 0);
    ASSERT_FALSE(probe.steps.empty());
    ASSERT_FALSE(probe.judgements.empty());
    const int64_t first = Field(probe.steps.front(), "tick");
    const int64_t last = Field(probe.steps.back(), "tick");
    const int64_t played = first + Field(probe.judgements.front(), "frame") - 1;

    // The curtain is half way up about 37 ticks before the first play step
    // (20 strips, then the Before run); notes are on the sheet 100 ticks in.
    const TRun autoRun = Play({"--auto"}, std::to_string(first - 37) + " capture curtain.png\n" +
                                              std::to_string(first + 100) + " capture notes.png\n" +
                                              std::to_string(played + 1) + " capture lamp.png\n");
    ASSERT_EQ(autoRun.status, 0);
    // Without presses every note is missed: the continue prompt comes up
    // after the song, and once its page sound has ended (some 115 ticks
    // after the last play step) it counts down from 10, a step every 30.
    const TRun failing = Play({}, std::to_string(last + 130) + " capture continue.png\n");
    ASSERT_EQ(failing.status, 0);

    {
        // The strips of the upper half are still closed (block 0), with the
        // title card rising over them.
        TMask m = Base();
        for (int i = 0; i < 8; ++i) m.Opaque(fm, "SongCurtain.png", 0, 16 * i, 0, 0, 640, 16);
        ExpectGolden("curtain.png", m);
    }
    ExpectGolden("notes.png", Base());
    ExpectGolden("lamp.png", Base());
    {
        TMask m = Base();
        m.Opaque(fm, "SongCount.png", 110, 56, 0, 120, 420, 120);  // countdown picture 1
        m.Opaque(fm, "SongCountYN.png", 194, 157, 0, 0, 250, 100);
        ExpectGolden("continue.png", m);
    }
}

}  // namespace
