/*
 * Runs the title screen: nine main buttons, a side window with two story choices and an exit
 * confirmation, all in one form. Each button's Tag is its index; the mouse-enter handlers store it
 * as the focus, and the click handlers use it to pick the code posted through the services. Keys
 * go to whichever window is visible: the exit window first, then the side window, then the main
 * buttons. Arrow keys move the pointer onto a button rather than setting the focus directly.
 * Prepare resets the focus and shows the music button only when its story flag is set.
 */
#include "menus/title_menu.h"

#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "persist/system_record.h"
#include "platform/input_map.h"

namespace {

// Enter plays on hover, choose on a pick, and page when a window opens or closes.
constexpr const char* kSndEnter = "SysSERain02.adp";
constexpr const char* kSndChoose = "SysSERain03.adp";
constexpr const char* kSndPage = "SysSEPage.adp";

#define AL_MAIN_BTN "NumBlock=3 PatFocus=1 PatDown=1 AnimeWait=8"
#define AL_MAIN_EVT "OnMouseEnter=BtnMouseEnter OnMouseLeave=BtnMouseLeave "
#define AL_SIDE_EVT "OnMouseEnter=SideBtnMouseEnter OnMouseLeave=SideBtnMouseLeave OnMouseDown=SideWinMouseDown "

// Each main button's Tag equals its index in kButtonNames and kButtonCodes. The side and exit
// windows start hidden and cover the full 640x480, so a press anywhere on them reaches their
// mouse-down handlers.
constexpr TNxFormItem kForm[] = {
    // kind     name             parent            x    y    w    h    picture
    {pkPanel, "TitleMenuPanel", nullptr, 0, 0, 640, 480, nullptr, "KeyControl", "OnKeyDown=TitleMenuPanelKeyDown"},
    {pkPanel, "TitleMenu", "TitleMenuPanel", 0, 0, 640, 480, "TitleBack.jpg"},
    {pkButton, "BtnStart", "TitleMenu", 30, 36, 0, 0, "TitleStart.png", "Tag=0 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnStartClick"},
    {pkButton, "BtnLoad", "TitleMenu", 30, 61, 0, 0, "TitleLoad.png", "Tag=1 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnChoiceClick"},
    {pkButton, "BtnAlbum", "TitleMenu", 30, 111, 0, 0, "TitleAlbum.png", "Tag=2 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnChoiceClick"},
    {pkButton, "BtnMusic", "TitleMenu", 30, 136, 0, 0, "TitleMusic.png", "Tag=3 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnChoiceClick"},
    {pkButton, "BtnFreePlay", "TitleMenu", 30, 186, 0, 0, "TitleFree.png", "Tag=4 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnChoiceClick"},
    {pkButton, "BtnRanking", "TitleMenu", 30, 236, 0, 0, "TitleRanking.png", "Tag=5 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnChoiceClick"},
    {pkButton, "BtnNetRanking", "TitleMenu", 30, 261, 0, 0, "TitleInternet.png", "Tag=6 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnChoiceClick"},
    {pkButton, "BtnConfig", "TitleMenu", 30, 311, 0, 0, "TitleOption.png", "Tag=7 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnChoiceClick"},
    {pkButton, "BtnExit", "TitleMenu", 30, 361, 0, 0, "TitleQuit.png", "Tag=8 " AL_MAIN_BTN,
     AL_MAIN_EVT "OnClick=BtnExitClick"},
    {pkPanel, "SideWin", "TitleMenuPanel", 0, 0, 640, 480, nullptr, "Hidden", "OnMouseDown=SideWinMouseDown"},
    {pkPanel, "SideFrame", "SideWin", 225, 185, 188, 108, "TitleSidewind.png", nullptr, "OnMouseDown=SideWinMouseDown"},
    {pkButton, "SideBtnDacapo", "SideFrame", 45, 31, 0, 0, "TitleDacapo.png", "Tag=0 NumBlock=3 PatFocus=1 PatDown=1",
     AL_SIDE_EVT "OnClick=SideBtnClick"},
    {pkButton, "SideBtnAlfine", "SideFrame", 52, 65, 0, 0, "TitleAlfine.png", "Tag=1 NumBlock=3 PatFocus=1 PatDown=1",
     AL_SIDE_EVT "OnClick=SideBtnClick"},
    {pkPanel, "ExitWin", "TitleMenuPanel", 0, 0, 640, 480, nullptr, "Hidden", "OnMouseDown=ExitWinMouseDown"},
    {pkPanel, "ExitFrame", "ExitWin", 216, 186, 208, 108, "ExitFrame.png", nullptr, "OnMouseDown=ExitWinMouseDown"},
    {pkButton, "ExitBtnYes", "ExitFrame", 78, 58, 46, 22, "ExitYes.png", "NumBlock=3 PatFocus=1 PatDown=1",
     "OnClick=ExitBtnYesClick OnMouseDown=ExitWinMouseDown"},
    {pkButton, "ExitBtnNo", "ExitFrame", 136, 58, 46, 22, "ExitNo.png", "NumBlock=3 PatFocus=1 PatDown=1",
     "OnClick=ExitBtnNoClick OnMouseDown=ExitWinMouseDown"},
};

#undef AL_MAIN_BTN
#undef AL_MAIN_EVT
#undef AL_SIDE_EVT

// The order must match the Tag values in kForm: Bindings fills FButtons by this index, and the
// arrow keys walk FButtons by index.
const char* const kButtonNames[TTitleMenu::kButtonCount] = {"BtnStart",      "BtnLoad",     "BtnAlbum",
                                                            "BtnMusic",      "BtnFreePlay", "BtnRanking",
                                                            "BtnNetRanking", "BtnConfig",   "BtnExit"};

// Code each main button posts (start and exit have handlers of their own).
constexpr TTitleCode kButtonCodes[TTitleMenu::kButtonCount] = {
    tcNewStory, tcLoaded, tcAlbum, tcMusicRoom, tcFreePlay, tcSongRanking, tcNetRanking, tcConfig, tcQuit};

}  // namespace

std::span<const TNxFormItem> TitleMenuForm() { return kForm; }

TTitleMenu::TTitleMenu(const TScreenContext& context) : TFormScreen("TitleMenu", kForm), FServices(context.services) {}

TTitleMenu::~TTitleMenu() { Release(); }

TNxFormHandlers TTitleMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("TitleMenuPanelKeyDown", NxMethod(this, &TTitleMenu::TitleMenuPanelKeyDown))
        .Add("BtnMouseEnter", NxMethod(this, &TTitleMenu::BtnMouseEnter))
        .Add("BtnMouseLeave", NxMethod(this, &TTitleMenu::BtnMouseLeave))
        .Add("SideBtnMouseEnter", NxMethod(this, &TTitleMenu::SideBtnMouseEnter))
        .Add("SideBtnMouseLeave", NxMethod(this, &TTitleMenu::SideBtnMouseLeave))
        .Add("BtnStartClick", NxMethod(this, &TTitleMenu::BtnStartClick))
        .Add("BtnChoiceClick", NxMethod(this, &TTitleMenu::BtnChoiceClick))
        .Add("BtnExitClick", NxMethod(this, &TTitleMenu::BtnExitClick))
        .Add("ExitBtnYesClick", NxMethod(this, &TTitleMenu::ExitBtnYesClick))
        .Add("ExitBtnNoClick", NxMethod(this, &TTitleMenu::ExitBtnNoClick))
        .Add("ExitWinMouseDown", NxMethod(this, &TTitleMenu::ExitWinMouseDown))
        .Add("SideBtnClick", NxMethod(this, &TTitleMenu::SideBtnClick))
        .Add("SideWinMouseDown", NxMethod(this, &TTitleMenu::SideWinMouseDown));
    return h;
}

std::vector<TFormBinding> TTitleMenu::Bindings() {
    std::vector<TFormBinding> b{{"SideWin", FSideWin},
                                {"ExitWin", FExitWin},
                                {"ExitFrame", FExitFrame},
                                {"SideBtnDacapo", FSideButtons[0]},
                                {"SideBtnAlfine", FSideButtons[1]}};
    for (int i = 0; i < kButtonCount; ++i) b.emplace_back(kButtonNames[i], FButtons[i]);
    return b;
}

bool TTitleMenu::Load(const TNoArgs&) {
    Release();
    if (!LoadForm(FServices.DataFiles(), FLoadError)) return false;
    // -1 means no focus; the next Up or Down then starts at button 0.
    FFocus = FSideFocus = -1;
    return true;
}

void TTitleMenu::Release() { ReleaseForm(); }

void TTitleMenu::Prepare() {
    FFocus = -1;
    // Button 3 is the music button. It shows only once the music-room flag is set, and the arrow
    // keys skip it while it is hidden.
    if (FButtons[3]) FButtons[3]->SetVisible(SystemRecord().StoryFlag(kFlagMusicRoom));
}

void TTitleMenu::ShowSideWin() {
    if (!FSideWin) return;
    // The side focus is cleared, so the first Down goes to the first choice.
    FSideFocus = -1;
    FSideWin->Show();
    FSideWin->SetActive();
}

void TTitleMenu::HideSideWin() {
    if (FSideWin) FSideWin->Hide();
}

void TTitleMenu::ConfigMenuClosed() { Post(tcBackToTitle); }

// A chosen slot is reported as tcLoaded; otherwise the title comes back.
void TTitleMenu::SaveMenuClosed(bool slotSelected) { Post(slotSelected ? tcLoaded : tcBackToTitle); }

void TTitleMenu::Sound(const char* file) { FServices.PlaySystemSound(file); }

void TTitleMenu::Post(int code) { FServices.Post(code); }

void TTitleMenu::Choose(int code) {
    Sound(kSndChoose);
    Post(code);
}

// The pointer goes 8 pixels in from the top-right corner of the panel.
void TTitleMenu::WarpInto(TNxRGBPanel* p) {
    if (!p) return;
    // A 100-wide button gives the point (92, 8) before ClientToScreen turns it into screen
    // coordinates.
    int x = p->SizeX() - 8, y = 8;
    p->ClientToScreen(x, y);
    FServices.WarpPointer(x, y);
}

void TTitleMenu::BtnMouseEnter(TNxRGBPanel* s) {
    Sound(kSndEnter);
    // The focus is set only here and in BtnMouseLeave; the key handler moves the pointer with
    // WarpInto and never writes FFocus itself.
    FFocus = s->Tag();
}

void TTitleMenu::BtnMouseLeave(TNxRGBPanel*) { FFocus = -1; }

void TTitleMenu::SideBtnMouseEnter(TNxRGBPanel* s) {
    Sound(kSndEnter);
    FSideFocus = s->Tag();
}

void TTitleMenu::SideBtnMouseLeave(TNxRGBPanel*) { FSideFocus = -1; }

void TTitleMenu::BtnStartClick(TNxRGBPanel*) {
    Sound(kSndChoose);
    // Once the story is done, Start posts tcSideWin to offer the two choices instead of starting
    // at once.
    if (SystemRecord().StoryFlag(kFlagStoryDone)) {
        FSideFocus = -1;
        Post(tcSideWin);
    } else {
        Post(tcNewStory);
    }
}

void TTitleMenu::BtnChoiceClick(TNxRGBPanel* s) {
    const int tag = s->Tag();
    // The tag picks the code: BtnLoad has tag 1 and posts tcLoaded. Tags outside the table are
    // ignored.
    if (tag >= 0 && tag < kButtonCount) Choose(kButtonCodes[tag]);
}

void TTitleMenu::BtnExitClick(TNxRGBPanel*) {
    Sound(kSndPage);
    // Centres the frame on 640x480: a 208x108 frame goes to (216, 186).
    FExitFrame->SetOffsetX((640 - FExitFrame->SizeX()) / 2);
    FExitFrame->SetOffsetY((480 - FExitFrame->SizeY()) / 2);
    FExitWin->Show();
    FExitWin->SetActive();
}

void TTitleMenu::ExitBtnYesClick(TNxRGBPanel*) { Post(tcQuit); }

void TTitleMenu::ExitBtnNoClick(TNxRGBPanel*) {
    Sound(kSndPage);
    FExitWin->Hide();
}

void TTitleMenu::ExitWinMouseDown(TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
    // Only a right press closes the window, and only while it is visible; the yes and no buttons
    // send their presses here too.
    if (b != mbRight || !FExitWin->Visible()) return;
    Sound(kSndPage);
    FExitWin->Hide();
}

void TTitleMenu::SideBtnClick(TNxRGBPanel* s) {
    Sound(kSndChoose);
    FSideWin->Hide();
    // Tag 0 starts a new story; any other tag starts the second opening.
    Post(s->Tag() == 0 ? tcNewStory : tcSecondOpening);
}

void TTitleMenu::SideWinMouseDown(TNxRGBPanel*, TMouseButton b, TShiftState, int, int) {
    // A right press posts tcBackToTitle rather than hiding the side window here.
    if (b != mbRight || !FSideWin->Visible()) return;
    Sound(kSndPage);
    Post(tcBackToTitle);
}

void TTitleMenu::TitleMenuPanelKeyDown(TNxRGBPanel*, uint16_t& key, TShiftState) {
    // While the exit window is visible it takes every key, and only Escape does anything.
    if (FExitWin->Visible()) {
        if (key == vkEscape) {
            Sound(kSndPage);
            FExitWin->Hide();
        }
        return;
    }
    if (FSideWin->Visible()) {
        if (key == vkEscape) {
            Sound(kSndPage);
            Post(tcBackToTitle);
        } else if (key == vkUp || (key == vkDown && FSideFocus < 0)) {
            WarpInto(FSideButtons[0]);
        } else if (key == vkDown) {
            WarpInto(FSideButtons[1]);
        } else if ((key == vkSpace || key == vkReturn) && FSideFocus >= 0) {
            // FSideFocus comes from the side button's tag, 0 or 1, so it indexes FSideButtons
            // directly.
            FSideButtons[FSideFocus]->CallOnClick();
        }
        return;
    }
    // Up and Down look for the nearest visible button in that direction and stay put when there is
    // none; with no focus they go to button 0. With focus 2 and the music button hidden, Down goes
    // to 4.
    if (key == vkUp || key == vkDown) {
        int f = FFocus;
        if (f < 0) {
            f = 0;
        } else if (key == vkUp) {
            for (int i = f - 1; i >= 0; --i)
                if (FButtons[i]->Visible()) {
                    f = i;
                    break;
                }
        } else {
            for (int i = f + 1; i < kButtonCount; ++i)
                if (FButtons[i]->Visible()) {
                    f = i;
                    break;
                }
        }
        WarpInto(FButtons[f]);
    } else if ((key == vkSpace || key == vkReturn) && FFocus >= 0) {
        // Space and Return click the focused button through the same handler as a mouse click.
        FButtons[FFocus]->CallOnClick();
    }
}
