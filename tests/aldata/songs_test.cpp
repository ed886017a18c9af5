// The generated songs read back through the song loader and played through
// in auto mode: every note on an eighth of its song's tempo, each song
// denser than the one before, all three levels loadable, and auto-play
// reaching the end of the sheet with the song cleared.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "performance/music_play.h"
#include "performance/song_data.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class GeneratedSongs : public ::testing::Test {
protected:
    // The generator tool runs once for the whole suite and writes into a temporary directory. Its
    // exit status is kept for SetUp to check.
    static void SetUpTestSuite() {
        dir_ = new altest::TTempDir("aldata_songs");
        status_ = altest::RunProcess({std::string(AL_BINARY_DIR) + "/tools/aldata/aldata", dir_->Str()}).status;
    }
    static void TearDownTestSuite() { delete dir_; }
    // If the generator failed, every test stops here instead of reading a partial data set.
    void SetUp() override { ASSERT_EQ(status_, 0); }
    static altest::TTempDir* dir_;
    static int status_;
};
altest::TTempDir* GeneratedSongs::dir_ = nullptr;
// The status stays -1 until the generator has run.
int GeneratedSongs::status_ = -1;

// A fake host whose music position comes from clock, which the test moves (position is clock*2).
// Millis returns millis, which the test steps by 33 per frame. Each key sound is counted.
struct AutoHost : TPlayHost {
    uint32_t clock = 0;
    bool playing = false;
    int sounds = 0;
    void StartMusic() override { playing = true; }
    void StopMusic() override { playing = false; }
    bool MusicPlaying() override { return playing; }
    uint32_t MusicBytePosition() override { return clock * 2; }
    int32_t millis = 0;
    int32_t Millis() override { return millis; }
    void ResetMillis() override { millis = 0; }
    void PlayKeySound(int) override { ++sounds; }
};

TEST_F(GeneratedSongs, LoadAtEveryLevelOnTheBeatAndPlayThrough) {
    const struct {
        const char* id;
        int tempo;
        bool adpcm;
    } songs[] = {{"AL01", 100, true}, {"AL02", 120, false}, {"AL03", 140, false}};
    size_t previousNotes = 0;
    for (const auto& s : songs) {
        SCOPED_TRACE(s.id);
        EXPECT_TRUE(SongIsValid(dir_->Str(), s.id, false));
        // This is one eighth note in sheet time. At tempo 100 it is 88200*60/200 = 26460, and at
        // tempo 120 it is 22050.
        const uint32_t eighth = 88200 * 60 / (s.tempo * 2);
        for (const TSongLevel level : {slNormal, slHard, slEasy}) {
            TSongLoadConfig c;
            c.level = level;
            TSongData d;
            std::string error;
            ASSERT_TRUE(LoadSong(dir_->Str(), s.id, c, d, error)) << error;
            EXPECT_EQ(d.version, 111);
            EXPECT_EQ(d.musicAdpcm, s.adpcm);
            EXPECT_EQ(d.keys.size(), 8u);
            EXPECT_FALSE(d.curtain.empty());
            EXPECT_EQ(d.anime.tempo, s.tempo);
            EXPECT_GT(d.anime.runEnd[arPerform], d.anime.runStart[arPerform]);
            size_t playable = 0, words = 0, autoNotes = 0;
            std::set<int> lanes, sounds;
            for (const TMusicNote& n : d.sheet.notes) {
                EXPECT_EQ(n.time % eighth, 0u) << n.time;
                // Entries with a negative lane are counted as words and are never played.
                if (n.lane < 0) {
                    ++words;
                    continue;
                }
                ++playable;
                lanes.insert(n.lane);
                sounds.insert(n.sound);
                autoNotes += n.autoPlay;
                // Only the hard level may use lanes 8 to 29; the other levels stay within lanes 0
                // to 7.
                EXPECT_TRUE(level == slHard ? n.lane < 30 : n.lane < 8) << n.lane;
            }
            EXPECT_EQ(words, 4u);
            EXPECT_GE(sounds.size(), 5u);
            if (level == slHard) {
                EXPECT_GE(*lanes.rbegin(), 10);
            }
            if (level == slEasy) {
                EXPECT_GT(autoNotes, 0u);
                EXPECT_LT(autoNotes, playable);
            } else {
                EXPECT_EQ(autoNotes, 0u);
            }
            // The normal level of each song must have more playable notes than the song before it.
            if (level == slNormal) {
                EXPECT_GT(playable, previousNotes);
                previousNotes = playable;
            }
        }

        // Auto-play through the sheet: every playable note sounds, the song clears.
        TSongLoadConfig c;
        c.autoMode = true;
        TSongData d;
        std::string error;
        ASSERT_TRUE(LoadSong(dir_->Str(), s.id, c, d, error)) << error;
        AutoHost host;
        TPlayConfig pc;
        pc.autoMode = true;
        TMusicPlay play(host, pc);
        play.Load(d.sheet, d.anime);
        play.RunInit();
        play.Start();
        TFrameInput none;
        // Frames are stepped until the perform phase, up to 200 frames of 33 ms each.
        for (int f = 0; f < 200 && play.Phase() != ppPerform; ++f, host.millis += 33) play.StepFrame(1, none);
        ASSERT_EQ(play.Phase(), ppPerform);
        const uint32_t end = d.sheet.notes.back().time + 88200;
        // The clock runs to one 88200 step past the last note, 2940 per frame, so the last note's
        // time is reached.
        for (host.clock = 0; host.clock < end; host.clock += 2940) play.StepFrame(1, none);
        int playable = 0;
        for (const TMusicNote& n : d.sheet.notes) playable += n.lane >= 0;
        EXPECT_EQ(host.sounds, playable);
        // Stopping the music lets the play reach its result; up to 80 frames are allowed for it to
        // become cleared.
        host.playing = false;
        for (int f = 0; f < 80 && play.Result() == prNone; ++f, host.millis += 33) play.StepFrame(1, none);
        EXPECT_EQ(play.Result(), prCleared);
    }
}

}  // namespace
