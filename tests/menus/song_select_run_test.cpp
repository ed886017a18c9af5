// Free play through the real program: title, free play, the song select
// (the frame over the song's title picture, the next song), play, and the
// performance comes up. Headless on the virtual clock with the generated
// data set and songs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

bool Near(uint32_t a, uint32_t b) {
    for (int sh : {16, 8, 0})
        if (std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) > 3) return false;
    return true;
}

// Pixels of the song's title picture (inside the frame) that differ.
int TitleDifference(const altest::TCapture& a, const altest::TCapture& b) {
    int n = 0;
    for (int y = 60; y < 176; ++y)
        for (int x = 160; x < 480; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
}

TEST(SongSelectRun, FreePlayChoosesTheNextSongAndThePerformanceStarts) {
    if (!altest::GameIsBuilt(true)) GTEST_SKIP() << "the game and its songs are not built";
    altest::TGameFolder game("al_songsel_run");
    ASSERT_TRUE(game.AddProgram());
    ASSERT_TRUE(game.AddDataSet());
    TSystemRecord rec;
    rec.Reset();
    rec.SetFreePlayUnlocked(2, true);
    TReadMesTable readMes;
    ASSERT_TRUE(SaveSystemIn(game.Str(), rec, readMes));

    const altest::TRunResult r = game.Run(altest::HarnessArgs(game.WriteInput("150 click 60 198\n"  // BtnFreePlay
                                                                              "320 capture first.png\n"
                                                                              "330 key Right\n"
                                                                              "345 capture second.png\n"
                                                                              "350 key Return\n"
                                                                              "650 capture play.png\n"),
                                                              700));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out;

    const altest::TCapture first = game.Capture("first.png"), second = game.Capture("second.png"),
                           play = game.Capture("play.png");
    ASSERT_EQ(first.w, 640);
    ASSERT_EQ(second.w, 640);
    ASSERT_EQ(play.w, 640);
    // The amber rim of the frame over the title, on the song select only.
    EXPECT_TRUE(Near(first.At(141, 100), 0xF0A040));
    EXPECT_TRUE(Near(second.At(141, 100), 0xF0A040));
    EXPECT_FALSE(Near(play.At(141, 100), 0xF0A040));
    // The next song's title picture replaced the first one's.
    EXPECT_GT(TitleDifference(first, second), 2000);
    EXPECT_GT(TitleDifference(second, play), 2000);
    // Nothing failed to load on the way.
    EXPECT_EQ(r.err.find("screen:"), std::string::npos) << r.err;
}

}  // namespace
