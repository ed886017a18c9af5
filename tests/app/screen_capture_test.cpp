// Capture names and files: numbered names skip the ones taken and give up
// when all 999 are; a written capture reads back as the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "app/screen_capture.h"
#include "app_fixture.h"
#include "engine/raster/decoders.h"
#include "engine/util/stream.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ScreenCapture : public ::testing::Test {
protected:
    // Marks number n as taken by writing a one-byte file under the capture name pattern; only the
    // name's existence matters, so Take(7) writes ALCap007.png.
    void Take(int n) {
        char name[32];
        std::snprintf(name, sizeof name, "ALCap%03d.png", n);
        app_fixture::WriteFile(dir / name, "x");
    }
    altest::TTempDir tmp{"al_capture"};
    fs::path dir = tmp.Path();
};

// Names are tried from 000 upward: with 000 and 002 taken, 001 is free; once 001 is taken too, 003
// is. When 000 through 998 all exist, FirstFreeName returns an empty string.
TEST_F(ScreenCapture, NumberedNamesSkipTakenOnesUntilAllAreTaken) {
    TScreenCapture cap(dir.string());
    EXPECT_EQ(cap.FirstFreeName(), "ALCap000.png");
    Take(0);
    Take(2);
    EXPECT_EQ(cap.FirstFreeName(), "ALCap001.png");
    Take(1);
    EXPECT_EQ(cap.FirstFreeName(), "ALCap003.png");
    for (int i = 3; i < 999; ++i) Take(i);
    EXPECT_EQ(cap.FirstFreeName(), "");
    EXPECT_EQ(cap.PathOf("shot.png"), (dir / "shot.png").string());
}

TEST_F(ScreenCapture, SavedCaptureReadsBackAsThePicture) {
    TNxRGBBits pic;
    ASSERT_TRUE(TScreenCapture::NewPicture(pic));
    ASSERT_EQ(pic.Width(), 640);
    ASSERT_EQ(pic.Height(), 480);
    pic.Cls();
    // Fills pixels (10, 20) to (19, 29) with the colour 0x123456 on a cleared picture.
    pic.BoxFill(10, 20, 19, 29, pic.TNxRGBtoPixel(0x123456));
    const std::string path = (dir / "shot.png").string();
    ASSERT_TRUE(TScreenCapture::Save(path, pic));
    auto in = TFileStream::Open(path, fmOpenRead);
    ASSERT_TRUE(in);
    uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadPng(*in, &pixels, w, h, pf24_888));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Loaded pixels are stored blue, green, red.
    const uint8_t* p = pixels + (20 * 640 + 10) * 3;
    EXPECT_EQ(p[0], 0x56);
    EXPECT_EQ(p[1], 0x34);
    EXPECT_EQ(p[2], 0x12);
    // Pixel (0, 0) lies outside the filled box, so it keeps the cleared value 0.
    EXPECT_EQ(pixels[0], 0);
    // The caller owns the pixel buffer from LoadPng and releases it with std::free.
    std::free(pixels);
    // Saving into a folder that does not exist fails instead of creating it.
    EXPECT_FALSE(TScreenCapture::Save((dir / "no" / "such" / "dir.png").string(), pic));
}

}  // namespace
