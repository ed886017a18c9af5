// The frame-rate meter and the counter drawn over the frame.
#include <gtest/gtest.h>

#include "app/fps_meter.h"

namespace {

TEST(FrameMeter, CountsTheLastSecondInQuarterBuckets) {
    TFrameMeter m;
    m.Reset(0);
    // 10 frames in each 250 ms for 1.25 s.
    int result = 0;
    for (int t = 0; t < 1250; t += 25) result = m.Count(t);
    EXPECT_EQ(result, 40);
    // A frame a second or more after the current bucket's start resets it.
    EXPECT_EQ(m.Count(1250 + 1000), 0);
    EXPECT_EQ(m.Count(1250 + 1010), 0);
}

TEST(FrameMeter, CapsAt999) {
    TFrameMeter m;
    m.Reset(0);
    int result = 0;
    for (int t = 0; t < 1500; ++t)
        for (int k = 0; k < 2; ++k) result = m.Count(t);
    EXPECT_EQ(result, 999);
}

// The counter tones its corner and is taken off again without a trace; a
// hidden counter draws nothing.
TEST(FpsCounter, DrawsItsCornerAndRestoresIt) {
    TNxRGBBits target;
    target.SetBitDepth(bd32);
    target.SetPixFormat(pf32_888);
    target.Resize(640, 480);
    ASSERT_TRUE(target.Create());
    target.BoxFill(0, 0, 639, 479, target.TNxRGBtoPixel(0x808080));
    const uint32_t grey = target.PGet(600, 20);
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        TFpsCounter c(shown);
        ASSERT_TRUE(c.Create(bd32));
        c.Reset(0);
        c.CountFrame(0);
        EXPECT_EQ(c.Stale(), shown);
        TNxRectSet dirty;
        c.Draw(target, dirty);
        EXPECT_EQ(dirty.IsRectEmpty(), !shown);
        EXPECT_EQ(target.PGet(600, 20) != grey, shown);  // toned or written over
        EXPECT_EQ(target.PGet(543, 20), grey);
        EXPECT_EQ(target.PGet(600, 26), grey);
        EXPECT_FALSE(c.Stale());
        c.Restore(target);
        for (int y = 0; y < 26; ++y)
            for (int x = 544; x < 640; ++x) ASSERT_EQ(target.PGet(x, y), grey) << x << "," << y;
    }
}

}  // namespace
