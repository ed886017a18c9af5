// The cursor over the frame: where each type lands for a pointer position,
// what it covers and puts back, and when it needs no redraw.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/cursor_overlay.h"
#include "app_fixture.h"
#include "engine/archive/file_man.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test starts from a fixed state. SetUp writes Cursor.png into the temp directory before
// InitDir reads it, and loads the cursor through that file manager. It then makes a 640x480 32-bit
// target filled with 0x203060, so any pixel the cursor leaves uncovered reads back as that colour.
class CursorOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        app_fixture::WriteCursorPng(dir / "Cursor.png");
        ASSERT_TRUE(fm.InitDir(dir.string()));
        ASSERT_TRUE(cursor.Load(&fm, bd32));
        target.SetBitDepth(bd32);
        target.SetPixFormat(pf32_888);
        target.Resize(640, 480);
        ASSERT_TRUE(target.Create());
        target.BoxFill(0, 0, 639, 479, target.TNxRGBtoPixel(0x203060));
    }
    // The mask keeps the low 24 bits, so the result compares directly with 0xRRGGBB constants
    // whatever the top byte holds.
    uint32_t At(int x, int y) { return target.PixeltoTNxRGB(target.PGet(x, y)).ToDWORD() & 0xFFFFFF; }

    // Members initialise in declaration order, so tmp must come before dir, which reads its path.
    altest::TTempDir tmp{"al_cursor"};
    fs::path dir = tmp.Path();
    TFileMan fm;
    TCursorOverlay cursor;
    TNxRGBBits target;
};

// The shown rectangles end one past the last pixel. For type 4 at (100,100) with hot spot (15,15),
// 100-15 = 85 and 85+32 = 117. For type 7 at (5,5), -10..22 is clipped to 0..22.
TEST_F(CursorOverlay, TypesLandAtTheirHotSpotClippedToTheScreen) {
    const struct {
        int type, px, py;
        TNxRect shown;
    } cases[] = {
        {0, 100, 100, {100, 100, 132, 132}},
        {3, 100, 100, {100, 100, 132, 132}},
        {4, 100, 100, {85, 85, 117, 117}},  // hot spot (15, 15)
        {7, 5, 5, {0, 0, 22, 22}},
        {0, 630, 470, {630, 470, 640, 480}},
        {0, -40, 10, {}},  // wholly off the screen
        {-1, 100, 100, {}},
    };
    // Each case draws into a fresh dirty set. The set is non-empty exactly when some part of the
    // cursor is on screen.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.px) + "," + std::to_string(c.py));
        ASSERT_TRUE(cursor.SetType(c.type));
        TNxRectSet dirty;
        cursor.Draw(target, dirty, c.px, c.py);
        EXPECT_EQ(cursor.Shown(), c.shown);
        EXPECT_EQ(dirty.IsRectEmpty(), c.shown.IsRectEmpty());
        EXPECT_TRUE(cursor.Unmoved(c.px, c.py));
        // This puts back the covered pixels, so the next case draws over a plain frame.
        cursor.Restore(target);
    }
    // The failed calls leave the type at -1, the last value the cases set.
    EXPECT_FALSE(cursor.SetType(8));
    EXPECT_FALSE(cursor.SetType(-2));
    EXPECT_EQ(cursor.Type(), -1);
}

TEST_F(CursorOverlay, DrawsOverTheFramePutsItBackAndKnowsWhenItMoved) {
    ASSERT_TRUE(cursor.SetType(0));
    TNxRectSet dirty;
    cursor.Draw(target, dirty, 100, 100);
    EXPECT_EQ(At(100, 100), app_fixture::kCursorColour);
    EXPECT_EQ(At(107, 107), app_fixture::kCursorColour);
    // This point lies inside the 32x32 box, but the picture is transparent there, so the
    // background shows.
    EXPECT_EQ(At(110, 110), 0x203060u);  // the transparent part
    EXPECT_TRUE(cursor.Unmoved(100, 100));
    EXPECT_FALSE(cursor.Unmoved(101, 100));
    cursor.SetType(1);
    // Unmoved compares the picture as well as the position.
    EXPECT_FALSE(cursor.Unmoved(100, 100));  // another picture at the same place
    cursor.SetType(0);

    // A capture gets the cursor where the screen shows it.
    TNxRGBBits pic;
    pic.SetBitDepth(bd24);
    pic.SetPixFormat(pf24_888);
    pic.Resize(640, 480);
    ASSERT_TRUE(pic.Create());
    pic.Cls();
    // DrawInto puts the cursor where it was last drawn, (100,100), even into a 24-bit picture.
    cursor.DrawInto(pic);
    EXPECT_EQ(pic.PixeltoTNxRGB(pic.PGet(100, 100)).ToDWORD() & 0xFFFFFF, app_fixture::kCursorColour);

    // After Restore, the whole 32x32 block holds the background again.
    cursor.Restore(target);
    for (int y = 100; y < 132; ++y)
        for (int x = 100; x < 132; ++x) ASSERT_EQ(At(x, y), 0x203060u) << x << "," << y;
}

}  // namespace
