// Whole-program performances: the game started with --song, headless on the
// virtual clock, its --perform-log read back. The generated songs of the
// data set are played automatically, by scripted presses on the notes'
// ticks, without presses, and aborted by holding Esc.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/archive/pack.h"
#include "performance/music_play.h"
#include "performance/song_data.h"
#include "tests/support/game_run.h"
#include "tests/engine/devices/sound_fixture.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

int64_t Field(const std::string& line, const std::string& key) { return altest::LogField(line, key); }
std::string Text(const std::string& line, const std::string& key) { return altest::LogText(line, key); }

using TRun = altest::TGameFolder::TPerformance;

class PerformRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!altest::GameIsBuilt(true)) GTEST_SKIP() << "the game and its data set are not built";
        // The program works in its own folder: a copy beside links to the data.
        ASSERT_TRUE(game.AddProgram());
        ASSERT_TRUE(game.AddDataSet());
    }

    TRun Play(const std::string& song, const std::vector<std::string>& options, const std::string& script = "",
              const std::string& settings = "") {
        if (!settings.empty()) game.WriteSettings(settings);
        return game.Perform(song, options, script);
    }

    // The notes that take part in play at Normal, as the game loads them.
    static std::vector<TMusicNote> PlayedNotes(const std::string& song) {
        TSongData data;
        std::string error;
        TSongLoadConfig c;
        EXPECT_TRUE(LoadSong(altest::BuiltGameDir().string(), song, c, data, error)) << error;
        std::vector<TMusicNote> out;
        for (const TMusicNote& n : data.sheet.notes)
            if (n.lane >= 0) out.push_back(n);
        return out;
    }

    altest::TGameFolder game{"al_perform"};
};

// Every step: consecutive frames from 1, one tick each on consecutive ticks,
// the music clock 2940 units (1470 stereo frames) further each tick; the
// last step may find the music at its end before a whole tick has passed.
void ExpectSteadySteps(const altest::TPerformLog& r) {
    ASSERT_FALSE(r.steps.empty());
    EXPECT_EQ(Field(r.steps[0], "frame"), 1);
    for (size_t i = 1; i < r.steps.size(); ++i) {
        const std::string& a = r.steps[i - 1];
        const std::string& b = r.steps[i];
        ASSERT_EQ(Field(b, "frame"), Field(a, "frame") + 1) << b;
        ASSERT_EQ(Field(b, "tick"), Field(a, "tick") + 1) << b;
        ASSERT_EQ(Field(b, "ticks"), 1) << b;
        const int64_t advance = Field(b, "clock") - Field(a, "clock");
        if (i + 1 < r.steps.size())
            ASSERT_EQ(advance, 2940) << b;
        else
            ASSERT_TRUE(advance > 0 && advance <= 2940) << b;
        ASSERT_EQ(Field(b, "ms"), Field(b, "clock") * 5 / 441) << b;
    }
}

TEST_F(PerformRun, AutoPlayClearsEveryGeneratedSong) {
    for (const char* song : {"AL01", "AL02", "AL03"}) {
        SCOPED_TRACE(song);
        const TRun r = Play(song, {"--auto"});
        EXPECT_EQ(r.status, 0);
        ASSERT_FALSE(r.result.empty());
        EXPECT_EQ(Field(r.result, "result"), 0);
        ExpectSteadySteps(r);
        // Each played note once, in order, as an automatic hit.
        const std::vector<TMusicNote> notes = PlayedNotes(song);
        ASSERT_EQ(r.judgements.size(), notes.size());
        int64_t prevNote = -1, prevFrame = 0;
        for (const std::string& j : r.judgements) {
            EXPECT_EQ(Text(j, "kind"), "\"auto\"") << j;
            EXPECT_GT(Field(j, "note"), prevNote) << j;
            EXPECT_GE(Field(j, "frame"), prevFrame) << j;
            prevNote = Field(j, "note");
            prevFrame = Field(j, "frame");
        }
        EXPECT_EQ(Field(r.result, "gauge"), Field(r.judgements.back(), "gauge"));
        EXPECT_GE(Field(r.result, "gauge"), 40);
        EXPECT_EQ(Field(r.result, "key_sounds"), int64_t(notes.size()));
        for (const std::string& s : r.steps) EXPECT_EQ(Text(s, "keys"), "[]") << s;
    }
}

// Key names of the Normal lanes 0..7 (the home row).
const char* const kLaneKeys[8] = {"A", "S", "D", "F", "J", "K", "L", "Semicolon"};
const int kLaneScans[8] = {0x1E, 0x1F, 0x20, 0x21, 0x24, 0x25, 0x26, 0x27};

TEST_F(PerformRun, ScriptedPressesOnTheNotesHitThemAll) {
    // Where the Perform phase starts does not depend on the input: an
    // automatic run tells the tick of its first step.
    const TRun probe = Play("AL01", {"--auto"});
    ASSERT_FALSE(probe.steps.empty());
    const int64_t firstTick = Field(probe.steps[0], "tick");

    // Each note pressed on the tick whose clock is nearest its time.
    std::string script;
    std::map<int64_t, int> pressAt;  // tick -> scan code
    for (const TMusicNote& n : PlayedNotes("AL01")) {
        ASSERT_GE(n.lane, 0);
        ASSERT_LT(n.lane, 8);
        const int64_t tick = firstTick - 1 + (int64_t(n.time) + 1470) / 2940;
        script += std::to_string(tick) + " keydown " + kLaneKeys[n.lane] + "\n";
        script += std::to_string(tick + 1) + " keyup " + kLaneKeys[n.lane] + "\n";
        pressAt[tick] = kLaneScans[n.lane];
    }
    // The check value starts at the seed of the settings (shared with the
    // ranking server), not at the built-in default.
    const TRun r = Play("AL01", {}, script, "[AL]\r\nScoreCheckSeed=1000000\r\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.result.empty());
    ExpectSteadySteps(r);
    EXPECT_EQ(Field(r.steps[0], "tick"), firstTick);
    // The presses are read on the ticks they were made, as key-table codes.
    for (const std::string& s : r.steps) {
        auto it = pressAt.find(Field(s, "tick"));
        EXPECT_EQ(Text(s, "keys"), it == pressAt.end() ? "[]" : "[" + std::to_string(it->second) + "]") << s;
    }
    ASSERT_EQ(r.judgements.size(), pressAt.size());
    int64_t combo = 0;
    for (const std::string& j : r.judgements) {
        EXPECT_EQ(Text(j, "kind"), "\"hit\"") << j;
        EXPECT_GE(Field(j, "combo"), std::min<int64_t>(combo, 10)) << j;
        combo = Field(j, "combo");
    }
    EXPECT_EQ(Field(r.result, "result"), 0);
    EXPECT_GT(Field(r.result, "score"), 0);
    EXPECT_EQ(Field(r.result, "score"), Field(r.judgements.back(), "score"));
    EXPECT_EQ(Field(r.result, "key_sounds"), int64_t(pressAt.size()));
    EXPECT_EQ(Field(r.result, "check"), 1000000 - Field(r.result, "score"));
}

// The tick, with a fraction of six decimals, at which the song clock of a
// run whose first play step was on firstTick reads clock (a step on tick t
// reads (t - firstTick + 1) x 2940).
std::string TickAtClock(int64_t firstTick, int64_t clock) {
    const int64_t parts = (firstTick - 1) * 1000000 + (clock * 1000000 + 1470) / 2940;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%lld.%06lld", static_cast<long long>(parts / 1000000),
                  static_cast<long long>(parts % 1000000));
    return buf;
}

// A game controller plugged in during the song plays from then on: a press
// is a hit in its own step and listed there as a button that went down; a
// button held on does not hit the next note of its lane; pulled out (or not
// yet plugged in), its buttons do nothing.
TEST_F(PerformRun, ControllerPluggedInDuringTheSong) {
    const TRun probe = Play("AL01", {"--auto"});
    ASSERT_FALSE(probe.steps.empty());
    const int64_t firstTick = Field(probe.steps[0], "tick");
    const std::vector<TMusicNote> notes = PlayedNotes("AL01");
    ASSERT_GE(notes.size(), 14u);
    auto tickOf = [&](size_t i) { return firstTick - 1 + int64_t(notes[i].time) / 2940; };
    auto button = [&](size_t i) { return std::to_string(TMusicPlay::kButtonLanes[notes[i].lane]); };
    // Notes 12 and 13 share a lane, as the held press needs.
    ASSERT_EQ(notes[12].lane, notes[13].lane);
    for (size_t i : {size_t(0), size_t(1), size_t(12), size_t(13), size_t(14)}) ASSERT_EQ(notes[i].time % 2940, 0u);

    std::string script;
    auto line = [&](int64_t tick, const std::string& what) { script += std::to_string(tick) + " " + what + "\n"; };
    line(tickOf(0), "paddown " + button(0));  // nothing plugged in yet
    line(tickOf(0) + 1, "padup " + button(0));
    line(tickOf(1) - 1, "pad attach");
    line(tickOf(1), "paddown " + button(1));
    line(tickOf(1) + 1, "padup " + button(1));
    line(tickOf(12), "paddown " + button(12));  // held through note 13
    line(tickOf(13) + 5, "padup " + button(12));
    line(tickOf(14) - 1, "pad detach");
    line(tickOf(14), "paddown " + button(14));
    const TRun r = Play("AL01", {}, script);
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.result.empty());
    ExpectSteadySteps(r);

    std::map<int64_t, int64_t> tickOfFrame;
    for (const std::string& s : r.steps) {
        const int64_t tick = Field(s, "tick");
        tickOfFrame[Field(s, "frame")] = tick;
        const bool pressed = tick == tickOf(1) || tick == tickOf(12);
        EXPECT_EQ(Text(s, "buttons"), pressed ? "[" + button(tick == tickOf(1) ? 1 : 12) + "]" : "[]") << s;
    }
    std::vector<int64_t> hitTicks;
    size_t misses = 0;
    for (const std::string& j : r.judgements) {
        if (Text(j, "kind") == "\"hit\"") {
            hitTicks.push_back(tickOfFrame[Field(j, "frame")]);
            EXPECT_EQ(Field(j, "grade"), 3) << j;
        } else {
            EXPECT_EQ(Text(j, "kind"), "\"miss\"") << j;
            ++misses;
        }
    }
    EXPECT_EQ(hitTicks, (std::vector<int64_t>{tickOf(1), tickOf(12)}));
    EXPECT_EQ(misses, notes.size() - 2);
}

// Presses scripted between two ticks, 20 ms, 20 ms and one unit, and 25 ms
// before their notes. Judged by event time they count where they were made,
// to the unit of the song clock; judged by frame they count at the tick
// that reads them, which is on the note; the offset moves the judgement.
TEST_F(PerformRun, PressesBetweenTicksJudgedByEventOrByFrame) {
    const TRun probe = Play("AL01", {"--auto"});
    ASSERT_FALSE(probe.steps.empty());
    const int64_t firstTick = Field(probe.steps[0], "tick");
    const std::vector<TMusicNote> notes = PlayedNotes("AL01");
    const struct {
        size_t note;
        int64_t early;  // song-clock units before the note
    } presses[] = {{0, 1764}, {2, 1765}, {4, 2205}};
    std::string script;
    for (const auto& p : presses) {
        const TMusicNote& n = notes[p.note];
        ASSERT_EQ(n.time % 2940, 0u);  // the frame that reads the press is on the note
        const std::string key = kLaneKeys[n.lane];
        script += TickAtClock(firstTick, int64_t(n.time) - p.early) + " keydown " + key + "\n";
        script += std::to_string(firstTick + int64_t(n.time) / 2940) + " keyup " + key + "\n";
    }
    const struct {
        const char* settings;
        std::vector<int64_t> grades;
    } cases[] = {
        {"", {3, 3, 3}},
        {"MusicJudgeByEvent=ON\r\n", {3, 2, 2}},
        {"MusicJudgeByEvent=ON\r\nMusicOffsetMs=20\r\n", {3, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const TRun r = Play("AL01", {}, script, std::string("[AL]\r\n") + c.settings);
        EXPECT_EQ(r.status, 0);
        ASSERT_FALSE(r.result.empty());
        ExpectSteadySteps(r);
        std::map<int64_t, int64_t> tickOfFrame;
        for (const std::string& s : r.steps) tickOfFrame[Field(s, "frame")] = Field(s, "tick");
        std::vector<int64_t> grades, ticks, expectTicks;
        for (const std::string& j : r.judgements)
            if (Text(j, "kind") == "\"hit\"") {
                grades.push_back(Field(j, "grade"));
                ticks.push_back(tickOfFrame[Field(j, "frame")]);
            }
        for (const auto& p : presses) expectTicks.push_back(firstTick - 1 + int64_t(notes[p.note].time) / 2940);
        EXPECT_EQ(grades, c.grades);
        EXPECT_EQ(ticks, expectTicks);  // judged in the step that read them
    }
}

TEST_F(PerformRun, NoPressesMissEveryNoteAndFail) {
    const TRun r = Play("AL01", {});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.result.empty());
    EXPECT_EQ(Field(r.result, "result"), 1);
    EXPECT_EQ(Field(r.result, "score"), 0);
    EXPECT_LT(Field(r.result, "gauge"), 40);
    ASSERT_EQ(r.judgements.size(), PlayedNotes("AL01").size());
    for (const std::string& j : r.judgements) EXPECT_EQ(Text(j, "kind"), "\"miss\"") << j;
}

// Answering the continue prompt with Y plays the song again: the step
// frames go on counting, every note is judged again, and the second prompt,
// left unanswered, fails the play.
TEST_F(PerformRun, ContinueKeepsCountingFrames) {
    const TRun first = Play("AL01", {});
    ASSERT_FALSE(first.steps.empty());
    const int64_t lastTick = Field(first.steps.back(), "tick");
    const int64_t lastFrame = Field(first.steps.back(), "frame");
    std::string script;
    for (int64_t t = lastTick + 1; t <= lastTick + 150; ++t)
        script += std::to_string(t) + " key Y\n";
    const TRun r = Play("AL01", {}, script);
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.result.empty());
    EXPECT_EQ(Field(r.result, "result"), 1);
    ASSERT_GT(r.steps.size(), size_t(lastFrame));
    const std::string& resumed = r.steps[size_t(lastFrame)];
    EXPECT_EQ(Field(resumed, "frame"), lastFrame + 1);
    EXPECT_GT(Field(resumed, "tick"), lastTick + 1);
    EXPECT_LE(Field(resumed, "clock"), 2940);  // the music from its start
    EXPECT_EQ(r.judgements.size(), 2 * PlayedNotes("AL01").size());
}

TEST_F(PerformRun, HoldingEscAborts) {
    const TRun probe = Play("AL02", {"--auto"});
    ASSERT_FALSE(probe.steps.empty());
    const int64_t from = Field(probe.steps[0], "tick") + 10;
    const TRun r = Play("AL02", {"--auto"}, std::to_string(from) + " keydown Escape\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.result.empty());
    EXPECT_EQ(Field(r.result, "result"), 2);
    // Held for more than 30 ticks, then no further play step.
    ASSERT_FALSE(r.steps.empty());
    EXPECT_EQ(Field(r.steps.back(), "esc"), 1);
    EXPECT_EQ(Field(r.steps.back(), "tick"), from + 29);
    EXPECT_LT(r.steps.size(), probe.steps.size());
}

// Timer timing: the clock comes from the main window's millisecond counter
// (ms / 5 + ms x 88); memory-saving mode plays the key sounds through the
// cache of 16 buffers. The play itself is the same.
TEST_F(PerformRun, TimerTimingAndMemorySavingPlayTheSame) {
    const TRun r = Play("AL03", {"--auto"}, "",
                        "[AL]\r\nMusicTimingMode=TIMER\r\n[AL DEBUG]\r\nMusicMemorySave=ON\r\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.result.empty());
    EXPECT_EQ(Field(r.result, "result"), 0);
    ASSERT_FALSE(r.steps.empty());
    int64_t prevMs = -1;
    for (const std::string& s : r.steps) {
        const int64_t ms = Field(s, "ms");
        ASSERT_EQ(Field(s, "clock"), ms / 5 + ms * 88) << s;
        ASSERT_GT(ms, prevMs) << s;
        prevMs = ms;
    }
    const size_t notes = PlayedNotes("AL03").size();
    EXPECT_EQ(r.judgements.size(), notes);
    EXPECT_EQ(Field(r.result, "key_sounds"), int64_t(notes));
}

TEST_F(PerformRun, StoryPerformanceWithEventDataClears) {
    const TRun r = Play("AL02", {"--auto", "--event", "1"});
    EXPECT_EQ(r.status, 0);
    ASSERT_FALSE(r.result.empty());
    EXPECT_EQ(Field(r.result, "result"), 0);
    EXPECT_EQ(r.judgements.size(), PlayedNotes("AL02").size());
    // A story song without the event data set asked for does not load.
    EXPECT_EQ(Play("AL02", {"--auto", "--event", "2"}).status, 1);
}

// A song of its own whose "[Init]" plays an effect sound: the music and
// the sounds are made before "[Init]" runs, so the sound is heard. It is
// the only sound this loud: the music and the key sound are quiet, and the
// 20 auto-played notes clear the song, so no prompt sound plays.
TEST_F(PerformRun, InitWaveSounds) {
    const fs::path dir = game / "";
    fs::remove(game / "Song");
    const fs::path song = dir / "Song" / "ZZ01";
    const fs::path set = song / "song";
    std::string id = "Ver1.10\r\nZZ01 init\r\n";
    for (int i = 3; i <= 8; ++i) id += "-\r\n";
    ASSERT_TRUE(altest::WriteText(set / "SONG.ID", id));
    std::string sheet;
    for (int i = 1; i <= 20; ++i) sheet += std::to_string(i * 882) + ",0,do,d\n";
    ASSERT_TRUE(altest::WriteText(set / "Song.txt", sheet));
    ASSERT_TRUE(altest::WriteText(set / "Anime.txt",
                                  "[Load]\nWAVE,0,bell.wav\n[Init]\n0,WAVE,0\n[Before]\n[Perform]\n[After]\n"));
    ASSERT_TRUE(altest::WriteBytes(set / "bell.wav", soundtest::LevelWave(12000, 4410)));
    const std::vector<altest::Bytes> rows(188, altest::Bytes(480 * 4, 0x80));
    ASSERT_TRUE(altest::WriteBytes(set / "curtain.png", altest::MakePng(480, 188, 8, 6, rows)));
    ASSERT_TRUE(altest::WriteBytes(song / "song.wav", soundtest::LevelWave(1000, 22050)));
    ASSERT_TRUE(altest::WriteBytes(dir / "do.wav", soundtest::LevelWave(500, 441)));
    TNxPack keys;
    keys.SetReadOnly(false);
    ASSERT_TRUE(keys.NewPack((song / "key.pak").string()));
    ASSERT_TRUE(keys.AddFile("do.wav", (dir / "do.wav").string(), false));
    ASSERT_TRUE(keys.EndPack());

    const TRun r = Play("ZZ01", {"--auto", "--audio-out", (dir / "out.wav").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Field(r.result, "result"), 0);
    const std::vector<int16_t> rec = soundtest::ReadWaveSamples((dir / "out.wav").string());
    ASSERT_FALSE(rec.empty());
    int loudest = 0;
    for (int16_t v : rec) loudest = std::max(loudest, std::abs(int(v)));
    EXPECT_GE(loudest, 8000);
}

TEST_F(PerformRun, ASongThatDoesNotLoadFailsTheRun) {
    const TRun r = Play("ZZ99", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.result.empty());
    EXPECT_TRUE(r.steps.empty());
}

}  // namespace
