// The song ranking through the real program: from the title's ranking
// button, on the generated data set with a prepared system save holding two
// results at Normal; the rows show, the exit goes back to the title and the
// program quits cleanly from there.
#include <gtest/gtest.h>

#include <filesystem>

#include "persist/read_mes_table.h"
#include "persist/save_data.h"
#include "persist/system_record.h"
#include "tests/support/game_run.h"

namespace fs = std::filesystem;

namespace {

// How much redder than blue a captured pixel is (the amber rule under a
// shown row against the lacquer plate).
int Warmth(uint32_t rgb) { return int((rgb >> 16) & 0xFF) - int(rgb & 0xFF); }

TEST(SongRankingRun, TitleOpensTheRankingWithItsRowsAndExitGoesBack) {
    if (!altest::GameIsBuilt(true)) GTEST_SKIP() << "the game is not built";
    altest::TGameFolder game{"al_ranking"};
    ASSERT_TRUE(game.AddProgram());
    ASSERT_TRUE(game.AddDataSet());
    TSystemRecord rec;
    rec.Reset();
    rec.RecordRanking(0, 123456, "AB", 1, TSongID::OwnSong(1));
    rec.RecordRanking(0, 99, "ZZZZ", 2, TSongID::OwnSong(3));
    TReadMesTable readMes;
    ASSERT_TRUE(SaveSystemIn(game.Str(), rec, readMes));

    const altest::TRunResult r = game.Run(altest::HarnessArgs(game.WriteInput("150 click 60 248\n"  // BtnRanking
                                                                              "300 capture ranking.png\n"
                                                                              "310 click 535 456\n"  // BtnExit
                                                                              "450 click 60 372\n"   // BtnExit
                                                                              "465 click 317 255\n"  // ExitBtnYes
                                                                              ),
                                                              1200));
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);

    const altest::TCapture pic = game.Capture("ranking.png");
    ASSERT_EQ(pic.w, 640);
    // The rows' bases end in an amber rule at y = 96 + 35 i + 33.
    EXPECT_GT(Warmth(pic.At(300, 129)), 40);
    EXPECT_GT(Warmth(pic.At(300, 164)), 40);
    EXPECT_LT(Warmth(pic.At(300, 199)), 10);  // no third row
}

}  // namespace
