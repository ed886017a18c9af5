// The game flow's rules that do not need a running window: the song of a
// story performance, the result handed back to the story, who may enter the
// ranking, the music of the endings, and the module registry.
#include <gtest/gtest.h>

#include <cstring>

#include "app/game_flow.h"
#include "engine/util/game_errors.h"
#include "persist/error_log.h"
#include "persist/system_record.h"

namespace {

TEST(GameFlowRules, StorySongIdIsFourCharactersOrEmpty) {
    EXPECT_EQ(std::memcmp(StorySongId(7).b, "AL07", 4), 0);
    EXPECT_EQ(std::memcmp(StorySongId(42).b, "AL42", 4), 0);
    for (int n : {100, 1234, -10}) EXPECT_TRUE(StorySongId(n).Empty()) << n;
}

TEST(GameFlowRules, PerformanceResultForTheStory) {
    struct TCase {
        int code;
        int32_t gauge;
        bool autoMode;
        int32_t want;
    };
    const TCase cases[] = {
        {0, 80, false, 80}, {1, 12, true, 12},  // cleared or failed: the gauge
        {2, 80, true, 59},  {2, 80, false, 0},  // aborted: 59 in auto mode, else 0
        {7, 80, false, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StoryPerformanceResult(c.code, c.gauge, c.autoMode), c.want) << c.code << " " << c.autoMode;
}

TEST(GameFlowRules, RankingNeedsAClearedPlayStrictlyAboveTheStoredScore) {
    SystemRecord().Reset();
    const TSongID id = TSongID::OwnSong(3);
    SystemRecord().RecordRanking(0, 5000, "ABCD", 1, id);
    EXPECT_FALSE(QualifiesForRanking(0, false, 0, 5000, id));  // equal does not replace
    EXPECT_TRUE(QualifiesForRanking(0, false, 0, 5001, id));
    EXPECT_FALSE(QualifiesForRanking(0, true, 0, 99999, id));  // auto-play never
    EXPECT_FALSE(QualifiesForRanking(1, false, 0, 99999, id));  // failed
    EXPECT_TRUE(QualifiesForRanking(0, false, 1, 1, id));       // nothing stored on hard yet
    SystemRecord().Reset();
}

TEST(GameFlowRules, EndingMusic) {
    const int want[] = {26, 27, 28, 30};
    for (int e = 0; e < 4; ++e) EXPECT_EQ(EndingTrack(e), want[e]);
    EXPECT_EQ(EndingTrack(-1), -1);
    EXPECT_EQ(EndingTrack(4), -1);
}

// A fatal error ends the game without a word to the player, but its cause
// must reach the error log and standard error; the orderly EGameEnd says nothing.
TEST(GameFlowRules, FatalErrorsLeaveTheirCauseInTheLogAndOnStandardError) {
    struct TCase {
        std::exception_ptr failure;
        std::string cause;  // "" = nothing reported
    };
    const TCase cases[] = {
        {std::make_exception_ptr(EGameErr("mask Mask07.png cannot be loaded")), "mask Mask07.png cannot be loaded"},
        {std::make_exception_ptr(EGameErr()), "unspecified game error"},
        {std::make_exception_ptr(std::runtime_error("bad table")), "bad table"},
        {std::make_exception_ptr(42), "unknown exception"},
        {std::make_exception_ptr(EGameEnd()), ""},
        {nullptr, ""},
    };
    for (const TCase& c : cases) {
        ErrLog().Clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReportGameFailure(c.failure), c.cause);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::vector<std::string> lines = ErrLog().Lines();
        if (c.cause.empty()) {
            EXPECT_TRUE(err.empty()) << err;
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(err, "amberlantern: fatal game error: " + c.cause + "\n");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "fatal game error: " + c.cause);
        }
    }
    ErrLog().Clear();
}

}  // namespace
