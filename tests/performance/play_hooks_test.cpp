// The play's calls to the screen within a frame, and its visible-note list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "performance/music_play.h"

namespace {

// Records the screen-side calls of each frame as letters.
struct Recorder : TPlayHost {
    uint32_t clock = 0;
    bool playing = false;
    std::string calls;
    std::vector<std::vector<TVisibleNote>> lists;
    void StartMusic() override { playing = true, clock = 0; }
    void StopMusic() override { playing = false; }
    bool MusicPlaying() override { return playing; }
    uint32_t MusicBytePosition() override { return clock * 2; }
    int32_t Millis() override { return 0; }
    void ResetMillis() override {}
    void StepCharacters(int) override { calls += 'C'; }
    void NotesListed(const std::vector<TVisibleNote>& n, bool) override {
        calls += 'N';
        lists.push_back(n);
    }
    void UpdateScreen(TPlayPhase, int, int) override { calls += 'U'; }
    void StepBackground(int) override { calls += 'B'; }
};

TSongSheet Sheet(const std::string& text) {
    TSongSheetConfig c;
    c.keyNames = {"K.WAV"};
    c.version = 111;
    TSongSheet s;
    std::string error;
    EXPECT_TRUE(ParseSongSheet(text, c, s, error)) << error;
    return s;
}

TAnimeScript Anime() {
    TAnimeScript a;
    std::string error;
    EXPECT_TRUE(ParseAnimeScript("[Load]\n[Init]\n[Before]\n[Perform]\n[After]\n", a, error)) << error;
    return a;
}

struct Rig {
    Recorder host;
    TMusicPlay play;
    explicit Rig(const TPlayConfig& c = {}) : play(host, c) {}
    void ToPerform(const std::string& sheet) {
        play.Load(Sheet(sheet), Anime());
        play.Start();
        play.StepFrame(60, {});
        play.StepFrame(21, {});
        play.StepFrame(1, {});
        ASSERT_EQ(play.Phase(), ppPerform);
        host.calls.clear();
        host.lists.clear();
    }
    void At(uint32_t c, int frames = 1) {
        host.clock = c;
        play.StepFrame(frames, {});
    }
};

TEST(PlayHooks, ScreenStepsComeInFrameOrder) {
    struct Case {
        const char* what;
        bool characters, background;
        int frames;
        const char* calls;
    };
    const Case cases[] = {
        {"both animations", true, true, 1, "CNUB"},
        {"no character animation", false, true, 1, "NUB"},
        {"no background animation", true, false, 1, "CNU"},
        {"no time passed", true, true, 0, "NU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPlayConfig config;
        config.characterAnime = c.characters;
        config.backgroundAnime = c.background;
        Rig r(config);
        r.ToPerform("88200,0,K,D\n");
        r.At(2940, c.frames);
        EXPECT_EQ(r.host.calls, c.calls);
    }
    // Outside the Perform phase the stage steps whatever the settings.
    TPlayConfig still;
    still.characterAnime = still.backgroundAnime = false;
    Rig r(still);
    r.play.Load(Sheet("88200,0,K,D\n"), Anime());
    r.play.Start();
    r.play.StepFrame(1, {});
    EXPECT_EQ(r.host.calls, "CUB");
}

TEST(PlayHooks, ListedNotesSkipWordsAndMoveTheFirstVisibleNote) {
    Rig r;
    // A word cue, then notes on lanes D, J and L.
    r.ToPerform("44100,0,@,words\n88200,0,K,D\n176400,0,K,J\n220500,0,K,L\n");
    r.At(88200 - 8820);
    ASSERT_EQ(r.host.lists.back().size(), 3u);
    EXPECT_EQ(r.host.lists.back()[0].x, 104);
    EXPECT_EQ(r.host.lists.back()[1].x, 304);
    EXPECT_EQ(r.host.lists.back()[1].y, 66);  // lane 4 (J)
    EXPECT_EQ(r.host.lists.back()[2].x, 404);
    EXPECT_EQ(r.host.lists.back()[2].lane, 6);
    EXPECT_EQ(r.play.FirstVisible(), 0);
    // 102 pixels past the line the first note is out on the left: the scans
    // start there from now on, and the next note enters on the right.
    r.At(88200 + 102 * 441);
    EXPECT_EQ(r.host.lists.back().size(), 2u);
    EXPECT_EQ(r.play.FirstVisible(), 1);
    EXPECT_EQ(r.play.VisibleNotes().front().lane, 4);
}

}  // namespace
