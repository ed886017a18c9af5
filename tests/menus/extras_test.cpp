// The music room and the album on their own: a recorder stands in for the
// game's services (its music follows PlayMusic and StopMusic), a prepared
// system record says what the story has shown, and the album's table comes
// from a small directory of data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/raster/rgb_bits.h"
#include "menus/album.h"
#include "menus/album_table.h"
#include "menus/music_room.h"
#include "persist/system_record.h"
#include "tests/support/pictures.h"

namespace fs = std::filesystem;

namespace {

struct TMusicProbe : TScreenRecorder {
    TMusicSelMenu menu{TScreenContext{*this}};
    TMusicProbe() {
        EXPECT_TRUE(menu.Load());
        calls.clear();
    }
    void Click(const char* name) { menu.Find(name)->CallOnClick(); }
    int Num(const char* name) { return static_cast<TNxRGBNum*>(menu.Find(name))->Number(); }
    bool Sel(const char* name) { return static_cast<TNxRGBBtn*>(menu.Find(name))->Selected(); }
};

TEST(MusicRoom, OpensStoppedOnTheFirstTrackAndButtonsMapToTracks) {
    TMusicProbe p;
    EXPECT_EQ(p.menu.Selected(), 0);
    EXPECT_FALSE(p.menu.Playing());
    EXPECT_EQ(p.menu.Repeat(), mrNone);
    const int tracks[TMusicSelMenu::kTracks] = {29, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 30};
    for (int i = 0; i < TMusicSelMenu::kTracks; ++i) EXPECT_EQ(TMusicSelMenu::TrackOf(i), tracks[i]) << i;
    // Selecting does not play; the light moves onto the button.
    p.Click("BtnSelBgm13");
    EXPECT_EQ(p.menu.Selected(), 13);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(p.menu.Find("LightPanel")->OffsetX(), 331);
    EXPECT_EQ(p.menu.Find("LightPanel")->OffsetY(), 107);
    p.menu.Step();
    EXPECT_EQ(p.Num("NumTrack10"), 1);
    EXPECT_EQ(p.Num("NumTrack1"), 4);
    EXPECT_TRUE(p.Sel("BtnStop"));
}

TEST(MusicRoom, BackAndForwardWrapAround) {
    TMusicProbe p;
    p.Click("BtnIxBack");
    EXPECT_EQ(p.menu.Selected(), 18);
    p.Click("BtnIxFwd");
    EXPECT_EQ(p.menu.Selected(), 0);
}

TEST(MusicRoom, PlayShowsThePlayingTimeAndSwitchesToANewChoice) {
    TMusicProbe p;
    p.Click("BtnIxPlay");
    EXPECT_EQ(p.calls, (std::vector<std::string>{"StopMusic 0", "Music 29 0 0"}));
    p.musicMs = 125'400;  // 2:05
    p.menu.Step();
    EXPECT_EQ(p.Num("NumMin"), 2);
    EXPECT_EQ(p.Num("NumSec"), 5);
    EXPECT_TRUE(static_cast<TNxRGBNum*>(p.menu.Find("NumSec"))->ZeroFill()) << "shown as 2:05";
    EXPECT_TRUE(p.Sel("BtnIxPlay"));
    EXPECT_FALSE(p.Sel("BtnStop"));
    // Another button while playing: the next step plays its track.
    p.Click("BtnSelBgm5");
    p.calls.clear();
    p.menu.Step();
    EXPECT_EQ(p.calls, (std::vector<std::string>{"StopMusic 0", "Music 5 0 0"}));
    p.Click("BtnStop");
    EXPECT_FALSE(p.menu.Playing());
    EXPECT_FALSE(p.musicPlaying);
}

// What happens when a playing track ends, by repeat mode.
TEST(MusicRoom, TheEndOfATrackFollowsTheRepeatMode) {
    struct Case {
        const char* button;  // repeat button pressed, or null
        TMusicRepeat mode;
        int index;  // selected track
        bool playsAgain;
        int nextIndex;
    };
    const Case cases[] = {
        {nullptr, mrNone, 4, false, 4},
        {"BtnLoop", mrAll, 17, true, 18},  // track 17 goes on to track 30
        {"BtnLoop", mrAll, 18, true, 0},
        {"BtnRepeat", mrOne, 7, true, 7},
    };
    for (const Case& c : cases) {
        TMusicProbe p;
        if (c.button) p.Click(c.button);
        EXPECT_EQ(p.menu.Repeat(), c.mode);
        for (int i = 0; i < c.index; ++i) p.Click("BtnIxFwd");
        p.Click("BtnIxPlay");
        p.musicMs = 61'000;
        p.menu.Step();
        p.musicPlaying = false;  // the track ended
        p.calls.clear();
        p.menu.Step();
        EXPECT_EQ(p.Num("NumMin"), 0) << c.index;
        EXPECT_EQ(p.Num("NumSec"), 0) << c.index;
        EXPECT_EQ(p.menu.Selected(), c.nextIndex) << c.index;
        EXPECT_EQ(p.menu.Playing(), c.playsAgain) << c.index;
        EXPECT_EQ(p.musicPlaying, c.playsAgain) << c.index;
        if (c.playsAgain) {
            EXPECT_EQ(p.musicTrack, TMusicSelMenu::TrackOf(c.nextIndex)) << c.index;
        }
    }
}

TEST(MusicRoom, RepeatButtonsExcludeEachOtherAndToggle) {
    TMusicProbe p;
    p.Click("BtnLoop");
    EXPECT_TRUE(p.Sel("BtnLoop"));
    p.Click("BtnRepeat");
    EXPECT_EQ(p.menu.Repeat(), mrOne);
    EXPECT_FALSE(p.Sel("BtnLoop"));
    EXPECT_TRUE(p.Sel("BtnRepeat"));
    p.Click("BtnRepeat");
    EXPECT_EQ(p.menu.Repeat(), mrNone);
}

TEST(MusicRoom, EndStopsPlaysTheSoundAndPostsZero) {
    TMusicProbe p;
    p.Click("BtnIxPlay");
    p.calls.clear();
    p.Click("BtnEnd");
    EXPECT_EQ(p.calls, (std::vector<std::string>{"StopMusic 0", "Sound SysSERain04.adp", "Post 0"}));
}

// ---- the album table ----

TEST(AlbumTable, ReadsRowsAndWarnsWithFileAndRowOnBadOnes) {
    const std::string text =
        "x,#,#,#,#,#,#,#,#,#,#,#\n"
        "#,0,500,501,0,502\n"                             // row 1: the 0 ends the list
        "#,44,627\n"                                      // row 2
        "#,45,510\n"                                      // row 3: no such entry
        "#,-1,510\n"                                      // row 4
        "#,,510\n"                                        // row 5: no entry number
        "#,3,499,700,abc,520\n"                           // row 6: two bad numbers, then text ends the list
        "#,2,510,511,512,513,514,515,516,517,518,519\n";  // row 7: ten pictures
    TAlbumTable t = ReadAlbumTable(text, "AlbumTbl.csv");
    EXPECT_EQ(t.pictures[0], (std::vector<int>{500, 501}));
    EXPECT_EQ(t.pictures[44], (std::vector<int>{627}));
    EXPECT_TRUE(t.pictures[3].empty());
    EXPECT_EQ(t.pictures[2].size(), 10u);
    ASSERT_EQ(t.warnings.size(), 5u);
    EXPECT_EQ(t.warnings[0].rfind("AlbumTbl.csv row 3: ", 0), 0u) << t.warnings[0];
    EXPECT_EQ(t.warnings[1].rfind("AlbumTbl.csv row 4: ", 0), 0u) << t.warnings[1];
    EXPECT_EQ(t.warnings[2].rfind("AlbumTbl.csv row 5: ", 0), 0u) << t.warnings[2];
    EXPECT_NE(t.warnings[3].find("row 6: picture 499"), std::string::npos) << t.warnings[3];
    EXPECT_NE(t.warnings[4].find("row 6: picture 700"), std::string::npos) << t.warnings[4];
    // Counting keeps the seen ones, at most eight.
    EXPECT_EQ(CountingPictures(t.pictures[2], [](int) { return true; }).size(), 8u);
    EXPECT_EQ(CountingPictures(t.pictures[0], [](int f) { return f == 1; }), (std::vector<int>{501}));
    // Text that is no table gives no entries and one warning.
    TAlbumTable none = ReadAlbumTable("garbage", "AlbumTbl.csv");
    EXPECT_EQ(none.warnings.size(), 1u);
    for (const auto& list : none.pictures) EXPECT_TRUE(list.empty());
}

// ---- the album screen ----

class AlbumScreen : public ::testing::Test {
protected:
    struct TAlbumProbe : TScreenRecorder {};
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("al_album_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        std::ofstream(dir / "AlbumTbl.csv") << "x,#,#,#,#,#,#,#,#,#,#,#\n"
                                               "#,0,500,501\n"
                                               "#,1,502\n"
                                               "#,19,503,504\n"
                                               "#,20,505\n"
                                               "#,41,506\n"
                                               "#,7,510,511,512,513,514,515,516,517,518,519\n";
        ASSERT_TRUE(files.InitDir(dir.string()));
        rec.data = &files;
        SystemRecord().Reset();
        for (int f : {1, 3, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) SystemRecord().SetPictureFlag(f);
        SystemRecord().SetStoryFlag(52, true);
        SystemRecord().SetStoryFlag(53, true);
        ASSERT_TRUE(album.Load());
        album.Prepare();
    }
    void TearDown() override {
        album.Release();
        SystemRecord().Reset();
        files.Finish();
        fs::remove_all(dir);
    }
    void Press(TNxRGBPanel* p) { p->CallOnMouseDown(mbLeft, 0, 1, 1); }
    TNxRGBPanel* Thumb(int n) {
        char name[16];
        std::snprintf(name, sizeof name, "ThumbNail%02d", n);
        return album.Find(name);
    }

    fs::path dir;
    TFileMan files;
    TAlbumProbe rec;
    TAlbumMenu album{TScreenContext{rec}};
};

TEST_F(AlbumScreen, OpensOnlyEntriesWithSeenPicturesAndCountsEndings) {
    EXPECT_EQ(album.Page(), 0);
    EXPECT_EQ(album.GoodEndings(), 1);
    EXPECT_EQ(album.BadEndings(), 1);
    EXPECT_EQ(static_cast<TNxRGBNum*>(album.Find("GoodEndNum"))->Number(), 1);
    EXPECT_EQ(static_cast<TNxRGBNum*>(album.Find("BadEndMax"))->Number(), 3);
    EXPECT_EQ(album.EntryPictures(0), (std::vector<int>{501}));
    EXPECT_TRUE(album.EntryPictures(1).empty());  // picture 502 unseen
    EXPECT_EQ(album.EntryPictures(19), (std::vector<int>{503}));
    EXPECT_EQ(album.EntryPictures(7).size(), 8u);  // ten seen, eight kept
    EXPECT_TRUE(album.ThumbnailShown(0));
    EXPECT_FALSE(album.ThumbnailShown(1));
    EXPECT_TRUE(album.ThumbnailShown(19));
    // The page fade runs 40 frames.
    EXPECT_EQ(album.FadeCounter(), 0);
    album.Step(39);
    EXPECT_EQ(album.FadeCounter(), 39);
    album.Step(1);
    EXPECT_EQ(album.FadeCounter(), -1);
}

TEST_F(AlbumScreen, PagesShowTheirEntriesAndTheLastPageHasFiveHoverablePlaces) {
    album.Find("PageBtn2")->CallOnClick();
    EXPECT_EQ(album.Page(), 1);
    EXPECT_TRUE(static_cast<TNxRGBBtn*>(album.Find("PageBtn2"))->Selected());
    EXPECT_TRUE(album.ThumbnailShown(0));  // entry 20
    EXPECT_FALSE(album.ThumbnailShown(1));
    album.Find("PageBtn3")->CallOnClick();
    EXPECT_EQ(album.Page(), 2);
    EXPECT_TRUE(album.ThumbnailShown(1));  // entry 41
    for (int i = 5; i < TAlbumMenu::kPlaces; ++i) EXPECT_FALSE(album.ThumbnailShown(i)) << i;
    Thumb(5)->CallOnMouseEnter();
    EXPECT_TRUE(album.LightShown());
    EXPECT_EQ(album.Find("LightPanel")->OffsetX(), 39 + 114 * 4);
    Thumb(6)->CallOnMouseEnter();
    EXPECT_FALSE(album.LightShown());
}

TEST_F(AlbumScreen, PressingAnOpenEntryShowsItsSeenPicturesInTurn) {
    Press(Thumb(2));  // entry 1: nothing seen, ignored
    EXPECT_EQ(album.ViewState(), 0);
    rec.calls.clear();
    Press(Thumb(8));  // entry 7: a cross-fade into its first picture
    EXPECT_EQ(album.ViewState(), 1);
    EXPECT_EQ(album.ViewedPicture(), 510);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"Cursor -1"}));
    TNxRGBPanel* pic = album.Find("PicturePanel");
    EXPECT_TRUE(pic->Visible());
    Press(pic);  // presses wait for the cross-fade
    album.Step(TAlbumMenu::kViewFadeFrames - 1);
    EXPECT_EQ(album.ViewState(), 1);
    album.Step(1);
    EXPECT_EQ(album.ViewState(), 2);
    EXPECT_EQ(album.ViewedPicture(), 510);
    for (int i = 1; i < 8; ++i) {
        Press(pic);
        EXPECT_EQ(album.ViewState(), 1);
        album.Step(TAlbumMenu::kViewFadeFrames);
    }
    EXPECT_EQ(album.ViewedPicture(), 517);
    // Hover and pages wait while a picture shows.
    album.Find("PageBtn2")->CallOnClick();
    EXPECT_EQ(album.Page(), 0);
    Press(pic);  // after the last picture: a cross-fade back to the album
    EXPECT_EQ(album.ViewState(), 3);
    EXPECT_TRUE(pic->Visible());
    album.Step(TAlbumMenu::kViewFadeFrames);
    EXPECT_EQ(album.ViewState(), 0);
    EXPECT_FALSE(pic->Visible());
    EXPECT_EQ(rec.calls.back(), "Cursor 0");
}

// A page change fades each place from the last page's thumbnail to the new
// one, diagonally from the top-left; an empty place stays clear of both.
TEST_F(AlbumScreen, PageFadeBlendsTheOldThumbnailIntoTheNewOne) {
    const auto solid = [&](const char* name, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<altest::Bytes> rows(80);
        for (auto& row : rows)
            for (int x = 0; x < 106; ++x) row.insert(row.end(), {b, g, r});
        const altest::Bytes bmp = altest::MakeBmp(24, 106, 80, rows);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    };
    solid("AlbumEv01.bmp", 240, 0, 0);  // entry 0, page 1 place 0
    solid("AlbumEv21.bmp", 0, 0, 240);  // entry 20, page 2 place 0
    album.Prepare();
    album.Step(TAlbumMenu::kFadeFrames);
    album.Find("PageBtn2")->CallOnClick();
    EXPECT_TRUE(album.PreviousShown(0));
    EXPECT_FALSE(album.PreviousShown(1));
    album.Step(16);
    EXPECT_EQ(album.FadeLevel(0), 64);
    EXPECT_EQ(album.FadeLevel(6), 56);   // row 1, column 1: two ticks later
    EXPECT_EQ(album.FadeLevel(19), 36);  // the far corner: seven ticks later

    const TNxRGBBits& thumb = *Thumb(1)->Image();
    TNxRGBBits dest;
    dest.SetBitDepth(thumb.BitDepth());
    dest.SetPixFormat(thumb.PixFormat());
    ASSERT_TRUE(dest.Resize(106, 80) && dest.Create());
    const auto draw = [&](int place) {
        dest.Cls();
        TNxRGBPanel* p = Thumb(place + 1);
        return p->OnDraw(p, &dest, 0, 0, 0, 0, 106, 80);
    };
    ASSERT_TRUE(draw(0));
    const TNxRGB half = dest.PixeltoTNxRGB(dest.PGet(50, 40));
    EXPECT_NEAR(half.Red, 120, 3);
    EXPECT_NEAR(half.Blue, 120, 3);
    ASSERT_TRUE(draw(1));  // neither page has a thumbnail here
    EXPECT_EQ(dest.PixeltoTNxRGB(dest.PGet(50, 40)).ToDWORD() & 0xFFFFFF, 0u);
    album.Step(TAlbumMenu::kFadeFrames);
    EXPECT_FALSE(album.PreviousShown(0));
    EXPECT_FALSE(draw(0));  // idle: the panel draws its own picture
}

TEST_F(AlbumScreen, ExitPlaysTheSoundAndPostsZero) {
    rec.calls.clear();
    album.Find("ExitBtn")->CallOnClick();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"Sound SysSERain04.adp", "Post 0"}));
}

}  // namespace
