// The play rules driven frame by frame: a fake host supplies the music
// position and records sounds, commands and judgements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "performance/music_play.h"
#include "persist/settings.h"

namespace {

constexpr uint32_t kMs = 88;  // about one millisecond of song clock (88.2)
constexpr uint32_t T = 88200; // a note one second into the music
constexpr uint8_t kD = 0x20, kA = 0x1E, kF = 0x21, kEsc = 0x01, kY = 0x15;

struct FakeHost : TPlayHost {
    uint32_t clock = 0;  // song clock the music reports
    bool playing = false;
    int32_t millis = 0;
    int starts = 0;
    std::vector<int> keySounds;
    std::vector<std::string> systemSounds;
    std::vector<int32_t> commandTimes;  // time of each command run, with the play's prevMillis then
    std::vector<TJudgement> judged;
    std::vector<int> words;

    void StartMusic() override {
        playing = true;
        clock = 0;
        ++starts;
    }
    void StopMusic() override { playing = false; }
    bool MusicPlaying() override { return playing; }
    uint32_t MusicBytePosition() override { return clock * 2; }
    int32_t Millis() override { return millis; }
    void ResetMillis() override { millis = 0; }
    void PlayKeySound(int s) override { keySounds.push_back(s); }
    void PlaySystemSound(const std::string& n) override { systemSounds.push_back(n); }
    void RunCommand(const int32_t* rec) override { commandTimes.push_back(rec[1]); }
    void Judged(const TJudgement& j) override { judged.push_back(j); }
    void ShowWord(int note, const char*) override { words.push_back(note); }
    void Curtain(bool raising, int step) override { curtain.push_back(raising ? step : -1 - step); }
    std::vector<int> curtain;  // raising steps as they are, lowering step k as -1 - k
};

TSongSheet Sheet(const std::string& text, TSongLevel level = slNormal, bool autoMode = false) {
    TSongSheetConfig c;
    c.level = level;
    c.autoMode = autoMode;
    c.keyNames = {"K.WAV", "L.WAV"};
    TSongSheet s;
    std::string error;
    EXPECT_TRUE(ParseSongSheet(text, c, s, error)) << error;
    return s;
}

TAnimeScript Anime(const std::string& text) {
    TAnimeScript a;
    std::string error;
    EXPECT_TRUE(ParseAnimeScript(text, a, error)) << error;
    return a;
}

const char* kEmptyAnime = "[Load]\n[Init]\n[Before]\n[Perform]\n[After]\n";

struct Rig {
    FakeHost host;
    TPlayConfig config;
    TMusicPlay play;
    explicit Rig(const TPlayConfig& c = {}) : config(c), play(host, c) {}

    void Load(const std::string& song, const std::string& anime = kEmptyAnime) {
        play.Load(Sheet(song, config.level, config.autoMode), Anime(anime));
    }
    // From Start to the first Perform frame having started the music.
    void ToPerform() {
        play.Start();
        Step(60);
        Step(21);
        ASSERT_EQ(play.Phase(), ppBefore);
        Step(1);
        ASSERT_EQ(play.Phase(), ppPerform);
        ASSERT_TRUE(host.playing);
    }
    void Step(int frames, std::vector<uint8_t> keys = {}, bool esc = false) {
        TFrameInput in;
        in.keyDowns = std::move(keys);
        in.escDown = esc;
        play.StepFrame(frames, in);
    }
    // One Perform frame at song clock c.
    void At(uint32_t c, std::vector<uint8_t> keys = {}) {
        host.clock = c;
        host.millis = static_cast<int32_t>(static_cast<uint64_t>(c) * 5 / 441);
        Step(1, std::move(keys));
    }
    // One Perform frame at song clock c whose key-downs happened ages
    // (song-clock units) before it.
    void AtAged(uint32_t c, std::vector<uint8_t> keys, std::vector<uint32_t> ages) {
        host.clock = c;
        TFrameInput in;
        in.keyDowns = std::move(keys);
        in.keyAges = std::move(ages);
        play.StepFrame(1, in);
    }
    void EndMusicAndSettle() {
        host.playing = false;
        Step(1);  // Perform notices the end
        Step(1);  // After with an empty run
    }
};

// A note on lane 2 (D) at one second.
const char* kOneNote = "88200,0,K,D\n";

TEST(PlayJudgement, WindowsEarlyAndLate) {
    struct Case {
        const char* what;
        uint32_t prev, now;  // clocks of the frame before the press and of the press
        int grade;           // -1: no candidate, the press is a stray
    };
    const Case cases[] = {
        {"15 ms early", T - 2000, T - 15 * 88, 3},
        {"best edge early", T - 2000, T - 1764, 3},
        {"just past best early", T - 2000, T - 1765, 2},
        {"50 ms early", T - 9000, T - 50 * 88, 2},
        {"good edge early", T - 9000, T - 7056, 2},
        {"just past good early", T - 9000, T - 7057, 1},
        {"150 ms early", T - 15000, T - 150 * 88, 1},
        {"poor edge early", T - 15000, T - 14112, 1},
        {"170 ms early", T - 16000, T - 170 * 88, -1},
        {"note inside a long frame", T - 30000, T + 30000, 3},
        {"best edge late", T + 1763, T + 3000, 3},
        {"just past best late", T + 1764, T + 3000, 2},
        {"good edge late", T + 7055, T + 8000, 2},
        {"poor edge late", T + 14111, T + 15000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.Load(kOneNote);
        r.ToPerform();
        if (c.prev >= T) r.At(T - 30000);  // so the note's own moment passes in the frame at prev
        r.At(c.prev);
        r.At(c.now, {kD});
        ASSERT_FALSE(r.host.judged.empty());
        const TJudgement& j = r.host.judged.back();
        if (c.grade < 0) {
            EXPECT_EQ(j.kind, TJudgement::jkStray);
            EXPECT_EQ(r.play.Gauge(), kGaugeStart - 1);
        } else {
            EXPECT_EQ(j.kind, TJudgement::jkHit);
            EXPECT_EQ(j.grade, c.grade);
            EXPECT_EQ(r.play.Notes()[0].state, 4);  // hit (5), one frame of bounce
            const int32_t points[] = {0, 0, 8, 35};
            EXPECT_EQ(r.play.Score(), points[c.grade]);
            EXPECT_EQ(r.play.Gauge(), kGaugeStart + (c.grade == 3) - (c.grade == 1));
            EXPECT_EQ(r.play.ScoreCheck(), kDefaultScoreCheckSeed - static_cast<uint32_t>(points[c.grade]));
        }
    }
}

TEST(PlayJudgement, MissOnceWhenTheDistanceFirstExceedsThePoorWindow) {
    Rig r;
    r.Load(kOneNote);
    r.ToPerform();
    r.At(T - 100);
    r.At(T + 14111);  // the note's moment fell inside this frame: d = 0
    r.At(T + 20000);  // prev = T + 14111: d = 14112, still a candidate
    EXPECT_TRUE(r.host.judged.empty());
    r.At(T + 30000);  // prev = T + 20000: d > 14112 -> miss
    ASSERT_EQ(r.host.judged.size(), 1u);
    EXPECT_EQ(r.host.judged[0].kind, TJudgement::jkMiss);
    EXPECT_EQ(r.play.Notes()[0].state, 1);
    EXPECT_EQ(r.play.Gauge(), kGaugeStart - 1);
    r.At(T + 40000, {kD});  // now only a stray
    r.At(T + 50000);
    ASSERT_EQ(r.host.judged.size(), 2u);
    EXPECT_EQ(r.host.judged[1].kind, TJudgement::jkStray);
    EXPECT_EQ(r.host.keySounds, std::vector<int>{0});  // the stray replays the missed note's sound
}

TEST(PlayJudgement, SameLaneNotesAndRepeatedPresses) {
    Rig r;
    r.Load("88200,0,K,D\n89082,0,L,D\n");  // 10 ms apart
    r.ToPerform();
    r.At(T - 2000);
    r.At(T, {kD, kD});  // one press takes the earlier note, the second does nothing
    ASSERT_EQ(r.host.judged.size(), 1u);
    EXPECT_EQ(r.host.judged[0].note, 0);
    r.At(T + 800, {kD});
    ASSERT_EQ(r.host.judged.size(), 2u);
    EXPECT_EQ(r.host.judged[1].note, 1);
    EXPECT_EQ(r.host.keySounds, (std::vector<int>{0, 1}));
    EXPECT_EQ(r.play.Score(), 35 + 55);
}

TEST(PlayJudgement, StrayCostsOnePointOncePerLaneAndFrame) {
    Rig r;
    r.Load(kOneNote);
    r.ToPerform();
    r.At(1000, {kF, kF, kD});
    ASSERT_EQ(r.host.judged.size(), 2u);
    EXPECT_EQ(r.host.judged[0].note, -1);
    EXPECT_EQ(r.play.Gauge(), kGaugeStart - 2);
    EXPECT_TRUE(r.host.keySounds.empty());  // no key sound played yet
}

// Judged by event time, a press counts at the frame's clock less its age,
// but never before the previous frame's clock; windows and lane rules stay.
TEST(PlayJudgement, ByEventTimeEachPressCountsAtItsOwnMoment) {
    constexpr uint32_t kNoAge = UINT32_MAX;
    struct Case {
        const char* what;
        uint32_t prev, now, age;
        int byFrame, byEvent;  // grades; -1: a stray
    };
    const Case cases[] = {
        {"20 ms before the note, read 10 ms after it", T - 4000, T + 882, 1764 + 882, 3, 3},
        {"one unit more", T - 4000, T + 882, 1765 + 882, 3, 2},
        {"30 ms early, read on the note", T - 4000, T, 2646, 3, 2},
        {"no age given: read now", T - 4000, T, kNoAge, 3, 3},
        {"170 ms early in a long frame", T - 16000, T + 2000, 16960, 3, -1},
        {"older than the previous frame", T - 3000, T + 100, 50000, 3, 2},
        {"late, 62 ms after the note", T + 100, T + 6000, 500, 3, 2},
    };
    for (const Case& c : cases) {
        for (const bool byEvent : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byEvent ? " by event" : " by frame"));
            TPlayConfig config;
            config.judgeByEvent = byEvent;
            Rig r(config);
            r.Load(kOneNote);
            r.ToPerform();
            if (c.prev >= T) r.At(T - 30000);
            r.At(c.prev);
            r.AtAged(c.now, {kD}, c.age == kNoAge ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.age});
            ASSERT_EQ(r.host.judged.size(), 1u);
            const int grade = byEvent ? c.byEvent : c.byFrame;
            EXPECT_EQ(r.host.judged[0].kind, grade < 0 ? TJudgement::jkStray : TJudgement::jkHit);
            if (grade >= 0) {
                EXPECT_EQ(r.host.judged[0].grade, grade);
            }
        }
    }
}

TEST(PlayJudgement, ByEventTimeALaneIsStillHitOncePerFrame) {
    TPlayConfig config;
    config.judgeByEvent = true;
    Rig r(config);
    r.Load("88200,0,K,D\n89082,0,L,D\n");  // 10 ms apart
    r.ToPerform();
    r.At(T - 2000);
    r.AtAged(T + 2000, {kD, kD}, {2000, 1118});  // at T and at the second note
    ASSERT_EQ(r.host.judged.size(), 1u);
    EXPECT_EQ(r.host.judged[0].note, 0);
    EXPECT_EQ(r.host.judged[0].grade, 3);
    r.AtAged(T + 3000, {kD}, {2000});  // the next frame may take the later note
    ASSERT_EQ(r.host.judged.size(), 2u);
    EXPECT_EQ(r.host.judged[1].note, 1);
    EXPECT_EQ(r.host.judged[1].grade, 3);
}

// The offset moves the clock presses and misses are judged on: a press
// read 30 ms before the note.
TEST(PlayJudgement, OffsetMovesTheJudgementClock) {
    const struct {
        int offsetMs;
        int grade;  // -1: a stray
    } cases[] = {{0, 2}, {20, 3}, {40, 3}, {-20, 2}, {-50, 2}, {-51, 1}, {-150, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offsetMs);
        TPlayConfig config;
        config.judgeOffsetMs = c.offsetMs;
        Rig r(config);
        r.Load(kOneNote);
        r.ToPerform();
        r.At(T - 4000);
        r.At(T - 2646, {kD});
        ASSERT_EQ(r.host.judged.size(), 1u);
        EXPECT_EQ(r.host.judged[0].kind, c.grade < 0 ? TJudgement::jkStray : TJudgement::jkHit);
        if (c.grade >= 0) {
            EXPECT_EQ(r.host.judged[0].grade, c.grade);
        }
    }
}

TEST(PlayJudgement, OffsetLeavesAutoPlayAndCommandsOnTheSongClock) {
    TPlayConfig config;
    config.level = slEasy;
    config.judgeOffsetMs = 200;
    Rig r(config);
    // Lane 0 plays itself at Easy; lane 2 is the player's.
    r.Load("88200,0,K,A\n88200,0,L,D\n", "[Load]\n[Init]\n[Before]\n[Perform]\n1,WAVE,0\n[After]\n");
    r.ToPerform();
    r.At(T - 4000);
    r.At(T - 1000);  // judged 200 ms ahead: the player's note is late but not yet missed
    EXPECT_TRUE(r.host.judged.empty());
    EXPECT_TRUE(r.host.commandTimes.empty());
    r.At(T + 1000);  // the note's moment: auto-play now, the player's note missed
    ASSERT_EQ(r.host.judged.size(), 2u);
    EXPECT_EQ(r.host.judged[0].kind, TJudgement::jkAuto);
    EXPECT_EQ(r.host.judged[1].kind, TJudgement::jkMiss);
    r.At(T + 2000);  // the command at 1 s runs a frame after its time, as without the offset
    EXPECT_EQ(r.host.commandTimes, std::vector<int32_t>{1000});
}

// Controller buttons hit on their down edge: held, they do not hit again;
// pulled out and plugged in, a held button is a fresh press.
TEST(PlayController, ButtonsHitOnTheirDownEdges) {
    const uint32_t lane0 = 1u << TMusicPlay::kButtonLanes[0], lane1 = 1u << TMusicPlay::kButtonLanes[1];
    const uint32_t back = 1u << 0;  // a button without a lane
    const struct {
        bool attached;
        uint32_t buttons, downs;
        size_t judged;
    } frames[] = {
        {true, lane0, lane0, 1},
        {true, lane0, 0, 1},
        {true, lane0 | lane1, lane1, 2},
        {true, 0, 0, 2},
        {true, lane0 | back, lane0 | back, 3},
        {false, 0, 0, 3},
        {true, lane0, lane0, 4},
    };
    Rig r;
    r.Load(kOneNote);
    r.ToPerform();
    uint32_t clock = 1000;
    for (const auto& f : frames) {
        SCOPED_TRACE(clock);
        TFrameInput in;
        in.controller = f.attached;
        in.buttons = f.buttons;
        r.host.clock = clock += 1000;
        r.play.StepFrame(1, in);
        EXPECT_EQ(r.play.ButtonDowns(), f.downs);
        EXPECT_EQ(r.host.judged.size(), f.judged);
    }
}

TEST(PlayScore, ComboRisesBeforeTheBestHitIsScored) {
    std::string song;
    for (int i = 1; i <= 12; ++i) song += std::to_string(i * T) + ",0,K,D\n";
    song += std::to_string(13 * T) + ",0,K,F\n";
    Rig r;
    r.Load(song);
    r.ToPerform();
    std::vector<int32_t> awards;
    for (int i = 1; i <= 12; ++i) {
        const int32_t before = r.play.Score();
        r.At(i * T - 2000);
        r.At(i * T, {kD});
        awards.push_back(r.play.Score() - before);
    }
    EXPECT_EQ(awards[0], 35);
    EXPECT_EQ(awards[10], 215);
    EXPECT_EQ(r.play.Combo(), 10);
    r.At(13 * T - 5000, {kF});  // grade 2 after the run
    EXPECT_EQ(r.play.Combo(), 0);
    EXPECT_EQ(r.play.Score(), 35 + 55 + 75 + 95 + 115 + 135 + 155 + 175 + 195 + 215 + 215 + 215 + 8);
    EXPECT_EQ(r.play.Gauge(), kGaugeStart + 12);
    EXPECT_EQ(r.play.ScoreCheck(), kDefaultScoreCheckSeed - static_cast<uint32_t>(r.play.Score()));
}

TEST(PlayScore, BestHitAtAFullGaugeScoresTheBonus) {
    std::string song;
    for (int i = 1; i <= 41; ++i) song += std::to_string(i * T) + ",0,K,D\n";
    Rig r;
    r.Load(song);
    r.ToPerform();
    int32_t last = 0;
    for (int i = 1; i <= 41; ++i) {
        const int32_t before = r.play.Score();
        r.At(i * T - 2000);
        r.At(i * T, {kD});
        last = r.play.Score() - before;
    }
    EXPECT_EQ(r.play.Gauge(), kGaugeMax);
    EXPECT_EQ(last, 10 * 20 + 111);
}

TEST(PlayLevels, EasyLeavesFourLanesToThePlayer) {
    TPlayConfig c;
    c.level = slEasy;
    Rig r(c);
    r.Load("88200,0,K,A\n88200,0,L,D\n");
    EXPECT_EQ(r.play.Notes()[0].autoPlay, 1);
    EXPECT_EQ(r.play.Notes()[1].autoPlay, 0);
    r.ToPerform();
    r.At(1000, {kA});  // lane 0 is not the player's at Easy
    EXPECT_TRUE(r.host.judged.empty());
    r.At(2000, {kD});  // an empty allowed lane
    EXPECT_EQ(r.play.Gauge(), kGaugeStart - 1);
    r.At(T, {kD});
    ASSERT_EQ(r.host.judged.size(), 3u);
    EXPECT_EQ(r.host.judged[1].kind, TJudgement::jkAuto);
    EXPECT_EQ(r.host.judged[1].note, 0);
    EXPECT_EQ(r.host.judged[2].kind, TJudgement::jkHit);
    EXPECT_EQ(r.play.Gauge(), kGaugeStart + 1);  // -1 stray, +1 auto, +1 best
}

TEST(PlayLevels, ControllerLanesAreNotFilteredByLevel) {
    TPlayConfig c;
    c.level = slEasy;
    Rig r(c);
    r.Load(kOneNote);
    r.ToPerform();
    TFrameInput in;
    in.controller = true;
    in.buttons = 1u << TMusicPlay::kButtonLanes[0];
    r.host.clock = 1000;
    r.play.StepFrame(1, in);
    ASSERT_EQ(r.host.judged.size(), 1u);  // lane 0 stray even at Easy
    r.host.clock = 2000;
    r.play.StepFrame(1, in);  // still held: no new edge
    EXPECT_EQ(r.host.judged.size(), 1u);
}

TEST(PlayAuto, ClearsWithTheGaugeRisingPerNoteAndNoPoints) {
    TPlayConfig c;
    c.autoMode = true;
    Rig r(c);
    std::string song;
    for (int i = 1; i <= 45; ++i) song += std::to_string(i * T / 2) + ",0,K,D\n";
    r.Load(song);
    r.ToPerform();
    for (uint32_t clock = 0; clock < 24 * T; clock += 2940) r.At(clock, {kD});
    EXPECT_EQ(r.host.judged.size(), 45u);
    for (const TJudgement& j : r.host.judged) EXPECT_EQ(j.kind, TJudgement::jkAuto);
    EXPECT_EQ(r.host.keySounds.size(), 45u);
    EXPECT_EQ(r.play.Score(), 0);
    EXPECT_EQ(r.play.Gauge(), kGaugeMax);
    r.EndMusicAndSettle();
    EXPECT_EQ(r.play.Phase(), ppClosing);
    r.Step(22);
    EXPECT_EQ(r.play.Result(), prCleared);
}

TEST(PlayPhases, EscHeldCountsTicks) {
    Rig r;
    r.Load(kOneNote);
    r.ToPerform();
    r.Step(15, {}, true);
    r.Step(15, {}, true);
    EXPECT_EQ(r.play.Phase(), ppPerform);  // 30 ticks: not yet
    r.Step(0, {}, true);
    r.Step(0, {}, true);
    EXPECT_EQ(r.play.Phase(), ppPerform);  // calls without ticks do not count
    r.Step(1, {}, true);
    EXPECT_EQ(r.play.Phase(), ppClosing);
    EXPECT_FALSE(r.host.playing);
    r.Step(20);  // the closing ran its first frame with the abort
    EXPECT_EQ(r.play.Result(), prNone);
    r.Step(1);
    EXPECT_EQ(r.play.Result(), prAborted);

    Rig opening;
    opening.Load(kOneNote);
    opening.play.Start();
    opening.Step(20, {}, true);
    opening.Step(1);  // released: the count starts again
    opening.Step(30, {}, true);
    EXPECT_EQ(opening.play.Result(), prNone);
    opening.Step(1, {}, true);
    EXPECT_EQ(opening.play.Result(), prAborted);
}

TEST(PlayPhases, EmptyBeforeRunStartsTheMusicOneFrameAfterTheCurtain) {
    Rig r;
    r.Load(kOneNote);
    r.play.Start();
    r.Step(60);
    r.Step(20);
    EXPECT_EQ(r.play.Phase(), ppOpening);
    r.Step(1);
    EXPECT_EQ(r.play.Phase(), ppBefore);
    EXPECT_EQ(r.host.starts, 0);
    r.Step(1);
    EXPECT_EQ(r.host.starts, 1);
}

TEST(PlayPhases, GaugeBelowFortyOffersToContinue) {
    for (const int misses : {1, 0}) {
        SCOPED_TRACE(misses);
        // 20 best hits take the gauge to 40; one miss leaves it at 39.
        std::string song;
        for (int i = 1; i <= 20; ++i) song += std::to_string(i * T) + ",0,K,D\n";
        if (misses) song += std::to_string(21 * T) + ",0,K,F\n";
        Rig r;
        r.Load(song);
        r.ToPerform();
        for (int i = 1; i <= 20; ++i) {
            r.At(i * T - 1000);
            r.At(i * T, {kD});
        }
        r.At(23 * T);
        r.At(24 * T);
        EXPECT_EQ(r.play.Gauge(), misses ? 39 : 40);
        r.EndMusicAndSettle();
        if (!misses) {
            EXPECT_EQ(r.play.Phase(), ppClosing);
            r.Step(22);
            EXPECT_EQ(r.play.Result(), prCleared);
            continue;
        }
        EXPECT_EQ(r.play.Phase(), ppContinue);
        EXPECT_EQ(r.host.systemSounds, std::vector<std::string>{"SysSEPage.adp"});
        r.Step(5, {0x31, kY});  // the last answer of the frame wins
        EXPECT_EQ(r.play.Phase(), ppPerform);
        EXPECT_EQ(r.host.starts, 2);
        EXPECT_EQ(r.play.Gauge(), kGaugeStart);
        EXPECT_EQ(r.play.Score(), 0);
        EXPECT_EQ(r.play.ScoreCheck(), kDefaultScoreCheckSeed);
        for (const TMusicNote& n : r.play.Notes()) EXPECT_EQ(n.state, 0);
    }
}

// The curtain rises in steps 0..20 after 60 frames and, in free play,
// falls in steps 0..20 (step 0 shows strip 0 alone); the result comes in
// the frame after the last step, with or without a curtain.
TEST(PlayPhases, CurtainStepsZeroToTwentyEachWay) {
    for (const int event : {0, 1}) {
        SCOPED_TRACE(event);
        TPlayConfig c;
        c.eventNumber = event;
        Rig r(c);
        r.Load(kOneNote);
        r.ToPerform();
        std::vector<int> rising;
        for (int k = 0; k <= 20; ++k) rising.push_back(k);
        EXPECT_EQ(r.host.curtain, rising);
        r.host.curtain.clear();
        r.EndMusicAndSettle();  // gauge 20, below 40
        ASSERT_EQ(r.play.Phase(), ppContinue);
        r.Step(1, {0x31});  // no
        ASSERT_EQ(r.play.Phase(), ppClosing);
        for (int frame = 0; frame <= 20; ++frame) {
            r.Step(1);
            ASSERT_EQ(r.play.Result(), prNone) << frame;
        }
        std::vector<int> falling;
        for (int k = 0; k <= 20 && event == 0; ++k) falling.push_back(-1 - k);
        EXPECT_EQ(r.host.curtain, falling);
        r.Step(1);
        EXPECT_EQ(r.play.Result(), prFailed);
    }
}

TEST(PlayPhases, UnansweredPromptEndsAsNoAfterTheCountdown) {
    Rig r;
    r.Load("88200,0,K,D\n");
    r.ToPerform();
    r.At(T - 100);
    r.At(T + 20000);
    r.At(T + 40000);  // missed: gauge 19
    r.EndMusicAndSettle();
    ASSERT_EQ(r.play.Phase(), ppContinue);
    r.Step(60 + 10 * 30 + 59);
    EXPECT_EQ(r.play.Phase(), ppContinue);
    EXPECT_EQ(r.play.ContinuePicture(), 11);
    r.Step(1, {kY});  // keys are no longer read once the countdown is over
    EXPECT_EQ(r.play.Phase(), ppClosing);
    r.Step(22);
    EXPECT_EQ(r.play.Result(), prFailed);
}

TEST(PlayCommands, PerformCommandsRunOneFrameAfterTheirTime) {
    Rig r;
    r.Load(kOneNote, "[Load]\n[Init]\n[Before]\n[Perform]\n0,WAVE,0\n0.1,WAVE,1\n[After]\n");
    r.ToPerform();
    r.At(0);  // first Perform frame: previous milliseconds 0
    EXPECT_EQ(r.host.commandTimes, std::vector<int32_t>{0});
    r.At(100 * 88 + 20);  // reaches 100 ms now, but the previous frame was at 0
    EXPECT_EQ(r.host.commandTimes.size(), 1u);
    r.At(110 * 88);
    EXPECT_EQ(r.host.commandTimes, (std::vector<int32_t>{0, 100}));
}

TEST(PlayClock, TimerModeCountsEightyEightPointTwoPerMillisecond) {
    TPlayConfig c;
    c.timingWave = false;
    Rig r(c);
    r.Load(kOneNote);
    r.host.millis = 1000;
    uint32_t clock = 0;
    int32_t ms = 0;
    r.play.ReadClock(clock, ms);
    EXPECT_EQ(clock, 88200u);
    EXPECT_EQ(ms, 1000);

    Rig w;
    w.host.clock = 88200;
    w.play.ReadClock(clock, ms);
    EXPECT_EQ(ms, 1000);
}

TEST(PlaySettings, ScoreCheckSeedFromTheProfile) {
    const struct {
        const char* text;
        uint32_t seed;
    } cases[] = {
        {"", kDefaultScoreCheckSeed},
        {"[AL]\r\nScoreCheckSeed=42\r\n", 42},
        {"[AL]\r\nScoreCheckSeed=4294967295\r\n", 4294967295u},
        {"[AL]\r\nScoreCheckSeed=4294967296\r\n", kDefaultScoreCheckSeed},
        {"[AL]\r\nScoreCheckSeed=0x10\r\n", kDefaultScoreCheckSeed},
    };
    for (const auto& c : cases) {
        TProfileFile p;
        p.LoadText(c.text);
        EXPECT_EQ(ReadScoreCheckSeed(p), c.seed) << c.text;
    }
}

}  // namespace

namespace {

TEST(PlaySounds, KeySoundCacheReusesTheLeastRecentSlot) {
    std::vector<std::string> log;
    bool makeFails = false;
    TKeySoundCache cache({[&](int slot, int sound) {
                              log.push_back("make " + std::to_string(slot) + ":" + std::to_string(sound));
                              return !makeFails;
                          },
                          [&](int slot) { log.push_back("free " + std::to_string(slot)); },
                          [&](int slot) { log.push_back("play " + std::to_string(slot)); }});
    for (int s = 0; s < 16; ++s) cache.Play(100 + s);  // fills slots 0..15
    EXPECT_EQ(cache.OrderAt(0), 15);
    EXPECT_EQ(cache.OrderAt(15), 0);
    log.clear();
    cache.Play(100);  // cached in slot 0: moved to the front, played without a new buffer
    EXPECT_EQ(log, std::vector<std::string>{"play 0"});
    log.clear();
    cache.Play(200);  // full: the last in the order (slot 1, sound 101) is reused
    EXPECT_EQ(log, (std::vector<std::string>{"free 1", "make 1:200", "play 1"}));
    EXPECT_EQ(cache.SoundInSlot(1), 200);

    log.clear();
    makeFails = true;
    cache.Play(300);  // slot 2; no buffer: silent, but the slot records the sound
    cache.Play(300);
    EXPECT_EQ(log, (std::vector<std::string>{"free 2", "make 2:300"}));
    EXPECT_EQ(cache.SoundInSlot(2), 300);
}

}  // namespace
