// The loading screen's picture and its strip animation.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

#include "app/loading_screen.h"
#include "app_fixture.h"
#include "engine/archive/file_man.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace app_fixture;

class LoadingScreen : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "Wait.bmp", WaitBmp());
        ASSERT_TRUE(fm.InitDir(dir.string()));
        ASSERT_TRUE(loading.Load(&fm, bd32));
        screen.SetBitDepth(bd32);
        screen.SetPixFormat(pf32_888);
        screen.Resize(640, 480);
        ASSERT_TRUE(screen.Create());
        // The 0x123456 fill means any black pixel found later was drawn by the loading screen, not
        // left over from creation.
        screen.BoxFill(0, 0, 639, 479, screen.TNxRGBtoPixel(0x123456));
    }
    // Masks the colour to its low 24 bits, so tests compare against plain 0xRRGGBB values whatever
    // the top byte holds.
    uint32_t At(int x, int y) { return screen.PixeltoTNxRGB(screen.PGet(x, y)).ToDWORD() & 0xFFFFFF; }
    // Tests two opposite corners of the strip area, (384,436) and (623,463), against each strip
    // colour 0..10. Returns the first k that matches both, or -1 if neither corner matches any
    // strip.
    int StripShown() {
        for (int k = 0; k <= 10; ++k)
            if (At(384, 436) == StripColour(k) && At(623, 463) == StripColour(k)) return k;
        return -1;
    }

    altest::TTempDir tmp{"al_loading"};
    fs::path dir = tmp.Path();
    TFileMan fm;
    TLoadingScreen loading;
    TNxRGBBits screen;
};

// The label covers x 384..623, y 392..435, and the strip lies below it at y 436..463; the pixels
// just outside both areas must be black.
TEST_F(LoadingScreen, WholeScreenIsBlackWithLabelAndStillStrip) {
    loading.DrawScreen(screen);
    EXPECT_EQ(At(0, 0), 0u);
    EXPECT_EQ(At(383, 392), 0u);
    EXPECT_EQ(At(384, 392), kLabelColour);
    EXPECT_EQ(At(623, 435), kLabelColour);
    EXPECT_EQ(StripShown(), 0);
    EXPECT_EQ(At(384, 464), 0u);
    EXPECT_EQ(At(624, 436), 0u);
}

// The strip stands for 29 steps, shows strips 1..10 one per step, then the
// still strip again at the wrap to 0.
TEST_F(LoadingScreen, StripsFollowTheCounter) {
    std::vector<int> shown;
    for (int step = 1; step <= 41; ++step) {
        // Step reports true only on steps where the strip changes, so only those steps are drawn
        // and recorded.
        if (!loading.Step()) continue;
        loading.DrawLabelAndStrip(screen);
        shown.push_back(StripShown());
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    // Counter reads 1 after 41 steps, so it wrapped back to 0 on step 40.
    EXPECT_EQ(loading.Counter(), 1);
    loading.ResetCounter();
    EXPECT_EQ(loading.Counter(), 0);
}

}  // namespace
