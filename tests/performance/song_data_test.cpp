// Reading song folders: SONG.ID, the note sheet, the stage script, cel
// descriptions and whole folders built in a temporary directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/archive/pack.h"
#include "performance/music_unit.h"
#include "performance/song_data.h"
#include "persist/error_log.h"
#include "tests/engine/devices/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds SONG.ID text with exactly `lines` CRLF-ended lines: the version line, "<id> title", then
// filler "x" lines numbered 3 to `lines`. The default of 8 gives a full file; 7 gives a file one
// line short.
std::string IdText(const std::string& version, int lines = 8, const std::string& id = "AL01") {
    std::string t = version + "\r\n" + id + " title\r\n";
    for (int i = 3; i <= lines; ++i) t += "x\r\n";
    return t;
}

// Each case gives the version the check is expected to write back, even for rejected files.
// "Ver1.12" still yields 112, while the malformed "Ver1.111" yields 0. The requested name is
// "al01" in lower case. A file naming AL01 passes, but AL02 or a lower-case al01 in the file is
// rejected.
TEST(SongId, VersionLineLinesAndName) {
    const struct {
        std::string text;
        bool valid;
        int version;
    } cases[] = {
        {IdText("Ver1.11"), true, 111},
        {IdText("Ver1.00"), true, 100},
        {IdText("Ver1.111"), false, 0},   // one more character
        {IdText("Ver1.12"), false, 112},  // past the versions this game reads
        {IdText("Ver0.99"), false, 99},
        {IdText("Ver1.11", 7), false, 111},
        {IdText("Ver1.10", 8, "AL02"), false, 110},
        {IdText("Ver1.10", 8, "al01"), false, 110},
    };
    // `version` starts at -1, so every case shows the check wrote it, including the 0 written for
    // the malformed line.
    for (const auto& c : cases) {
        int version = -1;
        std::string error;
        EXPECT_EQ(CheckSongIdText(c.text, "al01", version, error), c.valid) << c.text;
        EXPECT_EQ(version, c.version) << c.text;
        if (!c.valid) {
            // Every rejection must name SONG.ID in its message.
            EXPECT_NE(error.find("SONG.ID"), std::string::npos);
        }
    }
}

// The order of keyNames fixes the sound numbers the sheet refers to: DO.ADP is 0, RE.WAV is 1 and
// MI.WAV is 2. The notes name them in lower case, as "do" and "re".
TSongSheetConfig Config(int version = 110, TSongLevel level = slNormal) {
    TSongSheetConfig c;
    c.version = version;
    c.level = level;
    c.keyNames = {"DO.ADP", "RE.WAV", "MI.WAV"};
    return c;
}

// The comment and the empty line give no note, so eight lines yield six notes. The second field
// becomes `extra` in thousandths: "1.5" gives 1500 and "T2" gives 2000. Lane letters map to
// numbers: ";" is 7, and "g" is 3 except in the version 111 hard case, where it is 8. The "@" word
// cue keeps only "one" in the 110 cases but the whole rest "one, two" in the 111 hard case.
TEST(SongSheet, FieldsSoundsLanesAndTexts) {
    const std::string text =
        "# comment\r\n"
        "\r\n"
        "0,1.5,do,g,la\r\n"
        "100,0,re,;\r\n"
        "200,T2,fa,d\r\n"      // no such key sound: silent
        "300,0,mi,\r\n"        // no key: silent
        "400,0,@,one, two\r\n"
        "500,0,@\r\n";
    struct {
        int version;
        TSongLevel level;
        int laneG;
        const char* word;
    } cases[] = {{110, slNormal, 3, "one"}, {111, slHard, 8, "one, two"}, {110, slEasy, 3, "one"}};
    for (const auto& c : cases) {
        TSongSheet s;
        std::string error;
        ASSERT_TRUE(ParseSongSheet(text, Config(c.version, c.level), s, error)) << error;
        ASSERT_EQ(s.notes.size(), 6u);
        EXPECT_EQ(s.notes[0].time, 1u);  // 0 is stored as 1
        EXPECT_EQ(s.notes[0].extra, 1500);
        EXPECT_EQ(s.notes[0].sound, 0);
        EXPECT_EQ(s.notes[0].lane, c.laneG);
        EXPECT_STREQ(s.Word(s.notes[0].textOffset), "la");
        EXPECT_EQ(s.notes[1].sound, 1);
        EXPECT_EQ(s.notes[1].lane, 7);
        EXPECT_EQ(s.notes[1].textOffset, -1);
        // Only the easy level marks this note for automatic play.
        EXPECT_EQ(s.notes[1].autoPlay, c.level == slEasy ? 1 : 0);
        EXPECT_EQ(s.notes[2].extra, 2000);
        // Notes 2 and 3 have no playable key ("fa" names no key sound, and the next note's key
        // field is empty), so both get sound -1 and lane -1.
        for (int i : {2, 3}) {
            EXPECT_EQ(s.notes[i].sound, -1);
            EXPECT_EQ(s.notes[i].lane, -1);
        }
        EXPECT_EQ(s.notes[4].sound, -1);
        EXPECT_STREQ(s.Word(s.notes[4].textOffset), c.word);
        EXPECT_GE(s.notes[5].textOffset, 0);  // a word cue without text keeps an empty string
        EXPECT_STREQ(s.Word(s.notes[5].textOffset), "");
    }
}

TEST(SongSheet, DamagedSheetsFailNamingTheLine) {
    const std::string longWord(4000, 'w');
    std::string tooMany, poolFull;
    for (int i = 0; i < 1024; ++i) tooMany += "10,0,do,d\n";
    for (int i = 0; i < 9; ++i) poolFull += "10,0,@," + longWord + "\n";
    const struct {
        std::string text;
        const char* where;
    } cases[] = {
        {"10,0,do,d\nabc,0,do,d\n", "line 2"},
        {"10,0,do,d\n-5,0,do,d\n", "line 2"},
        {"99999999999,0,do,d\n", "line 1"},
        {tooMany, "line 1024"},
        {poolFull, "line 9"},
        {"1,0,do,d," + std::string(5000, 'x') + "\n", "line 1"},
    };
    for (const auto& c : cases) {
        TSongSheet s;
        std::string error;
        EXPECT_FALSE(ParseSongSheet(c.text, Config(), s, error));
        // The message must carry "Song.txt line N" for the first line that cannot be read.
        EXPECT_NE(error.find(std::string("Song.txt ") + c.where), std::string::npos) << error;
    }
}

// A line of spaces is read by the field rules like any other line (a
// silent record at time 1), and a note out of time order is kept; the
// latter is reported with its line.
TEST(SongSheet, LinesReadAsTheyStand) {
    const struct {
        std::string text;
        size_t notes;
        uint32_t lastTime;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"10,0,do,d\n   \n", 2, 1, "Song.txt line 2: note time 1 is earlier"},
        {"  \t \r\n10,0,do,d\n", 2, 10, nullptr},
        {"200,0,do,d\n100,0,re,f\n300,0,do,d\n", 3, 300, "Song.txt line 2: note time 100 is earlier"},
    };
    for (const auto& c : cases) {
        TSongSheet s;
        std::string error;
        ASSERT_TRUE(ParseSongSheet(c.text, Config(), s, error)) << error;
        ASSERT_EQ(s.notes.size(), c.notes);
        EXPECT_EQ(s.notes.back().time, c.lastTime);
        if (!c.warning) {
            EXPECT_TRUE(s.warnings.empty());
            continue;
        }
        ASSERT_EQ(s.warnings.size(), 1u);
        // rfind with position 0 only matches at the start, so this checks the warning begins with
        // the expected text.
        EXPECT_EQ(s.warnings[0].rfind(c.warning, 0), 0u) << s.warnings[0];
    }
    // A sheet of one space-only line still yields one record. The record has time 1, extra 1, no
    // sound, no lane and no text.
    TSongSheet s;
    std::string error;
    ASSERT_TRUE(ParseSongSheet("   \n", Config(), s, error));
    const TMusicNote& blank = s.notes.at(0);
    EXPECT_EQ(blank.time, 1u);
    EXPECT_EQ(blank.extra, 1);
    EXPECT_EQ(blank.sound, -1);
    EXPECT_EQ(blank.lane, -1);
    EXPECT_EQ(blank.textOffset, -1);
}

// The five section headers in the only order the parser accepts. substr(7) drops the 7 characters
// of "[Load]\n", so a case can write its own lines after its own [Load].
const std::string kHeaders = "[Load]\n[Init]\n[Before]\n[Perform]\n[After]\n";

// Text before the first section is passed over without a warning, and "// comment" is cut from the
// TEMPO line. Three declarations are dropped with warnings: BGPIC slot 40, CHAR07 and the unknown
// FOO. That leaves five in file order: BGPIC 0, BGANIM, CHAR00, ECERR01 and WAVE. The ",BGPIC,1"
// line with an empty time field leaves no record in the table.
TEST(AnimeScript, DeclarationsCommandsAndRuns) {
    const std::string text =
        "junk before the sections\n"
        "[Load]\n"
        "TEMPO,90 // comment\n"
        "BGPIC,0,back.png\n"
        "BGPIC,40,ignored.png\n"
        "BGANIM,1,sky[0-3].bmp,5\n"
        "CHAR00,2,girl.png,turn,4,4\n"
        "ECERR01,girl.txt\n"
        "CHAR07,0,nobody.png\n"
        "WAVE,3,bell.adp\n"
        "FOO,1\n"
        "[Init]\n"
        "5,BGPIC,0\n"
        "[Before]\n"
        ",BGPIC,1\n"
        "1.5,POS00,10,-20\n"
        "[Perform]\n"
        "T2.25,WAVE,3\n"
        "3,END\n"
        "[After]\n"
        "0,CINT01,4\n";
    TAnimeScript a;
    std::string error;
    ASSERT_TRUE(ParseAnimeScript(text, a, error)) << error;
    EXPECT_EQ(a.tempo, 90);
    ASSERT_EQ(a.decls.size(), 5u);
    // The declarations that are ignored are reported, each with its line.
    ASSERT_EQ(a.warnings.size(), 3u);
    EXPECT_EQ(a.warnings[0].rfind("Anime.txt line 5: BGPIC slot 40 is outside 0..31", 0), 0u) << a.warnings[0];
    EXPECT_EQ(a.warnings[1].rfind("Anime.txt line 9: CHAR07: character slot 7", 0), 0u) << a.warnings[1];
    EXPECT_EQ(a.warnings[2].rfind("Anime.txt line 11: unknown declaration \"FOO\"", 0), 0u) << a.warnings[2];
    EXPECT_EQ(a.decls[1].kind, TAnimeDecl::dkBgAnim);
    EXPECT_EQ(a.decls[1].durations, std::vector<int>{5});
    EXPECT_EQ(a.decls[2].loopWord, "turn");
    EXPECT_EQ(a.decls[2].clip, 2);
    // The ECERR01 declaration records the tempo declared above it, 90.
    EXPECT_EQ(a.decls[3].kind, TAnimeDecl::dkCharErrorDesc);
    EXPECT_EQ(a.decls[3].slot, 1);
    EXPECT_EQ(a.decls[3].tempo, 90);
    // Each record is {length in words, time in thousandths, opcode, arguments...}. For example,
    // "1.5,POS00,10,-20" becomes 7 words: 7, 1500, aoPos, character 0, 10, -20, and a frame count
    // of 0 that was not written. "T2.25" is stored as 2250.
    const std::vector<int32_t> table = {5, 0, aoBgPic, 0, 0,                   // [Init] time stored as 0
                                        7, 1500, aoPos, 0, 10, -20, 0,         // [Before]
                                        4, 2250, aoWave, 3, 3, 3000, aoEnd,    // [Perform]
                                        5, 0, aoCharInit, 1, 4};               // [After]
    EXPECT_EQ(a.table, table);
    // Run bounds are indices into the table, with the end one past the last word. The [Init]
    // record fills 0..4 and [Before] fills 5..11, so its end is 12. [Perform] fills 12..18 and
    // [After] fills 19..23, ending at 24.
    EXPECT_EQ(a.runStart[arBefore], 5);
    EXPECT_EQ(a.runEnd[arBefore], 12);
    EXPECT_EQ(a.runStart[arAfter], 19);
    EXPECT_EQ(a.runEnd[arAfter], 24);
}

// 4200 WAVE records of 4 words each make 16800 words, more than the command table takes.
TEST(AnimeScript, DamagedScriptsFail) {
    std::string full = "[Load]\n[Init]\n[Before]\n[Perform]\n";
    for (int i = 0; i < 4200; ++i) full += "1,WAVE,0\n";
    full += "[After]\n";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"[Init]\n[Load]\n[Before]\n[Perform]\n[After]\n", "line 1"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n", "ends before section [After]"},
        {"[Load]\n[Init]\n[Init]\n", "line 3"},
        {kHeaders + "[After]\n", "line 6"},
        {"[Load]\n[Unknown]\n", "line 2"},
        {"[Load]\nTEMPO,fast\n" + kHeaders.substr(7), "line 2: TEMPO"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n1,JUMP,3\n[After]\n", "line 5: unknown command"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n1,BGPIC\n[After]\n", "line 5"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n1,BGPIC,x\n[After]\n", "line 5"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n1,POS00,1\n[After]\n", "line 5"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\nsoon,WAVE,1\n[After]\n", "line 5"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n1,WAVE\n[After]\n", "line 5"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n1,CHAR00,x\n[After]\n", "line 5"},
        {"[Load]\n[Init]\n[Before]\n[Perform]\n1,POS00,1,2,soon\n[After]\n", "line 5"},
        {"[Load]\nBGPIC,first,back.png\n[Init]\n[Before]\n[Perform]\n[After]\n", "line 2: BGPIC"},
        {full, "command table full"},
    };
    // Whatever the fault (section order, a missing or repeated section, a bad value, an unknown
    // command, missing or non-numeric arguments), the message must start with "Anime.txt".
    for (const auto& c : cases) {
        TAnimeScript a;
        std::string error;
        EXPECT_FALSE(ParseAnimeScript(c.text, a, error)) << c.text.substr(0, 80);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.rfind("Anime.txt", 0), 0u) << error;
    }
}

// Timed commands whose slot, character or clip is out of range are kept
// in the table (so the runs' timing stands) and do nothing when they run;
// fades and moves of 0 frames or fewer happen at once. Each such line is
// reported once.
TEST(AnimeScript, OutOfRangeCommandsAreKeptAndReported) {
    // The record keeps the out-of-range values exactly as written. "CHAR05,99" has both a bad slot
    // and a bad clip but gives a single warning. A negative fade and extreme POS values give no
    // warning at all.
    const struct {
        const char* line;
        std::vector<int32_t> record;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"1,BGPIC,32", {5, 1000, aoBgPic, 32, 0}, "picture slot 32 is outside 0..31"},
        {"1,BGANIM,-1,4", {5, 1000, aoBgAnim, -1, 4}, "animation slot -1 is outside 0..7"},
        {"1,CHAR09,1", {5, 1000, aoChar, 9, 1}, "character slot 9 is outside 00..03"},
        {"1,CINT00,40", {5, 1000, aoCharInit, 0, 40}, "clip 40 is outside 0..31"},
        {"1,CHAR05,99", {5, 1000, aoChar, 5, 99}, "character slot 5"},  // one warning for the line
        {"1,POS04,1,2", {7, 1000, aoPos, 4, 1, 2, 0}, "character slot 4"},
        {"1,WAVE,8", {4, 1000, aoWave, 8}, "sound slot 8 is outside 0..7"},
        {"1,BGPIC,1,-3", {5, 1000, aoBgPic, 1, -3}, nullptr},
        {"1,POS00,-20000,99999,-5", {7, 1000, aoPos, 0, -20000, 99999, -5}, nullptr},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags each failure with the script line under test, since the cases share
        // one loop.
        SCOPED_TRACE(c.line);
        TAnimeScript a;
        std::string error;
        ASSERT_TRUE(
            ParseAnimeScript("[Load]\n[Init]\n[Before]\n[Perform]\n" + std::string(c.line) + "\n[After]\n", a, error))
            << error;
        EXPECT_EQ(a.table, c.record);
        if (!c.warning) {
            EXPECT_TRUE(a.warnings.empty());
            continue;
        }
        ASSERT_EQ(a.warnings.size(), 1u);
        EXPECT_EQ(a.warnings[0].rfind("Anime.txt line 5: ", 0), 0u) << a.warnings[0];
        EXPECT_NE(a.warnings[0].find(c.warning), std::string::npos) << a.warnings[0];
    }
}

// These pin down the duration rules. "T60" at tempo 120 is 15 frames and "S1000" is 30. An unknown
// prefix and a result under one frame both give 1. A count past the int range is held at
// INT32_MAX.
TEST(CelDescription, DurationsAndImageLine) {
    EXPECT_EQ(CelDurationFrames("T60", 120), 15);
    EXPECT_EQ(CelDurationFrames("S1000", 120), 30);
    EXPECT_EQ(CelDurationFrames("X60", 120), 1);
    EXPECT_EQ(CelDurationFrames("S10", 120), 1);
    EXPECT_EQ(CelDurationFrames("T2000000000", 1), INT32_MAX);

    TCelDescription d;
    std::string error;
    // The first line that is not a comment gives the image, the cel size and the loop word ("ON"
    // sets loop). "end" stops the step list, so "2,T1" after it is never read. "1,S500" comes to
    // 15 frames.
    ASSERT_TRUE(ParseCelDescription("// clip\ngirl.png,64,96,ON\n0,T60\n1,S500\nend,T1\n2,T1\n", 120, d, error,
                                    "girl.txt"))
        << error;
    EXPECT_TRUE(d.loop);
    EXPECT_EQ(d.steps, (std::vector<std::pair<int, int>>{{0, 15}, {1, 15}}));
    EXPECT_FALSE(ParseCelDescription("girl.png,0,96,on\n", 120, d, error, "girl.txt"));
    EXPECT_NE(error.find("girl.txt line 1"), std::string::npos);
}

// ---- whole folders ----

void Write(const fs::path& p, const std::string& text) {
    // Parent folders are created first, and binary mode keeps "\r\n" from being translated.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The explicit length of 16 keeps the embedded zero bytes, which the const char* constructor alone
// would stop at.
const std::string kWav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);

// Builds root/Song/AL07 with the song subfolder holding SONG.ID, Song.txt, Anime.txt, two pictures
// and a sound. Next to it sit song.wav and key.pak, which packs the two key sounds under
// lower-case names. The loaded keys come back as "DO.ADP" and "RE.WAV".
class SongFolder : public ::testing::Test {
protected:
    void SetUp() override {
        song = root / "Song" / "AL07";
        const fs::path set = song / "song";
        Write(set / "SONG.ID", IdText("Ver1.10", 8, "AL07"));
        Write(set / "Song.txt", "88200,0,do,d\n176400,0,re,k,hello\n");
        Write(set / "Anime.txt", "[Load]\nBGPIC,0,back.png\nWAVE,0,bell.wav\n[Init]\n[Before]\n[Perform]\n[After]\n");
        Write(set / "back.png", "png");
        Write(set / "curtain.png", "png");
        Write(set / "bell.wav", kWav);
        Write(song / "song.wav", kWav);
        Write(root / "k" / "DO.ADP", soundtest::TinyAdp());
        Write(root / "k" / "re.wav", kWav);
        TNxPack pack;
        pack.SetReadOnly(false);
        ASSERT_TRUE(pack.NewPack((song / "key.pak").string()));
        ASSERT_TRUE(pack.AddFile("do.adp", (root / "k" / "DO.ADP").string(), false));
        ASSERT_TRUE(pack.AddFile("re.wav", (root / "k" / "re.wav").string(), false));
        ASSERT_TRUE(pack.EndPack());
    }
    // The song is asked for as "al07" although the folder and the SONG.ID name are "AL07".
    bool Load(TSongData& d, std::string& error, int event = 0) {
        TSongLoadConfig c;
        c.eventNumber = event;
        return LoadSong(root.string(), "al07", c, d, error);
    }
    // tmp must be declared before root, because members are initialised in declaration order and
    // root is taken from tmp.Path().
    altest::TTempDir tmp{"al_song"};
    fs::path root = tmp.Path(), song;
};

// With Song.txt's "k" key at version 110 and the normal level, note 1 lands in lane 5. Only
// song.wav is present, so the music is not ADPCM.
TEST_F(SongFolder, LoadsKeysSheetScriptAndMusic) {
    EXPECT_TRUE(SongIsValid(root.string(), "AL07", false));
    TSongData d;
    std::string error;
    ASSERT_TRUE(Load(d, error)) << error;
    ASSERT_EQ(d.keys.size(), 2u);
    EXPECT_EQ(d.keys[0].name, "DO.ADP");
    EXPECT_TRUE(d.keys[0].adpcm);
    EXPECT_EQ(d.keys[1].name, "RE.WAV");
    ASSERT_EQ(d.sheet.notes.size(), 2u);
    EXPECT_EQ(d.sheet.notes[1].sound, 1);
    EXPECT_EQ(d.sheet.notes[1].lane, 5);
    EXPECT_STREQ(d.sheet.Word(d.sheet.notes[1].textOffset), "hello");
    EXPECT_FALSE(d.musicAdpcm);
    EXPECT_EQ(d.version, 110);
    // The effect sound of slot 0 is kept for the player, the other slots are empty.
    EXPECT_EQ(d.effects[0].name, "BELL.WAV");
    EXPECT_FALSE(d.effects[0].adpcm);
    EXPECT_FALSE(d.effects[0].bytes.empty());
    for (int i = 1; i < 8; ++i) EXPECT_TRUE(d.effects[i].bytes.empty()) << i;
    // The stage picture's bytes are kept, undecoded, for the stage; the
    // sound declaration has no picture.
    ASSERT_EQ(d.pictures.size(), 1u);
    EXPECT_EQ(d.pictures[0].name, "back.png");
    EXPECT_EQ(*d.pictures[0].bytes, (std::vector<uint8_t>{'p', 'n', 'g'}));
    EXPECT_EQ(d.declPictures, (std::vector<std::vector<int>>{{0}, {}}));

    // Adding song.adp and loading into the same TSongData switches musicAdpcm on.
    Write(song / "song.adp", soundtest::TinyAdp());
    ASSERT_TRUE(Load(d, error)) << error;
    EXPECT_TRUE(d.musicAdpcm);
}

// Event 6 is refused by number. Event 2 is refused because the folder holds no event data.
TEST_F(SongFolder, FailuresNameWhatIsWrong) {
    TSongData d;
    std::string error;
    EXPECT_FALSE(Load(d, error, 6));
    EXPECT_NE(error.find("event number 6"), std::string::npos);
    EXPECT_FALSE(Load(d, error, 2));  // no event data set
    EXPECT_NE(error.find("event"), std::string::npos);

    const struct {
        fs::path file;
        std::string text;
        const char* message;
    } cases[] = {
        {"song/Anime.txt", "[Load]\nBGPIC,0,back.gif\n[Init]\n[Before]\n[Perform]\n[After]\n", "line 2: back.gif"},
        {"song/Anime.txt", "[Load]\nWAVE,0,none.wav\n[Init]\n[Before]\n[Perform]\n[After]\n", "line 2: none.wav"},
        {"song/Anime.txt", "[Load]\nBGANIM,0,back[0-1].png\n[Init]\n[Before]\n[Perform]\n[After]\n", "back0.png"},
        {"song/Song.txt", "1,0,do,d\nxx\n", "song\\Song.txt line 2"},
        {"song/bell.wav", "not a sound", "bell.wav is not a readable sound"},
        {"song/SONG.ID", IdText("Ver1.10", 7, "AL07"), "not a valid song"},
        {"song.wav", "", "no music"},
        {"song/curtain.png", "", "curtain.png: missing"},
    };
    for (const auto& c : cases) {
        // SetUp rebuilds the intact folder before each case, so only one file differs from the
        // working song. An empty text means the file is removed instead.
        SetUp();
        if (c.text.empty())
            fs::remove(song / c.file);
        else
            Write(song / c.file, c.text);
        EXPECT_FALSE(Load(d, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // `d` is shared across cases, so empty notes after each failure show that a failed load
        // leaves nothing behind.
        EXPECT_TRUE(d.sheet.notes.empty());  // nothing loaded is kept
    }
}

// What a song's text files hold that is read but ignored reaches the
// error log, naming the file and the line; the song loads.
TEST_F(SongFolder, IgnoredLinesGoToTheErrorLog) {
    Write(song / "song" / "Anime.txt",
          "[Load]\nBGPIC,40,nowhere.png\n[Init]\n[Before]\n[Perform]\n1,WAVE,9\n[After]\n");
    Write(song / "song" / "Song.txt", "88200,0,do,d\n  \n");
    ErrLog().Clear();
    TSongData d;
    std::string error;
    ASSERT_TRUE(Load(d, error)) << error;
    const std::vector<std::string> lines = ErrLog().Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Song\\AL07\\song\\Song.txt line 2: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Song\\AL07\\song\\Anime.txt line 2: BGPIC slot 40", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Song\\AL07\\song\\Anime.txt line 6: WAVE", 0), 0u) << lines[2];
    EXPECT_EQ(d.warnings, lines);
    ErrLog().Clear();
}

// Records only each command's opcode, word 2 of the record layout {length, time, opcode, ...}. The
// music and clock members are inert, so only commands run during a load are seen.
struct InitHost : TPlayHost {
    std::vector<int32_t> ops;
    void StartMusic() override {}
    void StopMusic() override {}
    bool MusicPlaying() override { return false; }
    uint32_t MusicBytePosition() override { return 0; }
    int32_t Millis() override { return 0; }
    void ResetMillis() override {}
    void RunCommand(const int32_t* rec) override { ops.push_back(rec[2]); }
};

// With event 2 the load fails before any command runs. With event 1 both [Init] commands run
// whatever their times, and the [Before] WAVE does not.
TEST_F(SongFolder, UnitLoadsRunsInitAndFreezesItsSettings) {
    Write(song / "song" / "Anime.txt",
          "[Load]\nBGPIC,0,back.png\n[Init]\n9,BGPIC,0\n0,POS00,1,2\n[Before]\n1,WAVE,0\n[Perform]\n[After]\n");
    InitHost host;
    TMusicUnit unit(host);
    unit.SetLevel(slEasy);
    unit.SetEventNumber(2);  // no event data set here
    std::string error;
    EXPECT_FALSE(unit.Load(root.string(), "AL07", error));
    EXPECT_FALSE(unit.Loaded());
    EXPECT_TRUE(host.ops.empty());

    unit.SetEventNumber(1);
    ASSERT_TRUE(unit.Load(root.string(), "AL07", error)) << error;
    EXPECT_EQ(host.ops, (std::vector<int32_t>{aoBgPic, aoPos}));  // only "[Init]", whatever its times
    // Settings changed while loaded do not take effect: the level stays easy and the main volume
    // stays 100. After Release, SetLevel applies again.
    unit.SetLevel(slHard);
    unit.SetVolumes(10, 20);
    EXPECT_EQ(unit.Config().level, slEasy);
    EXPECT_EQ(unit.MainVolume(), 100);
    EXPECT_EQ(unit.GetGauge(), 20);
    EXPECT_EQ(unit.Song()->sheet.notes[0].lane, 2);
    unit.Release();
    EXPECT_FALSE(unit.Loaded());
    unit.SetLevel(slHard);
    EXPECT_EQ(unit.Config().level, slHard);
}

}  // namespace
