/*
 * Builds the internet ranking screen and runs it: a static form table lays out the song list, the
 * ranking rows and a message dialog, and TInternetRankMenu binds those panels and draws them from
 * a TNetRankState. The state moves between waiting, song list, ranking, ID/password entry and
 * message screens. Click and key handlers only call state steps and then redraw. Steps that need
 * the network set a waiting screen and post npRanking or npUpload, and the network call runs only
 * when Exchange is later called with the matching kind. A TNetRankLink carries those calls:
 * TServerLink talks to a ranking server and logs failures, while TNoLink, used when no link is
 * given, reports not connected.
 */
#include "menus/net_rank_menu.h"

#include <algorithm>
#include <cstdio>

#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "engine/panels/text.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/log.h"
#include "engine/util/sjis.h"
#include "netrank/ranking_messages.h"
#include "persist/system_record.h"
#include "platform/input_map.h"
#include "platform/sjis_text.h"

// The ranking view's own background; Load treats it as optional, and Render falls back to the song
// list's picture when it is missing.
const char* const kNetRankBackPicture = "RankBGNetRank.png";

namespace {

// Hover plays when the hovered row changes, Page on page turns, level changes and song choice,
// Exit on leaving, and Attention with every message shown.
constexpr const char* kSndHover = "SysSEClick02.adp";
constexpr const char* kSndPage = "SysSEPage.adp";
constexpr const char* kSndExit = "SysSEClick05.adp";
constexpr const char* kSndAttention = "SysSEAttention.adp";

// Levels of the level buttons, left to right: Easy, Normal, Hard.
constexpr int kLevelEasy = 2, kLevelNormal = 0, kLevelHard = 1;

// The caret of the entry: x = 6 x column + 65 in the message window, on the
// ID line (y 72) or the password line (y 88).
constexpr int kCaretX0 = 65, kCaretStep = 6;
// Indexed by the focused line, 0 for the ID and 1 for the password, matching the y of MesText3 and
// MesText4. kCaretX0 is 36 pixels, or six 6-pixel columns, past those texts' x of 29, which is the
// width of the six-character label that EntryLine puts in front of the text.
constexpr int kCaretY[2] = {72, 88};

// "ＭＳ ゴシック": the fixed-pitch face, so that the caret's columns fall
// on the characters.
#define AL_FIXED_FACE "FontName='\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e' "
// MesText3 and MesText4 repeat these settings without MouseControl=0, because they take mouse
// clicks through their OnMouseDown handlers.
#define AL_TEXT "MouseControl=0 AutoSize=0 TextColor=0xFFF4DC " AL_FIXED_FACE
// The item appends its level digit after "Tag=", and BtnLevelClick passes that tag to SetLevel.
// For example, BtnEasy gets Tag=2, which is kLevelEasy.
#define AL_LEVEL_BTN "PatNormal=1 PatFocus=1 PatSelected=1 PatDisable=1 Tag="
#define AL_PUSH_BTN "PatNormal=1 PatFocus=1 PatDown=1 PatDisable=1"

// Holds the generated item names and settings, because each row keeps only c_str() pointers into
// them. The arrays never reallocate, so those pointers stay valid for as long as this object
// lives.
struct TNetForm {
    // Two names per song row: the title text at 2i and the hover area at 2i+1.
    std::array<std::string, 2 * TInternetRankMenu::kRows> songNames;
    std::array<std::string, TInternetRankMenu::kRows> areaSettings;
    std::array<std::string, 3 * TInternetRankMenu::kRankRows> rankNames;
    std::vector<TNxFormItem> rows;

    TNetForm() {
        rows = {
            {pkPanel, "InternetRankingPanel", nullptr, 0, 0, 640, 480, "RankBGNetSel.png", "KeyControl",
             "OnKeyDown=MessageWinKeyDown OnKeyPress=MessageWinKeyPress"},
            {pkButton, "BtnSongSel", "InternetRankingPanel", 90, 73, 0, 0, "RankBtnSongsel.png", AL_PUSH_BTN,
             "OnClick=BtnSongSelClick"},
            {pkButton, "BtnEasy", "InternetRankingPanel", 219, 73, 0, 0, "RankBtnEasy.png", AL_LEVEL_BTN "2",
             "OnClick=BtnEasyClick"},
            {pkButton, "BtnNormal", "InternetRankingPanel", 289, 73, 0, 0, "RankBtnNormal.png", AL_LEVEL_BTN "0",
             "OnClick=BtnNormalClick"},
            {pkButton, "BtnHard", "InternetRankingPanel", 359, 73, 0, 0, "RankBtnHard.png", AL_LEVEL_BTN "1",
             "OnClick=BtnHardClick"},
            {pkButton, "BtnBackPage", "InternetRankingPanel", 483, 70, 0, 0, "RankBtnBack.png",
             AL_PUSH_BTN " AnimeWait=4", "OnClick=BtnBackPageClick"},
            {pkButton, "BtnNextPage", "InternetRankingPanel", 548, 70, 0, 0, "RankBtnNext.png",
             AL_PUSH_BTN " AnimeWait=4", "OnClick=BtnNextPageClick"},
            {pkText, "TxtCurPage", "InternetRankingPanel", 498, 71, 20, 14, nullptr, AL_TEXT "FontSize=12 Centering"},
            {pkText, "TxtMaxPage", "InternetRankingPanel", 525, 73, 20, 14, nullptr, AL_TEXT "FontSize=12 Centering"},
            {pkText, "TxtSongTitle", "InternetRankingPanel", 203, 97, 224, 14, nullptr,
             AL_TEXT "FontSize=12 Centering Hidden"},
            // Under the rows: the hovered row's cursor.
            {pkPanel, "SongCursor", "InternetRankingPanel", 36, 103, 244, 28, "RankCursor.png",
             "Hidden MouseControl=0"},
        };
        // Rows 0 to 9 go in the left column and the rest in the right. For example, i = 13 gives
        // column 1 and row 3, so the title sits at (351, 209) and the area at (331, 202).
        for (int i = 0; i < TInternetRankMenu::kRows; ++i) {
            const int column = i / 10, row = i % 10;
            char n[32];
            std::snprintf(n, sizeof n, "SongList%02d", i);
            songNames[2 * i] = n;
            std::snprintf(n, sizeof n, "SongListArea%02d", i);
            songNames[2 * i + 1] = n;
            // The tag carries the row index that the SongListArea handlers pass to HoverRow and
            // ChooseRow.
            areaSettings[i] = "Hidden MaskMode=3 Tag=" + std::to_string(i);
            rows.push_back({pkText, songNames[2 * i].c_str(), "InternetRankingPanel", column ? 351 : 56, 110 + 33 * row,
                            220, 14, nullptr, AL_TEXT "FontSize=12 Hidden"});
            rows.push_back({pkPanel, songNames[2 * i + 1].c_str(), "InternetRankingPanel", column ? 331 : 36,
                            103 + 33 * row, 244, 28, nullptr, areaSettings[i].c_str(),
                            "OnMouseEnter=SongListAreaMouseEnter OnMouseLeave=SongListAreaMouseLeave "
                            "OnMouseDown=SongListAreaMouseDown"});
        }
        // RenderSongRows moves the note with the cursor, 2 pixels right of and 4 pixels below it.
        rows.push_back({pkButton, "SongNote", "InternetRankingPanel", 38, 107, 16, 20, "RankNote.png",
                        "PatNormal=9 AnimeWait=3 MouseControl=0 Hidden"});
        // Three texts per rank row, stacked 30 pixels apart; row 2, for example, sits at y 190.
        for (int i = 0; i < TInternetRankMenu::kRankRows; ++i) {
            char n[32];
            std::snprintf(n, sizeof n, "RankNum%02d", i);
            rankNames[3 * i] = n;
            std::snprintf(n, sizeof n, "RankPoint%02d", i);
            rankNames[3 * i + 1] = n;
            std::snprintf(n, sizeof n, "RankName%02d", i);
            rankNames[3 * i + 2] = n;
            const int y = 130 + 30 * i;
            rows.push_back({pkText, rankNames[3 * i].c_str(), "InternetRankingPanel", 70, y, 40, 18, nullptr,
                            AL_TEXT "FontSize=16 Hidden"});
            rows.push_back({pkText, rankNames[3 * i + 1].c_str(), "InternetRankingPanel", 130, y, 120, 18, nullptr,
                            AL_TEXT "FontSize=16 Hidden"});
            rows.push_back({pkText, rankNames[3 * i + 2].c_str(), "InternetRankingPanel", 330, y, 200, 18, nullptr,
                            AL_TEXT "FontSize=16 Hidden"});
        }
        // The footer and the dialog follow the generated rows; MessageWin and its texts are
        // children of DialogPanel, so hiding DialogPanel hides them all.
        const TNxFormItem tail[] = {
            {pkButton, "BtnUpload", "InternetRankingPanel", 90, 442, 0, 0, "RankBtnUpload.png", AL_PUSH_BTN,
             "OnClick=BtnUploadClick"},
            {pkPanel, "YourPointsTag", "InternetRankingPanel", 239, 442, 0, 0, "RankYourPoints.png",
             "AutoSize MouseControl=0 Hidden"},
            {pkText, "YourPoints", "InternetRankingPanel", 351, 442, 120, 20, nullptr, AL_TEXT "FontSize=16 Hidden"},
            // The song ranking's exit button: normal, pointer over, pressed.
            {pkButton, "BtnExit", "InternetRankingPanel", 490, 442, 0, 0, "RankBtnExit.png",
             "PatNormal=1 PatFocus=1 PatDown=1", "OnClick=BtnExitClick"},
            // Over everything: the dialog takes the mouse from what lies under it.
            {pkPanel, "DialogPanel", "InternetRankingPanel", 0, 0, 640, 480, nullptr, "Hidden MaskMode=3"},
            {pkPanel, "MessageWin", "DialogPanel", 195, 165, 250, 150, "RankMesWindow.png", "",
             "OnKeyDown=MessageWinKeyDown OnKeyPress=MessageWinKeyPress"},
            {pkPanel, "InputFrame", "MessageWin", 29, 70, 0, 0, "RankInputFrame.png", "AutoSize MouseControl=0 Hidden"},
            {pkText, "MesText1", "MessageWin", 29, 40, 192, 12, nullptr, AL_TEXT "FontSize=12"},
            {pkText, "MesText2", "MessageWin", 29, 56, 192, 12, nullptr, AL_TEXT "FontSize=12"},
            {pkText, "MesText3", "MessageWin", 29, 72, 192, 12, nullptr,
             "AutoSize=0 TextColor=0xFFF4DC FontSize=12 " AL_FIXED_FACE, "OnMouseDown=MesText3MouseDown"},
            {pkText, "MesText4", "MessageWin", 29, 88, 192, 12, nullptr,
             "AutoSize=0 TextColor=0xFFF4DC FontSize=12 " AL_FIXED_FACE, "OnMouseDown=MesText4MouseDown"},
            {pkButton, "Caret", "MessageWin", kCaretX0, 72, 0, 0, "RankCaret.png",
             "PatNormal=2 AnimeWait=15 MouseControl=0 Hidden"},
            {pkButton, "BtnOK", "MessageWin", 95, 116, 0, 0, "RankBtnOK.png", "PatNormal=1 PatFocus=1 PatDown=1",
             "OnClick=BtnOKClick"},
        };
        rows.insert(rows.end(), std::begin(tail), std::end(tail));
    }
};

#undef AL_FIXED_FACE
#undef AL_TEXT
#undef AL_LEVEL_BTN
#undef AL_PUSH_BTN

// A single instance, built on first use. The constructor, Bindings and InternetRankForm all read
// it, so the names in the form and in the bindings are the same strings.
const TNetForm& Form() {
    static const TNetForm form;
    return form;
}

// Formats one integer into a 32-byte buffer; snprintf truncates any longer output.
std::string Format(const char* format, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Redraws a text panel only when its text changes (drawing a line of text
// is the costly part of showing the state after every key).
void Put(TNxRGBText* panel, const std::string& text) {
    // A text panel is redrawn only when its text changes.
    if (panel->Text() != text) panel->SetText(text);
}

// Wipes a text's bytes before it is let go (the password).
void Wipe(std::string& s) {
    // clear() alone would leave the old bytes in the string's buffer, so they are zeroed first.
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// Forwards each call to the ranking functions with the stored server, then logs the call if it
// failed.
class TServerLink : public TNetRankLink {
public:
    explicit TServerLink(TRankingServer server) : FServer(std::move(server)) {}
    bool Connected() override { return RankConnectionCheck(FServer); }
    int SongList(std::vector<TNetSong>& songs) override {
        std::string why;
        return Logged("song list", FetchSongList(FServer, songs, &why), why);
    }
    int Ranking(const std::string& songId, int level, std::vector<TNetRankEntry>& ranking) override {
        std::string why;
        return Logged("ranking of " + songId, FetchRanking(FServer, songId, level, ranking, &why), why);
    }
    int Upload(const std::string& userId, const std::string& password, const std::string& songId, int level,
               int32_t score, uint32_t check, int& rank, std::vector<TNetRankEntry>& ranking) override {
        std::string why;
        const int r = UploadScore(FServer, userId, password, songId, level, score, check, rank, ranking, &why);
        return Logged("upload of " + songId, r, why);
    }

private:
    // Logs only results other than kRankOk, adds the reason when one was given, and returns the
    // result unchanged.
    static int Logged(const std::string& what, int result, const std::string& why) {
        if (result != kRankOk)
            NxLog("Internet ranking: " + what + " failed (" + std::to_string(result) + ")" +
                  (why.empty() ? "" : ": " + why));
        return result;
    }
    TRankingServer FServer;
};

// No server: the machine counts as not connected.
class TNoLink : public TNetRankLink {
public:
    // Each call fails, so Exchange shows the not-connected message and OK then leaves the screen.
    bool Connected() override { return false; }
    int SongList(std::vector<TNetSong>&) override { return kRankFailed; }
    int Ranking(const std::string&, int, std::vector<TNetRankEntry>&) override { return kRankFailed; }
    int Upload(const std::string&, const std::string&, const std::string&, int, int32_t, uint32_t, int&,
               std::vector<TNetRankEntry>&) override {
        return kRankFailed;
    }
};

}  // namespace

std::span<const TNxFormItem> InternetRankForm() { return Form().rows; }

std::unique_ptr<TNetRankLink> NewServerLink(const TRankingServer& server) {
    return std::make_unique<TServerLink>(server);
}

// Cuts Shift-JIS text to at most limit bytes: it keeps limit-2 bytes and appends a two-byte
// ending. It walks whole characters, so a lead byte is never parted from its second byte. For
// example, with limit 6, a single byte followed by two pairs keeps 3 bytes, because the second
// pair would end past byte 4; the result is then 5 bytes. Text already within the limit, and
// limits below 2, are returned unchanged.
std::string NetRankCut(const std::string& sjis, size_t limit) {
    if (sjis.size() <= limit || limit < 2) return sjis;
    const size_t keep = limit - 2;
    size_t i = 0;
    while (i < keep) {
        const bool pair = NxIsLeadByte(static_cast<unsigned char>(sjis[i])) && i + 1 < sjis.size();
        if (pair && i + 1 == keep) break;  // its second byte would be cut off
        i += pair ? 2 : 1;
    }
    return sjis.substr(0, i) + "\x81\x63";  // …
}

// ---- TNetEntryLine ----

bool TNetEntryLine::Allowed(char c) {
    // Accepts printable ASCII from '!' to '~', so space is refused, except for the punctuation
    // listed below.
    if (c < '!' || c > '~') return false;
    switch (c) {
    case '"':
    case '(':
    case ')':
    case ',':
    case ':':
    case ';':
    case '<':
    case '>':
    case '[':
    case '\\':
    case ']': return false;
    default: return true;
    }
}

// Wipes the old text, keeps at most kMaxChars characters and puts the caret after the last one.
void TNetEntryLine::SetText(const std::string& text) {
    Wipe(FText);
    FText = text.substr(0, kMaxChars);
    ToEnd();
}

// Scrolls so that the last kColumns characters show, with the caret after the last one. A text
// kColumns+3 long gives offset 3 and caret kColumns; a shorter text gives offset 0 and caret n.
void TNetEntryLine::ToEnd() {
    const int n = int(FText.size());
    FOffset = std::max(0, n - kColumns);
    FCaret = n - FOffset;
}

void TNetEntryLine::ToStart() { FOffset = FCaret = 0; }

// Refuses characters that Allowed rejects, and any character once the text holds kMaxChars.
bool TNetEntryLine::Type(char c) {
    if (!Allowed(c) || int(FText.size()) >= kMaxChars) return false;
    FText.insert(FText.begin() + Pos(), c);
    // The caret moves right up to column kColumns; after that the window scrolls under it instead.
    if (FCaret < kColumns)
        ++FCaret;
    else
        ++FOffset;
    return true;
}

void TNetEntryLine::Paste(const std::string& text) {
    // Goes through Type, so disallowed characters are skipped and the length cap still holds.
    for (char c : std::string_view(text).substr(0, kMaxChars)) Type(c);
}

void TNetEntryLine::BackSpace() {
    // Near the left edge of a scrolled line, the window first scrolls back by up to 8 columns
    // while the caret keeps its character. For example, offset 5 and caret 1 become offset 0 and
    // caret 6.
    if (FCaret <= 1 && FOffset > 0) {
        const int back = std::min(8, FOffset);
        FOffset -= back;
        FCaret += back;
    }
    if (Pos() == 0) return;
    FText.erase(FText.begin() + Pos() - 1);
    --FCaret;
}

// Removes the character after the caret; the caret and the window stay put.
void TNetEntryLine::Delete() {
    if (Pos() < int(FText.size())) FText.erase(FText.begin() + Pos());
}

// At the left edge the window scrolls one character left instead of the caret moving.
void TNetEntryLine::Left() {
    if (FCaret > 0)
        --FCaret;
    else if (FOffset > 0)
        --FOffset;
}

// Stops at the end of the text. The caret goes up to column kColumns-1, and past that the window
// scrolls.
void TNetEntryLine::Right() {
    if (Pos() >= int(FText.size())) return;
    if (FCaret < kColumns - 1)
        ++FCaret;
    else
        ++FOffset;
}

// Turns a pixel x in the text panel into a column. The first six 6-pixel cells hold the label, so
// a press there lands on column 0; x = 50, for example, gives cell 8 and column 2. The result is
// clamped to kColumns and to the end of the visible text.
void TNetEntryLine::PressAt(int x) {
    const int cell = x / kCaretStep;
    const int column = cell > 5 ? cell - 6 : 0;
    FCaret = std::min({column, kColumns, int(FText.size()) - FOffset});
}

// The part of the text shown on the line: at most kColumns characters starting at the offset.
std::string TNetEntryLine::Visible() const { return FText.substr(size_t(FOffset), size_t(kColumns)); }

// ---- TNetPager ----

bool TNetPager::Back() {
    if (page <= 0) return false;
    --page;
    return true;
}

// Stays on the last page and returns false when no page follows.
bool TNetPager::Next() {
    if (page + 1 >= Count()) return false;
    ++page;
    return true;
}

// Jumps to the page that holds item i, or to page 0 when i is out of range. With 10 items per
// page, i = 23 gives page 2.
void TNetPager::ShowItem(int i) { page = (i >= 0 && i < items) ? i / perPage : 0; }

// ---- TNetRankState ----

TNetRankStore SystemRecordStore() {
    // Connects the store's callbacks to the system record, turning the song ID text into a TSongID
    // for each lookup.
    TNetRankStore s;
    s.score = [](const std::string& id, int level) {
        return SystemRecord().RankingScore(level, TSongID::FromText(id));
    };
    s.check = [](const std::string& id, int level) {
        return uint32_t(SystemRecord().RankingCheck(level, TSongID::FromText(id)));
    };
    s.playerName = [] { return SystemRecord().PlayerName(); };
    s.setPlayerName = [](const std::string& name) { SystemRecord().SetPlayerName(name); };
    return s;
}

TNetRankState::TNetRankState(TScreenServices& services, TNetRankLink& link, TNetRankStore store)
    : FServices(services), FLink(link), FStore(std::move(store)) {}

// A level outside 0..2 falls back to 0. Everything from the last visit is reset, the ID line is
// filled with the stored player name, and the password is emptied. The state then waits on
// nsFetchingList for Exchange(neSongList).
void TNetRankState::Start(int level) {
    FLevel = (level >= 0 && level <= 2) ? level : 0;
    FSongs.clear();
    FSongPages = {kSongsPerPage};
    FHovered = -1;
    FChosen = {};
    FOwnScore = -1;
    FOwnCheck = 0;
    FRanking.clear();
    FRankPages = {kRanksPerPage};
    FLines[0].SetText(FStore.playerName ? FStore.playerName() : "");
    FLines[1].SetText("");
    FFocus = 0;
    Busy(nsFetchingList);
}

// Fills every message line from RankBusyLines and blanks the lines it does not cover.
void TNetRankState::Busy(TNetScreen screen) {
    FScreen = screen;
    const std::vector<std::string> lines = RankBusyLines();
    for (size_t i = 0; i < FMessage.size(); ++i) FMessage[i] = i < lines.size() ? lines[i] : "";
}

// The after value decides what OK does once the player has read the message.
void TNetRankState::ShowMessage(const std::vector<std::string>& lines, TNetAfterOK after) {
    FScreen = nsMessage;
    FAfterOK = after;
    for (size_t i = 0; i < FMessage.size(); ++i) FMessage[i] = i < lines.size() ? lines[i] : "";
    FServices.PlaySystemSound(kSndAttention);
}

bool TNetRankState::Exchange(TNetExchange which) {
    // Indexed by the exchange kind. A call made when the state is not waiting for that kind
    // returns false without touching the link.
    static constexpr TNetScreen kWaiting[] = {nsFetchingList, nsFetchingRanking, nsUploading};
    if (which < neSongList || which > neThird || FScreen != kWaiting[which]) return false;
    // Not connected: once OK is pressed, the player leaves the screen.
    if (!FLink.Connected()) {
        ShowMessage(RankNotConnectedLines(), naLeave);
        return false;
    }
    switch (which) {
    case neSongList: {
        std::vector<TNetSong> songs;
        const int r = FLink.SongList(songs);
        if (r != kRankOk) {
            ShowMessage(RankResultLines(reSongList, r), naLeave);
            return false;
        }
        // The new list opens on its first page with no row hovered.
        FSongs = std::move(songs);
        FSongPages.items = int(FSongs.size());
        FSongPages.page = 0;
        FHovered = -1;
        FScreen = nsSongList;
        return true;
    }
    case neSecond: {
        std::vector<TNetRankEntry> ranking;
        const int r = FLink.Ranking(FChosen.id, FLevel, ranking);
        if (r != kRankOk) {
            // A failed ranking fetch returns to the song list after OK.
            ShowMessage(RankResultLines(reRanking, r), naSongList);
            return false;
        }
        // Only the first kMaxRanks entries are kept.
        if (ranking.size() > kMaxRanks) ranking.resize(kMaxRanks);
        FRanking = std::move(ranking);
        FRankPages.items = int(FRanking.size());
        FRankPages.page = 0;
        FScreen = nsRanking;
        return true;
    }
    case neThird: {
        std::vector<TNetRankEntry> ranking;
        int rank = 0;
        // Sends the typed ID and password with the chosen song's stored score and check value.
        const int r =
            FLink.Upload(FLines[0].Text(), FLines[1].Text(), FChosen.id, FLevel, FOwnScore, FOwnCheck, rank, ranking);
        if (r == kRankOk) {
            if (ranking.size() > kMaxRanks) ranking.resize(kMaxRanks);
            FRanking = std::move(ranking);
            FRankPages.items = int(FRanking.size());
            // Opens the page that holds the player's rank. With 10 rows per page, rank 23 gives
            // page 2; a rank below 1 gives page 0.
            FRankPages.page = rank >= 1 ? (rank - 1) / kRanksPerPage : 0;
            ShowMessage(RankResultLines(reUpload, r, rank), naRanking);
            return true;
        }
        // A failed login returns to the ranking, from where Upload can be tried again; any other
        // failure goes back to the song list.
        ShowMessage(RankResultLines(reUpload, r), r == kRankAuthFailed ? naRanking : naSongList);
        return false;
    }
    }
    return false;
}

// Maps a visible row to a song on the current page; returns null for rows out of range or past the
// end of the list.
const TNetSong* TNetRankState::SongAtRow(int row) const {
    if (row < 0 || row >= kSongsPerPage) return nullptr;
    const size_t i = size_t(FSongPages.page) * kSongsPerPage + size_t(row);
    return i < FSongs.size() ? &FSongs[i] : nullptr;
}

// Only works on the song list. A row with no song clears the hover, and the sound plays only when
// the hovered row changes.
void TNetRankState::HoverRow(int row) {
    if (FScreen != nsSongList) return;
    if (!SongAtRow(row)) {
        FHovered = -1;
        return;
    }
    if (row == FHovered) return;
    FHovered = row;
    FServices.PlaySystemSound(kSndHover);
}

// A stored score of zero or less, or a missing score callback, means there is no score, shown as
// -1. The check value is read only when a score exists.
void TNetRankState::ReadOwnScore() {
    const int32_t score = FStore.score ? FStore.score(FChosen.id, FLevel) : 0;
    FOwnScore = score > 0 ? score : -1;
    FOwnCheck = FOwnScore > 0 && FStore.check ? FStore.check(FChosen.id, FLevel) : 0;
}

// Remembers the song and its score at the current level, then waits for the ranking and posts
// npRanking so that the flow runs Exchange(neSecond).
void TNetRankState::ChooseRow(int row) {
    if (FScreen != nsSongList) return;
    const TNetSong* song = SongAtRow(row);
    if (!song) return;
    FChosen = *song;
    ReadOwnScore();
    FServices.PlaySystemSound(kSndPage);
    Busy(nsFetchingRanking);
    FServices.Post(npRanking);
}

// On the song list only the level changes, and a ranking chosen later uses it. On the ranking, the
// score is re-read and the ranking is fetched again for the new level.
void TNetRankState::SetLevel(int level) {
    if ((FScreen != nsSongList && FScreen != nsRanking) || level == FLevel || level < 0 || level > 2) return;
    FLevel = level;
    FServices.PlaySystemSound(kSndPage);
    if (FScreen == nsRanking) {
        ReadOwnScore();
        Busy(nsFetchingRanking);
        FServices.Post(npRanking);
    }
}

// The hover is cleared because the rows now show other songs.
void TNetRankState::PageBack() {
    if (FScreen == nsSongList && FSongPages.Back()) {
        FHovered = -1;
        FServices.PlaySystemSound(kSndPage);
    } else if (FScreen == nsRanking && FRankPages.Back()) {
        FServices.PlaySystemSound(kSndPage);
    }
}

void TNetRankState::PageNext() {
    if (FScreen == nsSongList && FSongPages.Next()) {
        FHovered = -1;
        FServices.PlaySystemSound(kSndPage);
    } else if (FScreen == nsRanking && FRankPages.Next()) {
        FServices.PlaySystemSound(kSndPage);
    }
}

// Returns to the list and to the page that was shown before the song was chosen.
void TNetRankState::BackToSongList() {
    if (FScreen != nsRanking) return;
    FScreen = nsSongList;
    FHovered = -1;
    FServices.PlaySystemSound(kSndPage);
}

// Opens only when a score exists to upload. Focus goes to the password when the ID is already
// filled in.
void TNetRankState::Upload() {
    if (FScreen != nsRanking || FOwnScore <= 0) return;
    FScreen = nsEntry;
    FMessage = {"IDとPasswordを入力して下さい。", "ESCキーでキャンセルできます。", "", ""};
    FLines[0].ToEnd();
    FLines[1].ToEnd();
    FFocus = FLines[0].Text().empty() ? 0 : 1;
}

// The ID is saved as the player name before the upload is posted, so it stays saved even if the
// upload fails.
void TNetRankState::StartUpload() {
    if (FStore.setPlayerName) FStore.setPlayerName(FLines[0].Text());
    Busy(nsUploading);
    FServices.Post(npUpload);
}

// From the entry, OK starts the upload; from a message, it does what FAfterOK says; on any other
// screen it does nothing.
void TNetRankState::OK() {
    if (FScreen == nsEntry) {
        StartUpload();
        return;
    }
    if (FScreen != nsMessage) return;
    switch (FAfterOK) {
    case naLeave: FServices.Post(npLeave); break;
    case naSongList:
        FScreen = nsSongList;
        FHovered = -1;
        break;
    case naUpload: StartUpload(); break;
    case naRanking: FScreen = nsRanking; break;
    }
}

void TNetRankState::Cancel() {
    // Escape from the entry returns to the ranking and keeps the typed ID and password.
    if (FScreen == nsEntry) FScreen = nsRanking;
}

// Leaving is only possible from the song list or the ranking, not while waiting or while a dialog
// is open.
void TNetRankState::Exit() {
    if (FScreen != nsSongList && FScreen != nsRanking) return;
    FServices.PlaySystemSound(kSndExit);
    FServices.Post(npLeave);
}

// Both labels are six characters wide, the width that PressAt and the caret's x skip. The password
// shows one '*' for each visible character.
std::string TNetRankState::EntryLine(int i) const {
    if (i == 0) return "ID:   " + FLines[0].Visible();
    return "Pass: " + std::string(FLines[1].Visible().size(), '*');
}

// ---- TInternetRankMenu ----

TInternetRankMenu::TInternetRankMenu(const TScreenContext& context, std::unique_ptr<TNetRankLink> link,
                                     TNetRankStore store)
    : TFormScreen("InternetRankMenu", Form().rows),
      FServices(context.services),
      FLink(link ? std::move(link) : std::make_unique<TNoLink>()),
      FState(context.services, *FLink, std::move(store)) {}

TInternetRankMenu::~TInternetRankMenu() { Release(); }

// Maps the event names in the form strings to methods. The three level buttons share BtnLevelClick
// and are told apart by their tags, and both entry lines share MesTextMouseDown.
TNxFormHandlers TInternetRankMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("BtnExitClick", NxMethod(this, &TInternetRankMenu::BtnExitClick))
        .Add("BtnBackPageClick", NxMethod(this, &TInternetRankMenu::BtnBackPageClick))
        .Add("BtnNextPageClick", NxMethod(this, &TInternetRankMenu::BtnNextPageClick))
        .Add("BtnOKClick", NxMethod(this, &TInternetRankMenu::BtnOKClick))
        .Add("BtnEasyClick", NxMethod(this, &TInternetRankMenu::BtnLevelClick))
        .Add("BtnNormalClick", NxMethod(this, &TInternetRankMenu::BtnLevelClick))
        .Add("BtnHardClick", NxMethod(this, &TInternetRankMenu::BtnLevelClick))
        .Add("BtnSongSelClick", NxMethod(this, &TInternetRankMenu::BtnSongSelClick))
        .Add("BtnUploadClick", NxMethod(this, &TInternetRankMenu::BtnUploadClick))
        .Add("SongListAreaMouseEnter", NxMethod(this, &TInternetRankMenu::SongListAreaMouseEnter))
        .Add("SongListAreaMouseLeave", NxMethod(this, &TInternetRankMenu::SongListAreaMouseLeave))
        .Add("SongListAreaMouseDown", NxMethod(this, &TInternetRankMenu::SongListAreaMouseDown))
        .Add("MessageWinKeyDown", NxMethod(this, &TInternetRankMenu::MessageWinKeyDown))
        .Add("MessageWinKeyPress", NxMethod(this, &TInternetRankMenu::MessageWinKeyPress))
        .Add("MesText3MouseDown", NxMethod(this, &TInternetRankMenu::MesTextMouseDown))
        .Add("MesText4MouseDown", NxMethod(this, &TInternetRankMenu::MesTextMouseDown));
    return h;
}

// The level buttons are stored by level, not by screen position, so FHead.levels[level] is the
// button whose tag is that level. The generated rows are bound through Form()'s own name strings.
std::vector<TFormBinding> TInternetRankMenu::Bindings() {
    std::vector<TFormBinding> b{{"BtnSongSel", FHead.songSel},
                                {"BtnEasy", FHead.levels[kLevelEasy]},
                                {"BtnNormal", FHead.levels[kLevelNormal]},
                                {"BtnHard", FHead.levels[kLevelHard]},
                                {"BtnBackPage", FHead.backPage},
                                {"BtnNextPage", FHead.nextPage},
                                {"TxtCurPage", FHead.curPage},
                                {"TxtMaxPage", FHead.maxPage},
                                {"TxtSongTitle", FHead.songTitle},
                                {"SongNote", FSongs.note},
                                {"SongCursor", FSongs.cursor},
                                {"BtnUpload", FFoot.upload},
                                {"YourPointsTag", FFoot.yourPointsTag},
                                {"YourPoints", FFoot.yourPoints},
                                {"BtnExit", FFoot.exit},
                                {"DialogPanel", FDlg.dialog},
                                {"InputFrame", FDlg.inputFrame},
                                {"MesText1", FDlg.text[0]},
                                {"MesText2", FDlg.text[1]},
                                {"MesText3", FDlg.text[2]},
                                {"MesText4", FDlg.text[3]},
                                {"Caret", FDlg.caret},
                                {"BtnOK", FDlg.ok}};
    for (int i = 0; i < kRows; ++i) {
        b.emplace_back(Form().songNames[2 * i].c_str(), FSongs.titles[i]);
        b.emplace_back(Form().songNames[2 * i + 1].c_str(), FSongs.areas[i]);
    }
    for (int i = 0; i < kRankRows; ++i) {
        b.emplace_back(Form().rankNames[3 * i].c_str(), FRanks[i].num);
        b.emplace_back(Form().rankNames[3 * i + 1].c_str(), FRanks[i].point);
        b.emplace_back(Form().rankNames[3 * i + 2].c_str(), FRanks[i].name);
    }
    return b;
}

// Releasing first makes a second Load start from nothing. If any text panel cannot get its buffer,
// everything is released again and FLoadError names the panel.
bool TInternetRankMenu::Load(const TNoArgs&) {
    Release();
    TFileMan* data = FServices.DataFiles();
    if (!LoadForm(data, FLoadError)) return false;
    // Text panels draw into buffers of their own at the screen's depth.
    std::vector<TNxRGBText*> texts{FHead.curPage, FHead.maxPage, FHead.songTitle, FFoot.yourPoints};
    texts.insert(texts.end(), FSongs.titles.begin(), FSongs.titles.end());
    texts.insert(texts.end(), FDlg.text.begin(), FDlg.text.end());
    for (const TRankRowPanels& r : FRanks) texts.insert(texts.end(), {r.num, r.point, r.name});
    for (TNxRGBText* t : texts) {
        if (!t->MakeBuffer(WorkPixFormat())) {
            FLoadError = "InternetRankMenu: no buffer for the text panel " + t->Name();
            Release();
            return false;
        }
    }
    // The form's own top picture is the song list background; it is kept so it can be put back
    // later.
    FListBack = FormTop()->Image();
    std::unique_ptr<TNxAlpha> alpha;
    // Without the ranking's own background the song list's stays.
    if (data) LoadNewPicture(kNetRankBackPicture, *data, false, FRankBack, alpha);
    FState.Start(FStartLevel);
    Render();
    return true;
}

void TInternetRankMenu::Release() {
    // SetText wipes the password's bytes. The top panel gets the list picture back before the
    // ranking picture is reset, so that it never points at a freed image.
    FState.Line(1).SetText("");
    if (FormTop() && FRankBack && FormTop()->Image() == FRankBack.get()) FormTop()->SetImage(FListBack);
    ReleaseForm();
    FListBack = nullptr;
    FRankBack.reset();
}

// The level is kept for the next Load; if the form is already loaded, the screen restarts at once.
void TInternetRankMenu::SetDifficulty(int difficulty) {
    FStartLevel = difficulty;
    if (!FormLoaded()) return;
    FState.Start(difficulty);
    Render();
}

bool TInternetRankMenu::Exchange(TNetExchange which) {
    const bool ok = FState.Exchange(which);
    if (FormLoaded()) Render();
    return ok;
}

// While waiting or during entry, the level, exit and paging buttons are disabled. Page numbers are
// 1-based: page 0 of 3 shows "1" and "3", and an empty list shows "0" and "0".
void TInternetRankMenu::Render() {
    if (!FormLoaded()) return;
    const TNetScreen screen = FState.Screen();
    const bool list = FState.ListView();
    const bool blocked =
        screen == nsFetchingList || screen == nsFetchingRanking || screen == nsEntry || screen == nsUploading;

    // The ranking picture is used only outside the list view, and only when it loaded.
    TNxRGBBits* back = list || !FRankBack ? FListBack : FRankBack.get();
    FormTop()->SetImage(back);
    for (int level = 0; level < 3; ++level) {
        FHead.levels[level]->SetSelected(level == FState.Level());
        FHead.levels[level]->SetEnabled(!blocked);
    }
    FFoot.exit->SetEnabled(!blocked);

    const TNetPager& pages = list ? FState.SongPages() : FState.RankPages();
    const int count = pages.Count();
    Put(FHead.curPage, std::to_string(count ? pages.page + 1 : 0));
    Put(FHead.maxPage, std::to_string(count));
    FHead.backPage->SetEnabled(!blocked && pages.page > 0);
    FHead.nextPage->SetEnabled(!blocked && pages.page + 1 < count);

    RenderSongRows(list);
    RenderRankRows(!list);
    RenderDialog();
}

// Titles are cut to 32 bytes. The hover areas stay visible on empty rows too, where HoverRow
// clears the hover. Hovered row 12, for example, puts the cursor at (331, 169) and the note at
// (333, 173).
void TInternetRankMenu::RenderSongRows(bool shown) {
    for (int r = 0; r < kRows; ++r) {
        const TNetSong* song = shown ? FState.SongAtRow(r) : nullptr;
        if (song) Put(FSongs.titles[r], NetRankCut(song->title, 32));
        FSongs.titles[r]->SetVisible(song != nullptr);
        FSongs.areas[r]->SetVisible(shown);
    }
    const int hovered = FState.Screen() == nsSongList ? FState.Hovered() : -1;
    if (hovered >= 0) {
        const int x = hovered < 10 ? 36 : 331, y = 103 + 33 * (hovered % 10);
        FSongs.cursor->SetOffsetX(x);
        FSongs.cursor->SetOffsetY(y);
        FSongs.note->SetOffsetX(x + 2);
        FSongs.note->SetOffsetY(y + 4);
    }
    FSongs.cursor->SetVisible(hovered >= 0);
    FSongs.note->SetVisible(hovered >= 0);
}

// The song select and upload buttons work only on the ranking or over a message on it. The row
// index i counts across pages, so the shown rank is i+1, right-aligned in three places.
void TInternetRankMenu::RenderRankRows(bool shown) {
    const bool blocked = !(FState.Screen() == nsRanking || FState.Screen() == nsMessage);
    Put(FHead.songTitle, NetRankCut(FState.Chosen().title, 32));
    FHead.songTitle->SetVisible(shown);
    FHead.songSel->SetVisible(shown);
    FHead.songSel->SetEnabled(!blocked);
    const std::vector<TNetRankEntry>& ranking = FState.Ranking();
    for (int r = 0; r < kRankRows; ++r) {
        const size_t i = size_t(FState.RankPages().page) * kRankRows + size_t(r);
        const bool row = shown && i < ranking.size();
        if (row) {
            Put(FRanks[r].num, Format("%3d", int(i) + 1));
            Put(FRanks[r].point, Format("%9d", ranking[i].score));
            Put(FRanks[r].name, NetRankCut(ranking[i].name, 20));
        }
        FRanks[r].num->SetVisible(row);
        FRanks[r].point->SetVisible(row);
        FRanks[r].name->SetVisible(row);
    }
    // The upload button is shown with the ranking, but it is enabled only when a stored score
    // exists and nothing is pending.
    const bool own = shown && FState.OwnScore() > 0;
    FFoot.upload->SetVisible(shown);
    FFoot.upload->SetEnabled(own && !blocked);
    if (own) Put(FFoot.yourPoints, Format("%9d", FState.OwnScore()));
    FFoot.yourPointsTag->SetVisible(own);
    FFoot.yourPoints->SetVisible(own);
}

// The dialog covers every screen except the song list and the ranking. During entry, its last two
// lines become the ID and password lines. The message lines are converted from UTF-8 to Shift-JIS,
// and the caret sits 6 pixels per column from kCaretX0; caret 3, for example, gives x 83.
void TInternetRankMenu::RenderDialog() {
    const TNetScreen screen = FState.Screen();
    const bool dialog = screen != nsSongList && screen != nsRanking;
    FDlg.dialog->SetVisible(dialog);
    const bool entry = screen == nsEntry;
    for (int i = 0; i < 4; ++i) {
        const std::string text = entry && i >= 2 ? FState.EntryLine(i - 2) : NxUtf8ToSjis(FState.Message()[i]);
        Put(FDlg.text[i], text);
    }
    FDlg.inputFrame->SetVisible(entry);
    FDlg.ok->SetVisible(screen == nsMessage || entry);
    FDlg.caret->SetVisible(entry);
    if (entry) {
        const int line = FState.Focus();
        FDlg.caret->SetOffsetX(kCaretX0 + kCaretStep * FState.Line(line).Caret());
        FDlg.caret->SetOffsetY(kCaretY[line]);
    }
}

// ---- handlers ----

void TInternetRankMenu::BtnExitClick(TNxRGBPanel*) {
    // Each click handler only runs one state step inside Do.
    Do([&] { FState.Exit(); });
}
void TInternetRankMenu::BtnBackPageClick(TNxRGBPanel*) {
    Do([&] { FState.PageBack(); });
}
void TInternetRankMenu::BtnNextPageClick(TNxRGBPanel*) {
    Do([&] { FState.PageNext(); });
}
void TInternetRankMenu::BtnOKClick(TNxRGBPanel*) {
    Do([&] { FState.OK(); });
}
void TInternetRankMenu::BtnLevelClick(TNxRGBPanel* s) {
    Do([&] { FState.SetLevel(s->Tag()); });
}
void TInternetRankMenu::BtnSongSelClick(TNxRGBPanel*) {
    Do([&] { FState.BackToSongList(); });
}
void TInternetRankMenu::BtnUploadClick(TNxRGBPanel*) {
    Do([&] { FState.Upload(); });
}
void TInternetRankMenu::SongListAreaMouseEnter(TNxRGBPanel* s) {
    Do([&] { FState.HoverRow(s->Tag()); });
}
void TInternetRankMenu::SongListAreaMouseLeave(TNxRGBPanel* s) {
    // Clears the hover only when leaving the hovered row, so entering the next row before leaving
    // the old one is not undone.
    if (FState.Hovered() == s->Tag()) Do([&] { FState.HoverRow(-1); });
}
void TInternetRankMenu::SongListAreaMouseDown(TNxRGBPanel* s, TMouseButton button, TShiftState, int, int) {
    // Only the left button chooses a song.
    if (button == mbLeft) Do([&] { FState.ChooseRow(s->Tag()); });
}

// A click on the other line first moves the focus there; a click on the focused line places the
// caret at the pressed column.
void TInternetRankMenu::MesTextMouseDown(TNxRGBPanel* s, TMouseButton button, TShiftState, int x, int) {
    if (button != mbLeft || FState.Screen() != nsEntry) return;
    const int line = s == FDlg.text[2] ? 0 : 1;
    Do([&] {
        if (line != FState.Focus())
            FState.SetFocus(line);
        else
            FState.Line(line).PressAt(x);
    });
}

// Enter confirms a message. During entry, the editing keys act on the focused line, Tab switches
// lines, Enter uploads and Escape cancels. Keys not handled here return without a redraw, and
// typed characters arrive through KeyPress instead.
void TInternetRankMenu::MessageWinKeyDown(TNxRGBPanel*, uint16_t& key, TShiftState shift) {
    const TNetScreen screen = FState.Screen();
    if (screen == nsMessage && key == vkReturn) {
        Do([&] { FState.OK(); });
        return;
    }
    if (screen != nsEntry) return;
    TNetEntryLine& line = FState.Line(FState.Focus());
    switch (key) {
    case vkBack: line.BackSpace(); break;
    case vkDelete: line.Delete(); break;
    case vkLeft: line.Left(); break;
    case vkRight: line.Right(); break;
    case vkHome: line.ToStart(); break;
    case vkEnd: line.ToEnd(); break;
    case vkTab: FState.SetFocus(1 - FState.Focus()); break;
    case vkReturn: FState.OK(); break;
    case vkEscape: FState.Cancel(); break;
    // Without Ctrl, V is left for KeyPress to type as a character.
    case 'V':
        if (!(shift & ssCtrl)) return;
        line.Paste(FServices.ClipboardText());
        break;
    default: return;
    }
    Render();
}

// Type filters the character, and the screen is redrawn only when the line changed.
void TInternetRankMenu::MessageWinKeyPress(TNxRGBPanel*, char& key) {
    if (FState.Screen() != nsEntry) return;
    if (FState.Line(FState.Focus()).Type(key)) Render();
}
