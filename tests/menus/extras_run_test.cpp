// The album and the music room through the real program: headless, on the
// virtual clock, with the generated data set and a prepared system save
// (event picture 500 seen, one good ending, the music room open).
#include <gtest/gtest.h>

#include <filesystem>

#include "menus/title_menu.h"
#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

// Lantern light (the thumbnails' rim, the hover light, the chosen track's
// band) against the blue and violet of the panels.
bool Warm(uint32_t c) { return int(c >> 16) > int(c & 0xFF) + 60; }

TEST(ExtrasRun, TheAlbumShowsTheSeenEntryAndTheMusicRoomChoosesATrack) {
    if (!altest::GameIsBuilt()) GTEST_SKIP() << "the game is not built";
    altest::TGameFolder game{"al_extras"};
    ASSERT_TRUE(game.AddProgram());
    ASSERT_TRUE(game.AddDataSet());
    TSystemRecord rec;
    rec.Reset();
    rec.SetPictureFlag(0);  // picture 500: album entry 0
    rec.SetStoryFlag(52, true);
    rec.SetStoryFlag(kFlagMusicRoom, true);
    TReadMesTable readMes;
    ASSERT_TRUE(SaveSystemIn(game.Str(), rec, readMes));

    const altest::TRunResult r = game.Run(altest::HarnessArgs(game.WriteInput("150 click 60 123\n"  // BtnAlbum
                                                                              "300 capture album.png\n"
                                                                              "310 click 510 446\n"  // ExitBtn
                                                                              "450 click 60 148\n"   // BtnMusic
                                                                              "600 click 60 117\n"   // track button 1
                                                                              "620 capture music.png\n"
                                                                              "630 click 544 423\n"),  // BtnEnd
                                                              800));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);

    const altest::TCapture album = game.Capture("album.png");
    ASSERT_EQ(album.w, 640);
    EXPECT_TRUE(Warm(album.At(39 + 50, 73)));    // entry 0's thumbnail
    EXPECT_FALSE(Warm(album.At(153 + 50, 73)));  // entry 1: its picture unseen
    const altest::TCapture music = game.Capture("music.png");
    ASSERT_EQ(music.w, 640);
    // The light band moved onto the second track's line.
    const uint32_t band = music.At(49, 117), first = music.At(49, 89);
    EXPECT_TRUE(Warm(band));
    EXPECT_FALSE(Warm(first));
}

}  // namespace
