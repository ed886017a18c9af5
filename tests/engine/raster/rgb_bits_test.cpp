/*
 * Exercises the raster buffer TNxRGBBits and its DIB variant through their public calls. It covers
 * creation and format rules, single-value and row pixel converters, and rectangle transfers with
 * clipping, mirroring and self-overlap. It also covers keyed and masked pattern writes, fills and
 * lines with change tracking, and the free zoom helpers. The helpers TBuf, Number and Row build a
 * buffer, stamp each pixel with a value derived from its position, and read a row back, so
 * expected results can be written as plain lists or recomputed from coordinates.
 */
#include "engine/raster/rgb_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A created buffer of the given size and format.
struct TBuf : TNxRGBBits {
    // The format is set before Resize and Create because a format change is ignored once pixels
    // exist. A failing Create is recorded by EXPECT_TRUE, but construction still finishes.
    TBuf(int w, int h, TPixFormat f = pf24_888) {
        SetPixFormat(f);
        Resize(w, h);
        EXPECT_TRUE(Create());
    }
};

// Fills every pixel with a value derived from its position: x + 100 * y + base.
void Number(TNxRGBBits& b, uint32_t base = 1) {
    // With the default base, pixel (2, 3) holds 1 + 2 + 300 = 303. Values stay distinct while the
    // width is under 100, which holds for every buffer numbered here.
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) b.PSet(x, y, base + x + 100 * y);
}

// Collects PGet values left to right, so whole rows can be compared in one EXPECT_EQ.
std::vector<uint32_t> Row(const TNxRGBBits& b, int y) {
    std::vector<uint32_t> r;
    for (int x = 0; x < b.Width(); ++x) r.push_back(b.PGet(x, y));
    return r;
}

}  // namespace

TEST(RGBBits, LifeCycleDepthAndFormat) {
    TNxRGBBits b;
    EXPECT_FALSE(b.Created());
    // A fresh buffer defaults to 640 wide and 24-bit, and Lock fails until Create has made pixels.
    EXPECT_EQ(b.Width(), 640);
    EXPECT_EQ(b.BitDepth(), bd24);
    EXPECT_FALSE(b.Lock());
    ASSERT_TRUE(b.Create());
    // 640 pixels times 3 bytes gives a pitch of 1920 bytes, with no padding.
    EXPECT_EQ(b.Pitch(), 1920);
    EXPECT_FALSE(b.Create());  // already created
    // Walks each of the 480 rows byte by byte from its row start to check that Create zero-fills
    // the pixels.
    bool zero = true;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 1920; ++x) zero &= b.PixelAddr(0, y)[x] == 0;
    EXPECT_TRUE(zero);
    b.SetPixFormat(pf16_565);  // ignored once pixels exist
    EXPECT_EQ(b.PixFormat(), pf24_888);

    // Resize is refused while locked. After Unlock it succeeds, drops the old contents and
    // recomputes the pitch: 10 pixels times 3 bytes is 30.
    ASSERT_TRUE(b.Lock());
    EXPECT_FALSE(b.Resize(10, 10));
    b.Unlock();
    b.PSet(0, 0, 0x123456);
    ASSERT_TRUE(b.Resize(10, 5));
    EXPECT_EQ(b.PGet(0, 0), 0u);
    EXPECT_EQ(b.Pitch(), 30);
    EXPECT_FALSE(b.Resize(0, 5));
    b.Release();
    EXPECT_FALSE(b.Created());

    // Before Create, depth and format track each other. A 16-bit format gives bd16, bd32 turns 565
    // into pf32_888, and bd8 has no colour format, so it leaves pfNone.
    TNxRGBBits c;
    c.SetPixFormat(pf16_555);
    EXPECT_EQ(c.BitDepth(), bd16);
    c.SetPixFormat(pf16_565);
    c.SetBitDepth(bd32);
    EXPECT_EQ(c.PixFormat(), pf32_888);
    c.SetBitDepth(bd8);
    EXPECT_EQ(c.PixFormat(), pfNone);
    EXPECT_FALSE(c.Create());  // no 8-bit colour format
}

TEST(PixelFormat, ConversionsAndRowConverters) {
    EXPECT_EQ(RGBto16_565(0xFFFFFF), 0xFFFFu);
    EXPECT_EQ(RGBto16_555(0xFFFFFF), 0x7FFFu);
    EXPECT_EQ(RGBto16_5551(0xFFFFFFFF), 0x7FFFu);  // no alpha is carried into 5551
    EXPECT_EQ(RGBfrom16_555(0x7FFF), 0xFFFFFFu);
    // The 5551 alpha bit comes back as 0x01 in the top byte, not scaled to 0xFF.
    EXPECT_EQ(RGBfrom16_5551(0xFFFF), 0x01FFFFFFu);
    // 0x0841 splits into red 1, green 2, blue 1. Red 1 widens to 1<<3 | 1>>2 = 8, and green 2 to
    // 2<<2 | 2>>4 = 8, so each byte is 0x08.
    EXPECT_EQ(RGBfrom16_565(0x0841), 0x080808u);  // fields 1, 2, 1
    // 0xF820 is red 31 and green 1: red becomes 0xFF, and green becomes 1<<2 | 1>>4 = 0x04.
    EXPECT_EQ(RGBfrom16_565(0xF820), 0xFF0400u);  // top bits replicated into the low ones
    EXPECT_EQ(RGBfrom32_8888(0xAA123456), 0x123456u);
    // Alpha values 0 to 15 survive a 4444 round trip unchanged in the top byte.
    for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(RGBfrom16_4444(RGBto16_4444(a << 24 | 0xF0F0F0)) >> 24, a);

    // Row converters agree with the single-value ones for every format.
    std::mt19937 rng(7);
    // Steps through each format value from pf16_565 to pf32_8888. Random alpha is kept to 0..15 so
    // that 4444 can hold it.
    for (int f = pf16_565; f <= pf32_8888; ++f) {
        const int bpp = FormatDepth(TPixFormat(f));
        std::vector<TNxRGBQuad> q(37);
        for (auto& e : q) e = TNxRGBQuad{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng() & 0xF)};
        std::vector<uint8_t> px(q.size() * bpp);
        _RGBQUADcpyToProcTable[f](px.data(), q.data(), int(q.size()));
        std::vector<TNxRGBQuad> back(q.size());
        _RGBQUADcpyFromProcTable[f](back.data(), px.data(), int(q.size()));
        for (size_t i = 0; i < q.size(); ++i) {
            // Packs the quad as alpha, red, green, blue from the high byte down, the layout the
            // single-value converters take.
            uint32_t v = q[i].rgbReserved << 24 | q[i].rgbRed << 16 | q[i].rgbGreen << 8 | q[i].rgbBlue;
            uint32_t pixel = _FormatAndDepthTable.Load[bpp](px.data() + i * bpp);
            // The converted value is masked to the pixel width: 0xFFFF for 2 bytes and 0xFFFFFF
            // for 3. Four bytes use ~0u because shifting 1u by 32 is undefined.
            ASSERT_EQ(pixel, _FormatAndDepthTable.To[f](v) & (bpp == 4 ? ~0u : (1u << 8 * bpp) - 1)) << f;
            uint32_t got = back[i].rgbReserved << 24 | back[i].rgbRed << 16 | back[i].rgbGreen << 8 | back[i].rgbBlue;
            // The read-back is checked against From of the stored pixel rather than the original
            // colour, since narrow formats drop low bits.
            ASSERT_EQ(got, _FormatAndDepthTable.From[f](pixel)) << f;
        }
    }
}

TEST(RGBBits, DrawFormatsAndSourceChecks) {
    // Draw accepts the 555 to 5551 pair and copies values as they are. It refuses 565 into 24-bit,
    // and ConvertCopy is needed there: 565 white 0xFFFF becomes 0xFFFFFF.
    TBuf s555(4, 4, pf16_555), d5551(4, 4, pf16_5551), s565(4, 4, pf16_565), d24(4, 4);
    Number(s555);
    EXPECT_TRUE(d5551.Draw(0, 0, s555, 0, 0, 4, 4));
    EXPECT_EQ(Row(d5551, 2), Row(s555, 2));
    EXPECT_FALSE(d24.Draw(0, 0, s565, 0, 0, 4, 4));
    s565.PSet(1, 1, 0xFFFF);
    EXPECT_TRUE(d24.ConvertCopy(0, 0, s565, 0, 0, 4, 4));
    EXPECT_EQ(d24.PGet(1, 1), 0xFFFFFFu);

    // 32-bit to 32-bit keeps the colour and clears the fourth byte, whether
    // the source has an alpha byte or not, and with the source cut at its edge.
    for (TPixFormat fs : {pf32_888, pf32_8888}) {
        TBuf s32(4, 4, fs), d32(4, 4, pf32_888);
        s32.PSet(2, 3, 0xAB123456u);
        s32.PSet(0, 0, 0xFF010203u);
        EXPECT_TRUE(d32.ConvertCopy(0, 0, s32, 0, 0, 4, 4));
        EXPECT_EQ(d32.PGet(2, 3), 0x123456u) << fs;
        EXPECT_EQ(d32.PGet(0, 0), 0x010203u) << fs;
        // A 4 x 4 area from source (2, 3) runs past the 4 x 4 source. ConvertCopy cuts it and
        // places source (2, 3) at destination (1, 1).
        EXPECT_TRUE(d32.ConvertCopy(1, 1, s32, 2, 3, 4, 4));
        EXPECT_EQ(d32.PGet(1, 1), 0x123456u) << fs;
    }

    TBuf src(4, 4), dst(4, 4);
    Number(src);
    // Plain Draw refuses a source area that overruns the source and leaves the destination
    // untouched.
    EXPECT_FALSE(dst.Draw(0, 0, src, 1, 0, 4, 4));  // one column outside the source
    EXPECT_EQ(dst.PGet(0, 0), 0u);
    // ClipDraw cuts the width to 3. Source row 0 is 1, 2, 3, 4, so destination columns 0 to 2 get
    // 2, 3, 4 and column 3 stays 0.
    EXPECT_TRUE(dst.ClipDraw(0, 0, src, 1, 0, 4, 4));
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{2, 3, 4, 0}));
    // Source x -1 loses one column and shifts the write one pixel right, so source 1, 2, 3 lands
    // at columns 1 to 3. Column 0 keeps the 2 left by the previous draw.
    EXPECT_TRUE(dst.ClipDraw(0, 0, src, -1, 0, 4, 1));  // cut on the left moves the destination
    EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{2, 1, 2, 3}));
    dst.SetReverse(true);
    // With mirroring on, ClipDraw returns false.
    EXPECT_FALSE(dst.ClipDraw(0, 0, src, 0, 0, 4, 4));
}

// Destination clipping at every edge, plain and mirrored.
TEST(RGBBits, DrawClipsAtEveryEdge) {
    TBuf src(20, 20);
    Number(src);
    struct Case {
        int X, Y;
    } cases[] = {{-10, -10}, {30, -5}, {-5, 30}, {35, 35}, {-3, 2}, {2, -3}};
    for (bool rev : {false, true}) {
        for (auto c : cases) {
            TBuf dst(40, 40);
            dst.SetReverse(rev);
            ASSERT_TRUE(dst.Draw(c.X, c.Y, src, 0, 0, 20, 20));
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x) {
                    int sx = x - c.X, sy = y - c.Y;
                    uint32_t want = 0;
                    // When mirrored, each source row is read right to left: destination column sx
                    // takes source column 19 - sx of the drawn area.
                    if (sx >= 0 && sy >= 0 && sx < 20 && sy < 20) want = src.PGet(rev ? 19 - sx : sx, sy);
                    ASSERT_EQ(dst.PGet(x, y), want) << "rev " << rev << " at " << c.X << "," << c.Y << " pixel " << x
                                                    << "," << y;
                }
        }
    }
    TBuf dst(40, 40);
    // At (-10, -10) only source columns and rows 10 to 19 land. Destination (10, 0) maps to source
    // x 20, outside the source, so it stays 0.
    dst.Draw(-10, -10, src, 0, 0, 20, 20);
    EXPECT_EQ(dst.PGet(0, 0), src.PGet(10, 10));  // lower-right quarter at the origin
    EXPECT_EQ(dst.PGet(9, 9), src.PGet(19, 19));
    EXPECT_EQ(dst.PGet(10, 0), 0u);
}

// Copying part of a buffer onto itself gives what copying from an untouched
// snapshot gives, whichever way source and destination overlap.
TEST(RGBBits, CopyOntoItselfMatchesCopyFromASnapshot) {
    struct Shift {
        int dx, dy;
    } shifts[] = {{0, 1}, {0, 3}, {0, -3}, {3, 0}, {-3, 0}, {2, 2}, {-2, -2}, {2, -2}, {-2, 2}};
    const char* ops[] = {"Draw", "DrawKey", "ConvertCopy"};
    for (int op = 0; op < 3; ++op)
        for (bool rev : {false, true})
            for (auto sh : shifts) {
                // want is written from the untouched snap, so it shows the result of a copy
                // without overlap.
                TBuf self(12, 12), snap(12, 12), want(12, 12);
                Number(self);
                Number(snap);
                Number(want);
                self.SetReverse(rev);
                want.SetReverse(rev);
                auto copy = [&](TNxRGBBits& d, const TNxRGBBits& s) {
                    const int X = 3 + sh.dx, Y = 3 + sh.dy;
                    if (op == 0) return d.Draw(X, Y, s, 3, 3, 6, 6);
                    // Under Number, 1 + 5 + 100 * 5 = 506 is the value at (5, 5), so exactly one
                    // source pixel is skipped.
                    if (op == 1) return d.DrawKey(X, Y, s, 3, 3, 6, 6, 1 + 5 + 100 * 5);  // one pixel keyed out
                    return d.ConvertCopy(X, Y, s, 3, 3, 6, 6);
                };
                ASSERT_TRUE(copy(want, snap));
                // A self-copy matches only if no source pixel is overwritten before it is read,
                // whichever way the shift runs.
                ASSERT_TRUE(copy(self, self));
                for (int y = 0; y < 12; ++y)
                    ASSERT_EQ(Row(self, y), Row(want, y))
                        << ops[op] << " rev " << rev << " shift " << sh.dx << "," << sh.dy << " row " << y;
            }
}

TEST(RGBBits, KeyedMaskedAndPatternTransfers) {
    // Keyed pattern: key pixels keep the destination.
    TBuf d(4, 2);
    // BoxFill takes inclusive corners, so (0, 0) to (3, 1) covers the whole 4 x 2 buffer.
    d.BoxFill(0, 0, 3, 1, 0x777777);
    // Two rows of four 3-byte pixels. The all-zero triples match the key 0 passed below and leave
    // the destination showing through.
    const uint8_t pat[2 * 4 * 3] = {1, 1, 1, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 3, 3, 3, 0, 0, 0, 4, 4, 4};
    ASSERT_TRUE(d.PasPat(0, 0, 0, pat, 2, 4));
    EXPECT_EQ(Row(d, 0), (std::vector<uint32_t>{0x010101, 0x777777, 0x020202, 0x777777}));
    EXPECT_EQ(Row(d, 1), (std::vector<uint32_t>{0x777777, 0x030303, 0x777777, 0x040404}));

    // Mask 2 x 2 bits (rows "10" and "01") tiled over a 5 x 3 pattern drawn at
    // x = -1, so the mask starts one bit in on each row.
    TBuf m(4, 3);
    // Byte i holds i / 3 + 1, so the pattern pixel at column c and row r is 5r + c + 1 in every
    // channel.
    std::vector<uint8_t> p5(5 * 3 * 3);
    for (size_t i = 0; i < p5.size(); ++i) p5[i] = static_cast<uint8_t>(i / 3 + 1);
    // Mask bits are read from the high bit. Destination x shows pattern column x + 1 under mask
    // bit (x + 1) % 2 of row r % 2. For example, row 0 at x = 1 is column 2 with bit 1 set, giving
    // 3.
    const uint8_t mask[2] = {0b10000000, 0b01000000};
    ASSERT_TRUE(m.PasMPat(-1, 0, 2, 2, p5.data(), mask, 3, 5));
    auto v = [](int k) { return uint32_t(k) * 0x010101; };
    EXPECT_EQ(Row(m, 0), (std::vector<uint32_t>{0, v(3), 0, v(5)}));
    EXPECT_EQ(Row(m, 1), (std::vector<uint32_t>{v(7), 0, v(9), 0}));
    EXPECT_EQ(Row(m, 2), (std::vector<uint32_t>{0, v(13), 0, v(15)}));

    // DrawKey converts the colour key; DrawTLKey uses the source's top-left.
    TBuf s16(3, 1, pf16_565), d16(3, 1, pf16_565);
    // The key is given as 24-bit RGB and is converted to 565 before matching. DrawTLKey instead
    // takes source pixel (0, 0) as its key.
    s16.PSet(0, 0, RGBto16_565(0xFF00FF));
    s16.PSet(1, 0, 0x1234);
    s16.PSet(2, 0, RGBto16_565(0xFF00FF));
    d16.BoxFill(0, 0, 2, 0, 0x5555);
    ASSERT_TRUE(d16.DrawKey(0, 0, s16, 0, 0, 3, 1, 0xFF00FF));
    EXPECT_EQ(Row(d16, 0), (std::vector<uint32_t>{0x5555, 0x1234, 0x5555}));
    d16.BoxFill(0, 0, 2, 0, 0x6666);
    ASSERT_TRUE(d16.DrawTLKey(0, 0, s16, 0, 0, 3, 1));
    EXPECT_EQ(Row(d16, 0), (std::vector<uint32_t>{0x6666, 0x1234, 0x6666}));

    // GetPat reads back what PutPat wrote, cut to the buffer.
    TBuf g(3, 3);
    Number(g);
    std::vector<uint8_t> out(2 * 2 * 3, 0xEE);
    // Only pixel (2, 2) of the 2 x 2 area lies in the 3 x 3 buffer. Its bytes are stored low byte
    // first, and bytes for the cut pixels keep 0xEE.
    ASSERT_TRUE(g.GetPat(2, 2, out.data(), 2, 2));
    EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16, g.PGet(2, 2));
    EXPECT_EQ(out[3], 0xEE);

    TBuf ic(2, 1, pf16_565);
    const uint8_t idx[2] = {1, 7};
    const TNxRGBQuad pal[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // Index 1 picks palette white, 0xFFFF in 565. Index 7 lies past the two palette entries.
    ASSERT_TRUE(ic.IndexColorCopy(0, 0, idx, pal, 1, 2, 2));
    EXPECT_EQ(Row(ic, 0), (std::vector<uint32_t>{0xFFFF, 0}));  // index past the palette: black
}

TEST(RGBBits, FillLineAndModifiedTracking) {
    TBuf b(20, 20);
    std::vector<TNxRect> changes;
    // The callback reads the modified rectangle each time a change is announced.
    b.SetOnChange([&](TNxRGBBits& s) {
        TNxRect r;
        s.GetModifiedRect(r);
        changes.push_back(r);
    });
    // Corners can come in either order. (5, 5) to (10, 10) inclusive fills 36 pixels, reported
    // with exclusive right and bottom as (5, 5, 11, 11).
    ASSERT_TRUE(b.BoxFill(10, 10, 5, 5, 0xABCDEF));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], NxRect(5, 5, 11, 11));
    int filled = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) filled += b.PGet(x, y) == 0xABCDEF;
    EXPECT_EQ(filled, 36);

    changes.clear();
    // ModifiedOff nests: changes are gathered, and one notice is sent only when the second
    // ModifiedOn balances both Offs. PSets at (1, 1) and (15, 3) merge to (1, 1, 16, 4).
    b.ModifiedOff();
    b.ModifiedOff();
    b.PSet(1, 1, 1);
    b.PSet(15, 3, 1);
    b.ModifiedOn();
    EXPECT_TRUE(changes.empty());
    b.ModifiedOn();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], NxRect(1, 1, 16, 4));

    changes.clear();
    // Huge corners are limited and then cut to the 20 x 20 buffer, leaving rows 18 and 19.
    b.BoxFill(-100000, 18, 100000, 100000, 2);  // limited and cut
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], NxRect(0, 18, 20, 20));

    TBuf l(8, 4);
    l.Line(0, 3, 7, 0, 9);  // ordered so y grows (starts at 7,0); x-major
    std::vector<std::pair<int, int>> on;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            if (l.PGet(x, y) == 9) on.push_back({x, y});
    // Over 8 columns and 4 rows, each row gets two pixels.
    EXPECT_EQ(on, (std::vector<std::pair<int, int>>{{6, 0}, {7, 0}, {4, 1}, {5, 1}, {2, 2}, {3, 2}, {0, 3}, {1, 3}}));
    TBuf box(5, 5);
    // Box draws only the outline: row 1 is the top edge, and row 2 has just the two side pixels.
    box.Box(1, 1, 3, 3, 4);
    EXPECT_EQ(Row(box, 2), (std::vector<uint32_t>{0, 4, 0, 4, 0}));
    EXPECT_EQ(Row(box, 1), (std::vector<uint32_t>{0, 4, 4, 4, 0}));
}

TEST(RGBBits, Zooming) {
    const uint8_t src[3] = {1, 2, 3};
    uint8_t big[7];
    // Arguments are source, width, height, pitch, then the same for the destination. Enlarging 3
    // to 7 repeats the pixels 3, 2 and 2 times.
    Zooming(src, 3, 1, 3, big, 7, 1, 7);
    EXPECT_EQ(std::vector<uint8_t>(big, big + 7), (std::vector<uint8_t>{1, 1, 1, 2, 2, 3, 3}));
    const uint8_t wide[7] = {1, 2, 3, 4, 5, 6, 7};
    uint8_t small[3];
    // Shrinking 7 to 3 keeps source indices 2, 4 and 6.
    Zooming(wide, 7, 1, 7, small, 3, 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(small, small + 3), (std::vector<uint8_t>{3, 5, 7}));
    const TNxRGB px[4] = {NxRGB(1, 1, 1), NxRGB(2, 2, 2), NxRGB(3, 3, 3), NxRGB(4, 4, 4)};
    TNxRGB out[16];
    // The pitches are 2 x 3 and 4 x 3 bytes. The four corners land on the four corners.
    Zooming24(px, 2, 2, 6, out, 4, 4, 12);
    EXPECT_EQ(out[0], px[0]);
    EXPECT_EQ(out[3], px[1]);
    EXPECT_EQ(out[12], px[2]);
    EXPECT_EQ(out[15], px[3]);
}

TEST(RGBDib, RowsLiveBottomUpAndSurfaceIsShared) {
    TNxRGBDib d;
    d.SetPixFormat(pf24_888);
    d.Resize(3, 2);
    ASSERT_TRUE(d.Create());
    d.PSet(0, 0, 0x010203);
    TNxDC* dc = d.GetDC();
    ASSERT_NE(dc, nullptr);
    // 3 pixels times 3 bytes is 9, padded to 12. The negative pitch stores rows bottom-up, so Bits
    // + Pitch reaches row 1.
    EXPECT_EQ(dc->Pitch, -12);  // 9 bytes padded to 12, bottom-up
    EXPECT_FALSE(d.Resize(4, 4));  // locked while the surface is out
    // Within a 24-bit pixel the bytes run blue, green, red, so offset 2 is red and PGet reads
    // 0x550000.
    dc->Bits[dc->Pitch + 2] = 0x55;  // red byte of (0, 1)
    d.ReleaseDC(dc);
    EXPECT_EQ(d.PGet(0, 1), 0x550000u);

    TNxRGBDib top;
    top.SetDirection(ddTopDown);
    top.SetPixFormat(pf32_888);
    top.Resize(2, 2);
    ASSERT_TRUE(top.Create());
    // Top-down rows give a positive pitch: 2 pixels times 4 bytes is 8.
    EXPECT_EQ(top.Pitch(), 8);

    uint8_t outside[2 * 2 * 2] = {};
    TNxRGBDib a;
    // Wraps caller memory with a 4-byte pitch. PSet(1, 1) writes at offset 4 + 2 = 6, low byte
    // first, and the buffer cannot be resized while associated.
    ASSERT_TRUE(a.AssociateBitmap(outside, 4, 2, 2, pf16_565));
    a.PSet(1, 1, 0xBEEF);
    EXPECT_EQ(outside[6], 0xEF);
    EXPECT_FALSE(a.Resize(3, 3));
    a.ReleaseBitmap();
    EXPECT_FALSE(a.Created());
}
