// TSubWinUnit: every window that stands over the stage during the story:
// the message window with its typewriter text, the full-screen novel window
// (also the backlog viewer), the choice window, the date and time displays,
// the place-name plate and the slide-in system menu.
//
// The adventure controller drives it with plain calls and one frame update
// per tick; clicks come back through the callbacks. Text arrives already
// split into pieces without line or page marks. Each window is idle, opening,
// closing or (the two text windows) typing; the controller waits while a
// window it has just changed is busy.
//
// Text layout (LayoutPiece below): one column is one double-byte character,
// 26 columns a line; single-byte characters are never shown; the 26th column
// takes only a character that may not start a line; the rest of a piece that
// does not fit is dropped (breaks come from the script, not the window).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/panels/panel_form.h"

class TFileMan;
class TScreenServices;

// ---- text layout, shared by the message and novel windows ----
constexpr int kLineColumns = 26;  // double-byte characters per line
constexpr int kLineBytes = 53;    // a line buffer: 26 characters and a NUL

// The result of appending a piece to a line that already holds `column`
// characters: the bytes taken (double-byte characters only) and the column
// after them.
struct TLaidPiece {
    std::string bytes;
    int column = 0;
};
TLaidPiece LayoutPiece(std::string_view piece, int column);

// The window opacity of the message box from the MesBoxTrans setting:
// (100 - clamp(v, 0, 100)) * 128 / 100 (128 = opaque).
int MessageOpacity(int mesBoxTrans);

enum TSubWinState : uint8_t { swIdle = 1, swOpening = 2, swClosing = 3, swTyping = 4 };

// The callbacks of one text window (message or novel).
struct TTextWindowEvents {
    std::function<void()> OnLeft, OnRight, OnMiddle;
};

class TSubWinUnit {
public:
    static constexpr int kMessageLines = 4;
    static constexpr int kNovelLines = 16;
    static constexpr int kChoices = 4;
    static constexpr int kMenuButtons = 9;
    static constexpr int kFoldFrames = 5;
    static constexpr int kMenuFrames = 12;

    TSubWinUnit();
    ~TSubWinUnit();
    TSubWinUnit(const TSubWinUnit&) = delete;
    TSubWinUnit& operator=(const TSubWinUnit&) = delete;

    // Builds every panel, the line buffers and the two 520x20 typing planes
    // and loads the windows' pictures from `system`. `services` plays the
    // menu's system sounds and moves the pointer. False with the cause in
    // error when a buffer cannot be made or a picture is missing.
    bool Create(TFileMan& system, TScreenServices& services, std::string& error);
    void Release();
    // Makes the windows children of the adventure panel (after the stage and
    // the map), lowest first: DateWin and TimeWin, PlaceWin, MesWin with
    // MesWait, NovelWin, SelWin, MenuWin. The novel window thus tones the
    // displays and the message window beneath it, never the choices or the
    // menu above it.
    void Attach(TNxRGBPanel* parent);
    TNxRGBPanel* Panel(const char* name) const;

    // ---- callbacks ----
    TTextWindowEvents MessageEvents, NovelEvents;
    std::function<void()> OnLook, OnAuto, OnSkip;       // the message window's buttons
    std::function<void(int position)> OnBacklogScroll;  // the backlog bar or arrows moved
    std::function<void()> OnChoiceOutside, OnChoiceRight, OnChoiceMiddle;
    std::function<void(int index)> OnChoice;  // a present choice was clicked
    // A menu button was clicked or the menu cancelled (right press,
    // MenuCancel): read ChosenMenu(). The menu has then begun its closing
    // slide by itself; CloseMenu() while it closes does nothing.
    std::function<void()> OnMenuClosed;

    // The message window's back panel opacity (MessageOpacity).
    void SetOpacity(int opacity);

    // ---- message window ----
    void ShowMessage(bool animated);
    void HideMessage(bool animated);
    bool MessageShown() const;
    bool MessageBusy() const;
    TSubWinState MessageState() const;
    // Appends a piece to the current line, typing it at perCharMs (x100 per
    // frame counter) when > 0 and the window is visible; true while typing.
    bool PrintMessage(std::string_view piece, int perCharMs);
    void MessageNewLine();
    void ClearMessage();
    void SetMessageWait(bool on);
    void SetAutoSkip(bool autoMode, bool skipMode);
    void SetRainLevel(int level);  // bar width 2 * level + 30, level 0..255
    int MessageLine() const;
    int MessageColumn() const;
    std::string MessageLineText(int line) const;

    // ---- novel window and backlog ----
    void ShowNovel(bool animated);
    void HideNovel(bool animated);
    bool NovelShown() const;
    bool NovelBusy() const;
    TSubWinState NovelState() const;
    bool PrintNovel(std::string_view piece, int perCharMs);
    void NovelNewLine();
    void ClearNovel();
    void SetNovelWait(bool on);
    void SetBacklogMode(bool on);  // text colour 0xD0D0FF instead of white
    void SetBacklogMaximum(int maximum);
    void SetBacklogPosition(int position);
    int BacklogPosition() const;
    int NovelLine() const;
    int NovelColumn() const;
    std::string NovelLineText(int line) const;

    // ---- choice window ----
    void ClearChoices();
    void SetChoice(int index, std::string_view text);
    void ShowChoices(bool animated);
    void HideChoices(bool animated);
    bool ChoicesShown() const;
    bool ChoicesBusy() const;
    void ChoiceUp();
    void ChoiceDown();
    int SelectedChoice() const;

    // ---- date and time displays (they chase the game clock) ----
    struct TClock {
        int month = 1, day = 1, hour = 0, minute = 0, millis = 0, weekday = 0;
    };
    void ShowDate(bool animated);
    void HideDate(bool animated);
    void ShowTime(bool animated);
    void HideTime(bool animated);
    bool DateShown() const;
    bool TimeShown() const;
    // The clock the displays chase; Snap copies it at once.
    void SetClock(const TClock& clock);
    void SnapClock();
    TClock DisplayedClock() const;
    bool ClockBusy() const;

    // ---- place plate ----
    bool ShowPlace(int n);  // "AvgPlace%02d.png"; false (hidden) when missing
    void HidePlace();
    bool PlaceShown() const;

    // ---- system menu ----
    void OpenMenu(bool animated);
    // Starts the closing slide; at once (animated false) it hides the menu.
    void CloseMenu(bool animated = true);
    bool MenuShown() const;
    bool MenuBusy() const;
    void EnableMenuButton(int tag, bool on);
    bool MenuButtonEnabled(int tag) const;
    void MenuFocusUp();
    void MenuFocusDown();
    void MenuActivate();
    void MenuCancel();
    int ChosenMenu() const;  // the clicked tag, -1 cancelled
    int MenuFocus() const;   // -1 none

    // One update with the frames elapsed; skip ends typing and plate phases
    // at once. Returns true while any window is busy: a text window opening,
    // closing or typing, the choice window folding, a date or time plate
    // sliding or the menu sliding. The place plate runs on its own and never
    // counts as busy.
    bool Frame(int elapsed, bool skip);
    bool Busy() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The windows' panels (for tests and the controller's forms).
extern const std::span<const TNxFormItem> kSubWinForm;
