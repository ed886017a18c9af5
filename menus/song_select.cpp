/*
 * Builds the free-play song list and runs the screen that steps through it. Load builds the list
 * first, then the form, then shows the first song's pictures. Move steps the position around the
 * list, and ShowCurrentSong reloads the title and info pictures from that song's data set. The
 * play button stores the current ID in FChosen before posting, so GetResult already holds it when
 * the code is read. The exit button and the keys go through the same click handlers.
 */
#include "menus/song_select.h"

#include <algorithm>
#include <cstdio>

#include "adventure/support_picture.h"
#include "adventure/support_text.h"
#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/util/files.h"
#include "engine/util/log.h"
#include "performance/song_data.h"
#include "persist/system_record.h"
#include "platform/host_path.h"
#include "platform/input_map.h"

namespace {

constexpr const char* kSndPage = "SysSEPage.adp";
constexpr const char* kSndPlay = "SysSERain03.adp";
constexpr const char* kSndExit = "SysSERain04.adp";
// Own songs are numbered 1 to 20 and named AL01 to AL20.
constexpr int kOwnSongs = 20;

#define AL_BIG_BTN "NumBlock=6 PatFocus=3 PatDown=1 PatDisable=1 AnimeWait=4"

constexpr TNxFormItem kForm[] = {
    // kind     name             parent          x    y    w    h    picture
    {pkPanel, "SongSelPanel", nullptr, 0, 0, 640, 480, "SSelBG.png", "KeyControl", "OnKeyDown=SongSelPanelKeyDown"},
    {pkPanel, "PanelSongTitle", "SongSelPanel", 140, 44, 360, 148},
    {pkPanel, "PanelSongFrame", "SongSelPanel", 140, 44, 360, 148, "SSelFrame.png"},
    {pkPanel, "PanelSongInfo", "SongSelPanel", 193, 218, 254, 187},
    {pkButton, "BtnBack", "SongSelPanel", 83, 384, 0, 0, "SSelBtnBack.png", AL_BIG_BTN, "OnClick=BtnBackClick"},
    {pkButton, "BtnNext", "SongSelPanel", 456, 384, 0, 0, "SSelBtnNext.png", AL_BIG_BTN, "OnClick=BtnNextClick"},
    {pkButton, "BtnPlay", "SongSelPanel", 271, 432, 0, 0, "SSelBtnPlay.png", AL_BIG_BTN, "OnClick=BtnPlayClick"},
    {pkButton, "BtnExit", "SongSelPanel", 564, 450, 0, 0, "SSelBtnExit.png",
     "NumBlock=4 PatFocus=1 PatDown=1 PatDisable=1 AnimeWait=4", "OnClick=BtnExitClick"},
};

#undef AL_BIG_BTN

// Only ASCII letters change, so "al3x" becomes "AL3X".
std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

}  // namespace

std::span<const TNxFormItem> SongSelectForm() { return kForm; }

std::vector<std::string> BuildSongList(const std::string& root, bool songAll) {
    std::vector<std::string> songs;
    // Locked songs are skipped unless songAll is set. An own song is offered only when
    // Song\ALnn\Song.pak or that folder exists, without the validity check that other folders get.
    for (int n = 1; n <= kOwnSongs; ++n) {
        if (!songAll && !SystemRecord().FreePlayUnlocked(n)) continue;
        char id[8];
        std::snprintf(id, sizeof id, "AL%02d", n);
        const std::string set = std::string("Song\\") + id + "\\Song";
        if (FileIsExist(HostPathIn(root, set + ".pak")) || FolderIsExist(HostPathIn(root, set))) songs.emplace_back(id);
    }
    std::vector<std::string> folders;
    const bool listed = ListFolders(HostPathIn(root, "Song"), folders);
    for (const std::string& name : folders) {
        // Names are upper-cased before the checks, so a folder "al05" is taken as an own song and
        // skipped here; only four-character names go on to the validity check.
        const std::string id = UpperAscii(name);
        if (id.size() != 4 || id.compare(0, 2, "AL") == 0) continue;
        if (SongIsValid(root, id, false)) songs.push_back(id);
    }
    // The list is sorted only when the song folder could be listed; otherwise the own songs keep
    // their number order. stable_sort keeps equal IDs in the order they were found.
    if (listed && !songs.empty())
        std::stable_sort(songs.begin(), songs.end(),
                         [](const std::string& a, const std::string& b) { return CompareSongID(a, b) < 0; });
    return songs;
}

TSongSelectMenu::TSongSelectMenu(const TScreenContext& context, std::string songRoot, bool songAll)
    : TFormScreen("SongSelect", kForm),
      FServices(context.services),
      FSongRoot(std::move(songRoot)),
      FSongAll(songAll) {}

TSongSelectMenu::~TSongSelectMenu() { Release(); }

TNxFormHandlers TSongSelectMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("SongSelPanelKeyDown", NxMethod(this, &TSongSelectMenu::SongSelPanelKeyDown))
        .Add("BtnBackClick", NxMethod(this, &TSongSelectMenu::BtnBackClick))
        .Add("BtnNextClick", NxMethod(this, &TSongSelectMenu::BtnNextClick))
        .Add("BtnPlayClick", NxMethod(this, &TSongSelectMenu::BtnPlayClick))
        .Add("BtnExitClick", NxMethod(this, &TSongSelectMenu::BtnExitClick));
    return h;
}

std::vector<TFormBinding> TSongSelectMenu::Bindings() {
    return {{"PanelSongTitle", FTitle}, {"PanelSongInfo", FInfo}, {"BtnBack", FBack},
            {"BtnNext", FNext},         {"BtnPlay", FPlay},       {"BtnExit", FExit}};
}

bool TSongSelectMenu::Load(const TNoArgs&) {
    Release();
    FSongs = BuildSongList(FSongRoot, FSongAll);
    // The position resets on every Load. An empty list fails before the form is built and leaves
    // its reason in FLoadError.
    FPosition = 0;
    if (FSongs.empty()) {
        FLoadError = "no song can be played";
        return false;
    }
    if (!LoadForm(FServices.DataFiles(), FLoadError)) return false;
    // A song whose pictures fail does not stop the screen from loading; only a log line is
    // written.
    if (!ShowCurrentSong()) NxLog("SongSelect: the pictures of song " + FSongs[0] + " cannot be loaded");
    return true;
}

void TSongSelectMenu::Release() {
    if (FTitle) ReleasePanelPicture(*FTitle);
    if (FInfo) ReleasePanelPicture(*FInfo);
    ReleaseForm();
}

bool TSongSelectMenu::ShowCurrentSong() {
    if (!FTitle || FPosition < 0 || FPosition >= int(FSongs.size())) return false;
    TFileMan fm;
    // When the data set does not open, the old pictures stay and true is returned, so only a
    // picture that fails inside an opened set counts as missing.
    if (!OpenSongDataSet(fm, FSongRoot, FSongs[size_t(FPosition)])) return true;
    // The old pictures are released first, so a picture that fails leaves its panel empty rather
    // than showing the previous song.
    ReleasePanelPicture(*FTitle);
    ReleasePanelPicture(*FInfo);
    const bool title = SetPanelPicture(*FTitle, "songtitle.png", fm);
    const bool info = SetPanelPicture(*FInfo, "songdata.png", fm);
    return title && info;
}

void TSongSelectMenu::Move(int step) {
    const int n = int(FSongs.size());
    if (n == 0) return;
    FServices.PlaySystemSound(kSndPage);
    // Adding n keeps the sum non-negative for a step of -1: from position 0 of 5, (0 - 1 + 5) % 5
    // = 4, the last song.
    FPosition = (FPosition + step + n) % n;
    ShowCurrentSong();
}

void TSongSelectMenu::BtnBackClick(TNxRGBPanel*) { Move(-1); }

void TSongSelectMenu::BtnNextClick(TNxRGBPanel*) { Move(1); }

void TSongSelectMenu::BtnPlayClick(TNxRGBPanel*) {
    if (FPosition < 0 || FPosition >= int(FSongs.size())) return;
    FServices.PlaySystemSound(kSndPlay);
    // The ID is stored before the post, so GetResult gives the chosen song once the code is seen.
    FChosen = TSongID::FromText(FSongs[size_t(FPosition)]);
    FServices.Post(sscPlay);
}

void TSongSelectMenu::BtnExitClick(TNxRGBPanel*) {
    FServices.PlaySystemSound(kSndExit);
    FServices.Post(sscLeave);
}

void TSongSelectMenu::SongSelPanelKeyDown(TNxRGBPanel*, uint16_t& key, TShiftState) {
    TNxRGBBtn* b = nullptr;
    if (key == vkReturn || key == vkSpace)
        b = FPlay;
    else if (key == vkEscape)
        b = FExit;
    else if (key == vkLeft)
        b = FBack;
    else if (key == vkRight)
        b = FNext;
    // Keys act only through an enabled button's CallOnClick, so a disabled button ignores its key
    // as well.
    if (b && b->Enabled()) b->CallOnClick();
}
