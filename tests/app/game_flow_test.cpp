// The game flow's rules that do not need a running window: the song and
// configuration of a performance, the result handed back to the story, who
// may enter the ranking, the music of the endings.
#include <gtest/gtest.h>

#include <cstring>

#include "app/game_flow.h"
#include "app/module_table.h"
#include "engine/util/game_errors.h"
#include "persist/error_log.h"
#include "persist/system_record.h"
#include "tests/support/script_sandbox.h"

namespace {

TEST(GameFlowRules, StorySongIdIsFourCharactersOrEmpty) {
    EXPECT_EQ(std::memcmp(StorySongId(7).b, "AL07", 4), 0);
    EXPECT_EQ(std::memcmp(StorySongId(42).b, "AL42", 4), 0);
    for (int n : {100, 1234, -10}) EXPECT_TRUE(StorySongId(n).Empty()) << n;
}

// (mode, request, settings) -> the performance's configuration.
TEST(GameFlowRules, PerformanceConfiguration) {
    struct TCase {
        const char* what;
        TPerformMode mode;
        int32_t request;
        TMusicRankMode rank;
        bool avgAuto, musicAuto, forceAuto;
        const char* directSong;  // "" none
        int directLevel;
        bool directAuto;
        TSongLevel level;
        bool autoMode;
        int eventNumber;
    };
    using enum TPerformMode;
    const TCase cases[] = {
        {"free play: rank and auto-play from the settings", FreePlay, 0, mrHard, false, true, false, "", 0, false,
         slHard, true, 0},
        {"free play ignores the story's auto mode", FreePlay, 0, mrEasy, true, false, false, "", 0, false, slEasy,
         false, 0},
        {"story: event index + 1, rank from the settings", Story, 1203, mrHard, false, true, false, "", 0, false,
         slHard, false, 13},
        {"story event 0 is module event 1", Story, 7, mrNormal, true, false, false, "", 0, false, slNormal, true, 1},
        {"forced auto-play in the story", Story, 205, mrNormal, false, false, true, "", 0, false, slNormal, true, 3},
        {"forced auto-play in free play", FreePlay, 0, mrNormal, false, false, true, "", 0, false, slNormal, true, 0},
        {"command line: its level and auto-play", FreePlay, 0, mrHard, false, true, false, "AL03", 2, false, slEasy,
         false, 0},
        {"command line story with forced auto-play", Story, 0, mrNormal, false, false, true, "AL03", 1, false, slHard,
         true, 1},
    };
    for (const TCase& c : cases) {
        TUserSettings user;
        user.MusicRankMode = c.rank;
        user.AvgAutoMode = c.avgAuto;
        user.MusicAutoMode = c.musicAuto;
        user.VolumeMainPlay = 40;
        user.MusicAnime = false;
        TStartupSettings startup;
        startup.MusicForceAuto = c.forceAuto;
        startup.MusicMemorySave = true;
        TDirectPerformance direct;
        direct.songId = c.directSong;
        direct.level = c.directLevel;
        direct.autoPlay = c.directAuto;
        const TStoryRequest req = SplitPerformanceRequest(c.request);
        const TPerformModuleConfig got = PerformanceConfig(c.mode, req.event, user, startup, direct);
        EXPECT_EQ(got.level, c.level) << c.what;
        EXPECT_EQ(got.autoMode, c.autoMode) << c.what;
        EXPECT_EQ(got.eventNumber, c.eventNumber) << c.what;
        EXPECT_EQ(got.mainVolume, 40) << c.what;
        EXPECT_FALSE(got.anime) << c.what;
        EXPECT_TRUE(got.memorySave) << c.what;
    }
}

// The story's perform instruction hands its request out where the flow
// reads it: song code mod 100 with event code / 100.
TEST(GameFlowRules, PerformInstructionRequestReachesTheFlow) {
    altest::TScriptSandbox box;
    ASSERT_EQ(box.CompileNamed({{"src0.als", "script 1\nscene t\nperform 1203\nend\n"}}), "");
    TScriptEngine& engine = box.NewEngine();
    engine.LoadSceneTable();
    ASSERT_TRUE(engine.StartScene("t"));
    engine.Run();
    const TStoryRequest req = SplitPerformanceRequest(StoryPerformanceRequest(*box.state_));
    EXPECT_EQ(req.songNumber, 3);
    EXPECT_EQ(req.event, 12);
    EXPECT_EQ(std::memcmp(StorySongId(req.songNumber).b, "AL03", 4), 0);
    EXPECT_EQ(box.host_.calls.back(), "Leave 1");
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
    EXPECT_FALSE(QualifiesForRanking(0, true, 0, 99999, id));   // auto-play never
    EXPECT_FALSE(QualifiesForRanking(1, false, 0, 99999, id));  // failed
    EXPECT_TRUE(QualifiesForRanking(0, false, 1, 1, id));       // nothing stored on hard yet
    SystemRecord().Reset();
}

// The whole entry after free play: whether the name is asked for, and what
// is stored under which name.
TEST(GameFlowRules, RankingEntryAsksForANameOnlyForANewBestAndStoresItCut) {
    const TSongID id = TSongID::OwnSong(4);
    struct TCase {
        int32_t stored;  // 0: nothing stored yet
        int code;
        bool autoPlay;
        int32_t score;
        const char* entered;
        bool asked;
        std::string name;  // the 4 bytes stored afterwards
    };
    const std::string untouched = "    ", old("OLD\0", 4);
    const TCase cases[] = {
        {0, 0, false, 1, "AB", true, std::string("AB\0\0", 4)},
        {500, 0, false, 501, "LONGER", true, "LONG"},
        {500, 0, false, 501, "", true, std::string(4, '\0')},  // stored without a name
        {500, 0, false, 500, "X", false, old},                 // equal is no new best
        {500, 0, true, 9999, "X", false, old},                 // auto-play
        {500, 1, false, 9999, "X", false, old},                // failed
        {0, 2, false, 9999, "X", false, untouched},            // aborted, song unknown
    };
    for (const TCase& c : cases) {
        SystemRecord().Reset();
        if (c.stored) SystemRecord().RecordRanking(1, c.stored, "OLD", 7, id);
        int asked = 0;
        const bool stored = OfferRanking(c.code, c.autoPlay, 1, c.score, 42, id, [&](int32_t score) {
            ++asked;
            EXPECT_EQ(score, c.score);
            return std::string(c.entered);
        });
        EXPECT_EQ(stored, c.asked) << c.stored << " " << c.score;
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_EQ(SystemRecord().RankingScore(1, id), c.asked ? c.score : c.stored);
        if (c.asked) {
            EXPECT_EQ(SystemRecord().RankingCheck(1, id), 42);
        }
        if (SystemRecord().HasSong(id)) {
            EXPECT_EQ(SystemRecord().RankingEntryName(1, id), c.name) << c.entered;
        }
    }
    SystemRecord().Reset();
}

TEST(GameFlowRules, EndingMusic) {
    const int want[] = {26, 27, 28, 30};
    for (int e = 0; e < 4; ++e) EXPECT_EQ(EndingTrack(e), want[e]);
    EXPECT_EQ(EndingTrack(-1), -1);
    EXPECT_EQ(EndingTrack(4), -1);
}

// Overrides nest and each puts back what it replaced, so a test's stand-in
// never outlives the test; the program's own screens stay in the table.
TEST(GameFlowRules, ModuleOverridesLastForTheirScope) {
    const auto empty = [](const TScreenContext&) { return std::unique_ptr<TTitleMenu>(); };
    ASSERT_TRUE(ModuleEntry<TModule::Title>());
    ASSERT_TRUE(ModuleEntry<TModule::Album>());
    {
        TModuleOverride<TModule::Title> outer(nullptr);
        EXPECT_FALSE(ModuleEntry<TModule::Title>());
        {
            TModuleOverride<TModule::Title> inner(empty);
            EXPECT_TRUE(ModuleEntry<TModule::Title>());
        }
        EXPECT_FALSE(ModuleEntry<TModule::Title>());
    }
    EXPECT_TRUE(ModuleEntry<TModule::Title>());
    EXPECT_TRUE(ModuleEntry<TModule::Performance>());
    EXPECT_STREQ(ModuleName(TModule::NetRanking), "NetRanking");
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
