// TInternetRankMenu: the internet ranking. It fetches the list of songs the
// ranking server keeps, lets the player pick a song and a level, shows that
// song's ranking on the server and uploads the player's own best score for
// it after asking for the user ID and password.
//
// The exchanges run on the game thread: the menu puts "接続中……" on screen
// and posts 1 (ranking) or 2 (upload); the flow switches the input off,
// shows the busy cursor and calls Exchange, which makes the exchange and
// shows its outcome. Posting 0 leaves the menu. Every outcome that is not a
// plain success is a message with an OK button and "SysSEAttention.adp";
// nothing is retried by itself.
//
// The parts, each small: TNetRankLink (the exchanges, a fake in tests),
// TNetEntryLine (one line of the ID and password entry), TNetPager (pages
// of a list), TNetRankState (the menu's states and what each event does)
// and the menu itself, which shows the state in its panels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "netrank/ranking_protocol.h"

class TNxRGBBits;
class TNxRGBBtn;
class TNxRGBText;

// ---- the exchanges ----
// The ranking server as the menu sees it. Each exchange returns 0 on
// success, the server's error code, or -1.
class TNetRankLink {
public:
    virtual ~TNetRankLink() = default;
    // Whether the machine is online; asked before every exchange.
    virtual bool Connected() = 0;
    virtual int SongList(std::vector<TNetSong>& songs) = 0;
    virtual int Ranking(const std::string& songId, int level, std::vector<TNetRankEntry>& ranking) = 0;
    virtual int Upload(const std::string& userId, const std::string& password, const std::string& songId, int level,
                       int32_t score, uint32_t check, int& rank, std::vector<TNetRankEntry>& ranking) = 0;
};
// The exchanges with a real server; a failure's reason goes to the error
// log (it never holds the password).
std::unique_ptr<TNetRankLink> NewServerLink(const TRankingServer& server);

// ---- one input line ----
// A line of at most 64 characters of which 25 show, with a caret at a
// column 0..25 of the shown part.
class TNetEntryLine {
public:
    static constexpr int kMaxChars = 64;
    static constexpr int kColumns = 25;

    // Printable ASCII from "!" to "~" without the double quote and
    // ( ) , : ; < > [ \ ].
    static bool Allowed(char c);

    void SetText(const std::string& text);
    // Caret after the last character, scrolled so that it shows.
    void ToEnd();
    void ToStart();
    // False when the character is not allowed or the line is full.
    bool Type(char c);
    // Types each allowed character of the first 64 bytes.
    void Paste(const std::string& text);
    void BackSpace();
    void Delete();
    void Left();
    void Right();
    // A press at x in the line's text panel (the label takes 6 columns).
    void PressAt(int x);

    const std::string& Text() const { return FText; }
    int Offset() const { return FOffset; }
    int Caret() const { return FCaret; }
    // The characters that show.
    std::string Visible() const;

private:
    int Pos() const { return FOffset + FCaret; }
    std::string FText;
    int FOffset = 0;
    int FCaret = 0;
};

// ---- pages ----
struct TNetPager {
    int perPage = 1;
    int items = 0;
    int page = 0;
    int Count() const { return (items + perPage - 1) / perPage; }
    bool Back();
    bool Next();
    // The page holding item i (0 when i is outside).
    void ShowItem(int i);
};

// ---- states ----
enum TNetScreen : int {
    nsMessage = 1,
    nsFetchingList = 2,
    nsSongList = 3,
    nsFetchingRanking = 4,
    nsRanking = 5,
    nsEntry = 6,
    nsUploading = 7,
};
// What the message's OK does.
enum TNetAfterOK : int { naLeave = 0, naSongList = 1, naUpload = 2, naRanking = 3 };
// Codes the menu posts to the flow.
enum TNetPostCode : int { npLeave = 0, npRanking = 1, npUpload = 2 };

// Where the menu reads and keeps the player's own results and name.
struct TNetRankStore {
    // Own best score (0 when none) and its check value for a song and level.
    std::function<int32_t(const std::string& songId, int level)> score;
    std::function<uint32_t(const std::string& songId, int level)> check;
    std::function<std::string()> playerName;
    std::function<void(const std::string&)> setPlayerName;
};
// The system record's rankings and player name.
TNetRankStore SystemRecordStore();

class TNetRankState {
public:
    static constexpr int kSongsPerPage = 20;
    static constexpr int kRanksPerPage = 10;
    static constexpr size_t kMaxRanks = 100;

    TNetRankState(TScreenServices& services, TNetRankLink& link, TNetRankStore store);

    // Back to the start: screen 2 with the busy lines, the level (0..2,
    // others Normal), the user ID from the player name.
    void Start(int level);
    // The exchange of a posted code (the song list first); false when it
    // failed or does not fit the screen.
    bool Exchange(TNetExchange which);

    // ---- the player's events; each does nothing where it does not apply ----
    void HoverRow(int row);  // -1 leaves the rows
    void ChooseRow(int row);
    void SetLevel(int level);
    void PageBack();
    void PageNext();
    void BackToSongList();
    void Upload();  // opens the entry
    void OK();      // the message's or the entry's OK, Enter
    void Cancel();  // Esc in the entry
    void Exit();
    // The entry's lines: 0 ID, 1 password.
    TNetEntryLine& Line(int i) { return FLines[i & 1]; }
    void SetFocus(int line) { FFocus = line & 1; }
    int Focus() const { return FFocus; }

    // ---- what shows ----
    TNetScreen Screen() const { return FScreen; }
    TNetAfterOK AfterOK() const { return FAfterOK; }
    int Level() const { return FLevel; }
    // The four message lines (UTF-8); in the entry lines 3 and 4 are the
    // input lines (EntryLine).
    const std::array<std::string, 4>& Message() const { return FMessage; }
    std::string EntryLine(int i) const;
    const std::vector<TNetSong>& Songs() const { return FSongs; }
    const TNetPager& SongPages() const { return FSongPages; }
    int Hovered() const { return FHovered; }
    // The song behind a row of the current page; null for none.
    const TNetSong* SongAtRow(int row) const;
    const TNetSong& Chosen() const { return FChosen; }
    // Own best score of the chosen song at the level, -1 when none.
    int32_t OwnScore() const { return FOwnScore; }
    const std::vector<TNetRankEntry>& Ranking() const { return FRanking; }
    const TNetPager& RankPages() const { return FRankPages; }
    bool ListView() const { return FScreen == nsFetchingList || FScreen == nsSongList; }

private:
    void ShowMessage(const std::vector<std::string>& lines, TNetAfterOK after);
    void Busy(TNetScreen screen);
    void ReadOwnScore();
    void StartUpload();

    TScreenServices& FServices;
    TNetRankLink& FLink;
    TNetRankStore FStore;
    TNetScreen FScreen = nsFetchingList;
    TNetAfterOK FAfterOK = naLeave;
    int FLevel = 0;
    std::array<std::string, 4> FMessage;
    std::vector<TNetSong> FSongs;
    TNetPager FSongPages{kSongsPerPage};
    int FHovered = -1;
    TNetSong FChosen;
    int32_t FOwnScore = -1;
    uint32_t FOwnCheck = 0;
    std::vector<TNetRankEntry> FRanking;
    TNetPager FRankPages{kRanksPerPage};
    std::array<TNetEntryLine, 2> FLines;
    int FFocus = 0;
};

// A Shift-JIS text cut to fit: longer than limit bytes, it keeps limit - 2
// bytes (one less where that would split a double-byte character) and "…".
std::string NetRankCut(const std::string& sjis, size_t limit);

// ---- the menu ----
class TInternetRankMenu : public TNetRankingScreen, public TFormScreen {
public:
    static constexpr int kRows = TNetRankState::kSongsPerPage;
    static constexpr int kRankRows = TNetRankState::kRanksPerPage;

    // link: the server's exchanges (NewServerLink); null counts as a
    // machine that is not connected.
    TInternetRankMenu(const TScreenContext& context, std::unique_ptr<TNetRankLink> link,
                      TNetRankStore store = SystemRecordStore());
    ~TInternetRankMenu() override;

    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    void SetDifficulty(int difficulty) override;
    bool Exchange(TNetExchange which) override;

    using TFormScreen::Find;
    TNetRankState& State() { return FState; }

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    // Shows the state in the panels.
    void Render();
    void RenderSongRows(bool shown);
    void RenderRankRows(bool shown);
    void RenderDialog();
    // Runs an event of the state and shows the outcome.
    template <class F>
    void Do(F&& event) {
        event();
        Render();
    }

    void BtnExitClick(TNxRGBPanel* s);
    void BtnBackPageClick(TNxRGBPanel* s);
    void BtnNextPageClick(TNxRGBPanel* s);
    void BtnOKClick(TNxRGBPanel* s);
    void BtnLevelClick(TNxRGBPanel* s);
    void BtnSongSelClick(TNxRGBPanel* s);
    void BtnUploadClick(TNxRGBPanel* s);
    void SongListAreaMouseEnter(TNxRGBPanel* s);
    void SongListAreaMouseLeave(TNxRGBPanel* s);
    void SongListAreaMouseDown(TNxRGBPanel* s, TMouseButton button, TShiftState shift, int x, int y);
    void MessageWinKeyDown(TNxRGBPanel* s, uint16_t& key, TShiftState shift);
    void MessageWinKeyPress(TNxRGBPanel* s, char& key);
    void MesTextMouseDown(TNxRGBPanel* s, TMouseButton button, TShiftState shift, int x, int y);

    TScreenServices& FServices;
    std::unique_ptr<TNetRankLink> FLink;
    TNetRankState FState;
    int FStartLevel = 0;
    TNxRGBBits* FListBack = nullptr;  // the root's own picture
    std::unique_ptr<TNxRGBBits> FRankBack;

    // Panels (bound from the form), by where they sit.
    struct THeadPanels {  // the top row and the chosen song's title
        TNxRGBBtn* songSel = nullptr;
        TNxRGBBtn* levels[3] = {};  // by level
        TNxRGBBtn* backPage = nullptr;
        TNxRGBBtn* nextPage = nullptr;
        TNxRGBText* curPage = nullptr;
        TNxRGBText* maxPage = nullptr;
        TNxRGBText* songTitle = nullptr;
    };
    struct TSongPanels {  // the song list's rows and the hover marks
        std::array<TNxRGBText*, kRows> titles = {};
        std::array<TNxRGBPanel*, kRows> areas = {};
        TNxRGBBtn* note = nullptr;
        TNxRGBPanel* cursor = nullptr;
    };
    struct TRankRowPanels {
        TNxRGBText* num = nullptr;
        TNxRGBText* point = nullptr;
        TNxRGBText* name = nullptr;
    };
    struct TFootPanels {  // upload, own best, exit
        TNxRGBBtn* upload = nullptr;
        TNxRGBPanel* yourPointsTag = nullptr;
        TNxRGBText* yourPoints = nullptr;
        TNxRGBBtn* exit = nullptr;
    };
    struct TDialogPanels {  // the message and input window
        TNxRGBPanel* dialog = nullptr;
        TNxRGBPanel* inputFrame = nullptr;
        std::array<TNxRGBText*, 4> text = {};
        TNxRGBBtn* caret = nullptr;
        TNxRGBBtn* ok = nullptr;
    };
    THeadPanels FHead;
    TSongPanels FSongs;
    std::array<TRankRowPanels, kRankRows> FRanks;
    TFootPanels FFoot;
    TDialogPanels FDlg;
};

// Items of the internet ranking's form (tests and tools look at the layout).
std::span<const TNxFormItem> InternetRankForm();
// The root's picture while the ranking shows (the form names the song
// list's).
extern const char* const kNetRankBackPicture;
