// The performance stage: background pictures, fades and animations,
// character clips, positions and moves, draw order, drawing and the areas
// marked changed, on small songs built in a temporary folder. The pictures
// go through the engine's decoders, which have fuzz targets of their own.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "engine/archive/pack.h"
#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "performance/music_stage.h"
#include "performance/song_data.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/engine/devices/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using altest::Bytes;

namespace {

constexpr uint32_t kRed = 0xC80000, kBlue = 0x0000C8, kGreen = 0x00C800, kWhite = 0xFFFFFF;

// A 24-bit bitmap of one colour.
Bytes SolidBmp(int w, int h, uint32_t colour) {
    Bytes row;
    for (int x = 0; x < w; ++x) {
        row.push_back(uint8_t(colour));
        row.push_back(uint8_t(colour >> 8));
        row.push_back(uint8_t(colour >> 16));
    }
    return altest::MakeBmp(24, w, h, std::vector<Bytes>(size_t(h), row));
}

// An RGBA PNG whose pixels come from fn(x, y) as 0xAARRGGBB.
Bytes RgbaPng(int w, int h, const std::function<uint32_t(int, int)>& fn) {
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        Bytes r;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fn(x, y);
            r.insert(r.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        }
        rows.push_back(std::move(r));
    }
    return altest::MakePng(w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, rows);
}

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

bool Near(uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16}) {
        const int a = int(got >> shift & 0xFF), b = int(want >> shift & 0xFF);
        if (a - b > 2 || b - a > 2) return false;
    }
    return true;
}

// A song "AL07" whose "[Load]" section and pictures each test gives, and a
// background panel of 640 x 300 for the stage.
class Stage : public ::testing::Test {
protected:
    void SetUp() override {
        set = root / "Song" / "AL07" / "song";
        std::string id = "Ver1.10\r\nAL07 stage\r\n";
        for (int i = 3; i <= 8; ++i) id += "x\r\n";
        Write(set / "SONG.ID", id);
        Write(set / "Song.txt", "88200,0,do,d\n");
        Write(set / "curtain.png", "png");  // read, not decoded, by the song load
        Write(root / "Song" / "AL07" / "song.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
        Write(root / "k" / "DO.ADP", soundtest::TinyAdp());
        TNxPack pack;
        pack.SetReadOnly(false);
        ASSERT_TRUE(pack.NewPack((root / "Song" / "AL07" / "key.pak").string()));
        ASSERT_TRUE(pack.AddFile("do.adp", (root / "k" / "DO.ADP").string(), false));
        ASSERT_TRUE(pack.EndPack());

        image.Resize(640, 300);
        ASSERT_TRUE(image.Create());
        panel.SetAutoSize(false);
        panel.SetBounds(0, 0, 640, 300);
        panel.SetImage(&image);
        panel.OnDraw = [this](TNxRGBPanel*, TNxRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
            return stage.Draw(d, X, Y, SX, SY, DX, DY);
        };
        ASSERT_TRUE(panel.Create());
    }

    void Put(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(altest::WriteBytes(set / name, bytes)); }

    bool Load(const std::string& loadLines, std::string& error, TStageConfig config = {}) {
        Write(set / "Anime.txt", "[Load]\n" + loadLines + "[Init]\n[Before]\n[Perform]\n[After]\n");
        if (!LoadSong(root.string(), "AL07", TSongLoadConfig{}, song, error)) return false;
        return stage.Load(song, config, panel, error);
    }
    void LoadOk(const std::string& loadLines, TStageConfig config = {}) {
        std::string error;
        ASSERT_TRUE(Load(loadLines, error, config)) << error;
    }

    // One compiled command: {words, time, opcode, args...}.
    void Run(TAnimeOpcode op, std::initializer_list<int32_t> args) {
        std::vector<int32_t> rec{int32_t(3 + args.size()), 0, op};
        rec.insert(rec.end(), args);
        stage.RunCommand(rec.data());
    }

    uint32_t Bg(int x, int y) const { return image.PixeltoTNxRGB(image.PGet(x, y)).ToDWORD(); }

    // The cel shown by slot c after each of n one-frame steps.
    std::vector<int> Cels(int c, int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            stage.StepCharacters(1);
            out.push_back(stage.Character(c).shownCel);
        }
        return out;
    }

    altest::TTempDir tmp{"al_stage"};
    fs::path root = tmp.Path(), set;
    TSongData song;
    TNxRGBBits image;
    TNxRGBPanel panel{nullptr};
    TMusicStage stage;
};

// ---- backgrounds ----

TEST_F(Stage, PictureChangesFadeOverSixteenLevelsOrAtOnce) {
    // Pictures smaller than the stage sit at its top-left corner over black.
    Put("blue.bmp", SolidBmp(8, 4, kBlue));
    Put("red.bmp", SolidBmp(8, 4, kRed));
    LoadOk("BGPIC,0,blue.bmp\nBGPIC,1,red.bmp\n");
    Run(aoBgPic, {0, 0});
    EXPECT_EQ(Bg(0, 0), kBlue);
    EXPECT_EQ(Bg(8, 0), 0u);
    EXPECT_EQ(Bg(0, 4), 0u);

    panel.ClrModify();
    Run(aoBgPic, {1, 20});  // fade step min(20, 8): 16 levels of 8 frames
    EXPECT_TRUE(stage.Fading());
    EXPECT_EQ(Bg(0, 0), kBlue);
    const struct {
        int frames;  // total since the command
        uint32_t colour;
    } frames[] = {{7, kBlue}, {8, 0x0C00BC}, {64, 0x640064}, {127, 0xBB000D}};
    int done = 0;
    for (const auto& f : frames) {
        stage.StepBackground(f.frames - done);
        done = f.frames;
        EXPECT_TRUE(stage.Fading()) << f.frames;
        EXPECT_TRUE(Near(Bg(0, 0), f.colour)) << f.frames << ": " << std::hex << Bg(0, 0);
    }
    EXPECT_EQ(stage.HeldPictures(), 2);
    EXPECT_TRUE(panel.GetModified());
    stage.StepBackground(1);
    EXPECT_FALSE(stage.Fading());
    EXPECT_EQ(Bg(0, 0), kRed);
    EXPECT_EQ(stage.HeldPictures(), 0);  // the fade's pictures are freed at its end

    Run(aoBgPic, {0, 0});
    EXPECT_FALSE(stage.Fading());
    EXPECT_EQ(Bg(0, 0), kBlue);

    // With background animation off every change is immediate.
    TStageConfig still;
    still.backgroundAnime = false;
    LoadOk("BGPIC,0,blue.bmp\nBGPIC,1,red.bmp\n", still);
    Run(aoBgPic, {0, 0});
    Run(aoBgPic, {1, 20});
    EXPECT_FALSE(stage.Fading());
    EXPECT_EQ(Bg(0, 0), kRed);
}

TEST_F(Stage, AnimationsAdvanceWrapAndKeepRunningUnderAFade) {
    const uint32_t colours[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; ++i) Put("f" + std::to_string(i) + ".bmp", SolidBmp(4, 4, colours[i]));
    Put("white.png", altest::MakePng(4, 4, 8, PNG_COLOR_TYPE_RGB, std::vector<Bytes>(4, Bytes(12, 0xFF))));
    LoadOk("BGANIM,0,f[0-2].bmp,2,3\nBGPIC,0,white.png\n");  // durations 2, 3 and the default 10
    Run(aoBgAnim, {0, 0});
    EXPECT_EQ(stage.BackgroundMode(), 2);
    EXPECT_EQ(Bg(0, 0), kRed);
    const struct {
        int frames;
        int picture;
    } steps[] = {{1, 0}, {1, 1}, {2, 1}, {1, 2}, {9, 2}, {1, 0}, {15, 0}, {17, 1}};
    for (const auto& s : steps) {
        stage.StepBackground(s.frames);
        EXPECT_EQ(stage.BackgroundPicture(), s.picture);
        EXPECT_EQ(Bg(1, 1), colours[s.picture]);
    }

    // The animation fades out under a picture and goes on changing meanwhile.
    Run(aoBgAnim, {0, 0});
    Run(aoBgPic, {0, 8});
    EXPECT_EQ(stage.HeldPictures(), 4);
    stage.StepBackground(2);  // level 0: the previous animation's next picture
    EXPECT_EQ(Bg(1, 1), kGreen);
    stage.StepBackground(126);
    EXPECT_EQ(Bg(1, 1), kWhite);
    EXPECT_EQ(stage.HeldPictures(), 0);
}

TEST_F(Stage, EmptySlotsClearTheBackground) {
    Put("red.bmp", SolidBmp(4, 4, kRed));
    LoadOk("BGPIC,0,red.bmp\nBGANIM,1,red.bmp\n");
    for (auto [op, slot, fade] : {std::tuple{aoBgPic, 5, 0}, std::tuple{aoBgPic, 5, 8}, std::tuple{aoBgAnim, 0, 4}}) {
        Run(aoBgAnim, {1, 0});
        Run(aoBgPic, {0, 8});  // a fade running
        stage.StepBackground(8);
        Run(op, {slot, fade});
        EXPECT_EQ(stage.BackgroundMode(), 0);
        EXPECT_FALSE(stage.Fading());
        EXPECT_EQ(stage.HeldPictures(), 0);
        EXPECT_EQ(Bg(0, 0), 0u);
    }
}

// ---- characters ----

// 64 x 384: four cels of 64 x 96, opaque.
Bytes FourCels() {
    return RgbaPng(64, 384, [](int, int y) { return 0xFF000000u | uint32_t(y / 96 + 1) * 0x30; });
}

TEST_F(Stage, LoopModesOfBaseAndOneShotClips) {
    Put("cels.png", FourCels());
    LoadOk(
        "CHAR00,0,cels.png,turn,1,1,1,1\n"
        "CHAR00,1,cels.png,round,1,1,1,1\n"
        "CHAR00,2,cels.png,loop,1,1,1,1\n"
        "CHAR00,3,cels.png,off,1,1,1,1\n"
        "CHAR00,4,cels.png,off,40\n");  // a still base for the one-shots
    Run(aoPos, {0, 10, 10, 0});
    const struct {
        int clip;
        bool oneShot;
        std::vector<int> cels;  // after each frame
        bool ends;               // a base clip that stops; a one-shot that is dropped
    } cases[] = {
        {0, false, {1, 2, 3, 2, 1, 0, 0, 0}, true},
        {1, false, {1, 2, 3, 2, 1, 0, 1, 2}, false},
        {2, false, {1, 2, 3, 0, 1}, false},
        {3, false, {1, 2, 3, 3, 3}, true},
        {1, true, {1, 2, 3, 2, 1, 0, 0}, true},  // no looping for a one-shot: round stops on 0
        {2, true, {1, 2, 3, 0}, true},
        {0, true, {1, 2, 3, 2, 1, 0, 0}, true},
    };
    for (const auto& c : cases) {
        Run(aoChar, {0, c.oneShot ? 4 : c.clip});
        if (c.oneShot) Run(aoCharInit, {0, c.clip});
        EXPECT_EQ(stage.Character(0).shownCel, 0);
        EXPECT_EQ(Cels(0, int(c.cels.size())), c.cels) << c.clip << (c.oneShot ? " one-shot" : " base");
        if (c.oneShot) {
            EXPECT_EQ(stage.Character(0).oneShotClip, c.ends ? -1 : c.clip) << c.clip;
            EXPECT_EQ(stage.Character(0).baseClip, 4);
        } else {
            EXPECT_EQ((stage.Character(0).baseState & 0x200) != 0, c.ends) << c.clip;
        }
    }
    // Durations: 40 frames as written, then 8 frames a cel by default.
    Run(aoChar, {0, 4});
    const struct {
        int frames, state;
    } steps[] = {{39, 0}, {1, 1}, {7, 1}, {1, 2}};
    for (const auto& s : steps) {
        stage.StepCharacters(s.frames);
        EXPECT_EQ(stage.Character(0).baseState, s.state);
    }
}

TEST_F(Stage, ErrorClipsPlayOverOneShotsAndEnd) {
    Put("cels.png", FourCels());
    LoadOk(
        "CHAR00,0,cels.png,loop,50\n"
        "CHAR00,1,cels.png,off,1,1,1,1\n"
        "CERR00,cels.png,off,1,1,1,1\n"
        "CHAR01,0,cels.png,loop,50\n");
    Run(aoPos, {0, 0, 0, 0});
    Run(aoPos, {1, 100, 0, 0});
    Run(aoCharInit, {0, 1});
    stage.StepCharacters(1);
    stage.ErrorClips();
    EXPECT_EQ(stage.Character(0).errorState, 0);
    EXPECT_EQ(stage.Character(0).shownCel, 0);
    EXPECT_EQ(stage.Character(1).errorState, -1);  // no error clip
    EXPECT_EQ(Cels(0, 4), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(stage.Character(0).errorState, -1);
    EXPECT_EQ(stage.Character(0).oneShotClip, -1);  // the one-shot ran out beneath it
}

TEST_F(Stage, PositionsShowHideAndMove) {
    Put("cels.png", FourCels());
    LoadOk("CHAR00,0,cels.png,loop\n");
    EXPECT_FALSE(stage.Character(0).visible);
    EXPECT_EQ(stage.Character(0).x, 640);

    Run(aoPos, {0, 100, 50, 10});  // hidden: shown at once, no move
    EXPECT_TRUE(stage.Character(0).visible);
    EXPECT_EQ(stage.Character(0).x, 100);
    Run(aoPos, {0, 640, 20, 0});
    EXPECT_FALSE(stage.Character(0).visible);
    EXPECT_EQ(stage.Character(0).x, 640);
    EXPECT_EQ(stage.Character(0).y, 0);
    Run(aoPos, {0, 200, 60, 10});
    EXPECT_EQ(stage.Character(0).x, 200);
    EXPECT_EQ(stage.Character(0).y, 60);
    Run(aoPos, {0, 10, 300, 0});
    EXPECT_FALSE(stage.Character(0).visible);

    Run(aoPos, {0, 200, 60, 0});
    Run(aoPos, {0, 300, 160, 4});
    EXPECT_EQ(stage.Character(0).x, 200);  // a visible slot moves over the frames
    const int path[][2] = {{225, 85}, {250, 110}, {275, 135}, {300, 160}, {300, 160}};
    for (const auto& p : path) {
        stage.StepCharacters(1);
        EXPECT_EQ(stage.Character(0).x, p[0]);
        EXPECT_EQ(stage.Character(0).y, p[1]);
    }
    Run(aoPos, {0, 297, 160, 2});
    stage.StepCharacters(1);
    EXPECT_EQ(stage.Character(0).x, 299);  // integer steps toward the target
    stage.StepCharacters(5);
    EXPECT_EQ(stage.Character(0).x, 297);
    // Places from the far ends of the number range: a walk in from far
    // away stays within range and arrives; moves of 0 frames or fewer are
    // a jump.
    Run(aoPos, {0, INT32_MIN, INT32_MIN, 0});
    EXPECT_TRUE(stage.Character(0).visible);
    Run(aoPos, {0, 100, 20, INT32_MAX});
    stage.StepCharacters(1800);
    EXPECT_LT(stage.Character(0).x, 0);
    EXPECT_LT(stage.Character(0).y, 0);
    Run(aoPos, {0, 100, 20, -5});
    EXPECT_EQ(stage.Character(0).x, 100);
    EXPECT_EQ(stage.Character(0).y, 20);
    Run(aoPos, {0, INT32_MAX, 0, 0});
    EXPECT_FALSE(stage.Character(0).visible);

    TStageConfig still;
    still.characterAnime = false;
    LoadOk("CHAR00,0,cels.png,loop\n", still);
    Run(aoPos, {0, 200, 60, 0});
    Run(aoPos, {0, 300, 160, 4});
    EXPECT_EQ(stage.Character(0).x, 300);
}

TEST_F(Stage, DrawOrderFollowsTheFootLine) {
    Put("cels.png", FourCels());
    Put("small.png", RgbaPng(64, 64, [](int, int) { return 0xFF102030u; }));
    // 32 x 32 cels, four of them; cel 9 is outside the picture and ends the list.
    Write(set / "small.txt", "small.png,32,32,on\n0,S100\n1,S100\n9,S100\n2,S100\n");
    LoadOk("CHAR00,0,cels.png,loop\nECHAR01,0,small.txt\nCHAR02,0,cels.png,loop\nCHAR03,0,cels.png,loop\n");
    Run(aoPos, {0, 0, 100, 0});  // foot 196
    Run(aoPos, {1, 100, 150, 0});  // foot 182
    Run(aoPos, {2, 200, 10, 0});  // foot 106
    panel.ClrModify();
    stage.UpdateDrawOrder();
    EXPECT_EQ((std::vector<int>{stage.DrawOrder(0), stage.DrawOrder(1), stage.DrawOrder(2), stage.DrawOrder(3)}),
              (std::vector<int>{2, 1, 0, 3}));
    EXPECT_TRUE(panel.GetModified());

    Run(aoPos, {2, 640, 0, 0});  // hidden slots go behind
    Run(aoPos, {3, 300, 100, 0});  // same foot as slot 0: stays after it
    stage.UpdateDrawOrder();
    EXPECT_EQ((std::vector<int>{stage.DrawOrder(0), stage.DrawOrder(1), stage.DrawOrder(2), stage.DrawOrder(3)}),
              (std::vector<int>{1, 0, 3, 2}));
    panel.ClrModify();
    stage.UpdateDrawOrder();
    EXPECT_FALSE(panel.GetModified());  // nothing moved, nothing to redraw

    // The described clip loops over its two cels of three frames each.
    EXPECT_EQ(Cels(1, 7), (std::vector<int>{0, 0, 1, 1, 1, 0, 0}));
}

TEST_F(Stage, MovesMarkTheOldAndNewCelAreasOnly) {
    Put("cels.png", FourCels());
    Put("red.bmp", SolidBmp(4, 4, kRed));
    LoadOk("CHAR00,0,cels.png,loop,5\nBGPIC,0,red.bmp\n");
    Run(aoPos, {0, 100, 50, 0});
    panel.ClrModify();
    Run(aoPos, {0, 110, 52, 0});
    TNxRectSet expected, got;
    expected.UnionRect(TNxRect{100, 50, 164, 146});
    expected.UnionRect(TNxRect{110, 52, 174, 148});
    panel.GetModifiedRectSet(got);
    TNxRectSet extra = got, missing = expected;
    extra.SubtractRectSet(expected);
    missing.SubtractRectSet(got);
    EXPECT_TRUE(extra.IsRectEmpty());
    EXPECT_TRUE(missing.IsRectEmpty());

    // A step that changes nothing marks nothing; the next cel marks its area.
    panel.ClrModify();
    stage.StepCharacters(4);
    EXPECT_FALSE(panel.GetModified());
    stage.StepCharacters(1);
    panel.GetModifiedRectSet(got);
    EXPECT_EQ(got.AllUnionRect(), (TNxRect{110, 52, 174, 148}));

    // A background change marks the whole panel.
    panel.ClrModify();
    Run(aoBgPic, {0, 0});
    panel.GetModifiedRectSet(got);
    EXPECT_EQ(got.AllUnionRect(), (TNxRect{0, 0, 640, 300}));
}

TEST_F(Stage, CharactersDrawThroughAlphaOrColourKey) {
    // Left half transparent, right half green.
    Put("alpha.png", RgbaPng(64, 96, [](int x, int) { return x < 32 ? 0x00FFFFFFu : 0xFF000000u | kGreen; }));
    // The top-left pixel's colour (magenta) is the key; a blue square in the middle.
    std::vector<Bytes> rows;
    for (int y = 0; y < 96; ++y) {
        Bytes r;
        for (int x = 0; x < 64; ++x) {
            const bool blue = x >= 16 && x < 48 && y >= 16 && y < 48;
            r.insert(r.end(), {uint8_t(blue ? 0xC8 : 0xFF), 0, uint8_t(blue ? 0 : 0xFF)});
        }
        rows.push_back(std::move(r));
    }
    Put("keyed.bmp", altest::MakeBmp(24, 64, 96, rows));
    Put("red.bmp", SolidBmp(640, 1, kRed));
    LoadOk("CHAR00,0,alpha.png,loop\nCHAR01,0,keyed.bmp,loop\nBGPIC,0,red.bmp\n");
    Run(aoBgPic, {0, 0});
    Run(aoPos, {0, 10, 0, 0});
    Run(aoPos, {1, 200, 0, 0});
    stage.UpdateDrawOrder();

    TNxRGBBits screen;
    screen.Resize(640, 300);
    ASSERT_TRUE(screen.Create());
    ASSERT_TRUE(panel.Draw(&screen));
    auto at = [&](TNxRGBBits& b, int x, int y) { return b.PixeltoTNxRGB(b.PGet(x, y)).ToDWORD(); };
    EXPECT_EQ(at(screen, 15, 0), kRed);
    EXPECT_EQ(at(screen, 15, 1), 0u);
    EXPECT_EQ(at(screen, 50, 0), kGreen);
    EXPECT_EQ(at(screen, 200, 0), kRed);
    EXPECT_EQ(at(screen, 230, 30), kBlue);
    EXPECT_EQ(at(screen, 300, 0), kRed);

    // A part of the panel lands at the place asked for, clipped to it.
    TNxRGBBits part;
    part.Resize(30, 30);
    ASSERT_TRUE(part.Create());
    ASSERT_TRUE(stage.Draw(&part, 0, 0, 30, 0, 30, 30));
    EXPECT_EQ(at(part, 0, 0), kRed);   // stage (30, 0): transparent half
    EXPECT_EQ(at(part, 20, 0), kGreen);  // stage (50, 0)

    stage.Release();
    EXPECT_FALSE(stage.Draw(&part, 0, 0, 0, 0, 30, 30));  // unloaded: the panel draws its own picture
}

TEST_F(Stage, DamagedPicturesFailTheLoadNamingTheFile) {
    Put("good.bmp", SolidBmp(4, 4, kRed));
    Put("bad.png", Bytes{'p', 'n', 'g'});
    Put("bad.bmp", Bytes{'B', 'M', 0, 0});
    Put("cels.gif", Bytes{'G', 'I', 'F'});
    Put("small.png", RgbaPng(16, 16, [](int, int) { return 0xFF000000u; }));
    Write(set / "big.txt", "small.png,32,8,on\n0,S100\n");
    const struct {
        std::string lines;
        const char* message;
    } cases[] = {
        {"BGPIC,0,bad.png\n", "song\\bad.png: cannot be decoded"},
        {"BGANIM,0,good.bmp\nBGANIM,1,bad.bmp\n", "bad.bmp: cannot be decoded"},
        {"CHAR00,0,bad.png,loop\n", "bad.png: cannot be decoded"},
        {"CERR02,cels.gif,loop\n", "cels.gif: is not a .bmp, .jpg or .png picture"},
        {"ECHAR00,0,big.txt\n", "big.txt: image small.png holds no cel of 32 x 8"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Load(c.lines, error)) << c.lines;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(stage.Loaded());
    }
    LoadOk("BGPIC,0,good.bmp\n");
    EXPECT_TRUE(stage.Loaded());
    // A background panel without its picture is refused too.
    TNxRGBPanel bare(nullptr);
    std::string error;
    EXPECT_FALSE(stage.Load(song, TStageConfig{}, bare, error));
    EXPECT_NE(error.find("640 x 300"), std::string::npos);
}

}  // namespace
