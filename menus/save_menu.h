// TSaveMenu: the menu of the 99 save slots, in save mode (during the story)
// or load mode (above the title or the story). Ten rows show the slots from
// the scroll position on, each with its slot number, the story's date and
// time and the file's date; the player picks a row and confirms with the
// mode's action button, or leaves with the close button. The menu never
// writes or loads the story: it calls its owner's close target, and the
// owner reads the chosen slot from the result.
//
// Every Open lists the slot files "AL%02d.sav" of the save folder again; a
// slot whose file cannot be decoded is listed as empty and, in load mode,
// cannot be chosen.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "adventure/flow_screens.h"
#include "adventure/form_screen.h"
#include "engine/panels/panel_form.h"

class TNxRGBBtn;
class TNxRGBText;

// What the listing knows of one slot.
struct TSaveSlotInfo {
    bool usable = false;
    int month = 0, day = 0, hour = 0, minute = 0;                                // the story's calendar
    int fileYear = 0, fileMonth = 0, fileDay = 0, fileHour = 0, fileMinute = 0;  // local time of the file
};

// Lists the slot files of a folder (a host path; empty = the current folder).
std::vector<TSaveSlotInfo> ScanSaveSlots(const std::string& folder);

class TSaveMenu : public TSaveScreen, public TFormScreen {
public:
    static constexpr int kRows = 10;
    static constexpr int kMaxScroll = 89;  // 99 slots, 10 rows
    static constexpr int kRowX = 168, kRowY = 102, kRowH = 22;

    explicit TSaveMenu(const TScreenContext& context);
    ~TSaveMenu() override;

    bool Load(const TNoArgs& = {}) override;
    void Release() override;
    TSaveMenuResult GetResult() const override { return {FSelected}; }
    void SetCloseTarget(std::function<void()> target) override { FCloseTarget = std::move(target); }
    void Open(TSaveMenuMode mode) override;
    void Close() override;

    TNxRGBPanel* TopPanel() const override { return FormTop(); }
    using TFormScreen::Find;
    int SelectedSlot() const { return FSelected; }
    int ScrollPos() const { return FScroll; }
    TSaveMenuMode Mode() const { return FMode; }
    const TSaveSlotInfo& Slot(int s) const { return FSlots[size_t(s)]; }
    // Where the slot files are (empty = the current folder, as the game has it).
    void SetSaveFolder(std::string folder) { FFolder = std::move(folder); }

    // The scroll position for a press at y on the scroll track.
    static int TrackScroll(int y);

protected:
    TNxFormHandlers Handlers() override;
    std::vector<TFormBinding> Bindings() override;

private:
    void ShowRows();
    void Select(int s);
    void ScrollTo(int s);
    TNxRGBBtn* ActionButton() const;
    void Notify();

    void SaveDataMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void SaveMenuMouseWheel(TNxRGBPanel* s, TShiftState shift, int delta, TNxPoint pos, bool& handled);
    void UpButtonClick(TNxRGBPanel* s);
    void DownButtonClick(TNxRGBPanel* s);
    void TrackMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void TrackMouseMove(TNxRGBPanel* s, TShiftState shift, int x, int y);
    void ThumbMouseDown(TNxRGBPanel* s, TMouseButton b, TShiftState shift, int x, int y);
    void ThumbMouseMove(TNxRGBPanel* s, TShiftState shift, int x, int y);
    void ActionButtonClick(TNxRGBPanel* s);
    void CloseButtonClick(TNxRGBPanel* s);

    TScreenServices& FServices;
    std::string FFolder;
    std::function<void()> FCloseTarget;
    TSaveMenuMode FMode = smSave;
    int FScroll = 0;
    int FSelected = -1;
    std::vector<TSaveSlotInfo> FSlots;

    TNxRGBPanel* FWin = nullptr;
    TNxRGBPanel* FLight = nullptr;
    TNxRGBPanel* FTrack = nullptr;
    TNxRGBBtn* FThumb = nullptr;
    TNxRGBBtn* FSaveButton = nullptr;
    TNxRGBBtn* FLoadButton = nullptr;
    std::array<TNxRGBText*, kRows> FInfo{};
    std::array<TNxRGBText*, kRows> FFile{};
};

// Items of the menu's form (tests and tools look at the layout).
std::span<const TNxFormItem> SaveMenuForm();
