// The picture side of the support library: loading by extension, panel
// pictures and buffers, parts, scaling blits and the volume law.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "persist/error_log.h"
#include "tests/engine/panels/panel_test_util.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

using namespace paneltest;

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) { altest::WriteBytes(path, bytes); }

using altest::Put32;

// A 2x2 24-bit bottom-up bitmap: top row red, green; bottom row blue, white.
std::vector<uint8_t> TinyBmp() {
    // Each row lists blue, green, red byte triples. The load test reads (0, 0) back as red and (1,
    // 1) as white, so the first row listed comes out as the top row.
    return altest::MakeBmp(24, 2, 2, {{0, 0, 0xFF, 0, 0xFF, 0}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF}});
}

// A GNY picture of w x 1 pixels with colour 0x000000 + i, scrambled with key.
std::vector<uint8_t> TinyGny(int w, const uint8_t* key) {
    std::vector<uint8_t> v;
    Put32(v, uint32_t(w));
    Put32(v, 1);
    // Pixel i is stored as bytes i, 0x22, 0x11 and reads back as 0x112200 + i.
    for (int i = 0; i < w; ++i) v.push_back(uint8_t(i)), v.push_back(0x22), v.push_back(0x11);
    // The scramble runs over the whole vector, header included, and loading it back needs the same
    // key table selected.
    NxGnyScramble(v.data(), v.size(), key);
    return v;
}

class TPictureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The key table is i·37 + 11 kept to a byte. It is used both to write Scr.lzh and when a
        // test selects it.
        for (int i = 0; i < 256; ++i) key_[i] = uint8_t(i * 37 + 11);
        auto img = MakeImage(12, 8, 3);
        alpha_ = MakeAlpha(12, 8, 4);
        img_ = std::move(img);
        ASSERT_TRUE(WritePng(dir_ + "/Alpha.png", *img_, alpha_.get()));
        ASSERT_TRUE(WritePng(dir_ + "/Plain.png", *img_));
        WriteFile(dir_ + "/Tiny.bmp", TinyBmp());
        // GNY bytes are stored under a .lzh name, which PictureTypeOf maps to ptLzh.
        WriteFile(dir_ + "/Scr.lzh", TinyGny(5, key_));
        // NoExt holds a valid bitmap, so any failure on it comes from the name alone.
        WriteFile(dir_ + "/NoExt", TinyBmp());
        // Every error the file manager reports is collected, so a test can tell whether the
        // manager was asked at all.
        fm_.OnError = [this](TFileMan&, const std::string& m) { errors_.push_back(m); };
        ASSERT_TRUE(fm_.InitDir(dir_));
        SetWorkBitDepth(bd24);
        // The key table selection is not held by the fixture. Clearing it in SetUp and TearDown
        // keeps one test's key from reaching the next.
        SelectGnyKeyTable(nullptr);
    }
    void TearDown() override { SelectGnyKeyTable(nullptr); }

    altest::TTempDir tmp_{"al_support_picture"};
    std::string dir_ = tmp_.Str();
    uint8_t key_[256];
    std::unique_ptr<TNxRGBBits> img_;
    std::unique_ptr<TNxAlpha> alpha_;
    TFileMan fm_;
    std::vector<std::string> errors_;
};

TEST(SupportPicture, TypeByExtension) {
    struct {
        const char* name;
        TNxPictureType type;
    } cases[] = {{"a.png", ptPng},  {"A.Png", ptPng},         {"b.JPG", ptJpg},  {"c.bmp", ptBmp},
                 {"d.LzH", ptLzh},  {"e.jpeg", ptNone},       {"noext", ptNone}, {"dir.v2\\file", ptNone},
                 {"x.png.", ptNone}, {"Ev\\BG01.lzh", ptLzh}, {"", ptNone}};
    // The type comes only from the last extension, in any letter case. .jpeg, a dot in a folder
    // name, a trailing dot and an empty name all give ptNone.
    for (const auto& c : cases) EXPECT_EQ(PictureTypeOf(c.name), c.type) << c.name;
}

TEST_F(TPictureFixture, LoadsEachFormatAndAlphaOnlyWhenAsked) {
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    // The lookup ignores letter case, so alpha.PNG finds Alpha.png. An alpha plane comes back only
    // when asked for and when the PNG has one.
    ASSERT_TRUE(LoadNewPicture("alpha.PNG", fm_, true, bits, alpha));
    EXPECT_EQ(bits->PixFormat(), pf24_888);
    EXPECT_EQ(bits->PGet(3, 2), img_->PGet(3, 2));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->PGet(5, 6), alpha_->PGet(5, 6));
    ASSERT_TRUE(LoadNewPicture("Alpha.png", fm_, false, bits, alpha));
    EXPECT_EQ(alpha, nullptr);
    ASSERT_TRUE(LoadNewPicture("Plain.png", fm_, true, bits, alpha));
    EXPECT_EQ(alpha, nullptr) << "a PNG without alpha channel gives no plane";

    // The pixel format follows the work bit depth at load time: pf24_888 under bd24 and pf32_888
    // under bd32.
    SetWorkBitDepth(bd32);
    ASSERT_TRUE(LoadNewPicture("Tiny.bmp", fm_, true, bits, alpha));
    EXPECT_EQ(bits->PixFormat(), pf32_888);
    EXPECT_EQ(Colour(*bits, 0, 0), 0xFF0000u);
    EXPECT_EQ(Colour(*bits, 1, 1), 0xFFFFFFu);

    std::string cause;
    EXPECT_FALSE(LoadNewPicture("Scr.lzh", fm_, false, bits, alpha, &cause)) << "no key table selected";
    EXPECT_EQ(cause, "FileLoad Error");
    SelectGnyKeyTable(key_);
    ASSERT_TRUE(LoadNewPicture("Scr.lzh", fm_, false, bits, alpha));
    EXPECT_EQ(bits->Width(), 5);
    // Pixel 3 was written as bytes 3, 0x22, 0x11 and reads back as 0x112203.
    EXPECT_EQ(Colour(*bits, 3, 0), 0x112203u);
    EXPECT_TRUE(fm_.Streams().empty()) << "every file is closed again";
}

TEST_F(TPictureFixture, FailuresNameTheirCauseAndTouchNothing) {
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    std::string cause;
    // A name with no known type fails before the file manager is asked, so nothing reaches
    // OnError.
    EXPECT_FALSE(LoadNewPicture("NoExt", fm_, true, bits, alpha, &cause));
    EXPECT_TRUE(errors_.empty()) << "the file manager was not asked";
    // A missing file is reported once through OnError and gives the cause FileOpen Error.
    EXPECT_FALSE(LoadNewPicture("Missing.png", fm_, true, bits, alpha, &cause));
    EXPECT_EQ(cause, "FileOpen Error");
    EXPECT_EQ(errors_.size(), 1u);
    // Bitmap bytes under a .png name fail as FileLoad Error; bits stays null and no stream is left
    // open.
    WriteFile(dir_ + "/Tiny.png", TinyBmp());
    EXPECT_FALSE(LoadNewPicture("Tiny.png", fm_, true, bits, alpha, &cause)) << "a bitmap named .png";
    EXPECT_EQ(cause, "FileLoad Error");
    EXPECT_EQ(bits, nullptr);
    EXPECT_TRUE(fm_.Streams().empty());
}

TEST_F(TPictureFixture, LoadsIntoExistingBuffersAtAnOffset) {
    auto dest = MakeBits(20, 20);
    TNxAlpha a;
    a.Resize(20, 20);
    a.Create();
    // Picture pixel (3, 2) lands at (7, 8) in both the colours and the alpha plane. Pixels outside
    // the placed 12 × 8 picture, such as (0, 0), stay 0.
    ASSERT_TRUE(LoadPicture(*dest, &a, "Alpha.png", fm_, 4, 6));
    EXPECT_EQ(dest->PGet(4 + 3, 6 + 2), img_->PGet(3, 2));
    EXPECT_EQ(a.PGet(4 + 5, 6 + 6), alpha_->PGet(5, 6));
    EXPECT_EQ(dest->PGet(0, 0), 0u);
    // Half pictures come in at negative offsets.
    ASSERT_TRUE(LoadPicture(*dest, nullptr, "Plain.png", fm_, -6, 0));
    EXPECT_EQ(dest->PGet(0, 0), img_->PGet(6, 0));
}

TEST_F(TPictureFixture, PanelPicturesAndBuffers) {
    TNxRGBPanel a(nullptr), b(nullptr);
    // A PNG with alpha gives the panel an alpha plane and mmAlpha, and the panel takes the
    // picture's width of 12.
    ASSERT_TRUE(SetPanelPicture(a, "Alpha.png", fm_));
    EXPECT_EQ(a.MaskMode(), mmAlpha);
    EXPECT_EQ(a.SizeX(), 12);
    ASSERT_NE(a.Alpha(), nullptr);
    ASSERT_TRUE(SetPanelPicture(b, "Plain.png", fm_));
    EXPECT_EQ(b.MaskMode(), mmOpaque);
    EXPECT_EQ(b.Alpha(), nullptr);

    // b shows a's picture; releasing b leaves a's picture alone.
    ReleasePanelPicture(b);
    b.SetImage(a.Image());
    ReleasePanelPicture(b);
    EXPECT_EQ(b.Image(), nullptr);
    ASSERT_NE(a.Image(), nullptr);
    EXPECT_EQ(a.Image()->PGet(1, 1), img_->PGet(1, 1));
    ReleasePanelPicture(a);
    EXPECT_EQ(a.Image(), nullptr);
    EXPECT_EQ(a.Alpha(), nullptr);

    // With auto size off, the buffer takes the panel's 30 × 10 bounds and the current bd32 depth.
    // Asking for alpha also sets mmAlpha.
    TNxRGBPanel c(nullptr);
    c.SetAutoSize(false);
    c.SetBounds(0, 0, 30, 10);
    SetWorkBitDepth(bd32);
    ASSERT_TRUE(CreatePanelBuffer(c, true));
    EXPECT_EQ(c.Image()->Width(), 30);
    EXPECT_EQ(c.Image()->PixFormat(), pf32_888);
    EXPECT_EQ(c.Alpha()->Height(), 10);
    EXPECT_EQ(c.MaskMode(), mmAlpha);
    TNxRGBPanel d(nullptr);
    d.SetAutoSize(false);
    d.SetBounds(0, 0, 0, 10);
    std::string cause;
    // A zero width fails with the cause NxRGBBits Init Error.
    EXPECT_FALSE(CreatePanelBuffer(d, false, &cause));
    EXPECT_EQ(cause, "NxRGBBits Init Error");
}

TEST_F(TPictureFixture, PartsLoaderLogsFailures) {
    // Each entry starts with the source x and y, and its last field is what GetPattern returns. An
    // x of −1 ends the list and is not counted, so two parts load, part 1 starting at source pixel
    // (4, 0).
    const TNxPartsData data[] = {{0, 0, 4, 2, 2}, {4, 0, 8, 8, 1}, {-1, 0, 0, 0, 0}};
    std::unique_ptr<TNxRGBParts> parts;
    // ErrLog is shared, so it is cleared before the checks and again at the end.
    ErrLog().Clear();
    ASSERT_TRUE(LoadPictureParts(parts, "Alpha.png", fm_, data));
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->GetSize(), 2);
    EXPECT_EQ(parts->GetPattern(0), 2);
    ASSERT_NE(parts->GetAlpha(1), nullptr);
    EXPECT_EQ(parts->GetImage(1)->PGet(0, 0), img_->PGet(4, 0));
    EXPECT_EQ(ErrLog().Count(), 0u);

    // A failure is logged as one line, the cause after an NxRGBLoad prefix.
    EXPECT_FALSE(LoadPictureParts(parts, "Missing.png", fm_, data));
    ASSERT_EQ(ErrLog().Count(), 1u);
    EXPECT_EQ(ErrLog().Lines()[0], "NxRGBLoad FileOpen Error");
    // A list holding only the end mark gives no parts and fails in SetParts.
    const TNxPartsData none[] = {{-1, 0, 0, 0, 0}};
    EXPECT_FALSE(LoadPictureParts(parts, "Alpha.png", fm_, none));
    EXPECT_EQ(ErrLog().Lines()[1], "NxRGBLoad NxRGBParts SetParts Error");
    ErrLog().Clear();
}

// --- Scaling ------------------------------------------------------------------------------

std::vector<int> ZoomRow(int sw, int dw) {
    // dst starts at 0xEE so any unwritten byte would show. Each source byte holds its own index,
    // so the result lists which source pixel each output took.
    std::vector<uint8_t> src(static_cast<size_t>(sw)), dst(static_cast<size_t>(dw), 0xEE);
    for (int i = 0; i < sw; ++i) src[size_t(i)] = uint8_t(i);
    // Arguments run source, source pitch, width and height, then the same for the destination;
    // here each is one row.
    ZoomCopy8(src.data(), sw, sw, 1, dst.data(), dw, dw, 1);
    return std::vector<int>(dst.begin(), dst.end());
}

TEST(SupportZoom, NearestNeighbourMapping) {
    EXPECT_EQ(ZoomRow(2, 5), (std::vector<int>{0, 0, 0, 1, 1})) << "floor(k * 2 / 5)";
    // Growing 3 to 6 repeats each pixel twice, equal widths copy straight, and a single pixel
    // fills all three.
    EXPECT_EQ(ZoomRow(3, 6), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(ZoomRow(5, 2), (std::vector<int>{2, 4})) << "the last source pixel of each";
    EXPECT_EQ(ZoomRow(4, 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ZoomRow(1, 3), (std::vector<int>{0, 0, 0}));

    // Two dimensions with pitches wider than the rows.
    const uint8_t src[2][4] = {{1, 2, 0, 0}, {3, 4, 0, 0}};
    uint8_t dst[4][5] = {};
    // Source rows are 4 bytes apart with 2 used, and destination rows 5 apart with 4 used; the
    // fifth byte of each destination row stays 0.
    ZoomCopy8(&src[0][0], 4, 2, 2, &dst[0][0], 5, 4, 4);
    const uint8_t want[4][5] = {{1, 1, 2, 2, 0}, {1, 1, 2, 2, 0}, {3, 3, 4, 4, 0}, {3, 3, 4, 4, 0}};
    EXPECT_EQ(0, memcmp(dst, want, sizeof dst));
}

TEST(SupportZoom, PixelSizesAndBlending) {
    const uint8_t src24[] = {10, 20, 30, 100, 200, 250};
    uint8_t dst24[4 * 3];
    // Each 3-byte pixel is copied whole and doubled.
    ZoomCopy24(src24, 6, 2, 1, dst24, 12, 4, 1);
    const uint8_t want24[] = {10, 20, 30, 10, 20, 30, 100, 200, 250, 100, 200, 250};
    EXPECT_EQ(0, memcmp(dst24, want24, sizeof dst24));

    uint8_t blend24[3] = {40, 80, 200};
    const uint8_t s1[3] = {200, 0, 100};
    // Blending keeps three quarters of the destination and adds a quarter of the source, byte by
    // byte.
    ZoomBlend24(s1, 3, 1, 1, blend24, 3, 1, 1);
    EXPECT_EQ(blend24[0], (3 * 40 + 200) / 4);
    EXPECT_EQ(blend24[1], (3 * 80 + 0) / 4);
    EXPECT_EQ(blend24[2], (3 * 200 + 100) / 4);

    const uint8_t src32[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t dst32[4] = {};
    // Three 4-byte pixels shrink to one, which takes bytes 9..12.
    ZoomCopy32(src32, 12, 3, 1, dst32, 4, 1, 1);
    EXPECT_EQ(dst32[0], 9) << "shrinking keeps the last source pixel";
    EXPECT_EQ(dst32[3], 12);
    uint8_t b32[8] = {0, 0, 0, 77, 0, 0, 0, 77};
    const uint8_t w32[4] = {255, 255, 255, 255};
    // Blending white into two pixels gives (3·0 + 255)/4 = 63 for each colour byte, while byte 3
    // of each pixel keeps its 77.
    ZoomBlend32(w32, 4, 1, 1, b32, 8, 2, 1);
    EXPECT_EQ(b32[0], 63);
    EXPECT_EQ(b32[3], 77) << "the fourth byte is not a colour";
    EXPECT_EQ(b32[6], 63);

    // Degenerate sizes do nothing.
    uint8_t untouched = 9;
    // A zero width and a null source each leave the destination untouched.
    ZoomCopy8(src24, 1, 0, 1, &untouched, 1, 1, 1);
    ZoomCopy8(nullptr, 1, 1, 1, &untouched, 1, 1, 1);
    EXPECT_EQ(untouched, 9);
}

TEST(SupportVolume, AttenuationLaw) {
    struct {
        int v, att;
    } cases[] = {{-5, -10000}, {0, -10000}, {1, -3960}, {50, -2000}, {99, -40}, {100, 0}, {150, 0}};
    // The table fits −40 per step below 100 (1 → −3960, 50 → −2000, 99 → −40). 0 and below give
    // −10000, and 100 or more give 0.
    for (const auto& c : cases) EXPECT_EQ(VolumeToAttenuation(c.v), c.att) << c.v;
    // The second argument scales the volume as a percentage before the law is applied, so 50 at 50
    // acts as 25.
    EXPECT_EQ(VolumeToAttenuation(50, 50), VolumeToAttenuation(25));
    EXPECT_EQ(VolumeToAttenuation(100, 1), -3960);
    EXPECT_EQ(VolumeToAttenuation(1, 99), -10000) << "99 / 100 rounds down to 0";
    EXPECT_EQ(VolumeToAttenuation(2000000000, 2000000000), 0) << "no overflow";
}

}  // namespace
