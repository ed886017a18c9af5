// TTitleMenu: the title screen. Nine buttons start the game's parts, a side
// window offers the two ways into the story once it has been completed
// (story flag 61), and a quit confirmation guards the quit button. The menu
// only reports the player's choice: it posts a result code through its host
// and the game flow does the rest (menus, transitions, music).
//
// Result codes: 0 new story, 1 a save slot was chosen in the load menu,
// 2 second opening, 3 open the side window, 4 free play, 5 album, 6 song
// ranking, 7 internet ranking, 8 music room, 9 configuration, 10 quit,
// -1 back to the title.
//
// The focus is always the button under the pointer: keyboard navigation
// moves the pointer onto the next button and the pointer's enter event
// updates the focus and plays the sound, as a mouse would.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "adventure/form_screen.h"
#include "adventure/screen_module.h"
#include "engine/panels/panel_form.h"

class TNxRGBBtn;
class TNxRGBPanel;

// The codes the title posts.
enum TTitleCode : int {
    tcBackToTitle = -1,   // a menu above the title or the side window closed
    tcNewStory = 0,       // also the side window's first button
    tcLoaded = 1,         // a save slot was chosen in the load menu
    tcSecondOpening = 2,  // the side window's second button
    tcSideWin = 3,        // open the side window
    tcFreePlay = 4,
    tcAlbum = 5,
    tcSongRanking = 6,
    tcNetRanking = 7,
    tcMusicRoom = 8,
    tcConfig = 9,
    tcQuit = 10,
};

// Story flags the title looks at.
inline constexpr int kFlagMusicRoom = 60;  // the music-room button is shown
inline constexpr int kFlagStoryDone = 61;  // the start button opens the side window

class TTitleMenu : public TTypedScreen<TNoArgs, TNoResult>, public TFormScreen {
public:
    static constexpr int kButtonCount = 9;

    explicit TTitleMenu(const TScreenContext& context);
    ~TTitleMenu() override;

    // Builds the panels and loads their pictures from the data files (a
    // picture that is missing leaves its panel empty).
    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    bool Created() const { return FormLoaded(); }
    // Before each showing: no focus; the music-room button follows flag 60.
    void Prepare();

    // The side window (the flow shows it for code 3).
    void ShowSideWin();
    void HideSideWin();

    // Close notifications of the configuration and save menus.
    void ConfigMenuClosed();
    void SaveMenuClosed(bool slotSelected);

    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    using TFormScreen::Find;
    int FocusedButton() const { return FFocus; }
    int FocusedSideButton() const { return FSideFocus; }
    TNxRGBBtn* Button(int tag) const { return (tag >= 0 && tag < kButtonCount) ? FButtons[tag] : nullptr; }

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    void Sound(const char* file);
    void Post(int code);
    void WarpInto(TNxRGBPanel* p);
    void Choose(int code);

    // Handlers bound by name in the form.
    void TitleMenuPanelKeyDown(TNxRGBPanel* s, uint16_t& key, TShiftState shift);
    void BtnMouseEnter(TNxRGBPanel* s);
    void BtnMouseLeave(TNxRGBPanel* s);
    void SideBtnMouseEnter(TNxRGBPanel* s);
    void SideBtnMouseLeave(TNxRGBPanel* s);
    void BtnStartClick(TNxRGBPanel* s);
    void BtnChoiceClick(TNxRGBPanel* s);
    void BtnExitClick(TNxRGBPanel* s);
    void ExitBtnYesClick(TNxRGBPanel* s);
    void ExitBtnNoClick(TNxRGBPanel* s);
    void ExitWinMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void SideBtnClick(TNxRGBPanel* s);
    void SideWinMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);

    TScreenServices& FServices;
    TNxRGBPanel* FSideWin = nullptr;
    TNxRGBPanel* FExitWin = nullptr;
    TNxRGBPanel* FExitFrame = nullptr;
    TNxRGBBtn* FButtons[kButtonCount] = {};
    TNxRGBBtn* FSideButtons[2] = {};
    int FFocus = -1;
    int FSideFocus = -1;
};

// Items of the title's form (tests and tools look at the layout).
std::span<const TNxFormItem> TitleMenuForm();
