// The name entry and the song ranking alone, on a TScreenRecorder: the entry
// rules (four characters, preview, back space, end), real keyboard and
// on-screen input, the arrow keys' wrap-around, the ranking's pages and
// levels, and the glyphs the names are drawn with.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "menus/name_entry.h"
#include "menus/song_ranking.h"
#include "persist/system_record.h"
#include "platform/input_map.h"

namespace {

// Counts the recorded calls equal to the whole string, so "Sound SysSEClick04.adp" does not also
// match other sounds.
int Count(const std::vector<std::string>& calls, const std::string& what) {
    return int(std::count(calls.begin(), calls.end(), what));
}

// A glyph strip of the whole alphabet: glyph i is filled with colour i + 1
// and alpha 200 (so a drawn glyph is told from a cleared cell).
void GiveStrip(TRankingName& glyphs) {
    // The strip is one glyph wide and the whole alphabet tall, so glyph g fills rows g * kGlyphH
    // up to (g + 1) * kGlyphH - 1.
    auto bits = std::make_unique<TNxRGBBits>();
    bits->SetPixFormat(WorkPixFormat());
    auto alpha = std::make_unique<TNxAlpha>();
    const int h = kGlyphH * int(kRankingAlphabet.size());
    ASSERT_TRUE(bits->Resize(kGlyphW, h) && bits->Create() && alpha->Resize(kGlyphW, h) && alpha->Create());
    for (int g = 0; g < int(kRankingAlphabet.size()); ++g)
        bits->BoxFill(0, g * kGlyphH, kGlyphW - 1, (g + 1) * kGlyphH - 1, bits->TNxRGBtoPixel(uint32_t(g + 1)));
    // One alpha of 200 over the whole strip makes any drawn place read nonzero alpha, while a
    // place the panel cleared reads 0.
    alpha->Fill(200);
    glyphs.SetStrip(std::move(bits), std::move(alpha));
}

// The glyph drawn at character place i of a name panel: its colour minus
// one (the glyph index), -1 for an empty place.
int GlyphAt(const TNxRGBPanel& p, int i) {
    // Samples column 8 of place i at row 17; with the 17-pixel places the name test shows, place 2
    // is read at x = 42.
    if (p.Alpha()->PGet(kGlyphW * i + 8, 17) == 0) return -1;
    // Keeps the low 24 bits of the colour and undoes GiveStrip's + 1, so colour 43 reads back as
    // glyph 42.
    return int(p.Image()->PixeltoTNxRGB(p.Image()->PGet(kGlyphW * i + 8, 17)).ToDWORD() & 0xFFFFFF) - 1;
}

// Every test starts from a loaded menu that has the strip, an offered score of 123456 and an empty
// name, already shown.
class NameEntry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(menu.Load());
        GiveStrip(menu.Glyphs());
        ASSERT_TRUE(menu.OfferScore(123456));
        // Shown last, after the score is offered, so the first test sees the pointer's warp to key
        // 0 as the most recent recorded call.
        menu.TopPanel()->CallOnShow();
    }
    // Sends each character as a key press, as real keyboard typing does, so case mapping and the
    // four-character limit are the menu's own.
    void Type(const std::string& text) {
        for (char c : text) {
            char k = c;
            menu.TopPanel()->CallOnKeyPress(k);
        }
    }
    void Key(uint16_t key) { menu.TopPanel()->CallOnKeyDown(key, {}); }
    void Hover(const char* button) { menu.Find(button)->CallOnMouseMove({}, 10, 10); }
    void Click(const char* button) { menu.Find(button)->CallOnClick(); }
    TNxRGBPanel& NamePanel() { return *menu.Find("PanelName0"); }

    // Declared in this order because the context is built on the recorder and the menu on the
    // context.
    TScreenRecorder rec;
    TScreenContext context{rec};
    TNameEntryMenu menu{context};
};

TEST_F(NameEntry, OpensWithTheScoreAnEmptyNameAndThePointerOnTheFirstKey) {
    EXPECT_EQ(static_cast<TNxRGBNum*>(menu.Find("NumScore"))->Number(), 123456);
    EXPECT_EQ(menu.Name(), "");
    EXPECT_EQ(menu.FramedKey(), 0);
    // Key 0's corner is (200, 69), and the pointer goes 8 pixels inside it.
    EXPECT_EQ(rec.calls.back(), "Warp 208 77");
    EXPECT_EQ(menu.Find("BtnSelFrame")->OffsetX(), 200);
    // The end key is at (550, 319) and back space at (500, 319).
    EXPECT_EQ(menu.Find("BtnEnd")->OffsetX(), 550);
    EXPECT_EQ(menu.Find("BtnBackSpace")->OffsetY(), 319);
}

TEST_F(NameEntry, TypingFiveLettersKeepsFourAndEachTypedKeyMovesThePointerToEnd) {
    Type("ab");
    EXPECT_EQ(menu.Name(), "AB");
    EXPECT_EQ(menu.FramedKey(), TNameEntryMenu::kKeyEnd);
    EXPECT_EQ(rec.calls.back(), "Warp 558 327");
    Type("cde");
    EXPECT_EQ(menu.Name(), "ABCD");
    EXPECT_EQ(menu.GetResult(), "ABCD");
    // Five characters were typed and the name kept four, yet every typed key clicked.
    EXPECT_EQ(Count(rec.calls, "Sound SysSEClick04.adp"), 5);  // the fifth still clicks
    // The name panel is as wide as the name: 4 places of kGlyphW.
    EXPECT_EQ(NamePanel().SizeX(), 4 * kGlyphW);
}

// Lower case becomes upper case, '*' and '+' only click, and control characters or a double-byte
// pair add nothing.
TEST_F(NameEntry, TypedCharactersMapToTheAlphabetAndStarAndPlusAreOnlyClicked) {
    const struct {
        const char* typed;
        const char* name;
    } cases[] = {
        {"zZ", "ZZ"}, {"-#.:", "-#.:"}, {"/!?", "/!?"},   {"09", "09"},
        {"*+a", "A"}, {"a b", "A B"},   {"\r\t\x1b", ""}, {"\x82\xa0", ""},
    };
    for (const auto& c : cases) {
        // A new offer clears the name, so each case starts empty and its results do not pile up.
        ASSERT_TRUE(menu.OfferScore(1));
        Type(c.typed);
        EXPECT_EQ(menu.Name(), c.name) << c.typed;
    }
    // The two that cannot be typed are keys of the grid.
    ASSERT_TRUE(menu.OfferScore(1));
    // Btn43 and Btn44 are the '*' and '+' keys, which match glyphs 43 and 44 of the alphabet.
    Click("Btn43");
    Click("Btn44");
    Click("BtnSpc");
    EXPECT_EQ(menu.Name(), "*+ ");
}

// Back space takes the Y, Btn2 adds C (glyph 2), the real back space key removes it, and only End
// posts.
TEST_F(NameEntry, EnterPressesTheKeyUnderTheFrame) {
    Type("xy");
    Hover("BtnBackSpace");
    Key(vkReturn);
    EXPECT_EQ(menu.Name(), "X");
    Hover("Btn2");
    Key(vkReturn);
    EXPECT_EQ(menu.Name(), "XC");
    Key(vkBack);
    EXPECT_EQ(menu.Name(), "X");
    EXPECT_TRUE(rec.Posted().empty());
    Hover("BtnEnd");
    Key(vkReturn);
    EXPECT_EQ(rec.Posted(), std::vector<int>{0});
    // End's own click sound comes just before its post, so it is the second-to-last call.
    EXPECT_EQ(rec.calls[rec.calls.size() - 2], "Sound SysSEClick05.adp");
    EXPECT_EQ(menu.GetResult(), "X");
}

// Back space on an empty name only clicks, and End still posts 0 with an empty result.
TEST_F(NameEntry, AnEmptyNameEndsTooAndBackSpaceOnNothingOnlyClicks) {
    Click("BtnBackSpace");
    EXPECT_EQ(rec.calls.back(), "Sound SysSEClick04.adp");
    Click("BtnEnd");
    EXPECT_EQ(rec.Posted(), std::vector<int>{0});
    EXPECT_EQ(menu.GetResult(), "");
}

// The grid has 8 columns: Btn0 left wraps to 7 and up to 40 in the bottom row, and BtnBackSpace
// right goes to 47, the End key's place.
TEST_F(NameEntry, ArrowKeysWrapAroundTheGrid) {
    const struct {
        const char* from;
        uint16_t key;
        int to;
    } cases[] = {
        {"Btn0", vkLeft, 7},   {"Btn0", vkUp, 40},  {"Btn7", vkRight, 0},
        {"BtnEnd", vkDown, 7}, {"Btn9", vkLeft, 8}, {"BtnBackSpace", vkRight, 47},
        {"Btn40", vkDown, 0},
    };
    for (const auto& c : cases) {
        Hover(c.from);
        Key(c.key);
        EXPECT_EQ(menu.FramedKey(), c.to) << c.from << " " << c.key;
        // Key k is at column k % 8 and row k / 8; key 47 gives x = 200 + 350 + 8 = 558 and y = 69
        // + 250 + 8 = 327, the End warp seen when typing.
        const int x = 200 + 50 * (c.to % 8) + 8, y = 69 + 50 * (c.to / 8) + 8;
        EXPECT_EQ(rec.calls.back(), "Warp " + std::to_string(x) + " " + std::to_string(y));
        // The selection frame sits on the key's corner, 8 pixels before the warp point.
        EXPECT_EQ(menu.Find("BtnSelFrame")->OffsetX(), x - 8);
    }
}

// A hovered key is only previewed: the shown name grows by it while the name has fewer than four
// characters, and Name() does not change.
TEST_F(NameEntry, TheHoveredKeyIsPreviewedWhileTheNameHasRoom) {
    Type("ab");
    Hover("Btn2");
    EXPECT_EQ(menu.ShownName(), "ABC");
    EXPECT_EQ(GlyphAt(NamePanel(), 2), 2);
    EXPECT_EQ(NamePanel().SizeX(), 3 * kGlyphW);
    EXPECT_EQ(menu.Name(), "AB");  // only a click adds it
    // End and other non-character keys preview nothing, but the space key previews a space.
    Hover("BtnEnd");
    EXPECT_EQ(menu.ShownName(), "AB");
    Hover("BtnSpc");
    EXPECT_EQ(menu.ShownName(), "AB ");
    Type("cd");
    // With four characters there is no room left, so hovering Btn5 shows the name unchanged.
    Hover("Btn5");
    EXPECT_EQ(menu.ShownName(), "ABCD");
}

TEST(RankingName, DrawsGlyphsSeventeenPixelsApartAndSpacesAsEmptyPlaces) {
    TRankingName glyphs;
    GiveStrip(glyphs);
    TNxRGBPanel panel(nullptr);
    panel.SetSizeX(4 * kGlyphW);
    panel.SetSizeY(kGlyphH);
    ASSERT_TRUE(CreatePanelBuffer(panel, true));

    // "A9+" gives glyphs 0, 42 and 44 and a width of 3 * 17 = 51; place 3 reads empty because Draw
    // clears what the panel showed before.
    ASSERT_TRUE(glyphs.Draw(panel, "A9+"));
    EXPECT_EQ(panel.SizeX(), 51);
    EXPECT_EQ(GlyphAt(panel, 0), 0);
    EXPECT_EQ(GlyphAt(panel, 1), 42);
    EXPECT_EQ(GlyphAt(panel, 2), 44);
    EXPECT_EQ(GlyphAt(panel, 3), -1);  // cleared from before

    // A space takes a place but draws nothing, so C still lands at place 2.
    ASSERT_TRUE(glyphs.Draw(panel, "B C "));
    EXPECT_EQ(GlyphAt(panel, 1), -1);
    EXPECT_EQ(GlyphAt(panel, 2), 2);
    EXPECT_EQ(GlyphAt(panel, 3), -1);

    // A double-byte character ends the name; zero bytes draw nothing.
    ASSERT_TRUE(glyphs.Draw(panel, std::string("D\x82\xa0Z", 4)));
    // D is drawn at place 0 and nothing after the double-byte pair is drawn, not even the Z.
    EXPECT_EQ(GlyphAt(panel, 0), 3);
    EXPECT_EQ(GlyphAt(panel, 1), -1);
    EXPECT_EQ(GlyphAt(panel, 3), -1);
    ASSERT_TRUE(glyphs.Draw(panel, std::string("\0\0\0\0", 4)));
    EXPECT_EQ(GlyphAt(panel, 0), -1);

    // Only into panels with a picture and alpha, at most 34 high.
    TNxRGBPanel bare(nullptr);
    // A panel without buffers is refused, and so is one 35 high, just over the 34 limit.
    EXPECT_FALSE(glyphs.Draw(bare, "A"));
    panel.SetSizeY(35);
    EXPECT_FALSE(glyphs.Draw(panel, "A"));
}

// ---- the song ranking ----

class SongRanking : public ::testing::Test {
protected:
    // The system record is shared by all tests, so it is reset here before any test records
    // scores.
    void SetUp() override {
        SystemRecord().Reset();
        // Songs are valid unless named in invalid; pictures fail for songs in broken and otherwise
        // log "ID/picture panel".
        songs.valid = [this](const TSongID& id) { return !invalid.count(Text(id)); };
        songs.load = [this](const TSongID& id, const std::string& picture, TNxRGBPanel& panel) {
            if (broken.count(Text(id))) return false;
            loaded.push_back(Text(id) + "/" + picture + " " + panel.Name());
            return true;
        };
    }
    // A song ID is four raw bytes, for example "AL07".
    static std::string Text(const TSongID& id) { return std::string(reinterpret_cast<const char*>(id.b), 4); }
    static void Record(int level, int song, int32_t score, const char* name) {
        // Own song 7 is stored under ID "AL07", as the loaded pictures show.
        SystemRecord().RecordRanking(level, score, name, 0, TSongID::OwnSong(song));
    }
    // Builds a fresh menu each time, so records made before Open are the ones it reads.
    void Open(int level) {
        menu = std::make_unique<TSongRankingMenu>(context, songs);
        ASSERT_TRUE(menu->Load());
        GiveStrip(menu->Glyphs());
        ASSERT_TRUE(menu->ShowDifficulty(level));
    }
    TNxRGBBtn& Btn(const char* name) { return *static_cast<TNxRGBBtn*>(menu->Find(name)); }
    int Num(const char* name) { return static_cast<TNxRGBNum*>(menu->Find(name))->Number(); }
    int RowsShown() {
        int n = 0;
        // Counts the visible rows among PanelSong0 to PanelSong9.
        for (int r = 0; r < 10; ++r) n += menu->Find("PanelSong" + std::to_string(r))->Visible();
        return n;
    }

    TScreenRecorder rec;
    TScreenContext context{rec};
    TSongPictures songs;
    std::set<std::string> invalid, broken;
    std::vector<std::string> loaded;
    std::unique_ptr<TSongRankingMenu> menu;
};

// Songs 1 to 23 count at Normal, making pages of 10, 10 and 3. Song 30 scores 0 and song 31 is
// invalid, so neither counts; Hard has one record and Easy none.
TEST_F(SongRanking, TwentyThreeCountingSongsMakeThreePages) {
    for (int s = 1; s <= 23; ++s) Record(0, s, 1000 * s, "AB");
    Record(0, 30, 0, "ZERO");    // a score of 0 does not count
    Record(0, 31, 500, "GONE");  // nor a song that is not valid
    invalid.insert("AL31");
    Record(1, 5, 77, "HARD");
    Open(0);
    EXPECT_EQ(menu->PageCount(), 3);
    EXPECT_EQ(RowsShown(), 10);
    EXPECT_EQ(Num("NumCurPg"), 1);
    EXPECT_EQ(Num("NumMaxPg"), 3);
    EXPECT_FALSE(Btn("BtnBack").Enabled());
    EXPECT_TRUE(Btn("BtnFwd").Enabled());
    EXPECT_TRUE(Btn("BtnNormal").Selected());
    EXPECT_TRUE(Btn("BtnHard").Enabled());
    EXPECT_FALSE(Btn("BtnEasy").Enabled());

    // Two steps forward reach page index 2, which is shown as page 3 and holds songs 21 to 23.
    Btn("BtnFwd").CallOnClick();
    Btn("BtnFwd").CallOnClick();
    EXPECT_EQ(menu->Page(), 2);
    EXPECT_EQ(RowsShown(), 3);
    EXPECT_FALSE(Btn("BtnFwd").Enabled());
    EXPECT_TRUE(Btn("BtnBack").Enabled());
    EXPECT_EQ(Num("NumCurPg"), 3);
    EXPECT_EQ(loaded.back(), "AL23/songname.png PanelSong2");
    EXPECT_EQ(Num("NumScore2"), 23000);
    EXPECT_EQ(Count(rec.calls, "Sound SysSEPage.adp"), 2);

    // A new level starts again at its first page.
    Btn("BtnHard").CallOnClick();
    EXPECT_EQ(menu->Level(), 1);
    EXPECT_EQ(menu->Page(), 0);
    EXPECT_EQ(Num("NumMaxPg"), 1);
    EXPECT_EQ(RowsShown(), 1);
    EXPECT_FALSE(Btn("BtnFwd").Enabled());
    EXPECT_TRUE(Btn("BtnHard").Selected());
    EXPECT_FALSE(Btn("BtnNormal").Selected());
    EXPECT_EQ(menu->Find("PanelName0")->Text(), "HARD");
    // The level already shown: no sound, nothing changes.
    Btn("BtnHard").CallOnClick();
    // Two page turns plus one level change make three sounds; clicking the level already shown
    // adds none.
    EXPECT_EQ(Count(rec.calls, "Sound SysSEPage.adp"), 3);
}

TEST_F(SongRanking, RowsFollowTheSlotOrderWithTheirNamesAndScores) {
    Record(0, 7, 300, "LOW");
    Record(0, 2, 900, "TOP");
    // An empty name leaves the name panel's text empty and its width 0.
    Record(0, 4, 500, "");  // stored with an empty name
    Open(0);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0], "AL02/songname.png PanelSong0");
    EXPECT_EQ(loaded[2], "AL07/songname.png PanelSong2");
    EXPECT_EQ(Num("NumScore0"), 900);
    // "TOP" is three glyphs, so the panel is 3 * kGlyphW wide.
    EXPECT_EQ(menu->Find("PanelName0")->SizeX(), 3 * kGlyphW);
    EXPECT_EQ(GlyphAt(*menu->Find("PanelName0"), 0), RankingGlyph('T'));
    EXPECT_EQ(menu->Find("PanelName1")->Text(), "");
    EXPECT_EQ(menu->Find("PanelName1")->SizeX(), 0);
    EXPECT_EQ(GlyphAt(*menu->Find("PanelName1"), 0), -1);
    EXPECT_TRUE(menu->Find("PanelBase2")->Visible());
    EXPECT_FALSE(menu->Find("PanelBase3")->Visible());
    EXPECT_EQ(menu->Find("PanelSong5")->OffsetY(), 271);
}

TEST_F(SongRanking, ALevelWithoutRecordsShowsNoPagesAndIsDisabled) {
    Record(0, 1, 10, "A");
    // Level 2 has no records: there are no pages and no rows, and its own button is selected but
    // disabled.
    Open(2);  // Easy has nothing
    EXPECT_EQ(menu->PageCount(), 0);
    EXPECT_EQ(Num("NumCurPg"), 0);
    EXPECT_EQ(Num("NumMaxPg"), 0);
    EXPECT_EQ(RowsShown(), 0);
    EXPECT_FALSE(Btn("BtnBack").Enabled());
    EXPECT_FALSE(Btn("BtnFwd").Enabled());
    EXPECT_FALSE(Btn("BtnEasy").Enabled());
    EXPECT_TRUE(Btn("BtnEasy").Selected());
    EXPECT_TRUE(Btn("BtnNormal").Enabled());
}

// Hard's only song has a broken picture, so after the switch row 0 still shows Normal's AL01, its
// score 10 and its name ONE.
TEST_F(SongRanking, ASongWhosePictureDoesNotLoadLeavesItsRowAsItWas) {
    Record(0, 1, 10, "ONE");
    Record(1, 2, 20, "TWO");
    broken.insert("AL02");
    Open(0);
    EXPECT_EQ(RowsShown(), 1);
    Btn("BtnHard").CallOnClick();
    EXPECT_EQ(RowsShown(), 1);
    EXPECT_EQ(Num("NumScore0"), 10);
    EXPECT_EQ(menu->Find("PanelName0")->Text(), "ONE");
}

TEST_F(SongRanking, ExitPostsZero) {
    Open(0);
    // Exit clicks and posts 0, and nothing else is recorded.
    Btn("BtnExit").CallOnClick();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"Sound SysSEClick05.adp", "Post 0"}));
}

}  // namespace
