/*
 * Tests the font layer: how face names resolve to IPA families, how a description becomes a
 * logical font, the metrics for negative and positive heights, fixed-pitch widths, and drawing
 * into caller-owned surfaces of 1, 3 or 4 bytes per pixel. Render draws into a zeroed one-byte
 * Plane, and most tests use that plane as the coverage reference. They check colour output,
 * clipping, bottom-up rows and concurrent drawing against it. ExpectGolden compares a plane,
 * written as a binary PGM, with a checked-in file. The death test runs in a fresh process whose
 * fontconfig knows no fonts, and checks that text is still measured there but not drawn.
 */
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// "ＭＳ ゴシック"
const char kMsGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
// "CD版のデータ gy": 15 bytes, 180 pixels at 24
const char kLine[] = "CD\x94\xc5\x82\xcc\x83\x66\x81\x5b\x83\x5e gy";

// Builds a fixed-pitch Shift JIS description of kMsGothic. The caller picks the sign of the
// height: negative asks for an em height, positive for a cell height.
TNxFontDesc Gothic(int height) {
    TNxFontDesc d;
    d.Name = kMsGothic;
    d.Height = height;
    d.Pitch = fpFixed;
    d.Charset = fcsShiftJis;
    return d;
}

// One byte per pixel with rows packed tightly, so Surface passes the width as the stride and 1 as
// the bytes per pixel, and At indexes y * w + x.
struct Plane {
    int w, h;
    std::vector<uint8_t> px;
    Plane(int w_, int h_, uint8_t fill = 0) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, fill) {}
    TNxTextSurface Surface() { return {px.data(), w, h, w, 1}; }
    uint8_t At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// A failed TextOut is recorded without stopping the test, so the caller still gets the zero-filled
// plane back.
Plane Render(TNxFont& f, std::string_view text, int w, int h, int x = 0, int y = 0) {
    Plane p(w, h);
    EXPECT_TRUE(f.TextOut(p.Surface(), x, y, text));
    return p;
}

// Header and raw bytes are compared byte for byte, so a single changed pixel or a different size
// fails the golden check.
std::string Pgm(const Plane& p) {
    std::ostringstream s;
    s << "P5\n" << p.w << " " << p.h << "\n255\n";
    s.write(reinterpret_cast<const char*>(p.px.data()), static_cast<std::streamsize>(p.px.size()));
    return s.str();
}

// Compares with a checked-in picture; AL_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const Plane& p, const std::string& name) {
    const std::string path = std::string(AL_SOURCE_DIR) + "/tests/platform/golden/" + name;
    // Only the presence of the variable is tested, so even AL_UPDATE_GOLDEN=0 rewrites the file.
    if (std::getenv("AL_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << Pgm(p);
        // Skipping keeps a rewriting run from being reported as a passed comparison.
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << path << " (run with AL_UPDATE_GOLDEN=1 once)";
    std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(want == Pgm(p)) << name << " differs from the checked-in rendering";
}

TEST(Font, FaceNamesMapToTheIpaFaces) {
    struct Case {
        std::string name;
        TNxFontPitch pitch;
        const char* family;
    };
    // kMsGothic is Shift JIS and the next line is UTF-8; both resolve alike and so does lower
    // case. Unknown names fall back by pitch: fixed gives IPAGothic, variable gives IPAPGothic.
    const Case cases[] = {
        {kMsGothic, fpFixed, "IPAGothic"},
        {"ＭＳ ゴシック", fpDefault, "IPAGothic"},  // the same name in UTF-8
        {"MS UI Gothic", fpDefault, "IPAPGothic"},
        {"ms ui gothic", fpDefault, "IPAPGothic"},
        {"Default", fpDefault, "IPAPGothic"},
        {"No Such Face 123", fpFixed, "IPAGothic"},
        {"No Such Face 123", fpVariable, "IPAPGothic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NxResolveFontFamily(c.name, c.pitch), c.family);
    }
}

TEST(Font, HelpersMapTheDescription) {
    TNxFontDesc d;
    d.Name = "Default";
    d.Height = -20;
    d.Bold = true;
    d.Italic = d.Underline = d.StrikeOut = true;
    d.Charset = fcsShiftJis;
    d.Pitch = fpVariable;
    auto aa = GetAntiAliasedFont(d);
    const TNxLogFont& lf = aa->LogFont();
    // "Default" with variable pitch is recorded as the face "MS UI Gothic". Bold maps to weight
    // 700 and non-bold to 400.
    EXPECT_EQ(lf.FaceName, "MS UI Gothic");
    EXPECT_EQ(lf.Height, -20);
    EXPECT_EQ(lf.Weight, 700);
    EXPECT_TRUE(lf.Italic && lf.Underline && lf.StrikeOut);
    EXPECT_EQ(lf.Charset, fcsShiftJis);
    EXPECT_EQ(lf.Pitch, fpVariable);
    EXPECT_EQ(lf.Quality, fqAntialiased);

    d = Gothic(-24);
    auto mono = GetNonAntiAliasedFont(d);
    EXPECT_EQ(mono->LogFont().FaceName, kMsGothic);
    EXPECT_EQ(mono->LogFont().Weight, 400);
    EXPECT_FALSE(mono->LogFont().Italic || mono->LogFont().Underline || mono->LogFont().StrikeOut);
    EXPECT_EQ(mono->LogFont().Quality, fqNonAntialiased);
    EXPECT_TRUE(mono->IsUsable());
    // The logical font keeps the requested name, while FaceName reports the family that was
    // actually resolved.
    EXPECT_EQ(mono->FaceName(), "IPAGothic");
}

TEST(Font, NegativeHeightIsCharacterHeightPositiveIsCellHeight) {
    for (int h : {12, 20, 24, 31, 48}) {
        SCOPED_TRACE(h);
        auto neg = GetNonAntiAliasedFont(Gothic(-h));
        EXPECT_EQ(neg->EmHeight(), h);
        // With a negative height the em is exactly |h| and the cell, ascent plus descent, may be
        // taller.
        EXPECT_EQ(neg->Ascent() + neg->Descent(), neg->CellHeight());
        auto pos = GetNonAntiAliasedFont(Gothic(h));
        EXPECT_EQ(pos->CellHeight(), h);
        EXPECT_LE(pos->EmHeight(), h);
        // With a positive height the cell is exactly h, and a one-line extent reports that cell
        // height.
        EXPECT_EQ(pos->TextExtent("A").cy, h);
    }
    // A cell taller than the em: the same cell height gives a smaller em.
    auto neg = GetNonAntiAliasedFont(Gothic(-40));
    // Round trip: the cell height that the em 40 produces, requested as a positive height, gives
    // the em 40 back.
    auto pos = GetNonAntiAliasedFont(Gothic(neg->CellHeight()));
    EXPECT_EQ(pos->EmHeight(), 40);
}

TEST(Font, FixedPitchFaceGivesHalfAnEmPerByte) {
    // The word line and the centred text panels lay text out at em / 2 per byte.
    for (int h : {20, 24, 48}) {
        SCOPED_TRACE(h);
        auto f = GetNonAntiAliasedFont(Gothic(-h));
        // kLine is 15 bytes, so at 24 it is 15 * 24 / 2 = 180 pixels, the plane width used
        // throughout, and at 20 it is 150.
        EXPECT_EQ(f->TextExtent(kLine).cx, 15 * h / 2);
        EXPECT_EQ(f->TextExtent("\xb1\xb2").cx, h);  // half-width katakana
        EXPECT_EQ(f->TextExtent("").cx, 0);
    }
}

TEST(Font, GoldenRenderingOfAJapaneseLine) {
    auto mono = GetNonAntiAliasedFont(Gothic(-24));
    Plane p = Render(*mono, kLine, 180, 24);
    // ASSERT inside the loop stops at the first grey pixel instead of reporting every one.
    for (uint8_t v : p.px) ASSERT_TRUE(v == 0 || v == 255) << "non-anti-aliased text must be one-bit";
    ExpectGolden(p, "gothic24_mono.pgm");

    auto aa = GetAntiAliasedFont(Gothic(-24));
    // The anti-aliased rendering is checked only against its own golden file, since its grey
    // levels cannot be tested one-bit.
    ExpectGolden(Render(*aa, kLine, 180, 24), "gothic24_aa.pgm");
}

TEST(Font, ColourOutputMatchesCoverage) {
    auto f = GetNonAntiAliasedFont(Gothic(-24));
    Plane ref = Render(*f, kLine, 180, 24);
    for (int bpp : {3, 4}) {
        SCOPED_TRACE(bpp);
        const uint32_t key = 0x00FFFF, text = 0xFF0000;  // key = text colour XOR 0xFFFFFF
        std::vector<uint8_t> buf(180 * 24 * bpp);
        for (size_t i = 0; i < buf.size(); i += bpp) {
            buf[i] = 0xFF, buf[i + 1] = 0xFF, buf[i + 2] = 0x00;  // B, G, R of the key
            if (bpp == 4) buf[i + 3] = 0x5A;
        }
        ASSERT_TRUE(f->TextOut({buf.data(), 180, 24, 180 * bpp, bpp}, 0, 0, kLine, text));
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 180; ++x) {
                const uint8_t* p = &buf[(y * 180 + x) * bpp];
                const uint32_t c = p[2] << 16 | p[1] << 8 | p[0];
                // Each pixel covered in the one-byte reference must become exactly the text
                // colour, and every other pixel keeps the key.
                ASSERT_EQ(c, ref.At(x, y) ? text : key) << x << "," << y;
                if (bpp == 4) {
                    // The fourth byte of a 4-byte pixel is never written, covered or not.
                    ASSERT_EQ(p[3], 0x5A);
                }
            }
    }
}

TEST(Font, AntiAliasedColourBlendsByCoverage) {
    auto f = GetAntiAliasedFont(Gothic(-24));
    Plane cov = Render(*f, kLine, 180, 24);
    std::vector<uint8_t> buf(180 * 24 * 3, 0);
    ASSERT_TRUE(f->TextOut({buf.data(), 180, 24, 180 * 3, 3}, 0, 0, kLine, 0xFFFFFF));
    int partial = 0;
    for (int i = 0; i < 180 * 24; ++i) {
        const int c = cov.px[i];
        // White text on black: the blue byte of each pixel equals the coverage, allowing for
        // rounding by 1.
        ASSERT_NEAR(buf[i * 3], c, 1);
        partial += c > 0 && c < 255;
    }
    // More than 50 grey pixels shows the colour path really blends, rather than thresholding.
    EXPECT_GT(partial, 50);
}

TEST(Font, ClipsAtEveryEdge) {
    // Reference: the line drawn fully inside a padded plane. Each case draws
    // into a small window whose content must equal the matching part of the
    // reference, and the bytes around the window must stay untouched.
    auto f = GetNonAntiAliasedFont(Gothic(-24));
    const int pad = 40, W = 180, H = 24;
    // The reference is drawn at (pad, pad) so each case's window maps into it with a fixed offset.
    Plane ref = Render(*f, kLine, W + 2 * pad, H + 2 * pad, pad, pad);
    struct Case {
        const char* what;
        int x, y;  // text position inside the window
        int w, h;  // window size
    };
    const Case cases[] = {
        {"left", -13, 0, 100, 24},   {"top", 0, -9, 180, 20},       {"right", 120, 0, 150, 24},
        {"bottom", 0, 11, 180, 20},  {"all four", -30, -5, 60, 10}, {"one pixel", -40, -12, 1, 1},
        {"far left", -5000, 0, 64, 24}, {"far below", 0, 5000, 64, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int border = 8, stride = c.w + 2 * border;
        std::vector<uint8_t> mem(static_cast<size_t>(stride) * (c.h + 2 * border), 0xEE);
        // The stride spans the border too, so a write that escapes the window's rows or columns
        // lands on an 0xEE byte.
        uint8_t* origin = mem.data() + border * stride + border;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) origin[y * stride + x] = 0;
        ASSERT_TRUE(f->TextOut({origin, c.w, c.h, stride, 1}, c.x, c.y, kLine));
        for (int y = -border; y < c.h + border; ++y)
            for (int x = -border; x < c.w + border; ++x) {
                const uint8_t got = origin[y * stride + x];
                const bool inside = x >= 0 && y >= 0 && x < c.w && y < c.h;
                uint8_t want = 0xEE;
                if (inside) {
                    // Window pixel to reference pixel; for "left" (x = -13), window column 0 maps
                    // to 0 + 13 + 40 = 53.
                    const int rx = x - c.x + pad, ry = y - c.y + pad;
                    // Points beyond the reference, as in the far cases, must stay at the window's
                    // cleared 0.
                    want = (rx >= 0 && ry >= 0 && rx < ref.w && ry < ref.h) ? ref.At(rx, ry) : 0;
                }
                ASSERT_EQ(got, want) << x << "," << y;
            }
    }
}

TEST(Font, ExtremePositionsAndSizesDrawNothingAndDoNotCrash) {
    auto f = GetNonAntiAliasedFont(Gothic(-24));
    Plane p(32, 32);
    // TextOut still reports success at every extreme position, and the plane must stay all zero
    // afterwards.
    for (auto [x, y] : {std::pair{INT_MAX, 0}, {INT_MIN, 0}, {0, INT_MAX}, {0, INT_MIN}, {INT_MAX - 5, INT_MIN + 5}}) {
        ASSERT_TRUE(f->TextOut(p.Surface(), x, y, kLine));
    }
    for (uint8_t v : p.px) ASSERT_EQ(v, 0);
    // Heights from INT_MIN to INT_MAX, including 0, are clamped to an em of 1..512 and can still
    // draw.
    for (int h : {INT_MIN, INT_MAX, 0, -1, 1}) {
        auto g = GetNonAntiAliasedFont(Gothic(h));
        EXPECT_GE(g->EmHeight(), 1);
        EXPECT_LE(g->EmHeight(), 512);
        EXPECT_TRUE(g->TextOut(p.Surface(), 0, 0, "A"));
    }
}

TEST(Font, BottomUpBufferIsTheMirrorOfTopDown) {
    auto f = GetNonAntiAliasedFont(Gothic(-24));
    Plane ref = Render(*f, kLine, 180, 24);
    Plane up(180, 24);
    // Rows stored bottom first: Bits points at the top row, the last in memory.
    ASSERT_TRUE(f->TextOut({up.px.data() + 23 * 180, 180, 24, -180, 1}, 0, 0, kLine));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 180; ++x) ASSERT_EQ(up.At(x, 23 - y), ref.At(x, y));
}

TEST(Font, RejectsInvalidSurfaces) {
    auto f = GetNonAntiAliasedFont(Gothic(-24));
    uint8_t b[64] = {};
    // In order: null bits, an unsupported 2 bytes per pixel, a stride of 11 below the 4 * 3 = 12 a
    // row needs, and zero width.
    EXPECT_FALSE(f->TextOut({nullptr, 4, 4, 4, 1}, 0, 0, "A"));
    EXPECT_FALSE(f->TextOut({b, 4, 4, 8, 2}, 0, 0, "A"));   // 2 bytes per pixel
    EXPECT_FALSE(f->TextOut({b, 4, 4, 11, 3}, 0, 0, "A"));  // stride shorter than a row
    EXPECT_FALSE(f->TextOut({b, 0, 4, 4, 1}, 0, 0, "A"));
}

TEST(Font, StyleAttributesChangeTheOutput) {
    const std::string text = "AB\x82\xa0";  // "ABあ"
    auto plain = GetNonAntiAliasedFont(Gothic(-24));
    Plane base = Render(*plain, text, 48, 24);
    // count counts fully lit pixels. fullRows counts rows lit across the whole width; the text is
    // 12 + 12 + 24 = 48 pixels wide, as wide as the plane.
    auto count = [](const Plane& p) { return std::count(p.px.begin(), p.px.end(), 255); };
    auto fullRows = [](const Plane& p) {
        int rows = 0;
        for (int y = 0; y < p.h; ++y) {
            bool full = true;
            for (int x = 0; x < p.w; ++x) full = full && p.At(x, y) == 255;
            rows += full;
        }
        return rows;
    };
    EXPECT_EQ(fullRows(base), 0);

    TNxFontDesc d = Gothic(-24);
    d.Underline = true;
    Plane under = Render(*GetNonAntiAliasedFont(d), text, 48, 24);
    EXPECT_GE(fullRows(under), 1);
    d.Underline = false;
    d.StrikeOut = true;
    Plane strike = Render(*GetNonAntiAliasedFont(d), text, 48, 24);
    EXPECT_GE(fullRows(strike), 1);
    // Both lines fill a whole row, but at different heights, so the two planes differ.
    EXPECT_NE(under.px, strike.px);

    d.StrikeOut = false;
    d.Bold = true;
    // The bold plane is 60 wide so the wider bold text is not clipped before its lit pixels are
    // counted.
    EXPECT_GT(count(Render(*GetNonAntiAliasedFont(d), text, 60, 24)), count(base));
    d.Bold = false;
    d.Italic = true;
    EXPECT_NE(Render(*GetNonAntiAliasedFont(d), text, 48, 24).px, base.px);
}

TEST(Font, DoubleSizeCoverageReducesToHalf) {
    const uint8_t src[4 * 4] = {255, 255, 0, 0,    //
                                255, 255, 0, 100,  //
                                1,   2,   255, 0,  //
                                3,   4,   0,   0};
    uint8_t dst[2 * 2] = {};
    // Each output byte is the sum of one 2x2 block of src divided by 4, truncated; the top-left
    // block gives 4 * 255 / 4 = 255.
    NxReduceCoverage2x2(src, 4, dst, 2, 2, 2);
    EXPECT_EQ(dst[0], 255);
    EXPECT_EQ(dst[1], 25);  // 100 / 4
    EXPECT_EQ(dst[2], 2);   // 10 / 4
    EXPECT_EQ(dst[3], 63);  // 255 / 4
}

TEST(Font, ConcurrentDrawingGivesTheSameResult) {
    // The game thread and the wait thread share fonts; the glyph cache fills
    // from both at once here.
    auto f = GetAntiAliasedFont(Gothic(-22));
    const std::string text = "\x8e\xc0\x8d\x73\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1 ABCxyz 0123";
    // Each thread draws into its own plane; only the font and its glyph cache are shared.
    std::vector<Plane> out(4, Plane(300, 24));
    std::vector<std::thread> threads;
    for (auto& p : out)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) f->TextOut(p.Surface(), 0, 0, text);
        });
    for (auto& t : threads) t.join();
    auto fresh = GetAntiAliasedFont(Gothic(-22));
    // The reference comes from a font requested after all threads have joined, and every thread's
    // last drawing must equal it byte for byte.
    Plane ref = Render(*fresh, text, 300, 24);
    for (auto& p : out) EXPECT_EQ(p.px, ref.px);
}

}  // namespace

namespace {

TEST(FontDeathTest, WithoutAJapaneseFaceTextIsMeasuredButNotDrawn) {
    // A fresh process whose fontconfig knows no fonts at all.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string conf = std::string(AL_BINARY_DIR) + "/text_no_fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", conf.c_str(), 1);
            auto a = GetNonAntiAliasedFont(Gothic(-24));
            auto b = GetAntiAliasedFont(Gothic(-20));
            Plane p(64, 24, 7);
            const bool ok = !a->IsUsable() && !b->IsUsable() && a->TextOut(p.Surface(), 0, 0, "AB\x82\xa0") &&
                            std::count(p.px.begin(), p.px.end(), 7) == 64 * 24 &&
                            a->TextExtent("AB\x82\xa0").cx == 48 && a->CellHeight() == 24;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "no Japanese font face is installed");
}

}  // namespace
