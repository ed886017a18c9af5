/*
 * Checks the pixel blends, colour effects and alpha-plane operations of TNxRGBBits and TNxAlpha
 * against reference values worked out in the tests. TBuf and TPlane size and allocate a buffer or
 * plane in their constructors, Randomise fills buffers from a seeded generator, and Mix is the
 * per-channel reference blend that many expected values are built from. Each test sets up small
 * buffers, runs one operation and compares every pixel, or the few the case is about, across pixel
 * formats, clipped operands, weights at and beyond their limits, and buffers that overlap
 * themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

namespace {

struct TBuf : TNxRGBBits {
    // Sets the format, then the size, then allocates; the Create result is checked, but
    // construction goes on either way.
    TBuf(int w, int h, TPixFormat f = pf24_888) {
        SetPixFormat(f);
        Resize(w, h);
        EXPECT_TRUE(Create());
    }
};
struct TPlane : TNxAlpha {
    // A plane filled with v, 0 by default.
    TPlane(int w, int h, uint8_t v = 0) {
        Resize(w, h);
        EXPECT_TRUE(Create());
        Fill(v);
    }
};

// Colours go through TNxRGBtoPixel, so 16-bit buffers hold values that are already quantised.
void Randomise(TNxRGBBits& b, std::mt19937& rng) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) b.PSet(x, y, b.TNxRGBtoPixel(rng() & 0xFFFFFF));
}

// Channel k of a 0xRRGGBB value, k = 0 being the low byte.
int Ch(uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }
// Weight w runs from 0 to 128; >> 7 floors negative differences, so a = 0x80, b = 0x10, w = 1
// gives 128 + floor(-112 / 128) = 127.
uint32_t Mix(uint32_t a, uint32_t b, int w) {
    uint32_t r = 0;
    for (int k = 0; k < 3; ++k) r |= uint32_t(Ch(a, k) + ((w * (Ch(b, k) - Ch(a, k))) >> 7)) << (8 * k);
    return r;
}
// Reads a pixel back as a 24-bit colour whatever the buffer's format.
uint32_t Colour(const TNxRGBBits& b, int x, int y) { return b.PixeltoTNxRGB(b.PGet(x, y)).ToDWORD(); }

}  // namespace

// AlphaBlend over every format pairing, against the per-channel formula on
// the colours (16-bit pixels go through colour values and back).
TEST(Blend, AlphaBlendAcrossFormats) {
    // A fixed seed keeps the random pixels the same on every run.
    std::mt19937 rng(3);
    const TPixFormat fmts[] = {pf24_888, pf32_888, pf32_8888, pf16_565};
    for (TPixFormat df : fmts)
        for (TPixFormat sf : fmts)
            for (int a : {0, 1, 64, 100, 128})
                for (bool vec : {false, true}) {
                    TBuf d(37, 3, df), s(37, 3, sf);
                    d.SetVector(vec);
                    Randomise(d, rng);
                    Randomise(s, rng);
                    std::vector<uint32_t> want;
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < 37; ++x)
                            want.push_back(d.PixeltoTNxRGB(d.TNxRGBtoPixel(Mix(Colour(d, x, y), Colour(s, x, y), a)))
                                               .ToDWORD());
                    // Weights 0 to 128 are accepted, each tried with SetVector off and on.
                    ASSERT_TRUE(d.AlphaBlend(0, 0, s, 0, 0, 37, 3, a));
                    for (int y = 0, i = 0; y < 3; ++y)
                        for (int x = 0; x < 37; ++x, ++i)
                            ASSERT_EQ(Colour(d, x, y), want[i]) << df << " <- " << sf << " a " << a << " vec " << vec;
                }
    TBuf d(2, 2), s(2, 2);
    // 129 and -1 lie outside 0 to 128 and are refused.
    EXPECT_FALSE(d.AlphaBlend(0, 0, s, 0, 0, 2, 2, 129));
    EXPECT_FALSE(d.AlphaBlend(0, 0, s, 0, 0, 2, 2, -1));
}

TEST(Blend, TwoSourceBlendClipsEveryOperand) {
    TBuf a(10, 10), b(4, 4), d(10, 10);
    a.BoxFill(0, 0, 9, 9, 0x000000);
    b.BoxFill(0, 0, 3, 3, 0xFEFEFE);
    d.BoxFill(0, 0, 9, 9, 0x111111);
    // B is read from (-2, -2): only its 4 x 4 lands, at destination (3, 3).
    ASSERT_TRUE(d.AlphaBlend(1, 1, a, 0, 0, b, -2, -2, 8, 8, 128));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool in = x >= 3 && x < 7 && y >= 3 && y < 7;
            // Rate 128 gives b's colour exactly; outside b's 4x4 the destination is untouched.
            ASSERT_EQ(d.PGet(x, y), in ? 0xFEFEFEu : 0x111111u) << x << "," << y;
        }
    ASSERT_TRUE(d.AlphaBlend(0, 0, a, 0, 0, b, 0, 0, 2, 2, 64));
    // At rate 64 each channel becomes 0 + (64 x 254) >> 7 = 127.
    EXPECT_EQ(d.PGet(0, 0), 0x7F7F7Fu);
}

TEST(Blend, SaturationAndMasks) {
    TBuf d(4, 1), s(4, 1);
    d.BoxFill(0, 0, 3, 0, 0xC86400);  // 200, 100, 0
    s.BoxFill(0, 0, 3, 0, 0x64C801);
    ASSERT_TRUE(d.SaturationAdd(0, 0, s, 0, 0, 4, 1));
    // 200 + 100 and 100 + 200 saturate at 255; 0 + 1 = 1.
    EXPECT_EQ(d.PGet(0, 0), 0xFFFF01u);
    ASSERT_TRUE(d.SaturationSub(0, 0, s, 0, 0, 4, 1));
    // 255 - 100 = 155 (0x9B), 255 - 200 = 55 (0x37), 1 - 1 = 0.
    EXPECT_EQ(d.PGet(0, 0), 0x9B3700u);

    // Per-pixel weights from an alpha plane: 255 copies, 0 keeps, 1 moves by
    // floor((S - D) / 128), which may change a channel by -1.
    TBuf dm(4, 1), sm(4, 1);
    dm.BoxFill(0, 0, 3, 0, 0x808080);
    sm.BoxFill(0, 0, 3, 0, 0x10F080);
    TPlane m(4, 1);
    m.PSet(0, 0, 255);
    m.PSet(1, 0, 0);
    m.PSet(2, 0, 1);
    m.PSet(3, 0, 128);
    ASSERT_TRUE(dm.DrawAlphaMask(0, 0, sm, 0, 0, 4, 1, m));
    EXPECT_EQ(dm.PGet(0, 0), 0x10F080u);
    EXPECT_EQ(dm.PGet(1, 0), 0x808080u);
    // Only the top channel moves: 128 + floor((16 - 128) / 128) = 127.
    EXPECT_EQ(dm.PGet(2, 0), 0x7F8080u);
    // Level 128 of 255 matches Mix weight 64.
    EXPECT_EQ(dm.PGet(3, 0), Mix(0x808080, 0x10F080, 64));

    // A plane smaller than the source cuts the operation.
    TBuf d2(4, 1), s2(4, 1);
    s2.BoxFill(0, 0, 3, 0, 0xFFFFFF);
    TPlane m2(2, 1, 255);
    // The plane's two columns cover source columns 0 and 1, so starting at source column 1 leaves
    // one column to draw.
    ASSERT_TRUE(d2.DrawAlphaMask(0, 0, s2, 1, 0, 3, 1, m2));
    EXPECT_EQ(d2.PGet(0, 0), 0xFFFFFFu);
    EXPECT_EQ(d2.PGet(1, 0), 0u);

    // Weight from the fourth byte of 32-bit source pixels, into a 24-bit buffer.
    TBuf d3(2, 1), s3(2, 1, pf32_8888);
    s3.PSet(0, 0, 0xFF204060);
    s3.PSet(1, 0, 0x00204060);
    // With no plane the fourth source byte is the weight: 0xFF copies the colour, 0x00 keeps the
    // destination's 0.
    ASSERT_TRUE(d3.DrawAlphaMask(0, 0, s3, 0, 0, 2, 1));
    EXPECT_EQ(d3.PGet(0, 0), 0x204060u);
    EXPECT_EQ(d3.PGet(1, 0), 0u);
    TBuf s24(2, 1);
    // A 24-bit source has no fourth byte and is refused.
    EXPECT_FALSE(d3.DrawAlphaMask(0, 0, s24, 0, 0, 2, 1));

    // Two sources through a plane; the double-alpha weight is level * a / 255.
    TBuf d4(1, 1), a4(1, 1), b4(1, 1);
    a4.PSet(0, 0, 0x000000);
    b4.PSet(0, 0, 0xFFFFFF);
    TPlane m4(1, 1, 255);
    ASSERT_TRUE(d4.DrawAlphaMask(0, 0, a4, 0, 0, b4, 0, 0, 1, 1, m4));
    // At level 255 the second source, b4, wins outright.
    EXPECT_EQ(d4.PGet(0, 0), 0xFFFFFFu);
    d4.PSet(0, 0, 0);
    ASSERT_TRUE(d4.DrawDoubleAlphaMask(0, 0, b4, 0, 0, 1, 1, m4, 64));
    // 255 x 64 / 255 = 64, the same as Mix weight 64.
    EXPECT_EQ(d4.PGet(0, 0), Mix(0, 0xFFFFFF, 64));
    // A rate above 128 is refused.
    EXPECT_FALSE(d4.DrawDoubleAlphaMask(0, 0, b4, 0, 0, 1, 1, m4, 129));
}

TEST(Blend, ColourEffects) {
    struct Case {
        const char* name;
        uint32_t in, out;
        std::function<bool(TNxRGBBits&)> fx;
    } cases[] = {
        {"tone 80", 0x12C8FF, 0x12C8FF, [](TNxRGBBits& b) { return b.ToneChange(0, 0, 0, 0, 0x808080); }},
        {"tone FF", 0x00C801, 0x00FF01, [](TNxRGBBits& b) { return b.ToneChange(0, 0, 0, 0, 0xFFFFFF); }},
        {"tone mixed", 0x808080, 0x804000, [](TNxRGBBits& b) { return b.ToneChange(0, 0, 0, 0, 0x804000); }},
        {"sepia", 0xFFFFFF, 0xFFCC7F, [](TNxRGBBits& b) { return b.Sepia(0, 0, 0, 0); }},
        {"mono", 0x010203, 0x020202, [](TNxRGBBits& b) { return b.Monochrome(0, 0, 0, 0); }},
        {"negative", 0x0F8001, 0xF07FFE, [](TNxRGBBits& b) { return b.Negative(0, 0, 0, 0); }},
    };
    // Each effect is given the region (0,0,0,0), which here changes pixel 0 only, and must report
    // the change once through the change callback.
    for (const auto& c : cases)
        for (TPixFormat f : {pf24_888, pf32_888}) {
            TBuf b(2, 1, f);
            b.PSet(0, 0, c.in);
            b.PSet(1, 0, c.in);
            int flushes = 0;
            // Checks the modified rectangle as it stands when the callback runs.
            b.SetOnChange([&](TNxRGBBits& s) {
                TNxRect r;
                s.GetModifiedRect(r);
                EXPECT_EQ(r, NxRect(0, 0, 2, 1));
                ++flushes;
            });
            ASSERT_TRUE(c.fx(b));
            EXPECT_EQ(b.PGet(0, 0) & 0xFFFFFF, c.out) << c.name << " format " << f;
            EXPECT_EQ(b.PGet(1, 0) & 0xFFFFFF, c.in) << c.name << " outside the region";
            EXPECT_EQ(flushes, 1);
        }
    // 16-bit buffers: the effect works on colour values and keeps 4444 alpha.
    TBuf b(1, 1, pf16_4444);
    b.PSet(0, 0, 0xA123);
    ASSERT_TRUE(b.Negative(0, 0, 0, 0));
    // 4444 keeps the alpha nibble A and turns 1, 2 and 3 into E, D and C.
    EXPECT_EQ(b.PGet(0, 0), 0xAEDCu);
}

TEST(AlphaPlane, OperationsAndComposition) {
    TPlane p(4, 1);
    const uint8_t src[4] = {239, 240, 241, 255};
    p.PutAlpha(0, 0, src, 1, 4);
    TPlane e(4, 1);
    // With parameter 0, 239 and 240 give 0, 241 gives 17 and 255 stays 255.
    ASSERT_TRUE(e.Extract(0, 0, p, 0, 0, 4, 1, 0));
    EXPECT_EQ(e.PGet(0, 0), 0);
    EXPECT_EQ(e.PGet(1, 0), 0);
    EXPECT_EQ(e.PGet(2, 0), 17);
    EXPECT_EQ(e.PGet(3, 0), 255);
    // With parameter 15, 240 gives 255.
    ASSERT_TRUE(e.Extract(0, 0, p, 1, 0, 1, 1, 15));
    EXPECT_EQ(e.PGet(0, 0), 255);
    ASSERT_TRUE(e.SAdd(0, 0, p, 0, 0, 4, 1, 10));
    EXPECT_EQ(e.PGet(0, 0), 249);
    EXPECT_EQ(e.PGet(3, 0), 255);
    ASSERT_TRUE(e.SSub(0, 0, p, 0, 0, 4, 1, 240));
    EXPECT_EQ(e.PGet(0, 0), 0);
    EXPECT_EQ(e.PGet(3, 0), 15);
    // 15 x 64 / 128 = 7.5, stored as 7.
    ASSERT_TRUE(e.ToneDown(0, 0, 3, 0, 64));
    EXPECT_EQ(e.PGet(3, 0), 7);
    EXPECT_FALSE(e.ToneDown(0, 0, 3, 0, 129));
    // A source rectangle running past p is refused, so the call returns false.
    EXPECT_FALSE(e.Draw(0, 0, p, 1, 0, 4, 1));  // source rectangle outside p
    ASSERT_TRUE(e.AlphaBlend(0, 0, p, 0, 0, 4, 1, 64));
    // At 64 the result lies halfway: (0 + 239) / 2 = 119.
    EXPECT_EQ(e.PGet(0, 0), (0 + 239) / 2);

    uint8_t back[4];
    ASSERT_TRUE(p.GetAlpha(0, 0, back, 1, 4));
    // GetAlpha returns what PutAlpha stored.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(src, src + 4));

    // Composition at rate 128 copies B into D and gives B the whole share.
    TPlane A(3, 1, 100), B(3, 1), D(3, 1), R(3, 1, 77);
    B.PSet(0, 0, 0);
    B.PSet(1, 0, 50);
    B.PSet(2, 0, 255);
    // At rate 128, D takes B, and R gets the whole share of 128 wherever B is non-zero and 0 where
    // it is zero.
    ASSERT_TRUE(ComposeAlphaChannel(D, 0, 0, R, A, 0, 0, B, 0, 0, 3, 1, 128));
    EXPECT_EQ(D.PGet(1, 0), 50);
    EXPECT_EQ(D.PGet(2, 0), 255);
    EXPECT_EQ(R.PGet(0, 0), 0);
    EXPECT_EQ(R.PGet(1, 0), 128);
    EXPECT_EQ(R.PGet(2, 0), 128);
    // Rate 64 with B partly outside: d = a + (b - a) / 2 toward zero; R = 64 * b / d.
    TPlane R2(3, 1, 9);
    ASSERT_TRUE(ComposeAlphaChannel(D, 0, 0, R2, A, 0, 0, B, 1, 0, 3, 1, 64));
    // B is read from column 1, so D(0) = 100 + (50 - 100) x 64 / 128 = 75, and R2 at B's column 1
    // gets 64 x 50 / 75 = 42.
    EXPECT_EQ(D.PGet(0, 0), 100 + (50 - 100) * 64 / 128);
    EXPECT_EQ(R2.PGet(1, 0), 64 * 50 / 75);
    EXPECT_EQ(D.PGet(2, 0), 50);  // B missing there: b = 0
    EXPECT_EQ(R2.PGet(0, 0), 9);  // R is written only at B's positions that are used
    TPlane small(2, 1);
    // An R plane narrower than the area is refused, as is rate 129 below.
    EXPECT_FALSE(ComposeAlphaChannel(D, 0, 0, small, A, 0, 0, B, 0, 0, 3, 1, 64));
    EXPECT_FALSE(ComposeAlphaChannel(D, 0, 0, R, A, 0, 0, B, 0, 0, 3, 1, 129));
}

// Blending a buffer onto itself with the rows overlapping gives what
// blending from an untouched copy gives, whichever way the rows are
// shifted and whichever operands are the buffer itself.
TEST(Blend, OntoItselfWithOverlappingRowsReadsEveryRowBeforeWritingIt) {
    using TOp = std::function<bool(TNxRGBBits& d, const TNxRGBBits& a, const TNxRGBBits& b, int dy, int ay, int by)>;
    // One mask level for the masked case.
    TPlane mask(16, 16, 77);
    struct Case {
        const char* what;
        int dy, ay, by;
        TOp op;
    };
    // dy, ay and by are the first rows of the destination and the two sources; the offsets put the
    // source rows above or below the rows written.
    const Case cases[] = {
        {"add, source above", 3, 0, 0,
         [](TNxRGBBits& d, const TNxRGBBits&, const TNxRGBBits& b, int dy, int, int by) {
             return d.SaturationAdd(1, dy, b, 0, by, 12, 9);
         }},
        {"add, source below", 0, 0, 4,
         [](TNxRGBBits& d, const TNxRGBBits&, const TNxRGBBits& b, int dy, int, int by) {
             return d.SaturationAdd(1, dy, b, 0, by, 12, 9);
         }},
        {"alpha, source above", 5, 0, 1,
         [](TNxRGBBits& d, const TNxRGBBits&, const TNxRGBBits& b, int dy, int, int by) {
             return d.AlphaBlend(0, dy, b, 2, by, 12, 9, 100);
         }},
        {"masked, source above", 2, 0, 0,
         [&](TNxRGBBits& d, const TNxRGBBits&, const TNxRGBBits& b, int dy, int, int by) {
             return d.DrawAlphaMask(0, dy, b, 0, by, 14, 10, mask);
         }},
        {"two operands, one above and one below", 4, 1, 6,
         [&](TNxRGBBits& d, const TNxRGBBits& a, const TNxRGBBits& b, int dy, int ay, int by) {
             return d.AlphaBlend(0, dy, a, 0, ay, b, 0, by, 16, 8, 40);
         }},
    };
    for (const Case& c : cases) {
        for (TPixFormat f : {pf24_888, pf32_888, pf16_565}) {
            std::mt19937 rng(7);
            TBuf self(16, 16, f), want(16, 16, f), copy(16, 16, f);
            Randomise(self, rng);
            // want and copy start as exact copies of self.
            ASSERT_TRUE(want.ConvertCopy(0, 0, self, 0, 0, 16, 16));
            ASSERT_TRUE(copy.ConvertCopy(0, 0, self, 0, 0, 16, 16));
            // The reference reads only the untouched copy.
            ASSERT_TRUE(c.op(want, copy, copy, c.dy, c.ay, c.by));
            // Here every operand is self, so rows are read from the buffer being written.
            ASSERT_TRUE(c.op(self, self, self, c.dy, c.ay, c.by));
            int wrong = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) wrong += self.PGet(x, y) != want.PGet(x, y);
            EXPECT_EQ(wrong, 0) << c.what << ", format " << int(f);
        }
    }
}
