// The performance screen with small pictures made here: its panels, the
// notes the play lists and how they are drawn, the clef, gauge, score,
// words, curtain, title card and continue prompt, and a story performance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "performance/music_screen.h"
#include "performance/song_data.h"
#include "platform/font.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

namespace {

using altest::Bytes;

// The three colours are distinct from each other and from every note cell, so a pixel sampled from
// a drawn shot shows which picture it came from.
constexpr uint32_t kSheetColour = 0x102030;
constexpr uint32_t kLetterColour = 0xF0F0F0;
constexpr uint32_t kClefColour = 0x00C0FF;

// The colour of note picture p (its cell in the note pictures).
uint32_t NoteColour(int p) { return 0x400000u + uint32_t(p) * 0x101010u; }

// The row is written blue byte first (24-bit BMP stores pixels as blue, green, red), and the same
// row is repeated for all h rows.
Bytes SolidBmp(int w, int h, uint32_t rgb) {
    Bytes row;
    for (int x = 0; x < w; ++x) row.insert(row.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
    return altest::MakeBmp(24, w, h, std::vector<Bytes>(size_t(h), row));
}

// An RGBA picture whose colour comes from the cell (cw x ch) a pixel is in.
template <class F>
Bytes CellPng(int w, int h, int cw, int ch, F colour, uint8_t alpha = 255) {
    // Rows are built top to bottom, one RGBA quad per pixel.
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        Bytes r;
        for (int x = 0; x < w; ++x) {
            // Each pixel is coloured by the cell it falls in. For SongNote (135 x 132 with 27 x 66
            // cells) this gives 5 columns and 2 rows, so c + 5 * r runs over pictures 0..9.
            const uint32_t c = colour(x / cw, y / ch);
            // The bytes go red, green, blue, then alpha. The MakePng arguments 8 and 6 are the PNG
            // bit depth and the truecolour-with-alpha colour type.
            r.insert(r.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), alpha});
        }
        rows.push_back(r);
    }
    return altest::MakePng(w, h, 8, 6, rows);
}

// A single cell covers the whole picture, so the colour callback sees (0, 0) for every pixel.
Bytes SolidPng(int w, int h, uint32_t rgb) {
    return CellPng(w, h, w, h, [rgb](int, int) { return rgb; });
}

// The system pictures of the screen, as small as the checks allow.
class ScreenData {
public:
    // Every picture is written before InitDir, so the directory already holds the full set when
    // the file manager is pointed at it.
    ScreenData() : dir_("al_screen") {
        Put("SongCurtain.png", SolidPng(4, 48, 0x800000));
        // The sheet is 486 x 188, the same as SheetP in the form; the first test checks SizeX
        // against this.
        Put("SongSheet.bmp", SolidBmp(486, 188, kSheetColour));
        Put("SongScoreFrame.bmp", SolidBmp(4, 4, 0x202020));
        Put("SongPopLarge.bmp", SolidBmp(2, 40, 0x303030));
        Put("SongPopSmall.bmp", SolidBmp(2, 40, 0x303030));
        Put("SongScore.bmp", SolidBmp(2, 20, 0x303030));
        Put("SongFrameBottom.png", SolidPng(2, 2, 0x404040));
        Put("SongFrameLeft.png", SolidPng(2, 2, 0x404040));
        Put("SongFrameRight.png", SolidPng(2, 2, 0x404040));
        Put("SongFrameTop.png", SolidPng(2, 2, 0x404040));
        Put("SongHitLamp.bmp", SolidBmp(2, 2, 0xFFFF00));
        // Five columns by two rows of 27 x 66 note cells. Each cell's colour encodes its picture
        // number, so NoteColour(p) found on screen proves picture p was drawn.
        Put("SongNote.png", CellPng(135, 132, 27, 66, [](int c, int r) { return NoteColour(c + 5 * r); }));
        // Ten by three cells of 27 x 23, all in the letter colour, so any letter drawn shows as
        // kLetterColour.
        Put("SongAlphabet.png", CellPng(270, 69, 27, 23, [](int, int) { return kLetterColour; }));
        Put("SongGclef.png", SolidPng(96, 240, kClefColour));
        Put("SongCount.png", SolidPng(2, 24, 0x505050));
        Put("SongCountYN.png", SolidPng(2, 2, 0x505050));
        fm.InitDir(dir_.Str());
    }
    // An ASSERT inside this helper only returns from Put. The failure is still recorded, but the
    // constructor carries on with the remaining files.
    void Put(const std::string& name, const Bytes& b) { ASSERT_TRUE(altest::WriteBytes(dir_ / name, b)); }
    void Remove(const std::string& name) { std::filesystem::remove(dir_ / name); }

    altest::TTempDir dir_;
    TFileMan fm;
};

// A missing panel records a non-fatal failure and returns one shared dummy panel. The caller's
// chained calls then still have an object to act on, instead of dereferencing null.
TNxRGBPanel& P(TMusicScreen& s, const std::string& name) {
    TNxRGBPanel* p = s.Find(name);
    EXPECT_NE(p, nullptr) << name;
    static TNxRGBPanel none(nullptr);
    return p ? *p : none;
}

// The name is the prefix plus a two-digit index, e.g. ("Curtain", 7) gives "Curtain07". snprintf
// cuts anything longer than 15 characters.
std::string Name(const char* prefix, int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%s%02d", prefix, i);
    return b;
}

// The whole screen drawn into a 640 x 480 picture.
struct TShot {
    TNxRGBBits bits;
    // The picture is cleared first, so any pixel no panel covers reads as 0; the story test relies
    // on this at (5, 5).
    explicit TShot(TMusicScreen& s) {
        bits.SetPixFormat(WorkPixFormat());
        bits.Resize(640, 480);
        bits.Create();
        bits.Cls();
        s.TopPanel()->Draw(&bits, 0, 0, 0, 0, 640, 480);
    }
    // Reads back as 0xRRGGBB, so results compare directly with the colour constants above.
    uint32_t At(int x, int y) const { return bits.PixeltoTNxRGB(bits.PGet(x, y)).ToDWORD(); }
};

// The play's device side: a music clock the test sets.
struct FakeDevices : TPlayHost {
    uint32_t clock = 0;
    bool playing = false;
    int32_t millis = 0;
    // Starting music resets the clock to 0 (both assignments are joined by the comma operator).
    void StartMusic() override { playing = true, clock = 0; }
    void StopMusic() override { playing = false; }
    bool MusicPlaying() override { return playing; }
    // The byte position is twice the clock.
    uint32_t MusicBytePosition() override { return clock * 2; }
    int32_t Millis() override { return millis; }
    void ResetMillis() override { millis = 0; }
};

// A parse failure is recorded without stopping the test, and whatever s holds is returned. The
// only key name is "K.WAV"; every sheet line in these tests names K in its third field.
TSongSheet Sheet(const std::string& text, bool autoMode = false) {
    TSongSheetConfig c;
    c.autoMode = autoMode;
    c.keyNames = {"K.WAV"};
    TSongSheet s;
    std::string error;
    EXPECT_TRUE(ParseSongSheet(text, c, s, error)) << error;
    return s;
}

// The five sections are present but empty, so the play runs with no animation steps.
TAnimeScript EmptyAnime() {
    TAnimeScript a;
    std::string error;
    EXPECT_TRUE(ParseAnimeScript("[Load]\n[Init]\n[Before]\n[Perform]\n[After]\n", a, error)) << error;
    return a;
}

// A song's title card, decoded once per test.
const Bytes& TitleCard() {
    // A function-local static is built on first use and shared by every Rig and test after that.
    static const Bytes card = SolidPng(480, 188, 0xAA5500);
    return card;
}

// A loaded screen driven by a play through the screen host.
struct Rig {
    // Members are constructed in declaration order. devices and screen therefore exist before host
    // binds to them, and host and config exist before play is built from them.
    ScreenData data;
    TSongData song;
    TMusicScreen screen;
    FakeDevices devices;
    TScreenPlayHost host{devices, screen};
    TPlayConfig config;
    TMusicPlay play{host, config};

    // The screen is loaded as soon as the rig is built. A failed load only records a failure, so
    // later checks see an unloaded screen.
    explicit Rig(const TMusicScreenConfig& sc = {}, const Bytes& curtain = TitleCard()) {
        song.curtain = curtain;
        std::string error;
        EXPECT_TRUE(screen.Load(&data.fm, song, sc, error)) << error;
    }
    // One StepFrame call advances all the given frames at once, with these key-downs as that
    // call's input.
    void Step(int frames, std::vector<uint8_t> keys = {}) {
        TFrameInput in;
        in.keyDowns = std::move(keys);
        play.StepFrame(frames, in);
    }
    // The curtain test shows the play in ppBefore after 60 + 21 frames. The final single frame is
    // the one this assertion expects to move the play into ppPerform.
    void ToPerform(const std::string& sheet, bool autoMode = false) {
        play.Load(Sheet(sheet, autoMode), EmptyAnime());
        play.Start();
        Step(60);
        Step(21);
        Step(1);
        ASSERT_EQ(play.Phase(), ppPerform);
    }
    // The clock is set first, so the one frame that follows sees exactly position c.
    void At(uint32_t c, std::vector<uint8_t> keys = {}) {
        devices.clock = c;
        Step(1, std::move(keys));
    }
};

// The sheets below place notes at this position, e.g. "88200,0,K,D".
constexpr uint32_t T = 88200;  // one second into the music

TEST(MusicScreen, FormDeclaresEveryPanelInItsPlace) {
    struct Row {
        const char* name;
        const char* parent;
        int x, y, w, h;
        bool hidden;
    };
    const Row rows[] = {
        {"MusicPanel", nullptr, 0, 0, 640, 480, false}, {"BGPanel", "MusicPanel", 0, 0, 640, 300, false},
        {"Curtain07", "MusicPanel", 0, 112, 640, 16, false}, {"TitleP", "MusicPanel", 82, 56, 480, 188, true},
        {"SheetP", "MusicPanel", 154, 300, 486, 188, false}, {"PopBig03", "ScoreFrameP", 90, 108, 19, 22, false},
        {"PopSmall09", "ScoreFrameP", 123, 142, 8, 11, false}, {"Score08", "ScoreFrameP", 19, 60, 12, 20, true},
        {"HitLamp", "MusicPanel", 239, 300, 25, 27, true}, {"GClef", "MusicPanel", 140, 270, 96, 240, false},
        {"FrameRight", "MusicPanel", 608, 0, 32, 303, false}, {"WordP", "MusicPanel", 32, 262, 576, 26, true},
        {"ContinueCount", "MusicPanel", 110, 56, 420, 120, true},
        {"ContinueInfo", "MusicPanel", 194, 157, 250, 100, true},
    };
    // Each row checks the parent, the rectangle and the hidden flag against the form table.
    const auto form = MusicScreenForm();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TNxFormItem* it = nullptr;
        for (const TNxFormItem& f : form)
            if (std::string(f.Name) == r.name) it = &f;
        ASSERT_NE(it, nullptr);
        // A null parent is compared as an empty string, so a top-level panel matches a row with no
        // parent.
        EXPECT_EQ(r.parent ? std::string(r.parent) : "", it->Parent ? std::string(it->Parent) : "");
        EXPECT_EQ(it->X, r.x);
        EXPECT_EQ(it->Y, r.y);
        EXPECT_EQ(it->W, r.w);
        EXPECT_EQ(it->H, r.h);
        // A panel counts as hidden when its Settings text contains "Hidden"; null Settings counts
        // as empty.
        EXPECT_EQ(std::string(it->Settings ? it->Settings : "").find("Hidden") != std::string::npos, r.hidden);
    }

    // Loaded: the shared pictures, the blocks, the sizes kept.
    Rig rig;
    TMusicScreen& s = rig.screen;
    ASSERT_TRUE(s.Loaded());
    EXPECT_EQ(P(s, "Curtain18").Image(), P(s, "Curtain00").Image());
    EXPECT_EQ(P(s, "Curtain18").SizeY(), 16);
    // The 4 x 48 curtain picture cut into strips 16 high gives 48 / 16 = 3 blocks, the indices
    // 0..2 that the curtain test steps through.
    EXPECT_EQ(P(s, "Curtain18").NumBlock(), 3);
    EXPECT_EQ(P(s, "Score05").Image(), P(s, "Score00").Image());
    EXPECT_EQ(P(s, "PopSmall04").NumBlock(), 20);
    // Twelve blocks cover the countdown indices 0..11 used by the continue-prompt test.
    EXPECT_EQ(P(s, "ContinueCount").NumBlock(), 12);
    EXPECT_EQ(P(s, "ContinueCount").Image(), nullptr);  // loaded when the prompt opens
    EXPECT_EQ(P(s, "SheetP").SizeX(), 486);
    EXPECT_EQ(P(s, "BGPanel").Image()->Width(), 640);
    EXPECT_EQ(P(s, "BGPanel").Image()->Height(), 300);
    EXPECT_EQ(P(s, "WordP").MaskMode(), mmKey);
    for (const char* f : {"FrameTop", "FrameLeft", "FrameRight", "FrameBottom"}) EXPECT_TRUE(P(s, f).Visible()) << f;

    // The second Release on an already released screen must leave it unloaded with no top panel.
    s.Release();
    s.Release();
    EXPECT_FALSE(s.Loaded());
    EXPECT_EQ(s.TopPanel(), nullptr);
}

TEST(MusicScreen, MissingSystemPictureFailsTheLoad) {
    // Each name gets its own ScreenData, so exactly one picture is missing per pass. The error
    // must name the missing file, and no top panel may be left behind.
    for (const char* name : {"SongSheet.bmp", "SongNote.png", "SongGclef.png", "SongCurtain.png"}) {
        SCOPED_TRACE(name);
        ScreenData data;
        data.Remove(name);
        TMusicScreen s;
        std::string error;
        EXPECT_FALSE(s.Load(&data.fm, TSongData{}, {}, error));
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_EQ(s.TopPanel(), nullptr);
    }
}

TEST(MusicScreen, NotesScrollOntoTheJudgementLine) {
    Rig r;
    // The sheet is a single note on key D at T.
    r.ToPerform("88200,0,K,D\n");
    r.At(T - 8820);  // 100 ms before
    ASSERT_EQ(r.screen.Notes().size(), 1u);
    // Between T - 8820 (104) and T (84) the note moves 20 pixels leftward.
    EXPECT_EQ(r.screen.Notes()[0].x, 104);
    r.At(T);
    ASSERT_EQ(r.screen.Notes().size(), 1u);
    const TVisibleNote n = r.screen.Notes()[0];
    EXPECT_EQ(n.x, 84);
    EXPECT_EQ(n.y, 65);        // lane 2's row
    EXPECT_EQ(n.picture, 2);   // lane 2's picture
    EXPECT_EQ(n.lane, 2);

    // Drawn on the sheet: the note's cell, its key letter 43 pixels lower
    // for pictures 0..4, the sheet around it.
    TShot shot(r.screen);
    const int sx = 154, sy = 300;
    // Points (1, 1) and (26, 42) sit inside the 27 x 66 note cell, so both show the lane-2 cell
    // colour.
    EXPECT_EQ(shot.At(sx + n.x + 1, sy + n.y + 1), NoteColour(2));
    EXPECT_EQ(shot.At(sx + n.x + 26, sy + n.y + 42), NoteColour(2));
    EXPECT_EQ(shot.At(sx + n.x + 1, sy + n.y + 44), kLetterColour);
    // Column 28 is past the 27-pixel cell, so the sheet colour shows there.
    EXPECT_EQ(shot.At(sx + n.x + 28, sy + n.y + 1), kSheetColour);
    // The hit lamp is lit while the note is within 20 ms.
    EXPECT_TRUE(P(r.screen, "HitLamp").Visible());
}

TEST(MusicScreen, HitNoteDropsAndRisesBack) {
    Rig r;
    r.ToPerform("88200,0,K,D\n");
    // The hit lands 100 clock units before the note's time.
    r.At(T - 100, {0x20});  // D pressed: a best hit
    ASSERT_EQ(r.screen.Notes().size(), 1u);
    // The struck note is drawn 16 pixels below its lane row.
    EXPECT_EQ(r.screen.Notes()[0].y, 65 + 16);
    EXPECT_EQ(r.screen.ClefDrawn(), 6);
    std::vector<int> ys, clef;
    for (int f = 0; f < 5; ++f) {
        // Each call moves the clock 441 units past T, one frame at a time.
        r.At(T + 441 * uint32_t(f + 1));
        ys.push_back(r.screen.Notes()[0].y - 65);
        clef.push_back(r.screen.ClefDrawn());
    }
    // After the 16-pixel drop the note climbs back 4 pixels a frame and stays on its row once it
    // reaches 0.
    EXPECT_EQ(ys, (std::vector<int>{12, 8, 4, 0, 0}));
    // The clef eases back one size step every 4 frames.
    EXPECT_EQ(clef, (std::vector<int>{6, 6, 6, 5, 5}));
}

TEST(MusicScreen, AutoNotesUseTheirOwnPictures) {
    Rig r;
    // Two notes at the same moment on D and on K are parsed in auto mode.
    r.ToPerform("88200,0,K,D\n88200,0,K,K\n", true);
    r.At(T - 8820);
    ASSERT_EQ(r.screen.Notes().size(), 2u);
    EXPECT_EQ(r.screen.Notes()[0].picture, 4);  // lane 2 (picture 2)
    EXPECT_EQ(r.screen.Notes()[1].picture, 9);  // lane 5 (picture 7)
}

TEST(MusicScreen, AtMost256NotesAreDrawn) {
    std::string sheet;
    // 300 notes spaced 294 units apart span T to T + 87906.
    for (int i = 0; i < 300; ++i) sheet += std::to_string(T + 294u * uint32_t(i)) + ",0,K,D\n";
    Rig r;
    r.ToPerform(sheet);
    // The snapshot is taken half a second (44100 units) before the first note.
    r.At(T - 88200 / 2);
    EXPECT_EQ(r.screen.Notes().size(), 256u);
    for (const TVisibleNote& n : r.screen.Notes()) {
        // Every listed note's x must lie in the range -17 to 485.
        EXPECT_GT(n.x, -18);
        EXPECT_LE(n.x, 485);
    }
}

TEST(MusicScreen, NotesMarkTheirCellsClippedToTheSheet) {
    Rig r;
    TMusicScreen& s = r.screen;
    // An UpdateScreen call with step 2 puts the screen in the perform phase before notes are
    // listed.
    s.UpdateScreen(ppPerform, 1, 2);
    TNxRGBPanel& sheet = P(s, "SheetP");
    struct Case {
        int x, y;
        TNxRect want;
    };
    const Case cases[] = {
        {100, 10, {100, 10, 127, 76}},
        {470, 150, {470, 150, 486, 180}},
        {-10, 20, {9, 20, 17, 86}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The note list is emptied and the modified marks cleared, so only this note's cell is
        // measured.
        s.NotesListed({}, false);
        s.TopPanel()->ClrModifyToChild();
        s.NotesListed({TVisibleNote{c.x, c.y, 0, 0}}, false);
        TNxRect got;
        ASSERT_TRUE(sheet.GetModifiedRect(got));
        EXPECT_EQ(got, c.want);
        // Next frame the old cell is marked again, to be drawn away.
        s.TopPanel()->ClrModifyToChild();
        s.NotesListed({}, false);
        ASSERT_TRUE(sheet.GetModifiedRect(got));
        EXPECT_EQ(got, c.want);
    }
}

TEST(MusicScreen, AQuietFrameMarksNothing) {
    Rig r;
    // The note sits at 882000, ten seconds in, so the early frames have nothing on the sheet.
    r.ToPerform("882000,0,K,D\n");  // ten seconds in: nothing on the sheet yet
    r.At(2940 * 2);
    r.screen.TopPanel()->ClrModifyToChild();
    r.At(2940 * 3);
    // Two frames with nothing new leave no panel marked.
    EXPECT_FALSE(r.screen.TopPanel()->GetModified());
    // A note coming in marks its cell on the sheet and nothing else.
    r.At(882000 - 88200 * 2);
    TNxRect got;
    ASSERT_TRUE(r.screen.TopPanel()->GetModifiedRect(got));
    EXPECT_EQ(got, (TNxRect{154 + 484, 300 + 65, 640, 300 + 65 + 66}));
}

TEST(MusicScreen, NotesAreDrawnOnlyWhileTheSongPlays) {
    Rig r;
    TMusicScreen& s = r.screen;
    const int x = 154 + 200 + 2, y = 300 + 40 + 2;
    for (TPlayPhase phase : {ppBefore, ppPerform, ppAfter}) {
        SCOPED_TRACE(int(phase));
        // Picture 7 is listed at sheet (200, 40) with the flag set, before each phase's update.
        s.NotesListed({TVisibleNote{200, 40, 7, 1}}, true);
        s.UpdateScreen(phase, 1, 2);
        TShot shot(s);
        EXPECT_EQ(shot.At(x, y), phase == ppPerform ? kLetterColour : kSheetColour);  // pictures 5..9: letter at y
        // Thirty pixels below the letter point, inside the cell, the picture-7 colour shows only
        // in ppPerform.
        EXPECT_EQ(shot.At(x, y + 30), phase == ppPerform ? NoteColour(7) : kSheetColour);
        EXPECT_EQ(P(s, "HitLamp").Visible(), phase == ppPerform);
    }
}

TEST(MusicScreen, ClefIsRedrawnOnlyWhenItsSizeChanges) {
    Rig r;
    TMusicScreen& s = r.screen;
    // After Load the clef has been drawn once, at size 2. An update with the same step 2 must not
    // redraw it.
    EXPECT_EQ(s.ClefDrawn(), 2);
    EXPECT_EQ(s.ClefDraws(), 1);
    s.UpdateScreen(ppPerform, 1, 2);
    EXPECT_EQ(s.ClefDraws(), 1);
    struct Case {
        int step, left, top;  // where the scaled clef starts
    };
    // A 96 x 240 clef inset by (16, 40) at step 2 is 64 x 160; inset by (24, 60) at step 0 it is
    // 48 x 120. The inset is equal on both sides, so the clef stays centred.
    for (const Case& c : {Case{6, 0, 0}, Case{2, 16, 40}, Case{0, 24, 60}}) {
        SCOPED_TRACE(c.step);
        s.UpdateScreen(ppPerform, 1, c.step);
        const TNxAlpha& a = *P(s, "GClef").Alpha();
        EXPECT_EQ(a.PGet(c.left, c.top), 255);
        EXPECT_EQ(a.PGet(95 - c.left, 239 - c.top), 255);
        if (c.left > 0) {
            // The pixel just outside each corner of the scaled clef must be transparent.
            EXPECT_EQ(a.PGet(c.left - 1, c.top), 0);
            EXPECT_EQ(a.PGet(96 - c.left, 239 - c.top), 0);
        }
    }
    // The load draw plus the three size changes make 4 draws.
    EXPECT_EQ(s.ClefDraws(), 4);
    TShot shot(s);
    // The clef's centre, (140 + 48, 270 + 120), is clef-coloured in the shot.
    EXPECT_EQ(shot.At(140 + 48, 270 + 120), kClefColour);
}

// Each returned value is the block index of panels prefix00 to prefix(n-1).
std::vector<int> Blocks(TMusicScreen& s, const char* prefix, int n) {
    std::vector<int> b;
    for (int i = 0; i < n; ++i) b.push_back(P(s, Name(prefix, i)).BlockIndex());
    return b;
}

TEST(MusicScreen, GaugeSegmentsAndTheirBlinking) {
    Rig r;
    TMusicScreen& s = r.screen;
    s.SetGauge(20);
    // In these values an unlit big segment i shows block i and a lit one shows 5 + i; gauge 20
    // lights two.
    EXPECT_EQ(Blocks(s, "PopBig", 5), (std::vector<int>{5, 6, 2, 3, 4}));
    // An unlit small segment i shows block i and a lit one shows 10 + i.
    EXPECT_EQ(Blocks(s, "PopSmall", 10), (std::vector<int>{10, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    s.SetGauge(37);
    EXPECT_EQ(Blocks(s, "PopBig", 5), (std::vector<int>{5, 6, 7, 3, 4}));
    EXPECT_EQ(Blocks(s, "PopSmall", 10), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 8, 9}));
    // Eight frames are passed in one call, and the big segments keep the same blocks.
    s.UpdateScreen(ppPerform, 8, 2);  // below 40 nothing blinks
    EXPECT_EQ(Blocks(s, "PopBig", 5), (std::vector<int>{5, 6, 7, 3, 4}));

    s.SetGauge(59);
    EXPECT_EQ(Blocks(s, "PopSmall", 10), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    std::vector<int> firstSegment{Blocks(s, "PopBig", 5)[0]};
    // A sample is taken after frames 7, 15, 23, 31 and 39 of single-frame updates. The first big
    // segment cycles through blocks 5, 10 and 15.
    for (int f = 0; f < 40; ++f) {
        s.UpdateScreen(ppPerform, 1, 2);
        if (f % 8 == 7) firstSegment.push_back(Blocks(s, "PopBig", 5)[0]);
    }
    EXPECT_EQ(firstSegment, (std::vector<int>{5, 10, 15, 10, 5, 10}));
    // With gauge 59, all five big segments end on blocks 10 to 14.
    EXPECT_EQ(Blocks(s, "PopBig", 5), (std::vector<int>{10, 11, 12, 13, 14}));
}

TEST(MusicScreen, ScoreDigits) {
    Rig r;
    TMusicScreen& s = r.screen;
    struct Case {
        int32_t score;
        std::string shown;  // the visible digits, most significant first
    };
    for (const Case& c : {Case{1040, "1040"}, Case{0, "0"}, Case{999999999, "999999999"}, Case{7, "7"}}) {
        SCOPED_TRACE(c.score);
        s.SetScore(c.score);
        std::string shown;
        // Digits are read from the highest panel down, skipping hidden ones. Leading zeros are
        // hidden, but a score of 0 still shows one "0", and each digit is its panel's block index.
        for (int i = TMusicScreen::kScoreDigits - 1; i >= 0; --i) {
            TNxRGBPanel& d = P(s, Name("Score", i));
            if (d.Visible()) shown += char('0' + d.BlockIndex());
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(MusicScreen, PlayRedrawsGaugeAndScoreAfterEveryAward) {
    Rig r;
    r.ToPerform("88200,0,K,D\n");
    r.At(T - 100, {0x20});
    // A best hit raised the gauge to 21, lighting only the first small segment, and scored 35
    // points.
    EXPECT_EQ(Blocks(r.screen, "PopSmall", 2), (std::vector<int>{10, 11}));  // gauge 21
    EXPECT_EQ(P(r.screen, "Score01").BlockIndex(), 3);                       // 35 points
    EXPECT_EQ(P(r.screen, "Score00").BlockIndex(), 5);
    r.At(T + 441, {0x1E});  // A on an empty lane: a stray press
    // The stray press unlit the first small segment again.
    EXPECT_EQ(Blocks(r.screen, "PopSmall", 2), (std::vector<int>{10, 1}));
}

TEST(MusicScreen, NormalWordsAreCentredWithAnOutline) {
    Rig r;
    TMusicScreen& s = r.screen;
    TNxRGBPanel& w = P(s, "WordP");
    // Forty-eight bytes at 12 pixels each give 48 * 12 = 576, exactly WordP's width; WordX then
    // comes out as 1.
    const std::string text48(48, 'M');
    s.ShowWord(text48.c_str());
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(s.WordX(), 1);
    TNxFontDesc d;
    d.Name = kNxFaceMsGothic;
    d.Height = -24;
    d.Pitch = fpFixed;
    EXPECT_EQ(GetNonAntiAliasedFont(d)->TextExtent(text48).cx, 576);  // 12 pixels a byte

    // Only white text, its grey outline and the key colour: no edge mixes
    // text and key.
    const TNxRGBBits& b = *w.Image();
    int white = 0, grey = 0, beyond = 0, other = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint32_t c = b.PixeltoTNxRGB(b.PGet(x, y)).ToDWORD();
            white += c == 0xFFFFFF;
            grey += c == 0x444444;
            // Any colour other than white text, its 0x444444 outline or the 0x00FF00 key counts as
            // other.
            other += c != 0xFFFFFF && c != 0x444444 && c != 0x00FF00;
            // No text pixel may sit in the first column or the first row.
            if (c == 0xFFFFFF && (x < 1 || y < 1)) ++beyond;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(grey, 0);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(beyond, 0);
    // Every text pixel has no key-coloured neighbour left of it or above it.
    for (int y = 1; y < b.Height(); ++y)
        for (int x = 1; x < b.Width(); ++x)
            if (b.PixeltoTNxRGB(b.PGet(x, y)).ToDWORD() == 0xFFFFFF) {
                ASSERT_NE(b.PixeltoTNxRGB(b.PGet(x - 1, y)).ToDWORD(), 0x00FF00u) << x << "," << y;
                ASSERT_NE(b.PixeltoTNxRGB(b.PGet(x, y - 1)).ToDWORD(), 0x00FF00u) << x << "," << y;
            }

    s.ShowWord("AB");
    // "AB" is 2 * 12 = 24 pixels wide. (576 - 24) / 2 = 276, and WordX is one more, 277, the same
    // +1 as the full-width case.
    EXPECT_EQ(s.WordX(), 277);
    s.ShowWord("");
    // Showing an empty word hides the panel.
    EXPECT_FALSE(w.Visible());
}

TEST(MusicScreen, WordModes) {
    {
        TMusicScreenConfig c;
        c.wordMode = wmNone;
        Rig r(c);
        // In wmNone mode a word never makes WordP visible.
        r.screen.ShowWord("AB");
        EXPECT_FALSE(P(r.screen, "WordP").Visible());
    }
    TMusicScreenConfig c;
    c.wordMode = wmHigh;
    Rig r(c);
    TMusicScreen& s = r.screen;
    TNxRGBPanel& w = P(s, "WordP");
    // wmHigh mode uses no key colour, so the whole panel is drawn.
    EXPECT_EQ(w.MaskMode(), mmNone);
    s.ShowWord("AB");
    EXPECT_TRUE(w.Visible());
    // Over the black stage the text shows light, only across its span.
    TShot shot(s);
    int lit = 0, outside = 0;
    // (576 - 24) / 2 - 4 = 272, so every lit pixel must fall between screen x 304 and 335 in rows
    // 262 to 283.
    const int x0 = (576 - 24) / 2 - 4;  // two bytes
    for (int y = 262; y < 284; ++y)
        for (int x = 32; x < 608; ++x) {
            const uint32_t c = shot.At(x, y);
            if (c != 0) {
                ++lit;
                if (x < 32 + x0 || x >= 32 + 576 - x0) ++outside;
            }
        }
    EXPECT_GT(lit, 20);
    EXPECT_EQ(outside, 0);
    s.HideWords();
    EXPECT_FALSE(w.Visible());
}

TEST(MusicScreen, CurtainRisesAndFallsStripByStrip) {
    Rig r;
    TMusicScreen& s = r.screen;
    TNxRGBPanel& title = P(s, "TitleP");
    EXPECT_TRUE(title.Visible());
    // Before the curtain moves, the title card sits at offset 56.
    EXPECT_EQ(title.OffsetY(), 56);
    const auto strips = [&] {
        std::string v;
        for (int i = 0; i < TMusicScreen::kCurtainStrips; ++i) {
            TNxRGBPanel& c = P(s, Name("Curtain", i));
            v += c.Visible() ? char('0' + c.BlockIndex()) : '-';
        }
        return v;
    };
    EXPECT_EQ(strips(), "0000000000000000000");
    s.Curtain(true, 0);
    // Rising starts at the bottom strip, 18, which steps from block 0 to 1 to 2 and then hides.
    // The title card lifts 16 pixels with each step: 56, 40, then 8 after three steps.
    EXPECT_EQ(strips(), "0000000000000000001");
    EXPECT_EQ(title.OffsetY(), 40);
    s.Curtain(true, 1);
    s.Curtain(true, 2);
    EXPECT_EQ(strips(), "000000000000000012-");
    EXPECT_EQ(title.OffsetY(), 8);
    // Strip i starts at step 18 - i, so the top strip starts at 18 and is gone at step 20.
    for (int k = 3; k <= 20; ++k) s.Curtain(true, k);
    EXPECT_EQ(strips(), "-------------------");
    EXPECT_FALSE(title.Visible());

    s.Curtain(false, 0);
    // Falling starts at the top strip, which shows block 2, then 1, then 0, each lower strip
    // following one step later.
    EXPECT_EQ(strips(), "2------------------");
    s.Curtain(false, 1);
    EXPECT_EQ(strips(), "12-----------------");
    for (int k = 2; k <= 20; ++k) s.Curtain(false, k);
    EXPECT_EQ(strips(), "0000000000000000000");

    // Through the play: the whole opening, then the Before phase.
    Rig p;
    p.play.Load(Sheet("88200,0,K,D\n"), EmptyAnime());
    p.play.Start();
    p.Step(60);
    // After 60 + 11 frames, strip 8 shows block 1 and strip 10 is gone. This matches curtain step
    // 10, one step per frame after the first 60.
    p.Step(11);
    EXPECT_EQ(P(p.screen, "Curtain08").BlockIndex(), 1);
    EXPECT_FALSE(P(p.screen, "Curtain10").Visible());
    // Ten more frames reach step 20: every strip is hidden and the play is in ppBefore.
    p.Step(10);
    EXPECT_FALSE(P(p.screen, "Curtain00").Visible());
    EXPECT_EQ(p.play.Phase(), ppBefore);
}

TEST(MusicScreen, TitleCardThatDoesNotDecodeFailsTheLoad) {
    Bytes damaged = TitleCard();
    damaged.resize(damaged.size() / 2);
    // A truncated card, three stray bytes and an empty card must each fail the load, with the
    // error naming curtain.png.
    for (const Bytes& card : {damaged, Bytes{'n', 'o', 't'}, Bytes{}}) {
        ScreenData data;
        TSongData song;
        song.curtain = card;
        TMusicScreen s;
        std::string error;
        EXPECT_FALSE(s.Load(&data.fm, song, {}, error));
        EXPECT_NE(error.find("curtain.png"), std::string::npos) << error;
        EXPECT_FALSE(s.Loaded());
        EXPECT_EQ(s.TopPanel(), nullptr);
    }
}

TEST(MusicScreen, StoryPerformancesShowNeitherFramesNorCurtain) {
    TMusicScreenConfig c;
    // A nonzero event number loads the screen for a story performance.
    c.eventNumber = 1;
    Rig r(c);
    TMusicScreen& s = r.screen;
    const auto anyShown = [&] {
        bool shown = false;
        for (const char* f : {"FrameTop", "FrameLeft", "FrameRight", "FrameBottom"}) shown |= P(s, f).Visible();
        for (int i = 0; i < TMusicScreen::kCurtainStrips; ++i) shown |= P(s, Name("Curtain", i)).Visible();
        return shown;
    };
    EXPECT_FALSE(anyShown());
    // Running every rising and falling curtain step must still show no strip and no frame.
    for (int k = 0; k <= 20; ++k) s.Curtain(true, k);
    for (int k = 0; k <= 20; ++k) s.Curtain(false, k);
    EXPECT_FALSE(anyShown());
    // The stage shows through where the frame would be.
    TShot shot(s);
    // (5, 5) lies in the top-left frame area; it stays 0, the cleared shot, because no frame is
    // drawn there.
    EXPECT_EQ(shot.At(5, 5), 0u);
}

TEST(MusicScreen, ContinuePromptCountsDown) {
    Rig r;
    TMusicScreen& s = r.screen;
    TNxRGBPanel& count = P(s, "ContinueCount");
    TNxRGBPanel& info = P(s, "ContinueInfo");
    // Opening the prompt shows both panels and loads the count picture at block 0.
    s.ContinuePrompt(true);
    EXPECT_TRUE(count.Visible());
    EXPECT_TRUE(info.Visible());
    EXPECT_NE(count.Image(), nullptr);
    EXPECT_EQ(count.BlockIndex(), 0);
    for (int p = 1; p <= 11; ++p) {
        // Each countdown call sets the block to the value passed, from 1 to 11, within the 12
        // blocks.
        s.ContinueCountdown(p);
        EXPECT_EQ(count.BlockIndex(), p);
    }
    s.ContinuePrompt(false);
    EXPECT_FALSE(count.Visible());
    EXPECT_FALSE(info.Visible());
    // Closing the prompt hides both panels and drops both pictures, so the images are only held
    // while the prompt is open.
    EXPECT_EQ(count.Image(), nullptr);
    EXPECT_EQ(info.Image(), nullptr);
}

}  // namespace
