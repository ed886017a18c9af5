// Buttons, number strips, text lines and parts sets.
#include <gtest/gtest.h>

#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/panels/parts.h"
#include "engine/panels/text.h"
#include "panel_test_util.h"

using namespace paneltest;

namespace {

// A button at (10, 10) with a strip of flat-coloured pictures 40x20.
struct TButtonFixture : ::testing::Test {
    TNxRGBPanel root{nullptr};
    TNxRGBBtn btn{nullptr, &root};
    // Holds the pictures the button draws; the button is given only the raw pointer.
    std::unique_ptr<TNxRGBBits> strip;
    int clicks = 0;

    // n, f, s, d and x are the counts of normal, focus, selected, down and disabled pictures;
    // NumBlock is their total, and the strip gets one 40x20 block per picture, coloured 0x300000
    // plus its index.
    void Make(int n, int f, int s, int d, int x) {
        btn.SetPatNormal(n);
        btn.SetPatFocus(f);
        btn.SetPatSelected(s);
        btn.SetPatDown(d);
        btn.SetPatDisable(x);
        strip = MakeStrips(40, 20, btn.NumBlock(), 0x300000);
        btn.SetImage(strip.get());
        // The button is placed by offset, not by SetBounds.
        btn.SetOffsetX(10);
        btn.SetOffsetY(10);
        btn.OnClick = [this](TNxRGBPanel*) { ++clicks; };
        ASSERT_TRUE(root.AllCreate());
    }
    // Runs animation frames and returns the pictures shown after each.
    std::vector<int> Frames(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            // Each Anime call is one frame.
            root.Anime();
            out.push_back(btn.BlockIndex());
        }
        return out;
    }
};

TEST_F(TButtonFixture, NormalFocusDownPictures) {
    Make(1, 1, 0, 1, 0);
    // One block each for normal, focus and down, so indices 0, 1 and 2.
    EXPECT_EQ(btn.NumBlock(), 3);
    EXPECT_EQ(btn.SizeY(), 20);
    EXPECT_EQ(btn.BlockIndex(), 0);
    root.MouseMove(0, 15, 15);
    EXPECT_EQ(btn.BlockIndex(), 1) << "hovered";
    root.MouseDown(mbLeft, 0, 15, 15);
    EXPECT_EQ(btn.BlockIndex(), 2) << "left button held";
    root.MouseMove(0, 300, 300);
    // The capture taken by the press keeps the down picture even with the pointer away.
    EXPECT_EQ(btn.BlockIndex(), 2) << "still held while captured";
    root.MouseMove(0, 15, 15);
    root.MouseUp(mbLeft, 0, 15, 15);
    // Released over the button: one click, and the focus picture again.
    EXPECT_EQ(btn.BlockIndex(), 1);
    EXPECT_EQ(clicks, 1);
    root.MouseMove(0, 300, 300);
    EXPECT_EQ(btn.BlockIndex(), 0);
    // The drawn picture follows.
    auto dest = MakeBits(640, 480);
    root.MouseMove(0, 15, 15);
    root.Draw(dest.get());
    // (20,20) is inside the button at (10,10); 0x300001 is block 1, the focus picture, since the
    // pointer rests on the button.
    EXPECT_EQ(Colour(*dest, 20, 20), 0x300001u);
}

TEST_F(TButtonFixture, DisabledButtonsFireNoClick) {
    Make(1, 1, 0, 0, 0);
    btn.SetEnabled(false);
    root.MouseMove(0, 15, 15);
    EXPECT_EQ(btn.BlockIndex(), 1) << "without disabled pictures the other states still show";
    root.MouseDown(mbLeft, 0, 15, 15);
    root.MouseUp(mbLeft, 0, 15, 15);
    // A disabled button takes no click.
    EXPECT_EQ(clicks, 0);
    // One disabled picture added: blocks 1 + 1 + 0 + 0 + 1 = 3.
    btn.SetPatDisable(1);
    EXPECT_EQ(btn.NumBlock(), 3);
    EXPECT_EQ(btn.BlockIndex(), 2) << "the last picture of the strip";
    btn.SetEnabled(true);
    EXPECT_EQ(btn.BlockIndex(), 1);
}

TEST_F(TButtonFixture, SelectedOutranksDownAndFocus) {
    Make(1, 1, 2, 1, 0);
    btn.SetSelected(true);
    // Blocks are normal 0, focus 1, selected 2 and 3; selected shows block 2 whatever the hover or
    // press state.
    EXPECT_EQ(btn.BlockIndex(), 2);
    root.MouseMove(0, 15, 15);
    root.MouseDown(mbLeft, 0, 15, 15);
    EXPECT_EQ(btn.BlockIndex(), 2);
    // The frames alternate between the two selected pictures.
    EXPECT_EQ(Frames(3), (std::vector<int>{3, 2, 3}));
}

TEST_F(TButtonFixture, AnimationRuns) {
    struct Case {
        TBtnAnimeType type;
        int wait;
        std::vector<int> frames;
    } cases[] = {
        {batWraparound, 1, {1, 2, 3, 0, 1, 2}},
        {batRoundtrip, 1, {1, 2, 3, 2, 1, 0, 1, 2}},
        {batWraparound, 4, {0, 0, 0, 1, 1, 1, 1, 2}},
        {batRoundtrip, 0, {1, 2, 3, 2}},
    };
    // Four normal pictures and nothing else, so the animation cycles blocks 0 to 3.
    Make(4, 0, 0, 0, 0);
    int animes = 0;
    btn.OnAnime = [&](TNxRGBPanel*) { ++animes; };
    for (const Case& c : cases) {
        btn.SetAnimeType(batWraparound);  // direction forward again
        btn.SetAnimeType(c.type);
        btn.SetAnimeWait(c.wait);
        // ChangeState starts each case over at block 0, as the leading zeros of the wait-4 case
        // show.
        btn.ChangeState();
        animes = 0;
        // Wraparound goes from 3 back to 0 and roundtrip turns back at 3 and 0; with wait 4 the
        // first step comes at the fourth frame and the next four frames later, and wait 0 steps
        // every frame like wait 1.
        EXPECT_EQ(Frames(int(c.frames.size())), c.frames) << "type " << int(c.type) << " wait " << c.wait;
        EXPECT_EQ(animes, int(c.frames.size())) << "OnAnime fires every frame";
    }
    btn.Hide();
    animes = 0;
    int at = btn.BlockIndex();
    Frames(3);
    EXPECT_EQ(animes, 0) << "an invisible button does nothing at all";
    EXPECT_EQ(btn.BlockIndex(), at);
}

TEST_F(TButtonFixture, SettersRejectValuesOutsideTheirRules) {
    Make(2, 1, 0, 0, 0);
    btn.SetPatNormal(0);
    btn.SetPatFocus(-1);
    btn.SetAnimeWait(-3);
    // Zero normal pictures, a negative focus count and a negative wait are each ignored, leaving
    // 2, 1 and the wait of 1 the button already had.
    EXPECT_EQ(btn.PatNormal(), 2);
    EXPECT_EQ(btn.PatFocus(), 1);
    EXPECT_EQ(btn.AnimeWait(), 1);
    TNxRGBBtn lone(nullptr);
    // Without an image the button keeps the default size 98x31.
    EXPECT_EQ(lone.SizeX(), 98);
    EXPECT_EQ(lone.SizeY(), 31);
}

// --- Number strips -------------------------------------------------------------------------

TEST(NumberStrip, DigitsRightAlignedWithoutLeadingZeros) {
    TNxRGBPanel root(nullptr);
    // A flat background of colour 0x000001 under the digits.
    auto back = MakeStrips(200, 50, 1, 0x000001);
    root.SetImage(back.get());
    TNxRGBNum num(nullptr, &root);
    EXPECT_EQ(num.SizeX(), 98);
    EXPECT_EQ(num.NumBlock(), 10);
    auto digits = MakeStrips(8, 10, 10, 0x100000);  // digit d: colour 0x100000 + d
    num.SetImage(digits.get());
    EXPECT_EQ(num.SizeX(), 98) << "no auto size";
    num.SetColumn(3);
    root.AllCreate();
    auto dest = MakeBits(200, 50);

    // Colour of each 8-pixel cell from the right, -1 for background.
    auto cells = [&](int number) {
        num.SetNumber(number);
        root.Update(dest.get());
        std::vector<int> out;
        for (int i = 0; i < 4; ++i) {
            uint32_t c = Colour(*dest, 98 - 8 * (i + 1) + 2, 5);
            out.push_back(c == 0x000001 ? -1 : int(c - 0x100000));
        }
        return out;
    };
    root.Draw(dest.get());
    EXPECT_EQ(cells(7), (std::vector<int>{7, -1, -1, -1}));
    EXPECT_EQ(Colour(*dest, 90, 5), 0x100007u) << "the single digit starts at x = 90";
    EXPECT_EQ(cells(1234), (std::vector<int>{4, 3, 2, -1})) << "digits above Column are dropped";
    EXPECT_EQ(cells(0), (std::vector<int>{0, -1, -1, -1}));
    // A negative number draws no digits.
    EXPECT_EQ(cells(-5), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(Colour(*dest, 10, 20), 0x000001u) << "below the digit row the parent shows";
    num.SetZeroFill(true);  // a clock's seconds: every place filled
    // Zero fill pads to Column digits, giving 007; the fourth cell lies outside the three columns.
    EXPECT_EQ(cells(7), (std::vector<int>{7, 0, 0, -1}));
    EXPECT_EQ(cells(-5), (std::vector<int>{-1, -1, -1, -1}));
    num.SetZeroFill(false);

    num.SetColumn(11);
    // 11 is refused and Column stays 3.
    EXPECT_EQ(num.Column(), 3);
    // An image lower than 10 pixels is not used as digits: the plain image draws.
    auto flat = MakeStrips(98, 5, 1, 0x00AA00);
    num.SetImage(flat.get());
    root.Update(dest.get());
    // The 5-pixel-high image draws whole, so its colour shows at (10,2).
    EXPECT_EQ(Colour(*dest, 10, 2), 0x00AA00u);
}

// --- Text lines ----------------------------------------------------------------------------

TEST(TextPanel, DefaultsSizesAndColours) {
    TNxRGBText t(nullptr);
    EXPECT_EQ(t.SizeX(), 160);
    EXPECT_EQ(t.SizeY(), 24);
    EXPECT_EQ(t.FontSize(), 24);
    EXPECT_EQ(t.TextColor(), 0xFFFFFFu);
    EXPECT_EQ(t.KeyColor(), 0u);
    t.SetFontSize(15);
    // An odd size of 15 is stored as 14.
    EXPECT_EQ(t.FontSize(), 14);
    t.SetTextColor(0xFF0000);
    // The key colour is each channel's complement of the text colour: 0xFF0000 gives 0x00FFFF.
    EXPECT_EQ(t.KeyColor(), 0x00FFFFu);
    EXPECT_EQ(t.ColorKey().ToDWORD(), 0x00FFFFu);
    t.SetTextColorGreen(0x80);
    EXPECT_EQ(t.TextColor(), 0xFF8000u);
    EXPECT_EQ(t.TextColorGreen(), 0x80);
    // 0xFF - 0x80 = 0x7F, so the key becomes 0x007FFF.
    EXPECT_EQ(t.KeyColor(), 0x007FFFu);
}

TEST(TextPanel, CentredLineAndKeyedBuffer) {
    TNxRGBText t(nullptr);
    t.SetCentering(true);
    t.SetText("\x83\x65\x83\x58");  // "テス" (two double-byte characters, 4 bytes)
    t.SetTextColor(0xFF0000);
    ASSERT_TRUE(t.MakeBuffer(pf24_888));
    // 4 bytes at 12 pixels each make a 48-pixel line, and (160 - 48) / 2 = 56.
    EXPECT_EQ(t.TextOrigin().x, 56);
    EXPECT_EQ(t.TextOrigin().y, 0);
    // Without anti-aliasing the text is cut out by the key colour.
    EXPECT_EQ(t.MaskMode(), mmKey);
    TNxRGBBits* img = t.Image();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Width(), 160);
    // Left of the line only the key colour; the line itself in red when a
    // face is installed.
    int red = 0;
    // Every pixel must be either the key or the text red.
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 160; ++x) {
            uint32_t c = Colour(*img, x, y);
            if (x < 56) {
                EXPECT_EQ(c, 0x00FFFFu) << x << "," << y;
            }
            if (c == 0xFF0000) {
                ++red;
            } else {
                EXPECT_EQ(c, 0x00FFFFu);
            }
        }
    }
    // The key checks above hold without a font; only the count of red pixels needs one.
    if (NxResolveFontFamily(kNxFaceMsGothic, fpFixed).empty()) GTEST_SKIP() << "no Japanese face installed";
    EXPECT_GT(red, 20);

    // Changing the colour redraws with the new key.
    t.SetTextColor(0x0000FF);
    // Setting the colour redraws at once; 0x0000FF gives the key 0xFFFF00.
    EXPECT_EQ(Colour(*img, 0, 0), 0xFFFF00u);
    t.ReleaseBuffer();
    EXPECT_EQ(t.Image(), nullptr);
    EXPECT_FALSE(t.BuffersMade());
}

TEST(TextPanel, AntiAliasedLineGoesThroughAlpha) {
    if (NxResolveFontFamily(kNxFaceMsGothic, fpFixed).empty()) GTEST_SKIP() << "no Japanese face installed";
    TNxRGBText t(nullptr);
    t.SetAntiAliase(true);
    t.SetTextColor(0x00FF00);
    t.SetText("AB");
    ASSERT_TRUE(t.MakeBuffer(pf32_888));
    // Anti-aliasing switches to an alpha plane over a buffer of the text colour.
    EXPECT_EQ(t.MaskMode(), mmAlpha);
    ASSERT_NE(t.Alpha(), nullptr);
    EXPECT_EQ(Colour(*t.Image(), 150, 20), 0x00FF00u) << "the buffer holds the text colour";
    int full = 0, part = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 160; ++x) {
            uint8_t a = t.Alpha()->PGet(x, y);
            full += a == 255;
            part += a > 0 && a < 255;
            if (x >= 24) {
                EXPECT_EQ(a, 0) << "two half-width cells of 12 pixels";
            }
        }
    EXPECT_GT(full, 0);
    EXPECT_GT(part, 0) << "edges are averaged over 2x2 samples";
    t.SetText("");
    // Empty text clears the alpha plane.
    EXPECT_EQ(t.Alpha()->PGet(5, 12), 0);
}

// --- Parts ---------------------------------------------------------------------------------

TEST(Parts, CutsUsableEntriesAndSkipsOthers) {
    auto sheet = MakeImage(64, 64, 9);
    TNxAlpha alpha;
    alpha.Resize(64, 64);
    alpha.Create();
    alpha.PSet(10, 20, 77);
    // Each entry is x, y, width, height and a pattern count; height times count gives the part's
    // height, 4 x 3 = 12, and x = -1 ends the list.
    const TNxPartsData data[] = {
        {10, 20, 8, 4, 3},  // 8 x 12
        {0, 60, 8, 4, 2},   // passes the sheet's bottom
        {60, 0, 4, 4, 1},   // exactly at the right edge
        {0, 0, 0, 4, 1},    // no width
        {-1, 0, 0, 0, 0},   // end
    };
    TNxRGBParts parts;
    EXPECT_FALSE(parts.SetParts(nullptr, data));
    ASSERT_TRUE(parts.SetParts(sheet.get(), &alpha, data));
    // All four entries before the end mark count, the skipped ones included.
    EXPECT_EQ(parts.GetSize(), 4);
    ASSERT_NE(parts.GetImage(0), nullptr);
    EXPECT_EQ(parts.GetImage(0)->Height(), 12);
    EXPECT_EQ(parts.GetImage(0)->PGet(0, 0), sheet->PGet(10, 20));
    EXPECT_EQ(parts.GetAlpha(0)->PGet(0, 0), 77);
    EXPECT_EQ(parts.GetPattern(0), 3);
    // 60 + 4 x 2 = 68 passes the 64-pixel sheet, so entry 1 gets no image and pattern 0.
    EXPECT_EQ(parts.GetImage(1), nullptr);
    EXPECT_EQ(parts.GetPattern(1), 0);
    // 60 + 4 = 64 just fits the sheet.
    EXPECT_NE(parts.GetImage(2), nullptr);
    EXPECT_EQ(parts.GetImage(3), nullptr);
    EXPECT_EQ(parts.GetImage(4), nullptr);
    EXPECT_EQ(parts.GetImage(-1), nullptr);

    parts.SetPixFormat(pf32_888);  // refused while parts are held
    EXPECT_EQ(parts.PixFormat(), pf24_888);
    parts.FreeParts();
    EXPECT_EQ(parts.GetSize(), 0);
    parts.SetPixFormat(pf32_888);
    // Setting a format sets the matching depth, and setting a depth sets the matching format.
    EXPECT_EQ(parts.BitDepth(), bd32);
    parts.SetBitDepth(bd16);
    EXPECT_EQ(parts.PixFormat(), pf16_565);
    parts.SetPixFormat(pf24_888);
    EXPECT_EQ(parts.BitDepth(), bd24);
}

}  // namespace
