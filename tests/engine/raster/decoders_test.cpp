/*
 * Tests the raster decoders for BMP, PNG, JPEG and the scrambled Gny format, and the loaders that
 * place a picture into a self-growing alpha plane or pixel buffer. The helpers wrap each loader
 * over an in-memory stream and copy the result, which is allocated with malloc, into vectors
 * before freeing it. On failure they expect the output pointers to be left null. Each test builds
 * its files with the support writers or with libjpeg. It checks the decoded bytes, which come out
 * in blue, green, red order, and then damages the files to check that they are refused.
 * NxLoadError is read straight after a failing call to check the message that call set.
 */
#include "engine/raster/decoders.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"
#include "tests/support/pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;

using altest::MakeBmp;
using altest::MakePng;
using altest::Put16;
using altest::Put32;

// Encodes packed RGB rows into an in-memory JPEG through libjpeg's memory destination. The buffer
// that jpeg_mem_dest grows is copied out and released with free only after the compressor is
// destroyed.
Bytes MakeJpeg(int w, int h, const Bytes& rgb, int quality = 100) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    // Forcing every sampling factor to 1 turns off chroma subsampling, which keeps the colour
    // error in the Jpeg test within its small tolerance. It has to follow jpeg_set_defaults,
    // because that call resets the factors.
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // libjpeg takes a non-const row pointer but only reads it. next_scanline advances by one
        // for each row written, so the row offset is next_scanline * w * 3.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(c.next_scanline) * w * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// The outcome of one helper load: px holds w*h*FormatDepth bytes and alpha holds one byte per
// pixel. Both are empty when ok is false.
struct TLoaded {
    bool ok = false;
    int w = 0, h = 0;
    Bytes px, alpha;
};

// FormatDepth gives the bytes per pixel of the target format, so a 3x2 picture is 18 bytes in
// pf24_888 and 12 in pf16_565. The size_t cast keeps the product out of int range.
TLoaded Bmp(const Bytes& f, TPixFormat fmt = pf24_888) {
    TMemoryStream s(f);
    TLoaded r;
    uint8_t* px = nullptr;
    r.ok = LoadBmp(s, &px, r.w, r.h, fmt);
    if (r.ok) r.px.assign(px, px + size_t(r.w) * r.h * FormatDepth(fmt));
    else EXPECT_EQ(px, nullptr);
    std::free(px);
    return r;
}

// wm selects the white-matte loader. Both loaders return a separate alpha plane whether or not the
// file has alpha.
TLoaded Png(const Bytes& f, TPixFormat fmt = pf24_888, bool wm = false) {
    TMemoryStream s(f);
    TLoaded r;
    uint8_t *px = nullptr, *al = nullptr;
    r.ok = wm ? LoadPngWhiteMat(s, &px, &al, r.w, r.h, fmt) : LoadPng(s, &px, &al, r.w, r.h, fmt);
    if (r.ok) {
        r.px.assign(px, px + size_t(r.w) * r.h * FormatDepth(fmt));
        r.alpha.assign(al, al + size_t(r.w) * r.h);
    } else {
        EXPECT_EQ(px, nullptr);
        EXPECT_EQ(al, nullptr);
    }
    std::free(px);
    std::free(al);
    return r;
}

// Same pattern as Bmp, for the JPEG loader.
TLoaded Jpeg(const Bytes& f, TPixFormat fmt = pf24_888) {
    TMemoryStream s(f);
    TLoaded r;
    uint8_t* px = nullptr;
    r.ok = LoadJpeg(s, &px, r.w, r.h, fmt);
    if (r.ok) r.px.assign(px, px + size_t(r.w) * r.h * FormatDepth(fmt));
    else EXPECT_EQ(px, nullptr);
    std::free(px);
    return r;
}

}  // namespace

TEST(Bmp, EveryBitCountAndRowOrder) {
    // 24-bit, width 3: rows of 9 bytes padded to 12; output unpadded, top row first.
    Bytes top = {1, 2, 3, 4, 5, 6, 7, 8, 9}, bottom = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    // Bottom-up and top-down storage must both decode to the top row first, with the 12-byte
    // padded rows trimmed to 9 bytes.
    for (bool topDown : {false, true}) {
        TLoaded r = Bmp(MakeBmp(24, 3, 2, {top, bottom}, {}, topDown));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.w, 3);
        EXPECT_EQ(r.h, 2);
        Bytes want = top;
        want.insert(want.end(), bottom.begin(), bottom.end());
        EXPECT_EQ(r.px, want) << "topDown " << topDown;
    }
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // Gives the bytes of a 0xRRGGBB colour low byte first, so 0xFF0000 becomes {0, 0, 0xFF}, the
    // blue, green, red order the decoder writes.
    auto px = [](uint32_t c) { return Bytes{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}; };
    auto cat = [](std::initializer_list<Bytes> l) {
        Bytes o;
        for (auto& b : l) o.insert(o.end(), b.begin(), b.end());
        return o;
    };
    // Every case except the 1-bit one encodes red, green, blue, black: palette indices 1, 2, 3, 0;
    // 4-bit nibbles high first; the 16-bit 5-5-5 words 0x7C00, 0x03E0, 0x001F, 0; 32-bit pixels
    // whose fourth byte 0x99 is ignored.
    Bytes want = cat({px(0xFF0000), px(0x00FF00), px(0x0000FF), px(0x000000)});
    struct Case {
        int bits;
        Bytes row;
        std::vector<uint32_t> pal;
    } cases[] = {
        {8, {1, 2, 3, 0}, pal},
        {4, {0x12, 0x30}, pal},
        {1, {0b1000'0000}, {0x000000, 0xFF0000}},
        {16, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0}, {}},
        {32, {0, 0, 0xFF, 0x99, 0, 0xFF, 0, 0x99, 0xFF, 0, 0, 0x99, 0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        TLoaded r = Bmp(MakeBmp(c.bits, 4, 1, {c.row}, c.pal, false, uint32_t(c.pal.size())));
        ASSERT_TRUE(r.ok) << c.bits;
        // The single 1-bit row byte 0b1000'0000 yields index 1 for the first pixel and 0 for the
        // rest, so only the first pixel is red.
        if (c.bits == 1) EXPECT_EQ(r.px, cat({px(0xFF0000), px(0), px(0), px(0)}));
        else EXPECT_EQ(r.px, want) << c.bits;
    }
    // A pf16_565 target receives two bytes per pixel.
    TLoaded r = Bmp(MakeBmp(24, 3, 2, {top, bottom}), pf16_565);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.px.size(), 12u);
}

// Each damaged copy starts from a valid 8-bit 4x2 file. The offsets follow the standard BMP
// header: width at 18, height at 22, bit count at 28 and compression at 30.
TEST(Bmp, DamagedFilesAreRefused) {
    const std::vector<uint32_t> pal = {0x000000, 0xFFFFFF};
    Bytes good = MakeBmp(8, 4, 2, {{0, 1, 0, 1}, {1, 1, 0, 0}}, pal, false, 2);
    ASSERT_TRUE(Bmp(good).ok);
    // Index 5 is past the two-entry palette.
    Bytes pastPalette = MakeBmp(8, 4, 1, {{0, 1, 5, 1}}, pal, false, 2);
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes huge = good;
    huge[18] = huge[19] = huge[20] = 0xFF;  // 16 million pixels each way
    huge[21] = 0;
    huge[22] = huge[23] = huge[24] = 0xFF;
    huge[25] = 0;
    Bytes zeroWidth = good;
    std::memset(zeroWidth.data() + 18, 0, 4);
    Bytes twoBits = good;
    twoBits[28] = 2;
    Bytes rle = good;
    // Compression value 1 selects RLE, which must be refused.
    rle[30] = 1;
    Bytes notBm = good;
    notBm[0] = 'X';
    for (auto* f : {&pastPalette, &truncated, &huge, &zeroWidth, &twoBits, &rle, &notBm})
        EXPECT_FALSE(Bmp(*f).ok) << (f - &pastPalette);
    // Every proper prefix of the good file, including the empty one, must be refused.
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(Bmp(Bytes(good.begin(), good.begin() + n)).ok) << n;
}

TEST(Bmp, AlphaAndPaletteFiles) {
    const std::vector<uint32_t> pal = {0x000000, 0x030201, 0xFFFFFF};
    Bytes f = MakeBmp(8, 3, 2, {{0, 1, 2}, {2, 2, 0}}, pal, false, 3);
    TMemoryStream s(f);
    uint8_t* a = nullptr;
    int w = 0, h = 0;
    // LoadAlpha turns each palette pixel into one byte. Black gives 0, white gives 255, and
    // 0x030201 gives 2, so the rows {0,1,2},{2,2,0} give {0,2,255,255,255,0}.
    ASSERT_TRUE(LoadAlpha(s, &a, w, h));
    EXPECT_EQ(Bytes(a, a + 6), (Bytes{0, 2, 255, 255, 255, 0}));
    std::free(a);

    TMemoryStream s2(f);
    TNxRGBQuad* p = nullptr;
    uint8_t* idx = nullptr;
    int count = 0;
    // LoadPalette returns the palette entries and the raw indices, top row first.
    ASSERT_TRUE(LoadPalette(s2, &p, count, &idx, w, h));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(p[1].rgbRed, 3);
    EXPECT_EQ(Bytes(idx, idx + 6), (Bytes{0, 1, 2, 2, 2, 0}));
    std::free(p);
    std::free(idx);

    // The plane loads at an offset, creating itself large enough.
    TNxAlpha plane;
    TMemoryStream s3(f);
    // Placing the 3x2 picture at (2,1) grows the plane to 5x3. Plane (4,1) is picture (2,0), index
    // 2, which is white. Plane (0,0) lies outside the picture and stays 0.
    ASSERT_TRUE(plane.LoadAlphaStream(s3, 2, 1));
    EXPECT_EQ(plane.Width(), 5);
    EXPECT_EQ(plane.Height(), 3);
    EXPECT_EQ(plane.PGet(4, 1), 255);
    EXPECT_EQ(plane.PGet(0, 0), 0);

    // Index 9 is past the three-entry palette. The loader must refuse it and leave the pointer
    // null.
    Bytes bad = MakeBmp(8, 3, 1, {{0, 1, 9}}, pal, false, 3);
    TMemoryStream s4(bad);
    a = nullptr;
    EXPECT_FALSE(LoadAlpha(s4, &a, w, h));
    EXPECT_EQ(a, nullptr);
}

TEST(Gny, TwoByTwoPictureAndDamage) {
    uint8_t key[256];
    // A key table derived from a formula, i*37+11 modulo 256.
    for (int i = 0; i < 256; ++i) key[i] = uint8_t(i * 37 + 11);
    // Two little-endian 32-bit dimensions (2 and 2), then 12 pixel bytes.
    Bytes plain = {2, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(plain.size(), 20u);
    Bytes file = plain;
    NxGnyScramble(file.data(), file.size(), key);
    // The pixel bytes are XORed with the key entry at the same position in the file.
    for (int k = 8; k < 20; ++k) ASSERT_EQ(file[k], plain[k] ^ key[k]);

    TMemoryStream s(file);
    uint8_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(LoadGny(s, &px, w, h, pf24_888, key));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(Bytes(px, px + 12), Bytes(plain.begin() + 8, plain.end()));
    std::free(px);

    // Size only.
    TMemoryStream s1(file);
    w = h = 0;
    // A null pixel pointer asks for the dimensions only.
    ASSERT_TRUE(LoadGny(s1, nullptr, w, h, pf24_888, key));
    EXPECT_EQ(w, 2);

    // 565: two bytes per pixel, into a buffer that creates itself.
    TNxRGBBits b;
    b.SetPixFormat(pf16_565);
    TMemoryStream s2(file);
    // Drawing at (1,0) grows the buffer to width 3. Pixel (1,0) holds the first picture pixel,
    // bytes 1, 2, 3 read as 0x030201, converted to 565.
    ASSERT_TRUE(b.DrawGnyStream(s2, 1, 0, key));
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PGet(1, 0), RGBto16_565(0x030201));

    Bytes truncated(file.begin(), file.end() - 1);
    Bytes huge = plain;
    // The header is edited before scrambling, so the loader reads these values back.
    huge[0] = huge[1] = huge[4] = huge[5] = 0xFF;  // 65535 x 65535
    NxGnyScramble(huge.data(), huge.size(), key);
    Bytes negative = plain;
    // Setting the top byte of the little-endian height field to 0x80 makes it negative as a signed
    // 32-bit value.
    negative[3] = 0x80;
    NxGnyScramble(negative.data(), negative.size(), key);
    for (const Bytes* f : {&truncated, &huge, &negative}) {
        TMemoryStream t(*f);
        px = nullptr;
        EXPECT_FALSE(LoadGny(t, &px, w, h, pf24_888, key));
        EXPECT_EQ(px, nullptr);
    }
    TMemoryStream t(file);
    // A null key table is refused.
    EXPECT_FALSE(LoadGny(t, &px, w, h, pf24_888, nullptr));
}

TEST(Gny, KeyTableFromConfiguration) {
    std::string hex;
    for (int i = 0; i < 256; ++i) {
        char b[4];
        // Even entries are written in lower case with no separator and odd entries in upper case
        // followed by a space. This gives "0001 0203 ..." and tests mixed case with optional
        // separators.
        std::snprintf(b, sizeof b, i % 2 ? "%02X " : "%02x", i);
        hex += b;
    }
    uint8_t key[256] = {};
    ASSERT_TRUE(NxParseGnyKeyTable(hex.c_str(), key));
    EXPECT_EQ(key[0], 0);
    EXPECT_EQ(key[171], 171);
    uint8_t untouched[256] = {7};
    // The cases are a dangling half byte (the final "FF " loses "F "), a 257th entry, a non-hex
    // character, and an empty string.
    for (std::string bad : {hex.substr(0, hex.size() - 2), hex + "00", hex + "g", std::string("")})
        EXPECT_FALSE(NxParseGnyKeyTable(bad.c_str(), untouched)) << bad.size();
    // A failed parse must not write into the table.
    EXPECT_EQ(untouched[0], 7);

    TMemoryStream file(Bytes(key, key + 256));
    uint8_t read[256] = {};
    ASSERT_TRUE(NxReadGnyKeyTable(file, read));
    EXPECT_EQ(Bytes(read, read + 256), Bytes(key, key + 256));
    // A key file must be exactly 256 bytes long.
    TMemoryStream longer(Bytes(257, 1)), shorter(Bytes(255, 1));
    EXPECT_FALSE(NxReadGnyKeyTable(longer, read));
    EXPECT_FALSE(NxReadGnyKeyTable(shorter, read));
}

TEST(Png, RoundTripThroughTheWriter) {
    const int w = 5, h = 3;
    Bytes pix(size_t(w) * h * 3), alpha(size_t(w) * h);
    for (size_t i = 0; i < pix.size(); ++i) pix[i] = uint8_t(i * 13);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 17);
    for (bool withAlpha : {false, true}) {
        TMemoryStream out;
        ASSERT_TRUE(withAlpha ? SavePng(out, pix.data(), alpha.data(), w, h, pf24_888)
                              : SavePng(out, pix.data(), w, h, pf24_888));
        TMemoryStream chk(out.Bytes());
        // ChkChannelPng reports 4 channels when SavePng was given an alpha plane and 3 when it was
        // not.
        EXPECT_EQ(ChkChannelPng(chk), withAlpha ? 4 : 3);
        TLoaded r = Png(out.Bytes());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.w, w);
        EXPECT_EQ(r.px, pix);
        // Without an alpha channel, the loader fills the alpha plane with 255.
        EXPECT_EQ(r.alpha, withAlpha ? alpha : Bytes(alpha.size(), 255));
        // pf32_8888 keeps the alpha byte in the pixel; pf32_888 leaves it 0.
        TLoaded q = Png(out.Bytes(), pf32_8888);
        ASSERT_TRUE(q.ok);
        EXPECT_EQ(q.px[3], withAlpha ? alpha[0] : 0);
        EXPECT_EQ(q.px[7], withAlpha ? alpha[1] : 0);
        EXPECT_EQ(Png(out.Bytes(), pf32_888).px[7], 0);
        EXPECT_EQ(Png(out.Bytes(), pf16_565).px.size(), size_t(w) * h * 2);
    }
}

TEST(Png, ColourTypesDepthsAndInterlace) {
    // Palette entry i is {i, 2i, 3i}. Index 19 decodes to {57, 38, 19}, the entry's bytes in
    // reverse order.
    std::vector<altest::TPngColour> pal(20);
    for (int i = 0; i < 20; ++i) pal[i] = altest::TPngColour{uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)};
    TLoaded p8 = Png(MakePng(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {{19, 1}}, pal));
    ASSERT_TRUE(p8.ok);
    EXPECT_EQ(p8.px, (Bytes{57, 38, 19, 3, 2, 1}));
    EXPECT_EQ(p8.alpha, (Bytes{255, 255}));

    // This loader refuses 4-bit palette PNGs and sets the message below.
    TLoaded p4 = Png(MakePng(2, 1, 4, PNG_COLOR_TYPE_PALETTE, {{0x12}}, {pal.begin(), pal.begin() + 16}));
    EXPECT_FALSE(p4.ok);
    EXPECT_STREQ(NxLoadError(), "LoadPng Error:Bit Depth.Not Support");

    TLoaded past = Png(MakePng(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {{1, 1}}, {pal[0]}));
    EXPECT_FALSE(past.ok);  // index 1 of a one-entry palette

    TLoaded grey = Png(MakePng(1, 1, 8, PNG_COLOR_TYPE_GRAY, {{7}}));
    EXPECT_FALSE(grey.ok);
    EXPECT_STREQ(NxLoadError(), "LoadPng Error:GrayScale.Not Support");

    TLoaded deep = Png(MakePng(1, 1, 16, PNG_COLOR_TYPE_RGB, {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}));
    ASSERT_TRUE(deep.ok);
    // For 16-bit samples 0x1234, 0x5678 and 0x9ABC, only the high byte of each is kept, in reverse
    // order.
    EXPECT_EQ(deep.px, (Bytes{0x9A, 0x56, 0x12}));

    // Interlaced: every pixel in its place.
    const int w = 9, h = 7;
    std::vector<Bytes> rows(h, Bytes(w * 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) rows[y][x] = uint8_t(y * 31 + x);
    TLoaded il = Png(MakePng(w, h, 8, PNG_COLOR_TYPE_RGB, rows, {}, true));
    ASSERT_TRUE(il.ok);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(il.px[(y * w + x) * 3 + 2], rows[y][x * 3]) << x << "," << y;
}

TEST(Png, WhiteMatteAndChannelCheck) {
    Bytes f = MakePng(2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {{255, 255, 255, 128, 128, 128, 128, 0}});
    TLoaded r = Png(f, pf24_888, true);
    ASSERT_TRUE(r.ok);
    // White matte inverts blending over white: a value v seen at alpha a becomes 255*(a+v-255)/a.
    // 255 at alpha 128 stays 255, and the pixel with alpha 0 becomes 0.
    EXPECT_EQ(r.px, (Bytes{255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(r.alpha, (Bytes{128, 0}));
    const uint8_t* t = TWhiteMatTable::Get();
    EXPECT_EQ(t[128 * 256 + 200], uint8_t(255 * (128 + 200 - 255) / 128));
    // 255*(10-255)/10 truncates to -6247, whose low 8 bits are 153.
    EXPECT_EQ(t[10 * 256 + 0], uint8_t(255 * (10 - 255) / 10));  // negative, low 8 bits

    TMemoryStream jpg(MakeJpeg(1, 1, {1, 2, 3}));
    // A JPEG stream and an empty stream both report 0 channels.
    EXPECT_EQ(ChkChannelPng(jpg), 0);
    TMemoryStream empty;
    EXPECT_EQ(ChkChannelPng(empty), 0);
}

TEST(Png, DamagedFilesAreRefused) {
    TMemoryStream out;
    Bytes pix(16 * 16 * 3, 0x42);
    ASSERT_TRUE(SavePng(out, pix.data(), 16, 16, pf24_888));
    const Bytes good = out.Bytes();
    // Every 7th prefix of a valid 16x16 file, starting with the empty one, must be refused.
    for (size_t n = 0; n < good.size(); n += 7) EXPECT_FALSE(Png(Bytes(good.begin(), good.begin() + n)).ok) << n;
    Bytes flipped = good;
    flipped[good.size() / 2] ^= 0x55;  // CRC or data error
    EXPECT_FALSE(Png(flipped).ok);
    // pfNone is not an acceptable target format.
    EXPECT_FALSE(Png(good, pfNone).ok);
}

TEST(Jpeg, DecodesTruncatesAndRefuses) {
    const int w = 40, h = 24;
    Bytes rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgb[(y * w + x) * 3] = uint8_t(x * 6);
            rgb[(y * w + x) * 3 + 1] = uint8_t(y * 10);
            rgb[(y * w + x) * 3 + 2] = 128;
        }
    Bytes f = MakeJpeg(w, h, rgb);
    TLoaded r = Jpeg(f);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.w, w);
    int worst = 0;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(r.px[i * 3 + c]) - rgb[i * 3 + 2 - c]));
    EXPECT_LE(worst, 6);  // quality 100, channels reordered to blue, green, red

    EXPECT_EQ(Jpeg(f, pf16_565).px.size(), size_t(w) * h * 2);

    // A file cut at two thirds still decodes, with the full width reported.
    TLoaded cut = Jpeg(Bytes(f.begin(), f.begin() + f.size() * 2 / 3));
    EXPECT_TRUE(cut.ok);
    EXPECT_EQ(cut.w, w);

    EXPECT_FALSE(Jpeg(Bytes()).ok);
    EXPECT_STREQ(NxLoadError(), "Jpeg Error. Imput empty.");
    EXPECT_FALSE(Jpeg(Bytes(100, 0x33)).ok);
    // Two bytes cannot hold more than the start marker.
    EXPECT_FALSE(Jpeg(Bytes(f.begin(), f.begin() + 2)).ok);
}

TEST(Loaders, BufferStreamsPlacePictures) {
    TMemoryStream out;
    Bytes pix = {1, 2, 3, 4, 5, 6};
    Bytes alpha = {9, 8};
    // Two pixels, {1,2,3} and {4,5,6}, with alpha 9 and 8.
    ASSERT_TRUE(SavePng(out, pix.data(), alpha.data(), 2, 1, pf24_888));
    TNxRGBBits b;
    TNxAlpha a;
    TMemoryStream in(out.Bytes());
    // Drawing at (1,2) grows both the buffer and the plane to 3x3. Buffer (2,2) holds the second
    // pixel read as 0x060504, and plane (1,2) holds the first pixel's alpha, 9.
    ASSERT_TRUE(b.DrawPngStream(in, a, 1, 2));
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.PGet(2, 2), 0x060504u);
    EXPECT_EQ(a.PGet(1, 2), 9);
    TMemoryStream junk(Bytes(50, 1));
    EXPECT_FALSE(b.DrawBmpStream(junk, 0, 0));
    EXPECT_FALSE(b.DrawJpegStream(junk, 0, 0));
}
