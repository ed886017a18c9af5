/*
 * Builds the song ranking screen's form and fills its ten rows from the system record. The form
 * items are built once into a static TRankingForm, whose name strings also serve Bindings, so both
 * sides use the same names. Load builds the panels, loads the glyph strip, cuts digit images for
 * the scores and gives each name panel a buffer. ShowDifficulty then checks every song slot once
 * with the valid function and enables the level buttons that have records, and SetLevel and
 * ShowPage fill the rows. Counting is the shared filter: a slot counts when it was found valid and
 * its score at the level is above 0.
 */
#include "menus/song_ranking.h"

#include <algorithm>

#include "adventure/support_picture.h"
#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/files.h"
#include "performance/song_data.h"
#include "persist/system_record.h"
#include "platform/host_path.h"

namespace {

// The sounds are names handed to the system sound player; the song name picture is looked up in
// each song's own data set, not in the menu's data files.
constexpr const char* kSndPage = "SysSEPage.adp";
constexpr const char* kSndExit = "SysSEClick05.adp";
constexpr const char* kAlphabetFile = "RankAlphabet.png";
constexpr const char* kSongNamePicture = "songname.png";
// Number of slots in the song table of the system record, the same as the 256 entries of FValid.
constexpr int kSongSlots = 256;

// Level of each level button: Easy, Normal, Hard from left to right.
constexpr int kLevelEasy = 2, kLevelNormal = 0, kLevelHard = 1;

// The level macro ends with "Tag=", so each level item appends its level digit; BtnLevelClick
// reads that tag back, which is why Easy carries 2.
#define AL_LEVEL_BTN "PatNormal=1 PatFocus=1 PatSelected=1 PatDisable=1 Tag="
#define AL_PAGE_BTN "PatNormal=1 PatFocus=1 PatDown=1 PatDisable=1 AnimeWait=4"

// Keeps the form items together with the strings the row items point at: every row item holds the
// c_str of a string in names, and names is a fixed array, so growing rows never moves those
// strings.
struct TRankingForm {
    std::array<std::string, 4 * TSongRankingMenu::kRowsPerPage> names;
    std::vector<TNxFormItem> rows;

    TRankingForm() {
        rows = {
            {pkPanel, "SongRankingPanel", nullptr, 0, 0, 640, 480, "RankBGRanking.png", "KeyControl"},
            {pkButton, "BtnEasy", "SongRankingPanel", 219, 73, 0, 0, "RankBtnEasy.png", AL_LEVEL_BTN "2",
             "OnClick=BtnEasyClick"},
            {pkButton, "BtnNormal", "SongRankingPanel", 289, 73, 0, 0, "RankBtnNormal.png", AL_LEVEL_BTN "0",
             "OnClick=BtnNormalClick"},
            {pkButton, "BtnHard", "SongRankingPanel", 359, 73, 0, 0, "RankBtnHard.png", AL_LEVEL_BTN "1",
             "OnClick=BtnHardClick"},
            {pkButton, "BtnBack", "SongRankingPanel", 483, 70, 0, 0, "RankBtnBack.png", AL_PAGE_BTN,
             "OnClick=BtnBackClick"},
            {pkButton, "BtnFwd", "SongRankingPanel", 548, 70, 0, 0, "RankBtnNext.png", AL_PAGE_BTN,
             "OnClick=BtnFwdClick"},
            {pkNum, "NumCurPg", "SongRankingPanel", 506, 71, 8, 16, "RankNum.png", "Column=1 MouseControl=0"},
            {pkNum, "NumMaxPg", "SongRankingPanel", 525, 73, 8, 16, "RankNum.png", "Column=1 MouseControl=0"},
            {pkButton, "BtnExit", "SongRankingPanel", 490, 442, 0, 0, "RankBtnExit.png",
             "PatNormal=1 PatFocus=1 PatDown=1", "OnClick=BtnExitClick"},
        };
        // Row i has four items at y = 96 + 35 * i, so row 2 is at 166: a base, the song picture
        // one pixel lower, a nine-column score and a name panel four glyphs wide. All start hidden
        // until ShowPage fills them.
        for (int i = 0; i < TSongRankingMenu::kRowsPerPage; ++i) {
            const int y = 96 + 35 * i;
            names[4 * i] = "PanelBase" + std::to_string(i);
            names[4 * i + 1] = "PanelSong" + std::to_string(i);
            names[4 * i + 2] = "NumScore" + std::to_string(i);
            names[4 * i + 3] = "PanelName" + std::to_string(i);
            rows.push_back({pkPanel, names[4 * i].c_str(), "SongRankingPanel", 71, y, 416, 34, "RankBase.png",
                            "Hidden MouseControl=0"});
            rows.push_back({pkPanel, names[4 * i + 1].c_str(), "SongRankingPanel", 77, i == 5 ? 271 : y + 1, 172, 32,
                            nullptr, "Hidden MouseControl=0"});
            rows.push_back({pkNum, names[4 * i + 2].c_str(), "SongRankingPanel", 257, y, 153, 34, nullptr,
                            "Hidden Column=9 MouseControl=0"});
            rows.push_back({pkPanel, names[4 * i + 3].c_str(), "SongRankingPanel", 496, y, 4 * kGlyphW, kGlyphH,
                            nullptr, "Hidden MouseControl=0"});
        }
    }
};

#undef AL_LEVEL_BTN
#undef AL_PAGE_BTN

// Built on first use and kept for the rest of the run, so the name pointers handed to the form and
// to Bindings stay valid.
const TRankingForm& Form() {
    static const TRankingForm form;
    return form;
}

// Opens the song's "song" data set: the pack song.pak, else the folder song.
bool OpenSongSet(TFileMan& fm, const std::string& root, const TSongID& id) {
    // All four ID bytes are used for the folder name, zero bytes included, unlike IdText, which
    // stops at the first zero.
    const std::string folder = HostPathIn(root, "Song\\" + std::string(reinterpret_cast<const char*>(id.b), 4));
    const std::string pak = HostPathIn(folder, "song.pak");
    // The pack is used only when it exists and opens; a pack that fails to open falls back to the
    // folder.
    if (FileIsExist(pak) && fm.InitPack(pak)) return true;
    return fm.InitDir(HostPathIn(folder, "song"));
}

// Cuts the ID at its first zero byte: the bytes 'A', 'B', 0, 0 give "AB".
std::string IdText(const TSongID& id) {
    std::string s(reinterpret_cast<const char*>(id.b), 4);
    s.resize(s.find('\0') == std::string::npos ? 4 : s.find('\0'));
    return s;
}

}  // namespace

std::span<const TNxFormItem> SongRankingForm() { return Form().rows; }

TSongPictures SongFolderPictures(const std::string& root) {
    TSongPictures p;
    // Both functions copy root, so the returned set still works after the caller's string is gone;
    // load checks validity again and opens a fresh file manager for each picture.
    p.valid = [root](const TSongID& id) { return SongIsValid(root, IdText(id), false); };
    p.load = [root](const TSongID& id, const std::string& picture, TNxRGBPanel& panel) {
        if (!SongIsValid(root, IdText(id), false)) return false;
        TFileMan fm;
        return OpenSongSet(fm, root, id) && SetPanelPicture(panel, picture, fm);
    };
    return p;
}

TSongRankingMenu::TSongRankingMenu(const TScreenContext& context, TSongPictures songs)
    : TFormScreen("SongRankingMenu", Form().rows), FServices(context.services), FSongs(std::move(songs)) {}

TSongRankingMenu::~TSongRankingMenu() { Release(); }

TNxFormHandlers TSongRankingMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("BtnEasyClick", NxMethod(this, &TSongRankingMenu::BtnLevelClick))
        .Add("BtnNormalClick", NxMethod(this, &TSongRankingMenu::BtnLevelClick))
        .Add("BtnHardClick", NxMethod(this, &TSongRankingMenu::BtnLevelClick))
        .Add("BtnBackClick", NxMethod(this, &TSongRankingMenu::BtnBackClick))
        .Add("BtnFwdClick", NxMethod(this, &TSongRankingMenu::BtnFwdClick))
        .Add("BtnExitClick", NxMethod(this, &TSongRankingMenu::BtnExitClick));
    return h;
}

std::vector<TFormBinding> TSongRankingMenu::Bindings() {
    // FLevelButtons is indexed by level, so the buttons from left to right, Easy, Normal and Hard,
    // land at indices 2, 0 and 1.
    std::vector<TFormBinding> b{{"BtnEasy", FLevelButtons[kLevelEasy]},
                                {"BtnNormal", FLevelButtons[kLevelNormal]},
                                {"BtnHard", FLevelButtons[kLevelHard]},
                                {"BtnBack", FBtnBack},
                                {"BtnFwd", FBtnFwd},
                                {"NumCurPg", FNumCurPg},
                                {"NumMaxPg", FNumMaxPg}};
    for (int i = 0; i < kRowsPerPage; ++i) {
        b.emplace_back(Form().names[4 * i].c_str(), FRows[i].base);
        b.emplace_back(Form().names[4 * i + 1].c_str(), FRows[i].song);
        b.emplace_back(Form().names[4 * i + 2].c_str(), FRows[i].score);
        b.emplace_back(Form().names[4 * i + 3].c_str(), FRows[i].name);
    }
    return b;
}

bool TSongRankingMenu::Load(const TNoArgs&) {
    // Release comes first so that a second Load starts from no panels.
    Release();
    TFileMan* data = FServices.DataFiles();
    if (!LoadForm(data, FLoadError)) return false;
    std::string cause;
    // With no data files the glyph strip is skipped, and that does not fail the load; a strip that
    // fails to load releases the form again, so no half-built screen remains.
    if (data && !FGlyphs.Load(kAlphabetFile, *data, &cause)) {
        FLoadError = std::string("SongRankingMenu: ") + kAlphabetFile + ": " + cause;
        Release();
        return false;
    }
    // The digits are cut only when the strip can supply them; otherwise the score numbers keep the
    // images the form gave them.
    if (FGlyphs.CutDigits(FDigits, FDigitsAlpha)) {
        for (TRow& r : FRows) {
            r.score->SetImage(FDigits.get());
            r.score->SetAlpha(FDigitsAlpha.get());
            r.score->SetMaskMode(mmAlpha);
        }
    }
    // Each name panel needs its own buffer because ShowPage paints the name into it with
    // FGlyphs.Draw.
    for (TRow& r : FRows) {
        if (!CreatePanelBuffer(*r.name, true, &cause)) {
            FLoadError = "SongRankingMenu: name panel: " + cause;
            Release();
            return false;
        }
    }
    // The page state is reset; no record shows until ShowDifficulty runs.
    FLevel = FPage = FPageCount = 0;
    return true;
}

void TSongRankingMenu::Release() {
    ReleaseForm();
    FGlyphs.Clear();
    FDigits.reset();
    FDigitsAlpha.reset();
}

// Reads FValid, which ShowDifficulty fills, so before that call no slot counts; the order is slot
// order, not score order.
std::vector<int> TSongRankingMenu::Counting(int level) const {
    std::vector<int> slots;
    TSystemRecord& rec = SystemRecord();
    for (int i = 0; i < kSongSlots; ++i) {
        if (!FValid[i]) continue;
        if (rec.RankingScore(level, rec.SongIdAt(i)) > 0) slots.push_back(i);
    }
    return slots;
}

int TSongRankingMenu::CountingRecords(int level) const { return int(Counting(level).size()); }

bool TSongRankingMenu::ShowDifficulty(int difficulty) {
    if (!FormLoaded()) return false;
    // The song checks read the song folders: once per opening.
    for (int i = 0; i < kSongSlots; ++i) {
        const TSongID id = SystemRecord().SongIdAt(i);
        // An empty ID or a missing valid function marks the slot invalid.
        FValid[i] = !id.Empty() && FSongs.valid && FSongs.valid(id);
    }
    // A level without counting records gets a disabled button, but it can still be the level
    // shown: ShowDifficulty(1) with no Hard records shows an empty page with both counters at 0.
    for (int level = 0; level < kLevels; ++level) FLevelButtons[level]->SetEnabled(CountingRecords(level) > 0);
    // An out-of-range difficulty, such as -1 or 3, falls back to level 0.
    SetLevel(difficulty >= 0 && difficulty < kLevels ? difficulty : 0);
    return true;
}

void TSongRankingMenu::SetLevel(int level) {
    FLevel = level;
    // Rounds up: 23 records give (23 + 9) / 10 = 3 pages, and 0 records give 0.
    FPageCount = (CountingRecords(level) + kRowsPerPage - 1) / kRowsPerPage;
    ShowPage(0);
}

void TSongRankingMenu::ShowPage(int page) {
    // Page 25 (10 * 25 = 250) is the last one accepted; page 26 gives 260, which is above 254.
    if (page < 0 || kRowsPerPage * page > 254) return;
    FPage = page;
    for (int level = 0; level < kLevels; ++level) FLevelButtons[level]->SetSelected(level == FLevel);
    // Counting runs again rather than being cached, so the page follows the record as it stands
    // now.
    const std::vector<int> slots = Counting(FLevel);
    TSystemRecord& rec = SystemRecord();
    for (int r = 0; r < kRowsPerPage; ++r) {
        TRow& row = FRows[r];
        // Row r of page p shows counting entry 10 * p + r: page 1, row 3 is entry 13.
        const size_t at = size_t(kRowsPerPage) * page + r;
        if (at >= slots.size()) {
            row.base->Hide();
            row.song->Hide();
            row.score->Hide();
            row.name->Hide();
            continue;
        }
        const TSongID id = rec.SongIdAt(slots[at]);
        // A song whose picture does not load leaves its row as it was.
        if (!FSongs.load || !FSongs.load(id, kSongNamePicture, *row.song)) continue;
        // The stored name is padded with zero bytes.
        std::string name = rec.RankingEntryName(FLevel, id);
        // find returns npos when no zero byte is present, so min then keeps the whole name.
        name.resize(std::min(name.size(), name.find('\0')));
        // The name is painted into the panel's buffer with the glyphs and also set as the panel's
        // text.
        FGlyphs.Draw(*row.name, name);
        row.name->SetText(name);
        row.score->SetNumber(rec.RankingScore(FLevel, id));
        row.base->Show();
        row.song->Show();
        row.score->Show();
        row.name->Show();
    }
    // With no pages both counters show 0 and both page buttons are off; otherwise the page shows
    // one-based, so page 0 of 3 reads 1 and 3, with only Forward enabled.
    if (FPageCount == 0) {
        FNumCurPg->SetNumber(0);
        FNumMaxPg->SetNumber(0);
        FBtnBack->SetEnabled(false);
        FBtnFwd->SetEnabled(false);
    } else {
        FNumCurPg->SetNumber(page + 1);
        FNumMaxPg->SetNumber(FPageCount);
        FBtnBack->SetEnabled(page > 0);
        FBtnFwd->SetEnabled(page + 1 < FPageCount);
    }
}

void TSongRankingMenu::BtnLevelClick(TNxRGBPanel* s) {
    // The tag is the level from the form's "Tag="; clicking the level already shown does nothing
    // and plays no sound.
    const int level = s->Tag();
    if (level == FLevel || level < 0 || level >= kLevels) return;
    FServices.PlaySystemSound(kSndPage);
    SetLevel(level);
}

void TSongRankingMenu::BtnBackClick(TNxRGBPanel*) {
    // The page sound plays even when the page does not change.
    FServices.PlaySystemSound(kSndPage);
    if (FPage > 0) ShowPage(FPage - 1);
}

void TSongRankingMenu::BtnFwdClick(TNxRGBPanel*) {
    FServices.PlaySystemSound(kSndPage);
    if (FPage + 1 < FPageCount) ShowPage(FPage + 1);
}

void TSongRankingMenu::BtnExitClick(TNxRGBPanel*) {
    FServices.PlaySystemSound(kSndExit);
    // Leaving is only posted as code 0; the screen does not hide itself here.
    FServices.Post(0);
}
