// TSongRankingMenu: the local song ranking. One level at a time (Normal,
// Hard, Easy), ten songs a page, each row with the song's title picture,
// its best score and the ranking name. A record counts when its slot of the
// song table holds a valid song (its own data set, not only event data)
// with a best score above 0; the rows follow the table's slot order. The
// exit button posts 0.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "menus/ranking_name.h"

class TNxAlpha;
class TNxRGBBits;
class TNxRGBBtn;
class TNxRGBNum;

// Where the ranking finds a song: whether it is a valid song, and its
// picture of a name loaded into a panel.
struct TSongPictures {
    std::function<bool(const TSongID& id)> valid;
    std::function<bool(const TSongID& id, const std::string& picture, TNxRGBPanel& panel)> load;
};
// The songs in the folder "Song" below root ("" the current directory):
// valid by the song validity check without event data; the picture from the
// song's "song" data set (song.pak, or the folder song).
TSongPictures SongFolderPictures(const std::string& root);

class TSongRankingMenu : public TSongRankingScreen, public TFormScreen {
public:
    static constexpr int kRowsPerPage = 10;
    static constexpr int kLevels = 3;

    explicit TSongRankingMenu(const TScreenContext& context, TSongPictures songs = SongFolderPictures(""));
    ~TSongRankingMenu() override;

    // Builds the form and loads its pictures and the glyph strip; false
    // when the strip is in the data files but does not load.
    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    // Opens at a level (0 normal, 1 hard, 2 easy; others are Normal).
    bool ShowDifficulty(int difficulty) override;

    using TFormScreen::Find;
    int Level() const { return FLevel; }
    int Page() const { return FPage; }
    int PageCount() const { return FPageCount; }
    // The number of counting records of a level.
    int CountingRecords(int level) const;
    TRankingName& Glyphs() { return FGlyphs; }

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    // The slots whose records count at a level, in slot order.
    std::vector<int> Counting(int level) const;
    void SetLevel(int level);
    void ShowPage(int page);

    void BtnLevelClick(TNxRGBPanel* s);
    void BtnBackClick(TNxRGBPanel* s);
    void BtnFwdClick(TNxRGBPanel* s);
    void BtnExitClick(TNxRGBPanel* s);

    struct TRow {
        TNxRGBPanel* base = nullptr;
        TNxRGBPanel* song = nullptr;
        TNxRGBNum* score = nullptr;
        TNxRGBPanel* name = nullptr;
    };

    TScreenServices& FServices;
    TSongPictures FSongs;
    std::array<bool, 256> FValid = {};       // slot holds a valid song (at opening)
    TNxRGBBtn* FLevelButtons[kLevels] = {};  // by level
    TNxRGBBtn* FBtnBack = nullptr;
    TNxRGBBtn* FBtnFwd = nullptr;
    TNxRGBNum* FNumCurPg = nullptr;
    TNxRGBNum* FNumMaxPg = nullptr;
    std::array<TRow, kRowsPerPage> FRows;
    TRankingName FGlyphs;
    std::unique_ptr<TNxRGBBits> FDigits;
    std::unique_ptr<TNxAlpha> FDigitsAlpha;
    int FLevel = 0;
    int FPage = 0;
    int FPageCount = 0;
};

// Items of the song ranking's form (tests and tools look at the layout).
std::span<const TNxFormItem> SongRankingForm();
