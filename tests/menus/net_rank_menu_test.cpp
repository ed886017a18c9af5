// The internet ranking alone, on a TScreenRecorder and a fake server link:
// what each exchange's outcome shows and where OK leads, the pages of the
// song list and the ranking (a rank of 12 opens the second page), the level
// buttons, the entry's character rules, scrolling and caret, and that the
// password shows only as stars and is wiped when the menu goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/panels/button.h"
#include "engine/panels/text.h"
#include "menus/net_rank_menu.h"
#include "platform/input_map.h"
#include "platform/sjis_text.h"

namespace {

// A server link whose answers a test sets.
struct TFakeLink : TNetRankLink {
    // Connected() returns this flag, and each exchange first checks it: set false, it gives the
    // "not connected" message whatever the result fields hold.
    bool connected = true;
    // Each exchange returns its field as is; the tests expect Exchange to succeed only when the
    // link is connected and the result is 0. uploadRank goes out through Upload's rank parameter.
    int songResult = 0, rankResult = 0, uploadResult = 0, uploadRank = 0;
    std::vector<TNetSong> songs;
    std::vector<TNetRankEntry> ranking;
    // What the exchanges were asked.
    std::vector<std::string> asked;
    // The credentials of the last Upload, kept so a test can see what the entry actually sent,
    // after disallowed characters were dropped.
    std::string user, password;

    bool Connected() override { return connected; }
    int SongList(std::vector<TNetSong>& out) override {
        asked.push_back("songs");
        out = songs;
        return songResult;
    }
    // Records song id and level as text, e.g. "ranking AL01 2", so a test can check which ranking
    // the menu asked for.
    int Ranking(const std::string& id, int level, std::vector<TNetRankEntry>& out) override {
        asked.push_back("ranking " + id + " " + std::to_string(level));
        out = ranking;
        return rankResult;
    }
    // Records id, level, score and check in decimal; the fixture's check 0xABCD shows up here as
    // 43981.
    int Upload(const std::string& u, const std::string& p, const std::string& id, int level, int32_t score,
               uint32_t check, int& rank, std::vector<TNetRankEntry>& out) override {
        asked.push_back("upload " + id + " " + std::to_string(level) + " " + std::to_string(score) + " " +
                        std::to_string(check));
        user = u;
        password = p;
        rank = uploadRank;
        out = ranking;
        return uploadResult;
    }
};

// Ids run AL00, AL01, … and wrap every 100 through i % 100; titles are "Song i". With 45 songs,
// AL01 is row 1 of the first page.
std::vector<TNetSong> Songs(int n) {
    std::vector<TNetSong> s;
    for (int i = 0; i < n; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "AL%02d", i % 100);
        s.push_back({id, "Song " + std::to_string(i)});
    }
    return s;
}

// Names P0, P1, … with scores falling from 1000000, so entry 0 tops the ranking with 1000000.
std::vector<TNetRankEntry> Ranks(int n) {
    std::vector<TNetRankEntry> r;
    for (int i = 0; i < n; ++i) r.push_back({"P" + std::to_string(i), 1000000 - i});
    return r;
}

// Exact matches only, used to see that a sound played one more time than before a step.
int Count(const std::vector<std::string>& calls, const std::string& what) {
    return int(std::count(calls.begin(), calls.end(), what));
}

class NetRank : public ::testing::Test {
protected:
    // Builds a new fake link and menu each time; tests call SetUp again to start over, which
    // replaces both the menu and the link pointer.
    void SetUp() override {
        auto fake = std::make_unique<TFakeLink>();
        // Ownership of the fake moves into the menu below; link stays usable only while that menu
        // lives.
        link = fake.get();
        link->songs = Songs(45);
        link->ranking = Ranks(30);
        TNetRankStore store;
        // Only AL01 at level 0 has a best score (4321); every other song and level gives 0, which
        // leaves the upload button off.
        store.score = [this](const std::string& id, int level) { return id == "AL01" && level == 0 ? best : 0; };
        store.check = [](const std::string&, int) { return 0xABCDu; };
        // The entry's ID line starts from this name, and a successful upload path writes the typed
        // ID back through setPlayerName.
        store.playerName = [this] { return playerName; };
        store.setPlayerName = [this](const std::string& n) { playerName = n; };
        menu = std::make_unique<TInternetRankMenu>(context, std::move(fake), store);
        ASSERT_TRUE(menu->Load());
        // Level 0 is the one BtnNormal shows as selected on opening.
        menu->SetDifficulty(0);
    }
    TNetRankState& S() { return menu->State(); }
    TNxRGBPanel* P(const std::string& name) { return menu->Find(name); }
    TNxRGBBtn* B(const std::string& name) { return static_cast<TNxRGBBtn*>(P(name)); }
    std::string Text(const std::string& name) { return P(name)->Text(); }
    void Click(const std::string& name) { P(name)->CallOnClick(); }
    // Key sends a key-down to the top panel; Type sends each character as a key press, which is
    // what adds text to an entry line.
    void Key(uint16_t key, TShiftState shift = 0) { menu->TopPanel()->CallOnKeyDown(key, shift); }
    void Type(const std::string& text) {
        for (char c : text) {
            char k = c;
            menu->TopPanel()->CallOnKeyPress(k);
        }
    }
    void Press(const std::string& area) { P(area)->CallOnMouseDown(mbLeft, 0, 5, 5); }
    // To the ranking of AL01 (row 1 of the first page).
    void OpenRanking() {
        ASSERT_TRUE(menu->Exchange(neSongList));
        Press("SongListArea01");
        ASSERT_EQ(rec.Posted().back(), npRanking);
        ASSERT_TRUE(menu->Exchange(neSecond));
        ASSERT_EQ(S().Screen(), nsRanking);
    }
    // From the ranking into the entry and through Enter to the upload.
    void Upload() {
        Click("BtnUpload");
        ASSERT_EQ(S().Screen(), nsEntry);
        Key(vkReturn);
        ASSERT_EQ(S().Screen(), nsUploading);
        ASSERT_EQ(rec.Posted().back(), npUpload);
    }

    TScreenRecorder rec;
    // Declared after rec because it refers to it, and members are built in declaration order;
    // menu, built in SetUp, uses this context.
    TScreenContext context{rec};
    TFakeLink* link = nullptr;
    // Shown right-aligned in nine columns as "     4321" on the ranking.
    int32_t best = 4321;
    std::string playerName = "lantern";
    std::unique_ptr<TInternetRankMenu> menu;
};

TEST_F(NetRank, OpensFetchingTheSongListBehindTheBusyLinesWithTheButtonsOff) {
    EXPECT_EQ(S().Screen(), nsFetchingList);
    EXPECT_TRUE(P("DialogPanel")->Visible());
    EXPECT_EQ(Text("MesText2"), NxUtf8ToSjis("インターネットに"));
    EXPECT_EQ(Text("MesText3"), NxUtf8ToSjis("接続中……"));
    EXPECT_FALSE(P("BtnOK")->Visible());
    EXPECT_FALSE(B("BtnExit")->Enabled());
    EXPECT_FALSE(B("BtnEasy")->Enabled());
    EXPECT_TRUE(B("BtnNormal")->Selected());
    // Exchanges that do not fit the screen are refused without asking the server.
    EXPECT_FALSE(menu->Exchange(neSecond));
    EXPECT_FALSE(menu->Exchange(neThird));
    EXPECT_TRUE(link->asked.empty());
}

// Every outcome of every exchange: the screen, the message's first two
// lines, and what OK then does.
TEST_F(NetRank, EachOutcomeShowsItsMessageWithTheAttentionSoundAndOKGoesOn) {
    struct TCase {
        const char* what;
        TNetExchange exchange;
        bool connected;
        int result, rank;
        const char* line1;
        const char* line2;
        TNetAfterOK after;
        int okScreen;  // 0: OK posts 0
        // Page the ranking opens at after OK, ten ranks a page: rank 12 gives page 1 (ranks 11 to
        // 20), rank 23 gives page 2, unranked stays on page 0.
        int rankPage;
    };
    const TCase cases[] = {
        {"list offline", neSongList, false, 0, 0, "インターネットに", "接続されていません。", naLeave, 0, 0},
        {"list failed", neSongList, true, -1, 0, "通信に失敗しました。", "サーバーから曲リストが", naLeave, 0, 0},
        {"ranking offline", neSecond, false, 0, 0, "インターネットに", "接続されていません。", naLeave, 0, 0},
        {"ranking failed", neSecond, true, 9, 0, "通信に失敗しました。", "サーバーからランキングが", naSongList,
         nsSongList, 0},
        {"upload offline", neThird, false, 0, 0, "インターネットに", "接続されていません。", naLeave, 0, 0},
        {"upload rank 12", neThird, true, 0, 12, "アップロードに成功しました。", "順位は12位でした。", naRanking,
         nsRanking, 1},
        {"upload rank 23", neThird, true, 0, 23, "アップロードに成功しました。", "順位は23位でした。", naRanking,
         nsRanking, 2},
        {"upload unranked", neThird, true, 0, 0, "アップロードに成功しました。", "順位はランク外でした。", naRanking,
         nsRanking, 0},
        {"upload refused user", neThird, true, 2, 0, "■ユーザ認証失敗", "このIDは湖月社のユーザー登録が", naRanking,
         nsRanking, 0},
        {"upload failed", neThird, true, 6, 0, "通信に失敗しました。", "サーバーにスコアを", naSongList, nsSongList, 0},
    };
    // Each case restarts from a fresh menu through SetUp; SCOPED_TRACE names the case in any
    // failure.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.exchange != neSongList) OpenRanking();
        // A second exchange needs the fetching-ranking screen, so another level is clicked on the
        // ranking to fetch again.
        if (c.exchange == neSecond) {
            Click("BtnHard");  // fetches again
            ASSERT_EQ(S().Screen(), nsFetchingRanking);
        }
        if (c.exchange == neThird) Upload();
        link->connected = c.connected;
        // All three results are set alike, so whichever exchange runs returns c.result.
        link->songResult = link->rankResult = link->uploadResult = c.result;
        link->uploadRank = c.rank;
        // Counted before the exchange so exactly one more attention sound is required.
        const int sounds = Count(rec.calls, "Sound SysSEAttention.adp");
        EXPECT_EQ(menu->Exchange(c.exchange), c.connected && c.result == 0);
        EXPECT_EQ(S().Screen(), nsMessage);
        EXPECT_EQ(S().AfterOK(), c.after);
        EXPECT_EQ(Text("MesText1"), NxUtf8ToSjis(c.line1));
        EXPECT_EQ(Text("MesText2"), NxUtf8ToSjis(c.line2));
        EXPECT_TRUE(P("BtnOK")->Visible());
        EXPECT_FALSE(P("InputFrame")->Visible());
        EXPECT_EQ(Count(rec.calls, "Sound SysSEAttention.adp"), sounds + 1);
        const size_t posts = rec.Posted().size();
        Click("BtnOK");
        if (c.okScreen == 0) {
            ASSERT_EQ(rec.Posted().size(), posts + 1);
            EXPECT_EQ(rec.Posted().back(), npLeave);
            continue;
        }
        // A case that stays in the menu posts nothing; the dialog closes and the chosen screen
        // shows.
        EXPECT_EQ(rec.Posted().size(), posts);
        EXPECT_EQ(int(S().Screen()), c.okScreen);
        EXPECT_FALSE(P("DialogPanel")->Visible());
        if (c.okScreen == nsRanking) {
            EXPECT_EQ(S().RankPages().page, c.rankPage);
            EXPECT_EQ(Text("TxtCurPage"), std::to_string(c.rankPage + 1));
            char first[8];
            // Row numbers are right-aligned in three columns: page 1 starts with " 11".
            std::snprintf(first, sizeof first, "%3d", 10 * c.rankPage + 1);
            EXPECT_EQ(Text("RankNum00"), first);
        }
    }
}

// Twenty rows a page: page 1 ends with "Song 19", page 3 starts with "Song 40" and holds rows 0 to
// 4.
TEST_F(NetRank, FortyFiveSongsMakeThreePagesAndTheThirdHoldsFive) {
    ASSERT_TRUE(menu->Exchange(neSongList));
    EXPECT_EQ(S().Screen(), nsSongList);
    EXPECT_FALSE(P("DialogPanel")->Visible());
    EXPECT_EQ(Text("TxtCurPage"), "1");
    EXPECT_EQ(Text("TxtMaxPage"), "3");
    EXPECT_FALSE(B("BtnBackPage")->Enabled());
    EXPECT_EQ(Text("SongList19"), "Song 19");
    EXPECT_FALSE(P("RankNum00")->Visible());
    EXPECT_FALSE(P("BtnUpload")->Visible());
    Click("BtnNextPage");
    Click("BtnNextPage");
    // Only two page sounds count, since the refused third turn plays none.
    Click("BtnNextPage");  // no fourth page: silent
    EXPECT_EQ(Count(rec.calls, "Sound SysSEPage.adp"), 2);
    EXPECT_EQ(Text("TxtCurPage"), "3");
    EXPECT_FALSE(B("BtnNextPage")->Enabled());
    EXPECT_EQ(Text("SongList00"), "Song 40");
    EXPECT_TRUE(P("SongList04")->Visible());
    EXPECT_FALSE(P("SongList05")->Visible());
    // A row without a song neither hovers nor chooses.
    P("SongListArea07")->CallOnMouseEnter();
    Press("SongListArea07");
    EXPECT_EQ(S().Hovered(), -1);
    EXPECT_TRUE(rec.Posted().empty());
    // An empty list shows "0" and "0".
    SetUp();
    link->songs.clear();
    ASSERT_TRUE(menu->Exchange(neSongList));
    EXPECT_EQ(Text("TxtCurPage"), "0");
    EXPECT_EQ(Text("TxtMaxPage"), "0");
}

TEST_F(NetRank, HoveringARowMarksItAndChoosingItFetchesItsRankingAtTheLevel) {
    ASSERT_TRUE(menu->Exchange(neSongList));
    P("SongListArea12")->CallOnMouseEnter();
    EXPECT_EQ(rec.calls.back(), "Sound SysSEClick02.adp");
    EXPECT_TRUE(P("SongCursor")->Visible());
    EXPECT_EQ(P("SongCursor")->OffsetX(), 331);
    // Row 12 sits two row steps of 33 below the top at 103.
    EXPECT_EQ(P("SongCursor")->OffsetY(), 103 + 33 * 2);
    EXPECT_TRUE(P("SongNote")->Visible());
    P("SongListArea12")->CallOnMouseLeave();
    EXPECT_FALSE(P("SongCursor")->Visible());

    // On the song list a level button only records the level (Easy is 2); no ranking is fetched
    // until a song is chosen.
    Click("BtnEasy");  // on the list: only the level changes
    EXPECT_EQ(S().Level(), 2);
    EXPECT_TRUE(rec.Posted().empty());
    Press("SongListArea01");
    // The page sound comes right before the post of the ranking request.
    EXPECT_EQ(rec.calls[rec.calls.size() - 2], "Sound SysSEPage.adp");
    EXPECT_EQ(rec.Posted(), std::vector<int>{npRanking});
    EXPECT_EQ(S().Screen(), nsFetchingRanking);
    EXPECT_EQ(Text("MesText3"), NxUtf8ToSjis("接続中……"));
    ASSERT_TRUE(menu->Exchange(neSecond));
    EXPECT_EQ(link->asked.back(), "ranking AL01 2");
    EXPECT_EQ(Text("TxtSongTitle"), "Song 1");
    // No own best at Easy: no upload, no own score.
    EXPECT_FALSE(B("BtnUpload")->Enabled());
    EXPECT_FALSE(P("YourPoints")->Visible());
    EXPECT_FALSE(P("YourPointsTag")->Visible());
    // Normal has one: the ranking is fetched again and the own score shows.
    Click("BtnNormal");
    EXPECT_EQ(rec.Posted().back(), npRanking);
    ASSERT_TRUE(menu->Exchange(neSecond));
    EXPECT_EQ(link->asked.back(), "ranking AL01 0");
    EXPECT_TRUE(B("BtnUpload")->Enabled());
    EXPECT_EQ(Text("YourPoints"), "     4321");
    // The same level again does nothing.
    const size_t calls = rec.calls.size();
    Click("BtnNormal");
    EXPECT_EQ(rec.calls.size(), calls);
    // Back to the list.
    Click("BtnSongSel");
    EXPECT_EQ(S().Screen(), nsSongList);
    EXPECT_TRUE(P("SongList00")->Visible());
}

// 150 entries are cut to 100 and shown as ten pages of ten. A 25-byte name is cut to 18 bytes plus
// the two-byte end mark, 20 bytes in all.
TEST_F(NetRank, RankingPagesShowTenRowsOfAtMostAHundredEntries) {
    link->ranking = Ranks(150);
    link->ranking[0].name = std::string(25, 'N');
    OpenRanking();
    EXPECT_EQ(S().Ranking().size(), 100u);
    EXPECT_EQ(Text("TxtMaxPage"), "10");
    EXPECT_EQ(Text("RankNum00"), "  1");
    EXPECT_EQ(Text("RankPoint00"), "  1000000");
    EXPECT_EQ(Text("RankName00"), std::string(18, 'N') + "\x81\x63");
    for (int i = 0; i < 9; ++i) Click("BtnNextPage");
    EXPECT_EQ(Text("RankNum09"), "100");
    EXPECT_FALSE(B("BtnNextPage")->Enabled());
    // A short ranking leaves the rows past its end empty.
    link->ranking = Ranks(3);
    Click("BtnHard");
    ASSERT_TRUE(menu->Exchange(neSecond));
    EXPECT_TRUE(P("RankName02")->Visible());
    EXPECT_FALSE(P("RankName03")->Visible());
    // Exit plays its click just before posting the leave.
    Click("BtnExit");
    EXPECT_EQ(rec.calls[rec.calls.size() - 2], "Sound SysSEClick05.adp");
    EXPECT_EQ(rec.Posted().back(), npLeave);
}

// Over the limit, the text keeps as many bytes as fit with the two-byte end mark: 33 a's at limit
// 32 keep 30. A two-byte character that would be split is dropped whole.
TEST_F(NetRank, TitlesAndNamesAreCutWithoutSplittingACharacter) {
    const std::string kana = "\x82\xa0";  // あ
    const struct {
        std::string text;
        size_t limit;
        std::string cut;
    } cases[] = {
        {std::string(32, 'a'), 32, std::string(32, 'a')},
        {std::string(33, 'a'), 32, std::string(30, 'a') + "\x81\x63"},
        // The 30th and 31st bytes are one character: 29 bytes stay.
        {std::string(29, 'a') + kana + "bbb", 32, std::string(29, 'a') + "\x81\x63"},
        {std::string(28, 'a') + kana + "bbbb", 32, std::string(28, 'a') + kana + "\x81\x63"},
        {std::string(17, 'a') + kana + "bbbb", 20, std::string(17, 'a') + "\x81\x63"},
    };
    for (const auto& c : cases) EXPECT_EQ(NetRankCut(c.text, c.limit), c.cut) << c.text;
}

TEST(NetEntryLine, TakesOnlyTheAllowedCharactersUpToSixtyFour) {
    for (int c = 0; c < 256; ++c) {
        const char ch = char(c);
        // Printable ASCII from '!' to '~' (so no space) minus the eleven listed characters.
        const bool allowed = c >= '!' && c <= '~' && std::string("\"(),:;<>[\\]").find(ch) == std::string::npos;
        EXPECT_EQ(TNetEntryLine::Allowed(ch), allowed) << c;
    }
    TNetEntryLine line;
    // Accepted up to 64 characters; Type returns false for the 65th and the text stays at 64.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(line.Type(char('a' + i % 26)));
    EXPECT_FALSE(line.Type('z'));  // the 65th
    EXPECT_EQ(line.Text().size(), 64u);
    TNetEntryLine pasted;
    // Paste drops each disallowed character, space included, and keeps = and %.
    pasted.Paste("a,b c\"d(e)f:g;h<i>j[k\\l]m=n%o");
    EXPECT_EQ(pasted.Text(), "abcdefghijklm=n%o");
    pasted.SetText("");
    // A long paste stops at 64 characters, like typing.
    pasted.Paste(std::string(70, 'x'));
    EXPECT_EQ(pasted.Text(), std::string(64, 'x'));
}

TEST(NetEntryLine, ScrollsSoThatTheCaretStaysInTwentyFiveColumns) {
    TNetEntryLine line;
    // Thirty characters in a 25-column window: the view scrolls by 5 and the caret sits just past
    // the last shown column.
    for (int i = 0; i < 30; ++i) line.Type(char('A' + i % 26));
    EXPECT_EQ(line.Offset(), 5);
    EXPECT_EQ(line.Caret(), 25);
    EXPECT_EQ(line.Visible(), line.Text().substr(5));
    line.ToStart();
    EXPECT_EQ(line.Offset() + line.Caret(), 0);
    line.BackSpace();  // nothing before the caret
    EXPECT_EQ(line.Text().size(), 30u);
    for (int i = 0; i < 24; ++i) line.Right();
    EXPECT_EQ(line.Caret(), 24);
    line.Right();  // past column 24: scrolls
    EXPECT_EQ(line.Caret(), 24);
    EXPECT_EQ(line.Offset(), 1);
    line.ToEnd();
    for (int i = 0; i < 25; ++i) line.Left();
    EXPECT_EQ(line.Caret(), 0);
    // From offset 5, caret 0, a further Left scrolls to offset 4.
    line.Left();  // at the left edge: scrolls back
    EXPECT_EQ(line.Offset(), 4);
    line.Right();
    // Back space at column 1 of a scrolled line scrolls back up to 8 first.
    EXPECT_EQ(line.Caret(), 1);
    // Caret 1 at offset 4: the view scrolls back by min(4, 8), the caret moves to 5, then the
    // character at index 4 ('E') goes, leaving caret 4.
    line.BackSpace();
    EXPECT_EQ(line.Offset(), 0);
    EXPECT_EQ(line.Caret(), 4);
    EXPECT_EQ(line.Text().size(), 29u);
    EXPECT_EQ(line.Text().substr(0, 5), "ABCDF");
    // Delete removes the character at the caret, index 4 ('F').
    line.Delete();
    EXPECT_EQ(line.Text().substr(0, 5), "ABCDG");
    // A press at x: column x / 6 - 6, at most the end of the text.
    line.SetText("abc");
    // 51 / 6 - 6 = 2; 120 / 6 - 6 = 14, held at the text's end, 3; 10 / 6 - 6 = -5, held at 0.
    line.PressAt(6 * 8 + 3);
    EXPECT_EQ(line.Caret(), 2);
    line.PressAt(6 * 20);
    EXPECT_EQ(line.Caret(), 3);
    line.PressAt(10);
    EXPECT_EQ(line.Caret(), 0);
}

TEST_F(NetRank, TheEntryMasksThePasswordAndSendsTheIdAsThePlayerName) {
    OpenRanking();
    Click("BtnUpload");
    ASSERT_EQ(S().Screen(), nsEntry);
    EXPECT_EQ(Text("MesText1"), NxUtf8ToSjis("IDとPasswordを入力して下さい。"));
    EXPECT_EQ(Text("MesText2"), NxUtf8ToSjis("ESCキーでキャンセルできます。"));
    EXPECT_EQ(Text("MesText3"), "ID:   lantern");
    EXPECT_TRUE(P("InputFrame")->Visible());
    EXPECT_TRUE(P("Caret")->Visible());
    // A known ID puts the focus on the password line.
    EXPECT_EQ(S().Focus(), 1);
    // The disallowed "(", ")", "," and space are dropped, leaving "s3cret": six stars, and the
    // caret six 6-pixel columns right of 65.
    Type("s3(c)r,e t");
    EXPECT_EQ(Text("MesText4"), "Pass: ******");
    EXPECT_EQ(P("Caret")->OffsetX(), 6 * 6 + 65);
    EXPECT_EQ(P("Caret")->OffsetY(), 88);
    // Ctrl+V pastes; a plain V is only a key.
    rec.clipboard = "X,Y";
    // A plain V key-down types nothing; only Ctrl+V pastes, and "X,Y" loses its comma, giving
    // eight stars.
    Key('V');
    Key('V', ssCtrl);
    EXPECT_EQ(Text("MesText4"), "Pass: ********");
    // Tab and a press on the other line move the focus.
    Key(vkTab);
    EXPECT_EQ(S().Focus(), 0);
    EXPECT_EQ(P("Caret")->OffsetY(), 72);
    // The ID line's caret is at its end, so Back Space turns "lantern" into "lanter" before "=2"
    // is typed.
    Key(vkBack);
    Type("=2");
    P("MesText4")->CallOnMouseDown(mbLeft, 0, 60, 5);
    EXPECT_EQ(S().Focus(), 1);
    // Esc goes back to the ranking, keeping what was typed.
    Key(vkEscape);
    EXPECT_EQ(S().Screen(), nsRanking);
    EXPECT_FALSE(P("DialogPanel")->Visible());
    Upload();
    EXPECT_EQ(playerName, "lanter=2");
    EXPECT_EQ(Text("MesText3"), NxUtf8ToSjis("接続中……"));
    link->uploadRank = 12;
    ASSERT_TRUE(menu->Exchange(neThird));
    // Song, level 0, the best score 4321 and the check 0xABCD in decimal.
    EXPECT_EQ(link->asked.back(), "upload AL01 0 4321 43981");
    EXPECT_EQ(link->user, "lanter=2");
    EXPECT_EQ(link->password, "s3cretXY");
    // The password is in no panel and gone with the menu.
    for (const TNxFormItem& item : InternetRankForm())
        EXPECT_EQ(P(item.Name)->Text().find("s3cret"), std::string::npos) << item.Name;
    menu->Release();
    EXPECT_TRUE(S().Line(1).Text().empty());
}

TEST_F(NetRank, AnEmptyIdTakesTheFocusAndTheButtonsStayOffWhileTheDialogShows) {
    playerName.clear();
    menu->SetDifficulty(0);
    OpenRanking();
    Click("BtnUpload");
    // With no known ID the focus starts on the ID line, its caret at column 0 (x 65).
    EXPECT_EQ(S().Focus(), 0);
    EXPECT_EQ(P("Caret")->OffsetX(), 65);
    for (const char* b : {"BtnExit", "BtnEasy", "BtnSongSel", "BtnBackPage"}) EXPECT_FALSE(B(b)->Enabled()) << b;
    // Clicks under the dialog change nothing.
    Click("BtnExit");
    Click("BtnSongSel");
    EXPECT_EQ(S().Screen(), nsEntry);
    // The only post is the ranking request from opening it; the clicks under the dialog added
    // none.
    EXPECT_EQ(rec.Posted(), std::vector<int>{npRanking});
}

}  // namespace
