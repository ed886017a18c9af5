// TSongSelectMenu: the way into free play. It lists the songs that may be
// played (the game's own songs the player has unlocked, or all of them with
// the setting MusicSongAll, and the valid songs of other title sets found in
// the song folder), shows one at a time with its title and information
// pictures, and posts the player's choice: 0 play the current song (the
// result is its ID), 1 leave. The list and the position stay while the
// flow runs the performance, so the menu comes back on the same song.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"

class TNxRGBBtn;
class TNxRGBPanel;

// The codes the song select posts.
enum TSongSelectCode : int { sscPlay = 0, sscLeave = 1 };

// The free-play song list below root (the folder holding "Song"): own songs
// "AL01".."AL20" that are unlocked (or all with songAll) and present as
// song.pak or folder song, then every four-character folder not beginning
// with "AL" that holds a valid song; in song-ID order when the song folder
// could be listed.
std::vector<std::string> BuildSongList(const std::string& root, bool songAll);

class TSongSelectMenu : public TSongSelectScreen, public TFormScreen {
public:
    // Songs are looked for below songRoot ("" the current directory); songAll
    // offers every own song present, locked or not (MusicSongAll).
    explicit TSongSelectMenu(const TScreenContext& context, std::string songRoot = "", bool songAll = false);
    ~TSongSelectMenu() override;

    // Builds the panels and the song list and shows the first song; false
    // when no song can be offered.
    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    // The ID of the song last chosen with the play button.
    TSongID GetResult() const override { return FChosen; }

    // Shows the current song's pictures again; false when one is missing.
    bool ShowCurrentSong();

    const std::vector<std::string>& Songs() const { return FSongs; }
    int Position() const { return FPosition; }
    using TFormScreen::Find;

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    void Move(int step);

    // Handlers bound by name in the form.
    void BtnBackClick(TNxRGBPanel* s);
    void BtnNextClick(TNxRGBPanel* s);
    void BtnPlayClick(TNxRGBPanel* s);
    void BtnExitClick(TNxRGBPanel* s);
    void SongSelPanelKeyDown(TNxRGBPanel* s, uint16_t& key, TShiftState shift);

    TScreenServices& FServices;
    std::string FSongRoot;
    bool FSongAll = false;
    std::vector<std::string> FSongs;
    int FPosition = 0;
    TSongID FChosen;
    TNxRGBPanel* FTitle = nullptr;
    TNxRGBPanel* FInfo = nullptr;
    TNxRGBBtn* FBack = nullptr;
    TNxRGBBtn* FNext = nullptr;
    TNxRGBBtn* FPlay = nullptr;
    TNxRGBBtn* FExit = nullptr;
};

// Items of the song select's form (tests and tools look at the layout).
std::span<const TNxFormItem> SongSelectForm();
