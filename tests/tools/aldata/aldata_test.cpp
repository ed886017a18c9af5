// Runs the data-set builder into temporary folders and reads the result the
// way the game does: the pack through TNxPack and the file manager, pictures
// through the game's picture loader, the effect files through the effect
// manager's loaders, the music track through the start-up validation.
#include <gtest/gtest.h>

#include <tuple>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "adventure/effect_man.h"
#include "adventure/screen_module.h"
#include "adventure/exit_unit.h"
#include "adventure/map_unit.h"
#include "adventure/stage_unit.h"
#include "adventure/subwin_unit.h"
#include "adventure/support_picture.h"
#include "adventure/transitions.h"
#include "app/startup.h"
#include "engine/archive/file_man.h"
#include "engine/archive/pack.h"
#include "engine/panels/panel.h"
#include "engine/panels/parts.h"
#include "engine/devices/acm.h"
#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"
#include "menus/name_entry.h"
#include "menus/ranking_name.h"
#include "menus/song_ranking.h"
#include "menus/save_menu.h"
#include "menus/album.h"
#include "menus/ending_unit.h"
#include "menus/album_table.h"
#include "menus/config_layout.h"
#include "menus/config_menu.h"
#include "menus/music_room.h"
#include "menus/net_rank_menu.h"
#include "menus/song_select.h"
#include "menus/title_menu.h"
#include "performance/music_screen.h"
#include "performance/song_picture.h"
#include "platform/video_codec.h"
#include "script/script_files.h"
#include "script/script_runner.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kBuilder = altest::BuiltTool("aldata").string();

// Exit status of the builder run with the given arguments (-1: did not run).
int RunBuilder(const std::string& args) {
    altest::TRunRequest job;
    // The whole data set, the opening movie's encoding included, takes
    // several seconds of CPU; a busy machine stretches that.
    job.timeout = std::chrono::seconds(180);
    job.args = altest::SplitWords(args);
    job.args.insert(job.args.begin(), kBuilder);
    return altest::RunProcess(job).status;
}

std::vector<uint8_t> ReadAll(const fs::path& p) { return altest::ReadBytes(p); }

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The tests that only read the builder's output share one run of it: the
// build's own (the game folder, made by the same builder binary), or, when
// that is missing or older than the builder, a run of their own. CTest runs
// every case as a process of its own, so a run per suite would be a run
// per case.
class DataSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const fs::path built = altest::CurrentBuiltDataSet(); !built.empty()) {
            root_ = new fs::path(built);
            status_ = 0;
            return;
        }
        own_ = new altest::TTempDir("aldata_test_main");
        root_ = new fs::path(own_->Path());
        status_ = RunBuilder("'" + own_->Str() + "'");
    }
    static void TearDownTestSuite() {
        delete root_;
        delete own_;
        root_ = nullptr;
        own_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(status_, 0) << "builder failed: " << kBuilder;
        ASSERT_TRUE(fm_.InitPack((*root_ / "AL.pak").string()));
    }
    // A member decoded by the game's picture loader, at 32 bits.
    void LoadPicture(const std::string& name, bool wantAlpha, std::unique_ptr<TNxRGBBits>& bits,
                     std::unique_ptr<TNxAlpha>& alpha) {
        std::string cause;
        ASSERT_TRUE(LoadNewPicture(name, fm_, wantAlpha, bits, alpha, &cause)) << name << ": " << cause;
    }

    static fs::path* root_;
    static altest::TTempDir* own_;
    static int status_;
    TFileMan fm_;
};
fs::path* DataSetTest::root_ = nullptr;
altest::TTempDir* DataSetTest::own_ = nullptr;
int DataSetTest::status_ = -1;

// The name entry's and the song ranking's pictures and their sizes.
const std::tuple<const char*, int, int> kRankingPictures[] = {
    {"NameBack.bmp", 640, 480},     {"NameFrame.png", 50, 200},      {"NameHane.png", 24, 68},
    {"NameAlphabet.png", 17, 1530}, {"RankBGRanking.png", 640, 480}, {"RankAlphabet.png", 17, 1530},
    {"RankBase.png", 416, 34},      {"RankNum.png", 8, 160},         {"RankBtnEasy.png", 66, 88},
    {"RankBtnNormal.png", 66, 88},  {"RankBtnHard.png", 66, 88},     {"RankBtnBack.png", 20, 80},
    {"RankBtnNext.png", 20, 80},    {"RankBtnExit.png", 90, 84},
};

// The title's pictures with their sizes (button strips: three pictures).
// The save menu's pictures: button strips of four pictures (normal, over,
// pressed, disabled), the thumb of two, all cut to the menu's fixed places.
const std::tuple<const char*, int, int> kSaveMenuPictures[] = {
    {"SaveSaveScreen.png", 640, 480}, {"SaveLoadScreen.png", 640, 480}, {"SaveSelect.png", 282, 20},
    {"SaveScrollUp.png", 16, 64},     {"SaveScrollDown.png", 16, 64},   {"SaveScrollBar.png", 16, 180},
    {"SaveSaveBtn.png", 62, 96},      {"SaveLoadBtn.png", 62, 96},      {"SaveCloseBtn.png", 62, 96},
};

const std::tuple<const char*, int, int> kTitlePictures[] = {
    {"TitleBack.jpg", 640, 480},    {"TitleStart.png", 160, 72},   {"TitleLoad.png", 160, 72},
    {"TitleAlbum.png", 160, 72},    {"TitleMusic.png", 160, 72},   {"TitleFree.png", 160, 72},
    {"TitleRanking.png", 160, 72},  {"TitleInternet.png", 160, 72}, {"TitleOption.png", 160, 72},
    {"TitleQuit.png", 160, 72},     {"TitleDacapo.png", 98, 72},   {"TitleAlfine.png", 110, 72},
    {"TitleSidewind.png", 188, 108}, {"ExitFrame.png", 208, 108},  {"ExitYes.png", 46, 66},
    {"ExitNo.png", 46, 66}};

// The performance screen's pictures: panel size, blocks stacked downwards,
// and whether the panel draws them through an alpha plane. (The gauge
// pictures repeat their unlit lantern for each segment.)
struct TPerformancePicture {
    const char* name;
    int w, h, blocks;
    bool alpha;
};
const TPerformancePicture kPerformancePictures[] = {
    {"SongCurtain.png", 640, 16, 3, true},      {"SongSheet.bmp", 486, 188, 1, false},
    {"SongScoreFrame.bmp", 154, 180, 1, false}, {"SongPopLarge.bmp", 19, 22, 20, false},
    {"SongPopSmall.bmp", 8, 11, 20, false},     {"SongScore.bmp", 12, 20, 10, false},
    {"SongFrameBottom.png", 576, 16, 1, false}, {"SongHitLamp.bmp", 25, 27, 1, false},
    {"SongGclef.png", 96, 240, 1, true},        {"SongFrameLeft.png", 32, 303, 1, true},
    {"SongFrameRight.png", 32, 303, 1, true},   {"SongFrameTop.png", 576, 32, 1, true},
    {"SongCount.png", 420, 120, 12, true},      {"SongCountYN.png", 250, 100, 1, true},
    {"SongNote.png", 27 * 5, 66 * 2, 1, true},  {"SongAlphabet.png", 27 * 10, 23 * 3, 1, true},
};

TEST_F(DataSetTest, RankingPicturesDecodeAtTheirSizesAndEveryGlyphHasInk) {
    for (const auto& [name, w, h] : kRankingPictures) {
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        ASSERT_TRUE(LoadNewPicture(name, fm_, true, bits, alpha)) << name;
        EXPECT_EQ(bits->Width(), w) << name;
        EXPECT_EQ(bits->Height(), h) << name;
    }
    // The menus cut glyph i at y = 34 i (the digits from glyph 33 on).
    for (const char* strip : {"NameAlphabet.png", "RankAlphabet.png"}) {
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        ASSERT_TRUE(LoadNewPicture(strip, fm_, true, bits, alpha));
        ASSERT_TRUE(alpha);
        for (int g = 0; g < int(kRankingAlphabet.size()); ++g) {
            int ink = 0;
            for (int y = g * kGlyphH; y < (g + 1) * kGlyphH; ++y)
                for (int x = 0; x < kGlyphW; ++x) ink += alpha->PGet(x, y) > 128;
            EXPECT_GT(ink, 10) << strip << " glyph " << kRankingAlphabet[g];
        }
    }
}

TEST_F(DataSetTest, TitlePicturesDecodeAtTheirSizes) {
    for (const auto& [name, w, h] : kTitlePictures) {
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        ASSERT_TRUE(LoadNewPicture(name, fm_, true, bits, alpha)) << name;
        EXPECT_EQ(bits->Width(), w) << name;
        EXPECT_EQ(bits->Height(), h) << name;
        // Buttons and frames are cut out by their alpha; the background is opaque.
        EXPECT_EQ(alpha != nullptr, std::string(name).ends_with(".png")) << name;
    }
}

TEST_F(DataSetTest, SaveMenuPicturesDecodeAtTheirSizes) {
    for (const auto& [name, w, h] : kSaveMenuPictures) {
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        ASSERT_TRUE(LoadNewPicture(name, fm_, true, bits, alpha)) << name;
        EXPECT_EQ(bits->Width(), w) << name;
        EXPECT_EQ(bits->Height(), h) << name;
        // The backgrounds are opaque; everything drawn over them is cut out.
        EXPECT_EQ(alpha != nullptr, !std::string(name).ends_with("Screen.png")) << name;
    }
}

// Every picture a screen module's form names is a member the game's
// picture loader reads: a form naming a picture the data set lacks fails
// that screen's load in the game.
TEST_F(DataSetTest, EveryPictureAModuleFormNamesIsInThePack) {
    const struct {
        const char* module;
        std::span<const TNxFormItem> form;
    } forms[] = {
        {"title menu", TitleMenuForm()},
        {"performance screen", MusicScreenForm()},
        {"name entry", NameEntryForm()},
        {"song ranking", SongRankingForm()},
        {"save menu", SaveMenuForm()},
        {"music room", MusicRoomForm()},
        {"album", AlbumForm()},
        {"song select", SongSelectForm()},
        {"story windows", kSubWinForm},
        {"configuration menu", ConfigMenuForm()},
        {"internet ranking", InternetRankForm()},
        {"map", kMapForm},
        {"exit dialog", kExitForm},
    };
    for (const auto& [module, form] : forms) {
        int named = 0;
        for (const TNxFormItem& item : form) {
            if (!item.Picture) continue;
            ++named;
            SCOPED_TRACE(std::string(module) + ", " + item.Name + ": " + item.Picture);
            EXPECT_TRUE(fm_.FileIsExist(item.Picture));
            std::unique_ptr<TNxRGBBits> bits;
            std::unique_ptr<TNxAlpha> alpha;
            EXPECT_TRUE(LoadNewPicture(item.Picture, fm_, true, bits, alpha));
        }
        EXPECT_GT(named, 0) << module;
    }
    // The internet ranking's second background, which its form does not name.
    EXPECT_TRUE(fm_.FileIsExist(kNetRankBackPicture));
}

// The story windows build from the pack; every picture of theirs holds its
// panel's size once per block, and every place has its plate.
TEST_F(DataSetTest, StoryWindowPicturesFitTheirPanels) {
    TScreenRecorder services;
    TSubWinUnit windows;
    std::string error;
    ASSERT_TRUE(windows.Create(fm_, services, error)) << error;
    int checked = 0;
    for (const TNxFormItem& item : kSubWinForm) {
        if (!item.Picture) continue;
        const TNxRGBPanel* p = windows.Panel(item.Name);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->Image(), nullptr) << item.Picture;
        // The rain bar shows as much of its picture as the rain is strong.
        if (std::string(item.Name) != "MesRain") EXPECT_EQ(p->Image()->Width(), p->SizeX()) << item.Picture;
        EXPECT_EQ(p->Image()->Height(), p->SizeY() * p->NumBlock()) << item.Picture;
        ++checked;
    }
    EXPECT_GT(checked, 30);
    for (int n = 1; n <= 10; ++n) {
        EXPECT_TRUE(windows.ShowPlace(n)) << n;
        EXPECT_EQ(windows.Panel("PlaceWin")->SizeY(), 40) << n;
    }
    EXPECT_FALSE(windows.ShowPlace(11));
}

// The configuration screen's parts set holds every control of its layout,
// each cut whole (no part falls off the sheet) at its size.
TEST_F(DataSetTest, ConfigPartsSetCutsEveryControl) {
    std::unique_ptr<TNxRGBParts> parts;
    const std::vector<TNxPartsData> data = ConfigPartsData();
    ASSERT_TRUE(LoadPictureParts(parts, "CfgParts.png", fm_, data.data()));
    ASSERT_EQ(parts->GetSize(), kConfigPartCount);
    for (int i = 0; i < kConfigPartCount; ++i) {
        const TConfigPart& p = kConfigParts[i];
        SCOPED_TRACE(p.name);
        ASSERT_NE(parts->GetImage(i), nullptr);
        EXPECT_EQ(parts->GetImage(i)->Width(), p.w);
        EXPECT_EQ(parts->GetImage(i)->Height(), p.h * p.patterns);
        EXPECT_NE(parts->GetAlpha(i), nullptr);
    }
}

// The ending loads from the pack for every ending type; its pictures have
// the shapes it cuts them by: eight 640x480 sky frames, a 3x4 sheet of
// character cels, shot and bomb side by side, full-screen credit planes
// with lettering on them, and the logo.
TEST_F(DataSetTest, TheEndingLoadsItsPicturesFromThePack) {
    TScreenRecorder services;
    services.data = &fm_;
    TEndingUnit ending{TScreenContext{services}};
    for (int type = 0; type < 4; ++type) EXPECT_TRUE(ending.Load(TEndingArgs{type})) << ending.LoadError();
    ending.Release();
    const std::vector<std::string> names = EndingPictureNames();
    EXPECT_EQ(names.size(), 3u + 18u + 1u);
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    ASSERT_TRUE(LoadNewPicture("ED_Night.png", fm_, false, bits, alpha));
    EXPECT_EQ(bits->Width(), 640);
    EXPECT_EQ(bits->Height(), 8 * 480);
    ASSERT_TRUE(LoadNewPicture("ED_Lirelle.png", fm_, true, bits, alpha));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(bits->Width(), 3 * 64);
    EXPECT_EQ(bits->Height(), 4 * 48);
    ASSERT_TRUE(LoadNewPicture("ED_Shot.png", fm_, true, bits, alpha));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(bits->Width() % 2, 0);
    ASSERT_TRUE(LoadNewPicture("ED_Logo.bmp", fm_, false, bits, alpha));
    EXPECT_EQ(bits->Width(), 640);
    for (int k = 1; k <= 18; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", k);
        SCOPED_TRACE(name);
        TStream* s = fm_.Open(name);
        ASSERT_NE(s, nullptr);
        TNxAlpha plane;
        EXPECT_TRUE(plane.LoadAlphaStream(*s));
        fm_.Close(s);
        EXPECT_EQ(plane.Width(), 640);
        EXPECT_EQ(plane.Height(), 480);
        int lit = 0;
        for (int y = 0; y < plane.Height(); y += 2)
            for (int x = 0; x < plane.Width(); x += 2) lit += plane.PGet(x, y) > 128;
        EXPECT_GT(lit, 200);
    }
}

// The album's table reads cleanly, lists only the story's event pictures
// (500 to 502, EvBG.pak) and every entry it fills has its thumbnail.
TEST_F(DataSetTest, AlbumTableMatchesTheEventPicturesAndThumbnails) {
    TStream* s = fm_.Open("AlbumTbl.csv");
    ASSERT_NE(s, nullptr);
    std::string text(size_t(s->Size()), '\0');
    text.resize(size_t(s->Read(text.data(), int64_t(text.size()))));
    fm_.Close(s);
    const TAlbumTable t = ReadAlbumTable(text);
    EXPECT_TRUE(t.warnings.empty()) << t.warnings.front();
    int filled = 0;
    for (int e = 0; e < kAlbumEntries; ++e) {
        if (t.pictures[size_t(e)].empty()) continue;
        ++filled;
        for (int p : t.pictures[size_t(e)]) EXPECT_TRUE(p >= 500 && p <= 502) << p;
        char name[32];
        std::snprintf(name, sizeof name, "AlbumEv%02d.bmp", e + 1);
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        ASSERT_TRUE(LoadNewPicture(name, fm_, false, bits, alpha)) << name;
        EXPECT_EQ(bits->Width(), 106);
        EXPECT_EQ(bits->Height(), 80);
    }
    EXPECT_EQ(filled, 3);
}

// Free play offers every generated song, each with its title and information
// pictures at the sizes of the song select's panels.
TEST_F(DataSetTest, EverySongHasItsSongSelectPictures) {
    const std::vector<std::string> songs = BuildSongList(root_->string(), true);
    EXPECT_EQ(songs, (std::vector<std::string>{"AL01", "AL02", "AL03"}));
    for (const std::string& id : songs) {
        for (const auto& [name, w, h] : {std::tuple{"songtitle.png", 360, 148}, {"songdata.png", 254, 187}}) {
            SCOPED_TRACE(id + " " + name);
            TNxRGBPanel panel(nullptr);
            std::string cause;
            ASSERT_TRUE(LoadSongPicture(root_->string(), id, name, panel, &cause)) << cause;
            EXPECT_EQ(panel.Image()->Width(), w);
            EXPECT_EQ(panel.Image()->Height(), h);
        }
    }
}

TEST_F(DataSetTest, PackHoldsEveryMemberAndEachChecksOut) {
    std::vector<std::string> expected = {"Cursor.png",        "Wait.bmp",      "Cap_Logo.png",     "Cap_Copy.png",
                                         "HaloBack.bmp",      "HaloBlueB.bmp", "HaloYellowB.bmp",  "HaloYellowS.bmp",
                                         "HaloBlueS.bmp",     "HaloGreen.bmp", "WaterDistTbl.bin", "WaterSinTbl.bin",
                                         "WaterMultiTbl.bin", "DemoBack.png",  "DemoBtn0.png",     "DemoBtn1.png",
                                         "DemoBtn2.png",      "DemoBtn3.png",  "DemoBtn4.png"};
    for (int i = 0; i < 17; ++i) expected.push_back(kFadeMaskNames[i]);
    for (const auto& [name, w, h] : kTitlePictures) expected.push_back(name);
    for (const auto& p : kPerformancePictures) expected.push_back(p.name);
    for (const auto& [name, w, h] : kRankingPictures) expected.push_back(name);
    for (const auto& [name, w, h] : kSaveMenuPictures) expected.push_back(name);
    for (const char* n : {"MusicScreen.png", "MusicSongName.png", "MusicSelect.png", "MusicBtnBack.png",
                          "MusicBtnPlay.png", "MusicBtnStop.png", "MusicBtnNext.png", "MusicBtnOneRep.png",
                          "MusicBtnAllRep.png", "MusicBtnExit.png", "MusicTimeNum.png", "AlbumBG1.png", "AlbumBG2.png",
                          "AlbumP1.png", "AlbumP2.png", "AlbumP3.png", "AlbumHikari.png", "AlbumBtnExit.png",
                          "AlbumNum.png", "AlbumEv01.bmp", "AlbumEv02.bmp", "AlbumEv03.bmp", "AlbumTbl.csv"})
        expected.push_back(n);
    for (const char* n : {"SSelBG.png", "SSelFrame.png", "SSelBtnBack.png", "SSelBtnNext.png", "SSelBtnPlay.png",
                          "SSelBtnExit.png"})
        expected.push_back(n);
    for (const char* n : {"CfgBack.png", "CfgParts.png", "CfgMesBox.png", "CfgFocus.png"}) expected.push_back(n);
    for (const char* n : {"RankBGNetSel.png", "RankBGNetRank.png", "RankBtnSongsel.png", "RankBtnUpload.png",
                          "RankYourPoints.png", "RankCursor.png", "RankNote.png", "RankMesWindow.png",
                          "RankInputFrame.png", "RankCaret.png", "RankBtnOK.png"})
        expected.push_back(n);
    for (const std::string& n : EndingPictureNames()) expected.push_back(n);
    for (const char* n : {"SysSEClick01.adp", "SysSEClick02.adp", "SysSeClick03.adp", "SysSEClick04.adp",
                          "SysSEClick05.adp", "SysSeClick06.adp", "SysSERain01.adp", "SysSERain02.adp",
                          "SysSERain03.adp", "SysSERain04.adp", "SysSEPage.adp", "SysSEAttention.adp", "Jingle01.mp3",
                          "StageMaskT.png", "StageMaskB.png", "Snow.bmp", "MapFrame.png", "MapPoint.png", "MapTN.png"})
        expected.push_back(n);
    for (const char* n : {"MesBack.png", "MesFrame.png", "MesRain.png", "MesHide.png", "MesAuto.png", "MesSkip.png",
                          "MesWait.png", "BacklogBar.png", "BacklogPos.png", "BacklogUp.png", "BacklogDown.png",
                          "SelWindow.png", "SelCursor.png", "CalDateNum.png", "CalSlash.png", "CalWeek.png",
                          "CalTimeNum.png", "CalColon.png"})
        expected.push_back(n);
    for (int i = 1; i <= 9; ++i) expected.push_back("Menu0" + std::to_string(i) + ".png");
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "AvgPlace%02d.png", i);
        expected.push_back(name);
    }
    for (int i = 1; i <= 10; ++i)
        for (const char* side : {"L", "R"}) {
            char name[32];
            std::snprintf(name, sizeof name, "rain%02d%s.adp", i, side);
            expected.push_back(name);
        }

    TNxPack pack;
    ASSERT_TRUE(pack.LoadPack((*root_ / "AL.pak").string()));
    EXPECT_EQ(pack.GetFileNum(), int(expected.size()));
    for (const std::string& name : expected) {
        const int index = pack.CheckFileName(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_TRUE(pack.VerifyFileCrc(index)) << name;
        auto s = pack.NxMakeStream(name);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->Size(), pack.GetFileSize(index)) << name;
    }
}

TEST_F(DataSetTest, CursorSheetIsEightCursorsWithAlpha) {
    TStream* s = fm_.Open("Cursor.png");
    ASSERT_TRUE(s);
    EXPECT_EQ(ChkChannelPng(*s), 4);  // RGB with alpha
    fm_.Close(s);

    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    LoadPicture("Cursor.png", true, bits, alpha);
    ASSERT_TRUE(alpha);
    ASSERT_EQ(bits->Width(), 256);
    ASSERT_EQ(bits->Height(), 32);
    for (int t = 0; t < 8; ++t) {
        // Bounding box of the visible pixels of cell t.
        int x0 = 32, y0 = 32, x1 = -1, y1 = -1, clear = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (*alpha->PixelAddr(32 * t + x, y) == 0) {
                    ++clear;
                    continue;
                }
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        SCOPED_TRACE("cursor type " + std::to_string(t));
        ASSERT_GE(x1, 0) << "empty cell";
        EXPECT_GT(clear, 0) << "no transparent pixels";
        if (t < 4) {
            // Hot spot at the top-left corner: the picture's tip is there.
            EXPECT_LE(x0, 1);
            EXPECT_LE(y0, 1);
            EXPECT_GT(*alpha->PixelAddr(32 * t + 1, 1), 0);
        } else {
            // Hot spot (15, 15): the picture is centred on it.
            EXPECT_NEAR((x0 + x1) / 2.0, 15.5, 1.0);
            EXPECT_NEAR((y0 + y1) / 2.0, 15.5, 1.0);
        }
    }
}

TEST_F(DataSetTest, LoadingPictureHasLabelAndElevenDistinctStrips) {
    std::unique_ptr<TNxRGBBits> bits;
    std::unique_ptr<TNxAlpha> alpha;
    LoadPicture("Wait.bmp", false, bits, alpha);
    ASSERT_EQ(bits->Width(), 240);
    ASSERT_GE(bits->Height(), 44 + 11 * 28);
    auto rows = [&](int top, int n) {
        std::vector<uint32_t> v;
        for (int y = top; y < top + n; ++y)
            for (int x = 0; x < 240; ++x) v.push_back(bits->PGet(x, y) & 0xFFFFFF);
        return v;
    };
    auto lit = [](const std::vector<uint32_t>& v) {
        int n = 0;
        for (uint32_t p : v) n += p != 0;
        return n;
    };
    EXPECT_GT(lit(rows(0, 44)), 200) << "label rows are empty";
    std::vector<std::vector<uint32_t>> strips;
    for (int k = 0; k <= 10; ++k) {
        strips.push_back(rows(44 + 28 * k, 28));
        EXPECT_GT(lit(strips.back()), 0) << "strip " << k;
        for (int j = 0; j < k; ++j) EXPECT_NE(strips[j], strips[k]) << "strips " << j << " and " << k;
    }
}

TEST_F(DataSetTest, PicturesHaveTheirSizesAndAlpha) {
    struct Case {
        const char* name;
        int w, h;  // 0: any size within the screen
        bool alpha;
    };
    const Case cases[] = {
        {"Cap_Logo.png", 0, 0, true},      {"Cap_Copy.png", 0, 0, true},      {"DemoBack.png", 640, 480, false},
        {"DemoBtn0.png", 120, 120, false}, {"DemoBtn1.png", 120, 120, false}, {"DemoBtn2.png", 120, 120, false},
        {"DemoBtn3.png", 120, 120, false}, {"DemoBtn4.png", 120, 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        LoadPicture(c.name, true, bits, alpha);
        if (c.w) {
            EXPECT_EQ(bits->Width(), c.w);
            EXPECT_EQ(bits->Height(), c.h);
        } else {
            EXPECT_GT(bits->Width(), 0);
            EXPECT_LE(bits->Width(), 320);
            EXPECT_LE(bits->Height(), 120);
        }
        EXPECT_EQ(alpha != nullptr, c.alpha);
    }
}

// Pixels of a block as 0xRRGGBB values, row by row.
std::vector<uint32_t> Block(const TNxRGBBits& bits, int x0, int y0, int w, int h) {
    std::vector<uint32_t> v;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) v.push_back(bits.PixeltoTNxRGB(bits.PGet(x, y)).ToDWORD() & 0xFFFFFF);
    return v;
}

uint64_t Brightness(const std::vector<uint32_t>& v) {
    uint64_t sum = 0;
    for (uint32_t p : v) sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
    return sum;
}

TEST_F(DataSetTest, PerformancePicturesFitTheirPanels) {
    std::map<std::string, std::unique_ptr<TNxRGBBits>> bits;
    std::map<std::string, std::unique_ptr<TNxAlpha>> alpha;
    for (const TPerformancePicture& p : kPerformancePictures) {
        SCOPED_TRACE(p.name);
        LoadPicture(p.name, true, bits[p.name], alpha[p.name]);
        EXPECT_EQ(bits[p.name]->Width(), p.w);
        EXPECT_EQ(bits[p.name]->Height(), p.h * p.blocks);
        EXPECT_EQ(alpha[p.name] != nullptr, p.alpha);
        // Curtain strips, digits and countdown: every block shows something of its own.
        if (p.blocks > 1 && !std::string(p.name).starts_with("SongPop")) {
            for (int b = 1; b < p.blocks; ++b)
                EXPECT_NE(Block(*bits[p.name], 0, p.h * b, p.w, p.h), Block(*bits[p.name], 0, p.h * (b - 1), p.w, p.h))
                    << "blocks " << b - 1 << " and " << b;
        }
    }
    if (HasFailure()) return;

    // The closed curtain hides the stage; the fringe of its lowest strip lets it through.
    const TNxAlpha& curtain = *alpha["SongCurtain.png"];
    int clearInFabric = 0, clearAtHem = 0;
    for (int x = 0; x < 640; ++x) {
        for (int y = 0; y < 32; ++y) clearInFabric += *curtain.PixelAddr(x, y) != 255;
        clearAtHem += *curtain.PixelAddr(x, 47) == 0;
    }
    EXPECT_EQ(clearInFabric, 0);
    EXPECT_GT(clearAtHem, 320);

    // Pictures shown without alpha over another one carry its pixels round
    // their edges: the hit lamp over the sheet at (85, 0), digits and gauge
    // lanterns over the score frame at their panels' places.
    struct Overlay {
        const char* name;
        int w, h, block;
        const char* under;
        int x, y;
    };
    std::vector<Overlay> overlays = {{"SongHitLamp.bmp", 25, 27, 0, "SongSheet.bmp", 85, 0}};
    for (int i = 0; i < 9; ++i)
        for (int d = 0; d < 10; ++d)
            overlays.push_back({"SongScore.bmp", 12, 20, d, "SongScoreFrame.bmp", 123 - 13 * i, 60});
    for (int b = 0; b < 20; ++b) {
        overlays.push_back({"SongPopLarge.bmp", 19, 22, b, "SongScoreFrame.bmp", 24 + 22 * (b % 5), 108});
        overlays.push_back({"SongPopSmall.bmp", 8, 11, b, "SongScoreFrame.bmp", 24 + 11 * (b % 10), 142});
    }
    for (const Overlay& o : overlays) {
        SCOPED_TRACE(std::string(o.name) + " block " + std::to_string(o.block) + " at x " + std::to_string(o.x));
        const TNxRGBBits& top = *bits[o.name];
        const TNxRGBBits& under = *bits[o.under];
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x) {
                if (y != 0 && y != o.h - 1 && x != 0 && x != o.w - 1) continue;
                ASSERT_EQ(Block(top, x, o.h * o.block + y, 1, 1), Block(under, o.x + x, o.y + y, 1, 1))
                    << x << "," << y;
            }
    }
    // Lit gauge lanterns are brighter than unlit ones, the blink tints brighter still.
    const TNxRGBBits& large = *bits["SongPopLarge.bmp"];
    for (int i = 0; i < 5; ++i)
        for (int tint = 1; tint < 4; ++tint)
            EXPECT_GT(Brightness(Block(large, 0, 22 * (i + 5 * tint), 19, 22)),
                      Brightness(Block(large, 0, 22 * (i + 5 * (tint - 1)), 19, 22)))
                << "segment " << i << " tint " << tint;
    const TNxRGBBits& small = *bits["SongPopSmall.bmp"];
    for (int i = 0; i < 10; ++i)
        EXPECT_GT(Brightness(Block(small, 0, 11 * (i + 10), 8, 11)), Brightness(Block(small, 0, 11 * i, 8, 11))) << i;

    // Note pictures 0-4 have the head at the foot of the cell and 5-9 at its
    // top, where the key letter is drawn over them; every lane has a letter.
    const TNxAlpha& notes = *alpha["SongNote.png"];
    for (int p = 0; p < 10; ++p) {
        const int x = 27 * (p % 5) + 13, y = 66 * (p / 5);
        const int head = p < 5 ? y + 54 : y + 11, tail = p < 5 ? y + 11 : y + 54;
        EXPECT_GT(*notes.PixelAddr(x, head), 128) << "note " << p;
        EXPECT_EQ(*notes.PixelAddr(x, tail), 0) << "note " << p;
    }
    const TNxAlpha& letters = *alpha["SongAlphabet.png"];
    for (int lane = 0; lane < 30; ++lane) {
        int ink = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 27; ++x) ink += *letters.PixelAddr(27 * (lane % 10) + x, 23 * (lane / 10) + y) > 128;
        EXPECT_GT(ink, 6) << "lane " << lane;
    }
}

TEST_F(DataSetTest, EffectFilesLoadThroughTheEffectManager) {
    TNXWaterTable water;
    std::string cause;
    EXPECT_TRUE(water.Load(fm_, &cause)) << cause;

    for (int i = 0; i < 17; ++i) {
        TNXFadeAlphaMask mask;
        EXPECT_TRUE(mask.Load(fm_, kFadeMaskNames[i], &cause)) << kFadeMaskNames[i] << ": " << cause;
    }

    TNXHalationImage halo;
    halo.Load(fm_, bd32);
    ASSERT_TRUE(halo.Back());
    EXPECT_EQ(halo.Back()->Width(), 640);
    EXPECT_EQ(halo.Back()->Height(), 480);
    for (int i = 0; i < TNXHalationImage::kSprites; ++i) EXPECT_TRUE(halo.Sprite(i)) << i;
}

TEST_F(DataSetTest, MusicTrackIsCanonicalPcmWave) {
    EXPECT_TRUE(ValidateDataSet(root_->string(), EditionDvd));
    EXPECT_FALSE(ValidateDataSet(root_->string(), EditionCd));

    const std::vector<uint8_t> b = ReadAll(*root_ / "BGM" / "Track01.bgm");
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(U32(b, 16), 16u);
    EXPECT_EQ(U16(b, 20), 1);  // PCM
    EXPECT_EQ(U16(b, 22), 2);
    EXPECT_EQ(U32(b, 24), 44100u);
    EXPECT_EQ(U32(b, 28), 44100u * 4);
    EXPECT_EQ(U16(b, 32), 4);
    EXPECT_EQ(U16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    const uint32_t data = U32(b, 40);
    EXPECT_EQ(data, b.size() - 44);
    EXPECT_EQ(data % 4, 0u);
    EXPECT_GE(data / (44100.0 * 4), 2.0) << "shorter than two seconds";

    // Audible, not clipped, and ending near silence so it loops cleanly.
    int peak = 0, clipped = 0;
    for (size_t i = 44; i + 1 < b.size(); i += 2) {
        const int v = int16_t(U16(b, i));
        peak = std::max(peak, std::abs(v));
        clipped += std::abs(v) >= 32767;
    }
    EXPECT_GT(peak, 3000);
    EXPECT_EQ(clipped, 0);
    for (size_t i = b.size() - 8; i < b.size(); i += 2) EXPECT_LT(std::abs(int16_t(U16(b, i))), 300);
}

// Every sound decodes through the game's decoder into audible, unclipped
// samples of the stated layout; looping sounds join their end to their
// start without a jump larger than the sound's own movement.
TEST_F(DataSetTest, SoundsDecodeAndLoopsJoinCleanly) {
    enum TOpen { opWave, opAdp, opMp3 };
    struct Case {
        std::string pack;  // "" = loose file
        std::string name;
        TOpen open;
        uint16_t channels;
        uint32_t rate;
        double minSeconds;
        bool loop;
    };
    std::vector<Case> cases = {
        {"", "BGM/Track01.bgm", opWave, 2, 44100, 5, true},
        {"", "BGM/Track02.bgm", opWave, 2, 22050, 5, true},
        {"", "BGM/Track03.bgm", opWave, 2, 44100, 5, true},
        {"", "BGM/Track04.bgm", opWave, 2, 22050, 5, true},
        {"", "BGM/Track14.bgm", opWave, 2, 22050, 5, true},
        {"EvSE.pak", "alse001.wav", opWave, 1, 22050, 0.5, false},
        {"EvSE.pak", "alse002.wav", opWave, 2, 22050, 0.5, false},
        {"EvSE.pak", "alse003.wav", opWave, 2, 22050, 2, true},
        {"EvSE.pak", "alse004.wav", opWave, 2, 22050, 1.5, false},
        {"EvSE.pak", "alse006.wav", opWave, 2, 22050, 3, false},
        {"EvSE.pak", "alse009.wav", opWave, 2, 22050, 3, false},
        {"EvSE.pak", "alse011.wav", opWave, 2, 22050, 2, false},
        // Spoken lines: the synthesiser's rate, at least a short word long.
        {"Voice/alev001.pak", "001001.wav", opWave, 1, 22050, 1, false},
        {"Voice/alev002.pak", "002001.wav", opWave, 1, 22050, 1, false},
        {"Voice/alev003.pak", "003002.wav", opWave, 1, 22050, 1, false},
        {"AL.pak", "Jingle01.mp3", opMp3, 2, 44100, 1.5, false},
        {"AL.pak", "SysSEClick01.adp", opAdp, 1, 22050, 0.05, false},
        {"AL.pak", "SysSEAttention.adp", opAdp, 1, 22050, 0.5, false},
        {"AL.pak", "SysSEPage.adp", opAdp, 1, 22050, 0.1, false},
    };
    // The music room's and the endings' other tracks: mono MS-ADPCM, 20 s or more.
    for (int n : {5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 26, 27, 28, 29, 30}) {
        char name[32];
        std::snprintf(name, sizeof name, "BGM/Track%02d.bgm", n);
        cases.push_back({"", name, opWave, 1, 22050, 20, true});
    }
    for (int i = 1; i <= 10; ++i)
        for (const char* side : {"L", "R"}) {
            char name[32];
            std::snprintf(name, sizeof name, "rain%02d%s.adp", i, side);
            cases.push_back({"AL.pak", name, opAdp, 1, 16000, 1.5, true});
        }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pack + " " + c.name);
        std::unique_ptr<TStream> owned;
        if (c.pack.empty()) {
            auto m = std::make_unique<TMemoryStream>();
            ASSERT_TRUE(m->LoadFromFile((*root_ / c.name).string()));
            owned = std::move(m);
        } else {
            TNxPack pack;
            ASSERT_TRUE(pack.LoadPack((*root_ / c.pack).string()));
            owned = pack.NxMakeStream(c.name);
            ASSERT_TRUE(owned);
        }
        TNxAcm acm;
        const bool opened = c.open == opWave  ? acm.OpenWave(owned.get(), false, 0, 0, 0)
                            : c.open == opAdp ? acm.OpenAdp(owned.get(), 0, 0, 0)
                                              : acm.OpenMp3(owned.get(), false, 0, 0, 0);
        ASSERT_TRUE(opened);
        TWaveFormatEx f;
        ASSERT_TRUE(acm.GetFormat(f));
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        ASSERT_EQ(f.wBitsPerSample, 16);
        std::vector<int16_t> pcm(acm.GetSize() / 2);
        ASSERT_TRUE(acm.Convert(pcm.data(), acm.GetSize()));
        pcm.resize(acm.GetLastSize() / 2);
        EXPECT_TRUE(acm.IsFinish());
        EXPECT_GE(double(pcm.size()) / c.channels / c.rate, c.minSeconds);

        int peak = 0, clipped = 0;
        double movement = 0, bend = 0;
        const size_t ch = c.channels;
        // The change of slope from sample i-2 via i-1 to i (frames of ch samples).
        auto curve = [&](size_t i2, size_t i1, size_t i) { return std::abs(pcm[i] - 2 * pcm[i1] + pcm[i2]); };
        for (size_t i = 0; i < pcm.size(); ++i) {
            peak = std::max(peak, std::abs(int(pcm[i])));
            clipped += std::abs(int(pcm[i])) >= 32767;
            if (i >= ch) movement += std::abs(pcm[i] - pcm[i - ch]);
            if (i >= 2 * ch) bend += curve(i - 2 * ch, i - ch, i);
        }
        EXPECT_GT(peak, 2000);
        EXPECT_EQ(clipped, 0);
        if (c.loop && pcm.size() > 4 * ch) {
            // Across the loop point the wave keeps its level and, for the
            // music, its slope: a note cut off there would bend it sharply
            // (a click). The rain is noise, with no slope to keep.
            const size_t n = pcm.size();
            const double mean = movement / double(n - ch), meanBend = bend / double(n - 2 * ch);
            for (size_t k = 0; k < ch; ++k) {
                const int jump = std::abs(pcm[k] - pcm[n - ch + k]);
                EXPECT_LE(jump, 4 * mean + 100) << "channel " << k;
                const int seamBend = std::max(curve(n - 2 * ch + k, n - ch + k, k), curve(n - ch + k, k, ch + k));
                if (c.name.starts_with("BGM/")) EXPECT_LE(seamBend, 1.5 * meanBend + 50) << "channel " << k;
            }
        }
    }
}

// A second run, into a fresh folder and over the first one, gives the same
// bytes and leaves no temporary files behind.
TEST(DataSetBuilder, OutputIsDeterministicAndReplacedCleanly) {
    const altest::TTempDir ta("aldata_test_a"), tb("aldata_test_b");
    const fs::path a = ta.Path(), b = tb.Path();
    ASSERT_EQ(RunBuilder("'" + a.string() + "'"), 0);
    ASSERT_EQ(RunBuilder("'" + b.string() + "'"), 0);
    const std::vector<uint8_t> pakA = ReadAll(a / "AL.pak");
    ASSERT_FALSE(pakA.empty());
    EXPECT_EQ(pakA, ReadAll(b / "AL.pak"));
    for (const char* f : {"EvSE.pak", "Script.pak", "Voice/alev001.pak", "Voice/alev002.pak", "Voice/alev003.pak",
                          "EvBG.pak", "EvCG.pak", "ALOP.mpg"})
        EXPECT_EQ(ReadAll(a / f), ReadAll(b / f)) << f;
    for (const auto& e : fs::directory_iterator(a / "BGM"))
        EXPECT_EQ(ReadAll(e.path()), ReadAll(b / "BGM" / e.path().filename())) << e.path().filename();
    for (const auto& e : fs::recursive_directory_iterator(a / "Song"))
        if (e.is_regular_file()) {
            const fs::path rel = fs::relative(e.path(), a);
            EXPECT_EQ(ReadAll(e.path()), ReadAll(b / rel)) << rel;
        }

    ASSERT_EQ(RunBuilder("'" + a.string() + "'"), 0);
    EXPECT_EQ(pakA, ReadAll(a / "AL.pak"));
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        const std::string name = fs::relative(e.path(), a).string();
        if (!name.starts_with("Song")) names.push_back(name);  // the songs are checked in songs_test.cpp
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"AL.pak", "ALOP.mpg", "BGM"};
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 26, 27, 28, 29, 30}) {
        char name[32];
        std::snprintf(name, sizeof name, "BGM/Track%02d.bgm", n);
        expected.push_back(name);
    }
    for (const char* n : {"EvBG.pak", "EvCG.pak", "EvSE.pak", "Script.pak", "Voice", "Voice/alev001.pak",
                          "Voice/alev002.pak", "Voice/alev003.pak"})
        expected.push_back(n);
    EXPECT_EQ(names, expected);
}

TEST(DataSetBuilder, BadUsageAndUnwritableFolderFail) {
    EXPECT_EQ(RunBuilder(""), 2);
    EXPECT_EQ(RunBuilder("a b"), 2);
    // A folder that cannot be made: its parent is a regular file.
    const altest::TTempDir tmp("aldata_test_bad");
    const fs::path dir = tmp.Path();
    { std::ofstream(dir / "file") << "x"; }
    EXPECT_EQ(RunBuilder("'" + (dir / "file" / "out").string() + "'"), 1);
    EXPECT_FALSE(fs::exists(dir / "file" / "out"));

    // Without the speech synthesiser on the path the voices cannot be made:
    // the run fails naming the package and replaces nothing.
    altest::TRunRequest job;
    job.args = {kBuilder, (dir / "nospeech").string()};
    job.env = {"PATH=" + (dir / "empty").string()};
    job.mergeErr = true;
    const altest::TRunResult r = altest::RunProcess(job);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Debian package espeak-ng"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "nospeech" / "AL.pak"));
}

}  // namespace

// The story's pictures as the stage loads them: places by time and weather,
// the indoor window, the shimmering river, event halves, characters with
// blinking eyes and the lantern flame.
TEST_F(DataSetTest, StoryStageShowsThePicturesOfTheDataSet) {
    TFileMan bg, chr;
    ASSERT_TRUE(bg.InitPack((*root_ / "EvBG.pak").string()));
    ASSERT_TRUE(chr.InitPack((*root_ / "EvCG.pak").string()));
    SetWorkBitDepth(bd32);
    TStageUnit stage;
    std::string error;
    ASSERT_TRUE(stage.Create(fm_, error, &bg, &chr)) << error;
    struct TCase {
        int code, time, kind, rain;
        const char* name;
        int weather;
    };
    const TCase cases[] = {
        {20, 1, 0, 0, "albg021.png", wkNone},  {20, 2, 2, 4, "albg026.png", wkRain},
        {3030, 0, 2, 2, "alan034a.png", wkRainUp}, {30, 1, 3, 0, "alan034a.png", wkSnow},
        {1040, 2, 2, 3, "albg044.png", wkRain}, {1040, 2, 3, 0, "albg044.png", wkNone},
        {997, 0, 0, 0, "albg010.png", wkNone},  {701, 0, 0, 0, "albg501.png", wkNone},
        {802, 0, 0, 0, "albg502.png", wkNone},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.code);
        stage.SetBackground(c.code);
        stage.SetTimeClass(c.time);
        stage.SetSceneKind(c.kind);
        stage.SetRainStage(c.rain);
        stage.SetCharacters(101, 202, 301, 0);
        stage.Apply(0);
        EXPECT_EQ(stage.Shown().Name, c.name);
        EXPECT_EQ(stage.WeatherKind(), c.weather);
        for (int i = 0; i < 5; ++i) stage.Frame(1, false);
    }
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(stage.CharacterRect(slot), (TNxRect{60 + 160 * slot, 40, 260 + 160 * slot, 440}));
        EXPECT_TRUE(stage.CharacterHasEye(slot));
    }
    EXPECT_TRUE(stage.CharacterHasFeature(2));
    EXPECT_FALSE(stage.CharacterHasFeature(0));
}

// The opening movie as the game's decoder reads it: 300 pictures of 640x480,
// 25 a second, and twelve seconds of sound that is heard, fading at the end.
TEST_F(DataSetTest, OpeningMovieIsTwelveSecondsOfPicturesAndSound) {
    const std::unique_ptr<TFileStream> file = TFileStream::Open((*root_ / "ALOP.mpg").string(), fmOpenRead);
    ASSERT_TRUE(file);
    std::string error;
    const std::unique_ptr<TNxMovie> movie = NxOpenMovie(*file, error);
    ASSERT_TRUE(movie) << error;
    EXPECT_EQ(movie->Info().width, 640);
    EXPECT_EQ(movie->Info().height, 480);
    EXPECT_DOUBLE_EQ(movie->Info().frameRate, 25.0);
    const std::vector<int16_t>& pcm = movie->Sound();
    EXPECT_NEAR(double(pcm.size()) / 2 / 44100, 12.0, 0.1);
    const auto rms = [&](double from, double to) {
        double sum = 0;
        const size_t a = size_t(from * 44100) * 2, b = std::min(pcm.size(), size_t(to * 44100) * 2);
        for (size_t i = a; i < b; ++i) sum += double(pcm[i]) * pcm[i];
        return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
    };
    EXPECT_GT(rms(1, 10), 800);
    EXPECT_LT(rms(11.9, 12), rms(1, 10) / 10);
    int pictures = 0;
    for (int64_t t = 0; !movie->AtEnd() && t < 20000; t += 40) pictures += movie->ShowTime(t);
    EXPECT_EQ(pictures, 300);
}

// The map as its module loads it: the frame, the four point pictures and
// the nine preview plates, at the sizes the panels cut them.
TEST_F(DataSetTest, MapPicturesFitTheMapPanels) {
    const struct {
        const char* name;
        int w, h;
        bool alpha;
    } pictures[] = {{"MapFrame.png", 640, 480, false},
                    {"MapPoint.png", 16, 16 * 4, true},
                    {"MapTN.png", TMapUnit::kPlateWidth, 136 * 9, false}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        std::unique_ptr<TNxRGBBits> bits;
        std::unique_ptr<TNxAlpha> alpha;
        ASSERT_TRUE(LoadNewPicture(p.name, fm_, true, bits, alpha));
        EXPECT_EQ(bits->Width(), p.w);
        EXPECT_EQ(bits->Height(), p.h);
        EXPECT_EQ(alpha != nullptr, p.alpha);
    }
}

// The story as the game reads it: "Script.pak" holds the compiled
// scenario, and every voice and sound effect a scene asks for is in its
// pack.
TEST_F(DataSetTest, ScriptPackPlaysAndEveryVoiceAndEffectItUsesExists) {
    TFileMan scripts;
    ASSERT_TRUE(scripts.InitPack((*root_ / "Script.pak").string()));
    TScriptFileManFiles files(scripts);
    TTraceOptions options;
    options.deliver.assign(16, 59);
    std::ostringstream trace;
    std::string error;
    ASSERT_TRUE(RunSceneTrace(files, "a01", options, trace, error)) << error;
    EXPECT_NE(trace.str().find("{\"op\": 122, \"args\": [0]}"), std::string::npos) << trace.str();

    std::map<int, int> voices, effects;  // code -> source line
    for (const auto& e : fs::directory_iterator(fs::path(AL_SOURCE_DIR) / "data" / "scenario")) {
        if (e.path().extension() != ".als") continue;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex(R"(^\s*voice\s+(\d+))"))) voices[std::stoi(m[1])] = n;
            if (std::regex_search(line, m, std::regex(R"(^\s*(se|loopse|loopsenofade)\s+(\d+))")))
                effects[std::stoi(m[2])] = n;
        }
    }
    ASSERT_FALSE(voices.empty());
    ASSERT_FALSE(effects.empty());
    for (const auto& [code, line] : voices) {
        char pack[32], member[16];
        std::snprintf(pack, sizeof pack, "Voice/alev%03d.pak", code / 1000);
        std::snprintf(member, sizeof member, "%06d.wav", code);
        TFileMan bank;
        ASSERT_TRUE(bank.InitPack((*root_ / pack).string())) << pack;
        EXPECT_TRUE(bank.FileIsExist(member)) << pack << " " << member << ", used at line " << line;
    }
    TFileMan se;
    ASSERT_TRUE(se.InitPack((*root_ / "EvSE.pak").string()));
    for (const auto& [n, line] : effects) {
        char member[16];
        std::snprintf(member, sizeof member, "alse%03d.wav", n);
        EXPECT_TRUE(se.FileIsExist(member)) << member << ", used at line " << line;
    }
}
