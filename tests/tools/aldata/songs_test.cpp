// The generated songs read back through the song loader and played through
// in auto mode: every note on an eighth of its song's tempo, each song
// denser than the one before, all three levels loadable, and auto-play
// reaching the end of the sheet with the song cleared. Their stage: every
// picture Anime.txt names decodes at the size the stage draws it, and the
// stage commands use only what is declared, in time order.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "adventure/support_picture.h"
#include "adventure/support_text.h"
#include "engine/archive/file_man.h"
#include "engine/raster/alpha.h"
#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "menus/song_ranking.h"
#include "performance/music_play.h"
#include "performance/song_data.h"
#include "tests/support/game_run.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Fixture whose data set is chosen once per suite and shared through static members.
// SetUpTestSuite sets root_ and status_, SetUp rejects each case whose builder run failed, and
// TearDownTestSuite frees both pointers.
class GeneratedSongs : public ::testing::Test {
protected:
    // The build's data set when it is current, else a builder run of the
    // suite's own (every case is a process of its own under CTest).
    static void SetUpTestSuite() {
        // An empty path means there is no current built data set, so the suite falls back to
        // building its own.
        if (const fs::path built = altest::CurrentBuiltDataSet(); !built.empty()) {
            root_ = new std::string(built.string());
            status_ = 0;
            return;
        }
        // own_ stays allocated until TearDownTestSuite, so the temporary directory that root_
        // points into lives as long as the suite does.
        own_ = new altest::TTempDir("aldata_songs");
        root_ = new std::string(own_->Str());
        // The builder's exit status is only recorded here. Each case then checks it in SetUp, so a
        // failed build fails every case instead of letting them read an empty directory.
        status_ = altest::RunProcess({altest::BuiltTool("aldata").string(), own_->Str()}).status;
    }
    static void TearDownTestSuite() {
        delete root_;
        delete own_;
        root_ = nullptr;
        own_ = nullptr;
    }
    // ASSERT inside SetUp stops the case before its body runs.
    void SetUp() override { ASSERT_EQ(status_, 0); }
    static std::string* root_;
    static altest::TTempDir* own_;
    static int status_;
};
std::string* GeneratedSongs::root_ = nullptr;
altest::TTempDir* GeneratedSongs::own_ = nullptr;
// Holds -1 until SetUpTestSuite replaces it with 0 or the builder's status.
int GeneratedSongs::status_ = -1;

// Scripted play host. The test sets clock and millis by hand and reads sounds afterwards. No real
// audio or timer is involved, so playback moves only as fast as the test advances these fields.
struct AutoHost : TPlayHost {
    uint32_t clock = 0;
    bool playing = false;
    int sounds = 0;
    void StartMusic() override { playing = true; }
    void StopMusic() override { playing = false; }
    bool MusicPlaying() override { return playing; }
    // The reported position is twice clock, so the test steps clock in the same units as the
    // sheet's note times.
    uint32_t MusicBytePosition() override { return clock * 2; }
    int32_t millis = 0;
    int32_t Millis() override { return millis; }
    void ResetMillis() override { millis = 0; }
    // Counts every key sound so the test can compare it with the number of playable notes.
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
        EXPECT_TRUE(SongIsValid(*root_, s.id, false));
        // Note times use 88200 units per second, so half a beat is 88200 * 60 / (tempo * 2) units.
        // At tempo 100 that gives 26460, at 120 it gives 22050, and at 140 it gives 18900. Every
        // note's time must be a multiple of that value.
        const uint32_t eighth = 88200 * 60 / (s.tempo * 2);
        // Normal comes first only for readability. The previousNotes check below looks at slNormal
        // alone, so it compares the normal level of one song with the normal level of the song
        // before it.
        for (const TSongLevel level : {slNormal, slHard, slEasy}) {
            TSongLoadConfig c;
            c.level = level;
            TSongData d;
            std::string error;
            ASSERT_TRUE(LoadSong(*root_, s.id, c, d, error)) << error;
            EXPECT_EQ(d.version, 111);
            EXPECT_EQ(d.musicAdpcm, s.adpcm);
            EXPECT_EQ(d.keys.size(), 8u);
            EXPECT_FALSE(d.curtain.empty());
            EXPECT_EQ(d.anime.tempo, s.tempo);
            // The perform run of the stage table must hold at least one record.
            EXPECT_GT(d.anime.runEnd[arPerform], d.anime.runStart[arPerform]);
            size_t playable = 0, words = 0, autoNotes = 0;
            std::set<int> lanes, sounds;
            for (const TMusicNote& n : d.sheet.notes) {
                EXPECT_EQ(n.time % eighth, 0u) << n.time;
                // Notes with a negative lane are words, not keys. Exactly four are expected per
                // level, and they are excluded from every lane, sound and auto-play count.
                if (n.lane < 0) {
                    ++words;
                    continue;
                }
                ++playable;
                lanes.insert(n.lane);
                sounds.insert(n.sound);
                autoNotes += n.autoPlay;
                // Hard may use lanes up to 29, while normal and easy stay within the eight keys.
                // The check after the loop requires hard to actually use a lane of 10 or more.
                EXPECT_TRUE(level == slHard ? n.lane < 30 : n.lane < 8) << n.lane;
            }
            EXPECT_EQ(words, 4u);
            EXPECT_GE(sounds.size(), 5u);
            if (level == slHard) {
                EXPECT_GE(*lanes.rbegin(), 10);
            }
            // Only easy marks notes for auto-play, and it must leave at least one note for the
            // player.
            if (level == slEasy) {
                EXPECT_GT(autoNotes, 0u);
                EXPECT_LT(autoNotes, playable);
            } else {
                EXPECT_EQ(autoNotes, 0u);
            }
            // previousNotes starts at 0, so AL01 only has to have some playable notes. AL02 must
            // then have more than AL01, and AL03 more than AL02.
            if (level == slNormal) {
                EXPECT_GT(playable, previousNotes);
                previousNotes = playable;
            }
        }

        // Auto-play through the sheet: every playable note sounds, the song clears.
        TSongLoadConfig c;
        // Auto mode is set on both the load config and the play config. The sheet loaded here is
        // the one replayed below.
        c.autoMode = true;
        TSongData d;
        std::string error;
        ASSERT_TRUE(LoadSong(*root_, s.id, c, d, error)) << error;
        AutoHost host;
        TPlayConfig pc;
        pc.autoMode = true;
        TMusicPlay play(host, pc);
        play.Load(d.sheet, d.anime);
        play.RunInit();
        play.Start();
        TFrameInput none;
        // Advances at most 200 frames, 33 ms apart on the fake timer, until the intro phases give
        // way to perform. The ASSERT after the loop catches a song that never gets there.
        for (int f = 0; f < 200 && play.Phase() != ppPerform; ++f, host.millis += 33) play.StepFrame(1, none);
        ASSERT_EQ(play.Phase(), ppPerform);
        // Runs 88200 units past the last note so that the final notes are reached and sounded
        // before playback stops.
        const uint32_t end = d.sheet.notes.back().time + 88200;
        // Each frame moves the music position 2940 units, and the player sounds the auto notes as
        // the position passes them.
        for (host.clock = 0; host.clock < end; host.clock += 2940) play.StepFrame(1, none);
        int playable = 0;
        for (const TMusicNote& n : d.sheet.notes) playable += n.lane >= 0;
        // Every playable note must sound exactly once: none skipped and none doubled.
        EXPECT_EQ(host.sounds, playable);
        // Stopping the fake music lets the player finish. The song then gets up to 80 more frames
        // to report a result.
        host.playing = false;
        for (int f = 0; f < 80 && play.Result() == prNone; ++f, host.millis += 33) play.StepFrame(1, none);
        EXPECT_EQ(play.Result(), prCleared);
    }
}

// The song ranking finds each song's name picture in its data set, packed
// (AL01) or a folder (AL02, AL03).
TEST_F(GeneratedSongs, RankingReadsTheSongNamePictureFromPackAndFolder) {
    // Collects the songs found under the data set root. The same object answers both the valid and
    // the load queries below.
    const TSongPictures songs = SongFolderPictures(*root_);
    for (const char* id : {"AL01", "AL02", "AL03"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(songs.valid(TSongID::FromText(id)));
        TNxRGBPanel panel(nullptr);
        ASSERT_TRUE(songs.load(TSongID::FromText(id), "songname.png", panel));
        ASSERT_TRUE(panel.Image());
        EXPECT_EQ(panel.Image()->Width(), 172);
        EXPECT_EQ(panel.Image()->Height(), 32);
        // A failed load of an unknown file name must report false rather than leave an earlier
        // image counted as found.
        EXPECT_FALSE(songs.load(TSongID::FromText(id), "missing.png", panel));
    }
    TNxRGBPanel panel(nullptr);
    // AL09 is not generated, so it is neither valid nor loadable.
    EXPECT_FALSE(songs.valid(TSongID::FromText("AL09")));
    EXPECT_FALSE(songs.load(TSongID::FromText("AL09"), "songname.png", panel));
}

TEST_F(GeneratedSongs, StagePicturesDecodeAndCommandsUseWhatIsDeclared) {
    for (const char* id : {"AL01", "AL02", "AL03"}) {
        SCOPED_TRACE(id);
        TSongData d;
        std::string error;
        ASSERT_TRUE(LoadSong(*root_, id, TSongLoadConfig{}, d, error)) << error;
        TFileMan fm;
        // The stage files sit either in Song/<id>/song.pak or in a folder of that name. The pack
        // is used when it exists.
        const fs::path set = fs::path(*root_) / "Song" / id / "song";
        ASSERT_TRUE(fs::exists(set.string() + ".pak") ? fm.InitPack(set.string() + ".pak") : fm.InitDir(set.string()));
        // Fails the case with the loader's cause when decoding fails, and returns whether an image
        // came back so the size checks run only on a decoded picture.
        auto load = [&](const std::string& name, std::unique_ptr<TNxRGBBits>& bits, std::unique_ptr<TNxAlpha>& alpha) {
            std::string cause;
            EXPECT_TRUE(LoadNewPicture(name, fm, true, bits, alpha, &cause)) << name << ": " << cause;
            return bits != nullptr;
        };

        // Slots and clips seen in the declarations, gathered so the commands checked later can be
        // matched against them. Four characters are indexed by slot.
        std::set<int> pictures, animations, clips[4];
        bool errorClip[4] = {};
        size_t described = 0;
        for (const TAnimeDecl& decl : d.anime.decls) {
            SCOPED_TRACE(decl.file);
            std::unique_ptr<TNxRGBBits> bits;
            std::unique_ptr<TNxAlpha> alpha;
            switch (decl.kind) {
                case TAnimeDecl::dkBgPic:
                case TAnimeDecl::dkBgAnim: {
                    // Backgrounds fill the 640 x 300 stage, without alpha.
                    const std::vector<std::string> files =
                        decl.kind == TAnimeDecl::dkBgPic ? std::vector<std::string>{decl.file} : ExpandBrackets(decl.file, 8);
                    // ExpandBrackets turns a bracketed animation name into its frame files, with
                    // at most 8 expected. An animation needs at least two frames, while a still
                    // picture is its single file.
                    EXPECT_GE(files.size(), decl.kind == TAnimeDecl::dkBgPic ? 1u : 2u);
                    for (const std::string& f : files)
                        if (load(f, bits, alpha)) {
                            EXPECT_EQ(bits->Width(), 640) << f;
                            EXPECT_EQ(bits->Height(), 300) << f;
                        }
                    (decl.kind == TAnimeDecl::dkBgPic ? pictures : animations).insert(decl.slot);
                    break;
                }
                case TAnimeDecl::dkChar:
                case TAnimeDecl::dkCharError:
                    // Simple clips: 64 x 96 cels stacked, cut out by alpha.
                    if (load(decl.file, bits, alpha)) {
                        EXPECT_EQ(bits->Width(), 64);
                        EXPECT_EQ(bits->Height() % 96, 0);
                        // The stacked strip must hold at least one 96-pixel cel for each frame
                        // duration the clip declares.
                        EXPECT_GE(bits->Height() / 96, int(decl.durations.size()));
                        EXPECT_TRUE(alpha);
                    }
                    break;
                case TAnimeDecl::dkCharDesc:
                case TAnimeDecl::dkCharErrorDesc: {
                    // Described clips take cel descriptions in declaration order, one each. The
                    // counter must not run past the list the loader produced.
                    ASSERT_LT(described, d.celDescriptions.size());
                    const TCelDescription& desc = d.celDescriptions[described++];
                    if (load(desc.image, bits, alpha)) {
                        EXPECT_TRUE(alpha);
                        // Counts the cels in a grid of celWidth by celHeight. For example, a 256 x
                        // 192 image with 64 x 96 cels holds 4 * 2 = 8 cels, so every step must
                        // name a cel below 8.
                        const int cels = (bits->Width() / desc.celWidth) * (bits->Height() / desc.celHeight);
                        EXPECT_FALSE(desc.steps.empty());
                        for (const auto& [cel, frames] : desc.steps) EXPECT_LT(cel, cels);
                    }
                    break;
                }
                case TAnimeDecl::dkWave:
                    break;
            }
            // Normal clips are recorded per character slot. Error clips only set a flag, because
            // commands never name them by clip number.
            if (decl.kind == TAnimeDecl::dkChar || decl.kind == TAnimeDecl::dkCharDesc) clips[decl.slot].insert(decl.clip);
            if (decl.kind == TAnimeDecl::dkCharError || decl.kind == TAnimeDecl::dkCharErrorDesc)
                errorClip[decl.slot] = true;
        }
        // Each of the four characters needs a base clip 0 and an error clip.
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(clips[c].count(0)) << "character " << c << " has no base clip 0";
            EXPECT_TRUE(errorClip[c]) << "character " << c << " has no error clip";
        }

        // Every command names a declared slot or clip, and each run is in time order.
        std::set<int> shown;
        for (int run = arInit; run <= arAfter; ++run) {
            int32_t last = 0;
            // Records vary in length. The first word of each record gives its length in words, so
            // `at` jumps from record to record until the end of the run.
            for (int at = d.anime.runStart[run]; at < d.anime.runEnd[run]; at += d.anime.table[at]) {
                // Record layout: r[1] is the time, r[2] the opcode, and r[3] onward its arguments,
                // which are slot, clip or x and y depending on the opcode.
                const int32_t* r = &d.anime.table[at];
                // `last` restarts at 0 for each run, so times only have to be non-decreasing
                // within a run.
                EXPECT_GE(r[1], last) << "run " << run << " record at " << at;
                last = r[1];
                switch (r[2]) {
                    case aoBgPic: EXPECT_TRUE(pictures.count(r[3])) << "BGPIC " << r[3]; break;
                    case aoBgAnim: EXPECT_TRUE(animations.count(r[3])) << "BGANIM " << r[3]; break;
                    case aoChar:
                    case aoCharInit: EXPECT_TRUE(clips[r[3]].count(r[4])) << "character " << r[3] << " clip " << r[4]; break;
                    case aoPos:
                        // A position inside the 640 x 300 stage counts that character as brought
                        // on stage.
                        if (r[4] < 640 && r[5] < 300) shown.insert(r[3]);
                        break;
                    // A WAVE command must name an effect whose sound bytes were loaded.
                    case aoWave: EXPECT_FALSE(d.effects[r[3]].bytes.empty()) << "WAVE " << r[3]; break;
                    default: break;
                }
            }
        }
        EXPECT_EQ(shown.size(), 4u) << "every character comes on stage";
    }
}

}  // namespace
