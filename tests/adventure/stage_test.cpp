// The story's stage: the tables, the choice of background picture, the
// character slots and slides, transitions, shakes and flashes, and the
// weather and overlay animation.
#include <gtest/gtest.h>

#include <set>

#include "adventure/effect_assets.h"
#include "adventure/stage_tables.h"
#include "adventure/stage_unit.h"
#include "adventure/support_picture.h"
#include "engine/util/game_errors.h"
#include "engine/util/random.h"
#include "persist/error_log.h"
#include "tests/adventure/effects_fixture.h"
#include "tests/support/pictures.h"

namespace {

using altest::Bytes;
using fxtest::TDataDir;
using fxtest::TPic;

// A w x h PNG of one colour; with alpha, the alpha of every pixel.
Bytes Png(int w, int h, uint32_t colour, int alpha = -1) {
    // Four channels only when an alpha is given. The PNG colour type then is 6 (RGBA), otherwise 2
    // (RGB).
    const int ch = alpha < 0 ? 3 : 4;
    Bytes row;
    for (int x = 0; x < w; ++x) {
        row.push_back(uint8_t(colour >> 16));
        row.push_back(uint8_t(colour >> 8));
        row.push_back(uint8_t(colour));
        if (ch == 4) row.push_back(uint8_t(alpha));
    }
    return altest::MakePng(w, h, 8, ch == 4 ? 6 : 2, std::vector<Bytes>(size_t(h), row));
}

// ---- tables ----

TEST(StageTables, RowsOutsideTheRulesAreLeftOutAndNamed) {
    // The log is cleared first so that the counts and indexes below see only this parse's
    // warnings.
    ErrLog().Clear();
    const auto anime = ParseBGAnimeTable(
        "BGAnime,#,#,#,#\n"
        "#,20,a,4,6\n"    // kept
        "#,21,Cx,2,3\n"   // variant from the first letter, any case
        "#,22,e,2,3\n"    // no variant: kept as none
        "#,23,a,0,3\n"    // no frames
        "#,24,a,2,-1\n"   // no duration
        "#,abc,a,2,2\n"   // not a number
        "#,1000,a,2,2\n"  // number out of range
        "#,20,A,9,9\n"    // the same key again
        "#,25,b\n");      // short row
    // Of nine data rows, 20, 21 and 22 survive. Each of the other six logs one line, so there are
    // six lines.
    ASSERT_EQ(anime.size(), 3u);
    EXPECT_EQ(anime[0].Number, 20);
    EXPECT_EQ(anime[0].Variant, 0);
    EXPECT_EQ(anime[0].Frames, 4);
    EXPECT_EQ(anime[0].Duration, 6);
    // The letter a gives variant 0, so Cx gives 2. A letter outside the accepted ones, such as e,
    // is stored as 255, meaning no variant.
    EXPECT_EQ(anime[1].Variant, 2);
    EXPECT_EQ(anime[2].Variant, 255);
    const auto lines = ErrLog().Lines();
    ASSERT_EQ(lines.size(), 6u);
    // Row numbers count data rows from 1 after the header, so the frame-count-0 row is row 4.
    EXPECT_EQ(lines[0], "BGAnime.csv row 4: frame count 0 out of range");
    EXPECT_EQ(lines[2], "BGAnime.csv row 6: picture number \"abc\" is not a number");
    EXPECT_EQ(lines[4], "BGAnime.csv row 8: picture 20 listed again");

    ErrLog().Clear();
    // Only the first row survives. The negative X, the short row and the repeated key 1 each log
    // one line.
    const auto eyes = ParseOverlayTable("Eye,#,#,#\n#,1,52,40\n#,2,-3,4\n#,3,5\n#,1,0,0\n", kEyeAnimeFile);
    ASSERT_EQ(eyes.size(), 1u);
    EXPECT_EQ(eyes[0].X, 52);
    EXPECT_EQ(ErrLog().Count(), 3u);
    // Text that is no table at all gives an empty table and no warning.
    ErrLog().Clear();
    EXPECT_TRUE(ParseBGAnimeTable("garbage").empty());
    EXPECT_TRUE(ParseOverlayTable("", kFeaAnimeFile).empty());
    EXPECT_EQ(ErrLog().Count(), 0u);
}

// ---- the choice of background ----

struct TChoiceCase {
    const char* what;
    // The request fields are the background code, time class, scene kind and rain stage, in the
    // order Show below sets them.
    TStageRequest req;
    // Names reported as existing; the lookup treats every other name as missing.
    std::set<std::string> files;
    int picture;
    const char* name;
    int weather, tone;
    bool bands;
};

TEST(StageBackground, ChoiceFollowsCodeTimeSceneAndRain) {
    TStageTables tables;
    // Anime rows: picture 24, variant 0, with 2 frames of 5 updates; picture 30, variant 3, with 3
    // frames of 4.
    tables.Anime = {{24, 0, 2, 5}, {30, 3, 3, 4}};
    // The picture number is the code's place, with its unit digit dropped, plus a sub-index tried
    // in order until a file exists. For example, code 20 at time 1, kind 2, with only albg020.png
    // and albg024.png present gives 24. Codes 998, 999 and 950 are plain screens that need no
    // file. Codes 712 and 812 reuse picture 512's file.
    const std::vector<TChoiceCase> cases = {
        // Time 1, scene kind 2: sub-index 5, then 7, 4, 0; the tone follows 5.
        {"evening rain finds 4", {20, 1, 2, 0}, {"albg020.png", "albg024.png"}, 24, "albg024.png", wkRain, 1, true},
        {"evening rain finds 7",
         {20, 1, 2, 0},
         {"albg020.png", "albg027.jpg", "albg024.png"},
         27,
         "albg027.jpg",
         wkRain,
         1,
         true},
        {"evening rain falls back to 0", {20, 1, 2, 0}, {"albg020.png"}, 20, "albg020.png", wkRain, 1, true},
        {"indoor evening tone", {1020, 1, 0, 0}, {"albg020.png"}, 20, "albg020.png", wkNone, 4, true},
        {"night indoors", {1020, 2, 0, 0}, {"albg020.png"}, 20, "albg020.png", wkNone, 6, true},
        {"morning has no tone", {20, 3, 0, 0}, {"albg023.png"}, 23, "albg023.png", wkNone, 0, true},
        // Rain stage 3 asks for variant d; the table has only a for 24.
        {"variant falls back to a",
         {2020, 0, 2, 3},
         {"alan024a.png", "albg024.png"},
         24,
         "alan024a.png",
         wkRainToward,
         1,
         true},
        {"animated needs its file", {20, 0, 2, 3}, {"albg024.png"}, 24, "albg024.png", wkRain, 1, true},
        {"variant d", {3030, 0, 2, 4}, {"alan034d.png", "alan030d.png"}, 30, "alan030d.png", wkRainUp, 1, true},
        {"unit digit ignored", {27, 0, 0, 0}, {"albg020.bmp"}, 20, "albg020.bmp", wkNone, 0, true},
        {"snow outdoors", {5, 0, 3, 0}, {"albg000.png"}, 0, "albg000.png", wkSnow, 1, true},
        {"no snow indoors", {1005, 0, 3, 0}, {"albg000.png"}, 0, "albg000.png", wkNone, 2, true},
        {"sepia scratches", {20, 0, 4, 0}, {"albg020.png"}, 20, "albg020.png", wkScratch, 0, true},
        {"missing place is black", {40, 0, 0, 0}, {}, -1, "", wkNone, 0, false},
        {"white", {998, 0, 0, 0}, {}, 998, "", wkNone, 0, false},
        {"black", {999, 2, 0, 0}, {}, 999, "", wkNone, 0, false},
        {"cleared", {950, 0, 0, 0}, {}, 950, "", wkNone, 0, false},
        {"map backdrop is place 10 without bands",
         {997, 0, 2, 0},
         {"albg010.png"},
         10,
         "albg010.png",
         wkRainUp,
         1,
         false},
        {"map backdrop with a thousands digit has bands",
         {1997, 0, 0, 0},
         {"albg010.png"},
         10,
         "albg010.png",
         wkNone,
         0,
         true},
        {"event picture", {512, 0, 0, 0}, {"albg512.png"}, 512, "albg512.png", wkNone, 0, false},
        {"right half", {712, 0, 0, 0}, {"albg512.png"}, 712, "albg512.png", wkNone, 0, false},
        {"lower half", {812, 0, 0, 0}, {"albg512.png"}, 812, "albg512.png", wkNone, 0, false},
    };
    for (const TChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The lookup answers from the case's file set, so the choice depends only on the listed
        // names.
        const TBackgroundChoice ch =
            ChooseBackground(c.req, tables, [&](const std::string& n) { return c.files.count(n) > 0; });
        EXPECT_EQ(ch.Picture, c.picture);
        EXPECT_EQ(ch.Name, c.name);
        EXPECT_EQ(ch.Weather, c.weather);
        EXPECT_EQ(ch.Tone, c.tone);
        EXPECT_EQ(ch.Bands, c.bands);
    }
    // With every file present, 712 and 812 load file 512 and shift it left by 640 or up by 480 to
    // show its other half.
    const auto shifted = [&](int code) {
        return ChooseBackground({code, 0, 0, 0}, tables, [](const std::string&) { return true; });
    };
    EXPECT_EQ(shifted(712).ShiftX, -640);
    EXPECT_EQ(shifted(712).File, 512);
    EXPECT_EQ(shifted(812).ShiftY, -480);
    EXPECT_EQ(shifted(812).File, 512);
    // Only the animated file exists, so the choice takes the frame count and duration from the
    // table row for picture 30, variant 3.
    const auto animated =
        ChooseBackground({3030, 0, 2, 4}, tables, [](const std::string& n) { return n == "alan030d.png"; });
    EXPECT_EQ(animated.Frames, 3);
    EXPECT_EQ(animated.Duration, 4);
    EXPECT_EQ(ChooseBackground({20, 0, 5, 0}, tables, [](const std::string&) { return true; }).Colour, scMonoNegative);
}

// ---- the stage itself ----

class StageTest : public ::testing::Test {
protected:
    // System pictures (bands, snow, masks), backgrounds and characters each live in their own
    // directory and file manager.
    TDataDir sys{"stage_sys"}, bg{"stage_bg"}, chr{"stage_chr"};
    TStageUnit stage;
    std::vector<int> seen;

    void SetUp() override {
        SetWorkBitDepth(bd24);
        ErrLog().Clear();
        // Both bands are opaque black 640 x 60, so a pixel inside a band reads 0.
        sys.Write("StageMaskT.png", Png(640, 60, 0x000000, 255));
        sys.Write("StageMaskB.png", Png(640, 60, 0x000000, 255));
        Bytes snowRow(44 * 3, 0x40);
        // A 24-bit BMP 44 wide and 14 tall, each row 44 * 3 bytes of 0x40.
        sys.Write("Snow.bmp", altest::MakeBmp(24, 44, 14, std::vector<Bytes>(14, snowRow)));
        bg.Write("albg020.png", Png(640, 480, 0x406080));
        bg.Write("albg024.png", Png(640, 480, 0x204060));
        bg.Write("albg030.png", Png(640, 480, 0x808080));
        bg.Write("albg1040.png", Png(8, 8, 0));                 // never asked for: codes use the units
        bg.Write("albg040.png", Png(640, 480, 0x305030, 255));  // with a window plane
        bg.Write("albg512.png", Png(1280, 480, 0x102030));
        // Two 640 x 480 frames stacked, matching the BGAnime row for picture 50, variant a, with 2
        // frames of 3 updates.
        bg.Write("alan050a.png", Png(640, 960, 0x503020));
        bg.Write("BGAnime.csv", Bytes{'B', ',', '#', ',', '#', ',', '#', ',', '#', '\n', '#',
                                      ',', '5', '0', ',', 'a', ',', '2', ',', '3', '\n'});
        chr.Write("alchr001.png", Png(100, 300, 0xC08040, 255));
        chr.Write("alchr002.png", Png(120, 360, 0x4080C0, 255));
        chr.Write("alchr003.png", Png(90, 280, 0x80C040, 255));
        chr.Write("aleye001.png", Png(20, 30, 0xFFFFFF, 255));
        chr.Write("aleye002.bmp", altest::MakeBmp(24, 20, 20, std::vector<Bytes>(20, Bytes(60, 0x11))));
        chr.Write("alfea003.png", Png(16, 48, 0xFF0000, 255));
        const std::string eye = "E,#,#,#\n#,1,40,20\n#,2,50,30\n#,3,10,10\n";  // 3 has a row but no file
        chr.Write("EyeAnime.csv", Bytes(eye.begin(), eye.end()));
        const std::string fea = "F,#,#,#\n#,3,30,60\n";
        chr.Write("FeaAnime.csv", Bytes(fea.begin(), fea.end()));
        std::string error;
        // Only sys must hold the stage's own pictures; without them Create fails, as the
        // empty-directory test shows.
        ASSERT_TRUE(stage.Create(sys.fm, error, &bg.fm, &chr.fm)) << error;
        // Records each event picture reported as seen; 512 and 712 both report 12.
        stage.OnPictureSeen = [this](int bit) { seen.push_back(bit); };
    }

    // Sets every part of the request, then applies it with transition t; characters always use
    // slide kind 0.
    void Show(int code, int l, int c, int r, int t = 0, int time = 0, int kind = 0, int rain = 0) {
        stage.SetBackground(code);
        stage.SetTimeClass(time);
        stage.SetSceneKind(kind);
        stage.SetRainStage(rain);
        stage.SetCharacters(l, c, r, 0);
        stage.Apply(t);
    }
    uint32_t At(int x, int y) { return stage.Screen().PixeltoTNxRGB(stage.Screen().PGet(x, y)).ToDWORD(); }
    // Counts updates until Frame returns false, capped at maxFrames. The final update, which
    // returns false, is not counted.
    int Run(int maxFrames = 200) {
        int n = 0;
        while (stage.Frame(1, false) && n < maxFrames) ++n;
        return n;
    }
};

TEST_F(StageTest, CreationNeedsBandsAndSnow) {
    TDataDir empty("stage_empty");
    TStageUnit other;
    std::string error;
    // The empty system directory has no band or snow pictures, so Create fails and fills the
    // error.
    EXPECT_FALSE(other.Create(empty.fm, error, &bg.fm, &chr.fm));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(other.Created());
}

TEST_F(StageTest, CharactersStandInTheirSlots) {
    Show(20, 1, 999, 2);
    // Slots centre the picture on x 160, 320 or 480 and on y 240. A 100 x 300 picture therefore
    // spans x 110..210 and y 90..390.
    EXPECT_EQ(stage.CharacterRect(0), (TNxRect{160 - 50, 90, 210, 390}));
    // 999 holds the centre with an invisible 16 x 16 picture.
    EXPECT_EQ(stage.CharacterRect(1), (TNxRect{320 - 8, 232, 328, 248}));
    // The invisible centre picture leaves the background colour showing.
    EXPECT_EQ(At(320, 240), 0x406080u);
    EXPECT_EQ(stage.CharacterRect(2), (TNxRect{480 - 60, 60, 540, 420}));
    EXPECT_EQ(At(160, 240), 0xC08040u);
    EXPECT_TRUE(stage.Bands());
    EXPECT_EQ(At(10, 10), 0u);  // the band
    // A missing picture empties the slot.
    Show(20, 7, -1, -1);
    EXPECT_EQ(stage.CharacterRect(0), TNxRect{});
}

TEST_F(StageTest, CharacterOnlyChangesReloadNoBackground) {
    Show(20, -1, 1, -1);
    // BackgroundLoads counts picture loads. Character changes and another code naming albg020 must
    // leave it unchanged.
    const int loads = stage.BackgroundLoads();
    Show(20, 2, 1, -1);
    Show(27, 2, -1, 3);  // another code, the same picture
    EXPECT_EQ(stage.BackgroundLoads(), loads);
    Show(20, 2, -1, 3, 0, 0, 4);  // sepia changes the picture
    EXPECT_EQ(stage.BackgroundLoads(), loads + 1);
}

TEST_F(StageTest, ToneFollowsTheRequestedTime) {
    Show(20, -1, 1, -1, 0, 2);  // night outdoors: tone 5, file 20 found as fallback
    EXPECT_EQ(stage.ToneKind(), 5);
    const uint32_t toned = At(320, 240);
    EXPECT_NE(toned, 0xC08040u);
    Show(20, -1, 1, -1, 0, 0);
    EXPECT_EQ(At(320, 240), 0xC08040u);  // the tone change reloaded the character
}

TEST_F(StageTest, EventPicturesAreMarkedSeenAndHalvesShift) {
    Show(512, -1, -1, -1);
    Show(712, -1, -1, -1);
    EXPECT_EQ(seen, (std::vector<int>{12, 12}));
    EXPECT_FALSE(stage.Bands());
    EXPECT_EQ(At(0, 240), 0x102030u);
    Show(630, -1, -1, -1);  // missing: black, not marked
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(At(320, 240), 0u);
}

TEST_F(StageTest, IndoorRainNeedsAWindow) {
    Show(1020, -1, -1, -1, 0, 0, 2);  // no alpha plane: no rain
    EXPECT_EQ(stage.WeatherKind(), wkNone);
    Show(4040, -1, -1, -1, 0, 0, 2);  // the window plane lets it through
    EXPECT_EQ(stage.WeatherKind(), wkRainToward);
}

TEST_F(StageTest, SlidesRunEightStepsAndSkipEndsThem) {
    Show(20, -1, -1, -1);
    stage.SetCharacters(1, -1, -1, 0);
    ASSERT_TRUE(stage.ApplyCharacters());
    stage.Frame(1, false);
    stage.Frame(5, false);  // one step per update whatever the elapsed count
    const TNxRect r = stage.CharacterRect(0);
    // Two updates so far, and each of the eight steps moves 20 pixels and adds 16 opacity.
    // Starting 160 left of the slot at opacity 0, the character is now at -10 with opacity 32.
    EXPECT_EQ(r.left, 160 - 50 - 160 + 40);
    EXPECT_EQ(stage.CharacterOpacity(0), 32);
    // Six updates remain; the one that completes the slide returns false, so Run counts five.
    EXPECT_EQ(Run(), 5);
    EXPECT_EQ(stage.CharacterRect(0).left, 110);
    EXPECT_EQ(stage.CharacterOpacity(0), 128);

    // Leaving to the left while another enters the right; a skip finishes it.
    stage.SetCharacters(-1, -1, 2, 0);
    ASSERT_TRUE(stage.ApplyCharacters());
    // The left character is still drawn while it leaves. A skip update returns false and ends both
    // slides at once.
    EXPECT_TRUE(stage.Leaving(0));
    stage.Frame(1, false);
    EXPECT_TRUE(stage.Busy());
    EXPECT_FALSE(stage.Frame(1, true));
    EXPECT_FALSE(stage.Leaving(0));
    // The entering character ends in its slot at 480 - 60, fully opaque.
    EXPECT_EQ(stage.CharacterRect(2).left, 420);
    EXPECT_EQ(stage.CharacterOpacity(2), 128);
}

TEST_F(StageTest, ShiftingSlidesMoveCharactersWithoutReloading) {
    Show(20, 1, 2, -1);
    // Everyone one slot right: the centre moves right, the left to the centre.
    stage.SetCharacters(-1, 1, 2, 2);
    ASSERT_TRUE(stage.ApplyCharacters());
    // Codes move with their characters, so nothing is reloaded: 1 is now in the centre and 2 on
    // the right.
    EXPECT_EQ(stage.CharacterCode(1), 1);
    EXPECT_EQ(stage.CharacterCode(2), 2);
    EXPECT_EQ(stage.CharacterCode(0), -1);
    EXPECT_EQ(stage.CharacterRect(2).left, 480 - 60 - 160);  // entry from the left
    Run();
    // 270 = 320 - 50: the 100-wide picture of character 1 centred in the middle slot.
    EXPECT_EQ(stage.CharacterRect(1).left, 270);
    // Everyone leaves.
    stage.SetCharacters(-1, -1, -1, 4);
    ASSERT_TRUE(stage.ApplyCharacters());
    EXPECT_TRUE(stage.Leaving(1));
    EXPECT_TRUE(stage.Leaving(2));
    Run();
    EXPECT_EQ(stage.CharacterCode(1), -1);
    // With everyone gone, the centre shows the background again.
    EXPECT_EQ(At(320, 240), 0x406080u);
    // Kind 3: the unchanged characters enter again.
    Show(20, 1, -1, -1);
    stage.SetCharacters(1, -1, -1, 3);
    EXPECT_TRUE(stage.ApplyCharacters());
}

TEST_F(StageTest, TransitionsBlendAndSkipFinishes) {
    Show(20, -1, -1, -1);
    Show(30, -1, -1, -1, 1);  // cross-fade, 32 frames
    ASSERT_TRUE(stage.Busy());
    // These 16 updates, the 15 counted by Run and the final update that returns false make up the
    // 32 frames.
    for (int i = 0; i < 16; ++i) stage.Frame(1, false);
    const uint32_t mid = At(320, 240);
    EXPECT_NE(mid, 0x406080u);
    EXPECT_NE(mid, 0x808080u);
    EXPECT_EQ(Run(), 15);
    EXPECT_EQ(At(320, 240), 0x808080u);
    // A mask wipe needs its mask.
    EXPECT_THROW(Show(20, -1, -1, -1, 16), EGameErr);
    // Writes the circle mask's 640 x 480 grey pixels under the name the wipe looks for.
    const std::vector<uint8_t> circle = MakeFadeMaskPixels(4);
    sys.Write("FadeMask04_Circle.bmp", EncodeGreyBmp(circle.data(), 640, 480));
    Show(20, -1, -1, -1, 16);
    ASSERT_TRUE(stage.Busy());
    // A skip update completes the wipe at once and returns false.
    EXPECT_FALSE(stage.Frame(1, true));
    EXPECT_EQ(At(320, 240), 0x406080u);
    // Simple display still blends, but nothing moves under it.
    stage.SetSimpleDisplay(true);
    Show(30, -1, -1, -1, 2);
    EXPECT_TRUE(stage.Busy());
    Run();
    EXPECT_EQ(At(320, 240), 0x808080u);
}

TEST_F(StageTest, ShakesAndFlash) {
    Show(20, -1, -1, -1);
    // Effect 0 is a 16-pixel shake. It starts 16 up and flips to 16 down after two updates.
    ASSERT_TRUE(stage.Effect(0));
    EXPECT_EQ(stage.ShakeY(), -16);
    EXPECT_EQ(stage.StagePanel()->Draw(&stage.Screen()), true);
    stage.Frame(1, false);
    stage.Frame(1, false);
    EXPECT_EQ(stage.ShakeY(), 16);
    EXPECT_EQ(Run(), 15);  // nine steps of two updates
    EXPECT_EQ(stage.ShakeY(), 0);
    // Effect 3 is a 4-pixel shake; a skip update ends it at rest.
    ASSERT_TRUE(stage.Effect(3));
    EXPECT_EQ(stage.ShakeY(), -4);
    EXPECT_FALSE(stage.Frame(1, true));
    EXPECT_EQ(stage.ShakeY(), 0);
    // Effect 5 is not an effect the stage knows, so Effect returns false.
    EXPECT_FALSE(stage.Effect(5));

    // Effect 4 is a flash: white after 16 updates, then back to the background within at most 17
    // more.
    ASSERT_TRUE(stage.Effect(4));
    for (int i = 0; i < 16; ++i) stage.Frame(1, false);
    EXPECT_EQ(At(320, 240), 0xFFFFFFu);  // white at the turn
    EXPECT_LE(Run(), 17);
    EXPECT_EQ(At(320, 240), 0x406080u);
}

TEST_F(StageTest, EyesBlinkFeaturesLoopAndSimpleDisplayFreezesAll) {
    Show(20, 1, 2, 3);
    // Characters 1 and 2 have eye overlays. Character 3 has an eye row but no eye file, while its
    // feature row and alfea003.png give it a feature.
    EXPECT_TRUE(stage.CharacterHasEye(0));
    EXPECT_TRUE(stage.CharacterHasEye(1));   // the bitmap overlay
    EXPECT_FALSE(stage.CharacterHasEye(2));  // a row but no file
    EXPECT_TRUE(stage.CharacterHasFeature(2));
    std::vector<int> features;
    std::set<int> eyes;
    for (int i = 0; i < 300; ++i) {
        stage.Frame(1, false);
        if (i < 8) features.push_back(stage.FeatureFrame(2));
        eyes.insert(stage.EyeFrame(0));
    }
    // The feature loops through 0, 1, 2, 1, holding each frame for two updates.
    EXPECT_EQ(features, (std::vector<int>{0, 1, 1, 2, 2, 1, 1, 0}));
    // Over 300 updates, the eye shows each of its three frames.
    EXPECT_EQ(eyes, (std::set<int>{0, 1, 2}));

    Show(20, 1, 2, 3, 0, 0, 3);  // snow
    ASSERT_EQ(stage.WeatherKind(), wkSnow);
    // Simple display freezes overlays and weather. Every seventh pixel, checked after 40 more
    // updates, must be unchanged.
    stage.SetSimpleDisplay(true);
    stage.Frame(1, false);
    TPic before;
    // Copies the screen into a separate picture for the later comparison.
    before.Draw(0, 0, stage.Screen(), 0, 0, 640, 480);
    const int eye = stage.EyeFrame(0), feature = stage.FeatureFrame(2);
    for (int i = 0; i < 40; ++i) stage.Frame(1, false);
    EXPECT_EQ(stage.EyeFrame(0), eye);
    EXPECT_EQ(stage.FeatureFrame(2), feature);
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 7) ASSERT_EQ(before.At(x, y), At(x, y)) << x << "," << y;
}

TEST_F(StageTest, AnimatedBackgroundsStepTheirFrames) {
    Show(50, -1, -1, -1, 0, 0, 2, 1);  // rain stage 1 wants variant b, falls back to a
    EXPECT_EQ(stage.Shown().Name, "alan050a.png");
    std::vector<int> frames;
    for (int i = 0; i < 7; ++i) {
        stage.Frame(1, false);
        frames.push_back(stage.BackgroundFrame());
    }
    // The table gives picture 50 two frames of three updates each, so the index changes every
    // third update.
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 1, 0, 0}));
}

// ---- weather ----

TEST(StageWeather, RainCountsSnowWrapsAndScratchesDraw) {
    EXPECT_EQ(RainDropCount(0), 25);
    EXPECT_EQ(RainDropCount(4), 128);
    TRandom rng;
    TStageWeather w;
    w.Init(wkSnow, rng);
    w.X[0] = 100;
    w.Y[0] = 491;  // moves by 4 to 495
    EXPECT_TRUE(w.Update(1, rng));
    // Past the bottom edge the flake wraps to -14, above the top.
    EXPECT_EQ(w.Y[0], -14);
    EXPECT_FALSE(w.Update(1, rng));  // snow moves on odd counts only

    // Rain flickers: every second frame every drop is placed anew.
    TStageWeather rain;
    rain.Init(wkRain, rng);
    EXPECT_FALSE(rain.Update(1, rng));
    EXPECT_TRUE(rain.Update(1, rng));
    for (int i = 0; i < kParticles; ++i) {
        EXPECT_GE(rain.Y[i], -120);
        EXPECT_LT(rain.Y[i], 360);
    }
    // Rain at stage 0 adds to 25 drops' lines; a dark picture shows them.
    TPic pic(0x000000);
    // Each drop adds 0x20 per channel on black. Drops can share a column, so at most 25 columns,
    // and here at least 15, carry that colour.
    rain.DrawBack(pic, TNxRect{0, 0, 640, 480}, 0, nullptr, 0, nullptr);
    std::set<int> columns;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (pic.At(x, y) == 0x202020u) columns.insert(x);
    EXPECT_LE(columns.size(), 25u);
    EXPECT_GE(columns.size(), 15u);

    // Scratches subtract two columns each, clipped to the rectangle given.
    TStageWeather film;
    film.Init(wkScratch, rng);
    TPic light(0x808080);
    film.DrawFront(light, TNxRect{0, 0, 640, 100}, nullptr);
    // A scratch darkens 0x80 to 0x60 over two columns, but only inside the 100-row rectangle.
    EXPECT_EQ(light.At(film.X[0], 50), 0x606060u);
    EXPECT_EQ(light.At(film.X[0] + 1, 50), 0x606060u);
    EXPECT_EQ(light.At(film.X[0], 200), 0x808080u);
}

TEST(StageWeather, BlinkTimings) {
    TRandom rng;
    TOverlayAnime eye;
    eye.StepBlink(rng);
    // The first step sets a countdown between 1014 and 1073.
    ASSERT_GE(eye.Counter, 1014);
    ASSERT_LT(eye.Counter, 1074);
    // Run to the double blink's start: frames over its 14 updates.
    while (eye.Counter > 1015) eye.StepBlink(rng);
    std::vector<int> frames;
    for (int i = 0; i < 15; ++i) {
        eye.StepBlink(rng);
        frames.push_back(eye.Frame);
    }
    // Two blinks of frames 1, 2, 1, each held for two updates and separated by two open-eye
    // updates.
    EXPECT_EQ(frames, (std::vector<int>{1, 1, 2, 2, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 0}));
    eye.StepBlink(rng);
    // After the double blink, the countdown restarts at 2090.
    EXPECT_EQ(eye.Counter, 2090);
}

}  // namespace
