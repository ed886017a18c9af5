// The map of destinations and the story's quit confirmation.
#include <gtest/gtest.h>

#include "adventure/exit_unit.h"
#include "adventure/map_unit.h"
#include "adventure/support_picture.h"
#include "tests/adventure/effects_fixture.h"
#include "tests/support/pictures.h"

namespace {

using altest::Bytes;

// Every row is identical, so the picture is one flat colour at bit depth 8. With alpha it is
// colour type 6 (RGBA) and every pixel's alpha is 200; without it, type 2 (RGB).
Bytes Png(int w, int h, uint32_t colour, bool alpha) {
    Bytes row;
    for (int x = 0; x < w; ++x) {
        row.insert(row.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
        if (alpha) row.push_back(200);
    }
    return altest::MakePng(w, h, 8, alpha ? 6 : 2, std::vector<Bytes>(size_t(h), row));
}

class MapTest : public ::testing::Test {
protected:
    fxtest::TDataDir dir{"map"};
    TMapUnit map;
    std::vector<int> chosen;
    int left = 0, right = 0;

    void SetUp() override {
        SetWorkBitDepth(bd24);
        dir.Write("MapFrame.png", Png(640, 480, 0xE0D0A0, false));
        dir.Write("MapPoint.png", Png(16, 64, 0xC04020, true));
        // Nine 176 x 136 preview blocks stacked vertically; more than one destination can share a
        // block.
        dir.Write("MapTN.png", Png(176, 136 * 9, 0x406080, false));
        std::string error;
        ASSERT_TRUE(map.Create(dir.fm, error)) << error;
        map.OnDestination = [this](int d) { chosen.push_back(d); };
        map.OnLeftButton = [this] { ++left; };
        map.OnRightButton = [this] { ++right; };
    }
    // Destination n is the panel MapBtnNN with a one-based, two-digit number, so 0 gives MapBtn01
    // and 9 gives MapBtn10.
    TNxRGBPanel* Point(int n) {
        char name[16];
        std::snprintf(name, sizeof name, "MapBtn%02d", n + 1);
        return map.Panel(name);
    }
    // Frames until the plate stops moving or hides.
    int Settle() {
        int n = 0;
        // Returns how many frames moved the plate. The frame that leaves PlateX unchanged is not
        // counted, and the loop gives up after 40 frames.
        for (int x = map.PlateX(); n < 40; ++n) {
            map.Frame(1);
            if (map.PlateX() == x) break;
            x = map.PlateX();
        }
        return n;
    }
};

TEST_F(MapTest, OpensWithTheEnabledPointsOrPointZero) {
    map.DisableAll();
    map.Enable(12);  // only 0..9 exist
    ASSERT_TRUE(map.Open());
    // Enabling only an index that does not exist leaves nothing enabled, so Open falls back to
    // showing point zero alone.
    for (int i = 0; i < kMapDestinations; ++i) EXPECT_EQ(Point(i)->Visible(), i == 0) << i;
    EXPECT_EQ(Point(3)->BoundsRect(), (TNxRect{360, 343, 376, 359}));
    map.Close();
    EXPECT_FALSE(map.Panel("MapWin")->Visible());
    map.DisableAll();
    map.Enable(2);
    map.Enable(7);
    ASSERT_TRUE(map.Open());
    EXPECT_FALSE(Point(0)->Visible());
    EXPECT_TRUE(Point(2)->Visible());
    EXPECT_TRUE(Point(7)->Visible());
}

TEST_F(MapTest, PreviewSlidesInFromTheFartherEdgeAndOutBeforeTheNext) {
    for (int i = 0; i < kMapDestinations; ++i) map.Enable(i);
    ASSERT_TRUE(map.Open());
    Point(1)->CallOnMouseEnter();  // x 254: left half, the plate comes from the right
    map.Frame(1);
    EXPECT_TRUE(map.PlateVisible());
    // The plate enters from the right edge at x 640 and moves 32 pixels per frame.
    EXPECT_EQ(map.PlateX(), 640 - 32);
    Settle();
    // 442 = 640 - 176 - 22, so the plate stops 22 pixels from the right edge. This mirrors the
    // left goal of 22 seen below.
    EXPECT_EQ(map.PlateX(), 442);
    EXPECT_EQ(map.Panel("TNPanel")->BlockIndex(), 1);
    // Over to destination 3: the first plate goes out, then the next comes in.
    Point(1)->CallOnMouseLeave();
    Point(3)->CallOnMouseEnter();
    map.Frame(1);
    EXPECT_EQ(map.Previewed(), 1);
    // The leaving plate moves 32 back toward the edge it came from. The new destination is not
    // previewed until the old plate has hidden.
    EXPECT_EQ(map.PlateX(), 442 + 32);
    for (int n = 0; n < 20 && map.Previewed() == 1; ++n) map.Frame(1);
    EXPECT_FALSE(map.PlateVisible());
    map.Frame(1);
    EXPECT_EQ(map.Previewed(), 3);
    EXPECT_EQ(map.PlateX(), -176 + 32);  // x 360: right half, from the left
    Settle();
    EXPECT_EQ(map.PlateX(), 22);
    // Destinations 5 and 6 share a block.
    Point(3)->CallOnMouseLeave();
    Settle();
    EXPECT_FALSE(map.PlateVisible());
    Point(6)->CallOnMouseEnter();
    map.Frame(10);
    EXPECT_EQ(map.Panel("TNPanel")->BlockIndex(), 5);
    EXPECT_EQ(map.PlateX(), 442);  // ten frames' worth at once, stopping at the goal
}

TEST_F(MapTest, ClicksChooseAndButtonsReport) {
    map.Enable(4);
    ASSERT_TRUE(map.Open());
    Point(4)->CallOnClick();
    EXPECT_EQ(chosen, std::vector<int>{4});
    EXPECT_EQ(map.Chosen(), 4);
    // A right press on a point and a right press on the window both reach OnRightButton, so right
    // ends at 2 and left at 1.
    Point(4)->CallOnMouseDown(mbRight, 0, 1, 1);
    map.Panel("MapWin")->CallOnMouseDown(mbLeft, 0, 5, 5);
    map.Panel("MapWin")->CallOnMouseDown(mbRight, 0, 5, 5);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 2);
}

TEST_F(MapTest, MissingPicturesKeepTheMapClosed) {
    fxtest::TDataDir empty("map_empty");
    TMapUnit other;
    std::string error;
    // Create succeeds with no pictures; only Open needs them, and it fails without showing the
    // map.
    ASSERT_TRUE(other.Create(empty.fm, error));
    EXPECT_FALSE(other.Open());
    EXPECT_FALSE(other.Shown());
}

TEST(ExitUnit, AnswersAndReleasesItsPictures) {
    SetWorkBitDepth(bd24);
    fxtest::TDataDir dir("exit");
    TExitUnit exitUnit;
    std::string error;
    ASSERT_TRUE(exitUnit.Create(dir.fm, error)) << error;
    // Show loads the pictures from the directory each time, so writing them after Create is enough
    // for the next Show.
    EXPECT_FALSE(exitUnit.Show());  // no pictures yet
    dir.Write("ExitFrame.png", Png(208, 108, 0x202030, true));
    dir.Write("ExitYes.png", Png(46, 66, 0xF0A040, true));
    dir.Write("ExitNo.png", Png(46, 66, 0x40A0F0, true));
    int yes = 0, no = 0;
    exitUnit.OnYes = [&] { ++yes; };
    exitUnit.OnNo = [&] { ++no; };
    ASSERT_TRUE(exitUnit.Show());
    EXPECT_TRUE(exitUnit.Panel("ExitWin")->Visible());
    EXPECT_EQ(exitUnit.Panel("ExitYes")->BoundsRect(), (TNxRect{78, 58, 124, 80}));
    exitUnit.Panel("ExitNo")->CallOnClick();
    // Answer reports the last button clicked: No gives false, then Yes gives true.
    EXPECT_FALSE(exitUnit.Answer());
    exitUnit.Panel("ExitYes")->CallOnClick();
    EXPECT_TRUE(exitUnit.Answer());
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(no, 1);
    exitUnit.Hide();
    EXPECT_FALSE(exitUnit.Shown());
    // Hide also drops the frame picture, not only the window's visibility.
    EXPECT_EQ(exitUnit.Panel("ExitFrame")->Image(), nullptr);
}

}  // namespace
