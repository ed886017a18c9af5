/*
 * Shows the save or load menu: ten rows over the save slots, scrolled by wheel, arrow buttons,
 * track or thumb, with a highlight on the chosen slot. ScanSaveSlots reads each slot file's time
 * stamp and loads the slot into a scratch script state to get the date it holds. TSaveMenu builds
 * its panels from kForm, and Load must run before Open, which picks the mode, allocates the row
 * text buffers and rescans the slots. Scrolling and selecting go through ShowRows and Select, and
 * the action and close buttons both end in the one close target.
 */
#include "menus/save_menu.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "adventure/support_picture.h"
#include "engine/panels/button.h"
#include "engine/panels/text.h"
#include "persist/save_data.h"
#include "persist/user_folder.h"
#include "script/script_state.h"

namespace {

constexpr const char* kSndRow = "SysSEClick04.adp";
constexpr const char* kSndButton = "SysSEClick05.adp";
constexpr const char* kBackSave = "SaveSaveScreen.png";
constexpr const char* kBackLoad = "SaveLoadScreen.png";

// Each row is a clickable panel whose Tag is its row 0..9 on the page, holding the slot-info and
// file-time texts; rows step 22 pixels down from y 102.
#define AL_ROW(n, tag, y)                                                                                            \
    {pkPanel, "SaveData" #n, "SaveMenuWin", 168, y, 282, 22, nullptr, "Tag=" #tag, "OnMouseDown=SaveDataMouseDown"}, \
        {pkText, "SaveInfo" #n, "SaveData" #n, 0, 1, 150, 20, nullptr, AL_TEXT "FontSize=20"}, {                     \
        pkText, "FileInfo" #n, "SaveData" #n, 154, 5, 128, 16, nullptr, AL_TEXT "FontSize=16"                        \
    }
// AL_ROW uses this macro, and defining it afterwards works because macros expand only where they
// are used.
#define AL_TEXT "Hidden MouseControl=0 AutoSize=0 TextColor=0x000000 "
#define AL_BTN4 "NumBlock=4 PatFocus=1 PatDown=1 PatDisable=1"

// SaveButton and LoadButton share one spot and both start hidden, and Open shows the one for its
// mode. The track is 181 pixels high and the thumb 90, which leaves 91 pixels of travel.
constexpr TNxFormItem kForm[] = {
    // kind     name           parent         x    y    w    h    picture
    {pkPanel, "SaveMenuWin", nullptr, 0, 0, 640, 480, nullptr, "KeyControl", "OnMouseWheel=SaveMenuMouseWheel"},
    {pkPanel, "MenuLight", "SaveMenuWin", 168, 103, 282, 20, "SaveSelect.png", "Hidden MouseControl=0"},
    AL_ROW(1, 0, 102),
    AL_ROW(2, 1, 124),
    AL_ROW(3, 2, 146),
    AL_ROW(4, 3, 168),
    AL_ROW(5, 4, 190),
    AL_ROW(6, 5, 212),
    AL_ROW(7, 6, 234),
    AL_ROW(8, 7, 256),
    AL_ROW(9, 8, 278),
    AL_ROW(10, 9, 300),
    {pkButton, "UpButton", "SaveMenuWin", 456, 103, 16, 16, "SaveScrollUp.png", AL_BTN4, "OnClick=UpButtonClick"},
    {pkButton, "DownButton", "SaveMenuWin", 456, 300, 16, 16, "SaveScrollDown.png", AL_BTN4, "OnClick=DownButtonClick"},
    {pkPanel, "ScrollBack", "SaveMenuWin", 456, 119, 16, 181, nullptr, nullptr,
     "OnMouseDown=TrackMouseDown OnMouseMove=TrackMouseMove"},
    {pkButton, "ScrollBar", "ScrollBack", 0, 0, 16, 90, "SaveScrollBar.png", "NumBlock=2 PatFocus=1",
     "OnMouseDown=ThumbMouseDown OnMouseMove=ThumbMouseMove"},
    {pkButton, "SaveButton", "SaveMenuWin", 318, 333, 0, 0, "SaveSaveBtn.png", "Hidden " AL_BTN4,
     "OnClick=ActionButtonClick"},
    {pkButton, "LoadButton", "SaveMenuWin", 318, 333, 0, 0, "SaveLoadBtn.png", "Hidden " AL_BTN4,
     "OnClick=ActionButtonClick"},
    {pkButton, "CloseButton", "SaveMenuWin", 388, 333, 0, 0, "SaveCloseBtn.png", AL_BTN4, "OnClick=CloseButtonClick"},
};

#undef AL_ROW
#undef AL_TEXT
#undef AL_BTN4

// A file's time stamp as local time, split as the 2-second date and time
// of the FAT file system keeps it (years 1980..2107); false when the stamp
// cannot be read or does not fit.
bool FileLocalTime(const std::filesystem::path& p, TSaveSlotInfo& info) {
    std::error_code ec;
    const auto ft = std::filesystem::last_write_time(p, ec);
    if (ec) return false;
    // last_write_time gives a file-clock time, so it is moved to the system clock before to_time_t
    // can take it.
    const auto sys = std::chrono::file_clock::to_sys(ft);
    const std::time_t t = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return false;
    const int year = tm.tm_year + 1900;
    if (year < 1980 || year > 2107) return false;
    // The fields are written only after every check passes, so a false return leaves info as it
    // was; seconds are not kept.
    info.fileYear = year;
    info.fileMonth = tm.tm_mon + 1;
    info.fileDay = tm.tm_mday;
    info.fileHour = tm.tm_hour;
    info.fileMinute = tm.tm_min;
    return true;
}

// Formats up to three ints into a 32-byte buffer. snprintf cuts longer output and ignores
// arguments the format does not use, so Format("%2d", 5) gives " 5".
std::string Format(const char* fmt, int a, int b = 0, int c = 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

}  // namespace

std::span<const TNxFormItem> SaveMenuForm() { return kForm; }

std::vector<TSaveSlotInfo> ScanSaveSlots(const std::string& folder) {
    std::vector<TSaveSlotInfo> slots(kSlotCount);
    const std::string user = UserFolder();
    // An empty folder means the user folder, and an empty user folder means the current directory.
    const std::filesystem::path dir = !folder.empty() ? std::filesystem::path(folder)
                                      : user.empty()  ? std::filesystem::path(".")
                                                      : std::filesystem::path(user);
    // One scratch state serves every slot. Each slot resets it to a fresh new game before loading,
    // so no value from an earlier slot carries over.
    auto scratch = std::make_unique<ScriptState>();
    for (int i = 0; i < kSlotCount; ++i) {
        const std::filesystem::path p = dir / SlotSaveName(i);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        TSaveSlotInfo& s = slots[size_t(i)];
        // A slot file counts as usable until its load fails. Its file time is filled in first, and
        // when the stamp cannot be read those fields keep their initial values.
        s.usable = true;
        FileLocalTime(p, s);
        *scratch = ScriptState{};
        scratch->ResetNewGame();
        if (!LoadSlotFrom(folder, i, scratch.get(), nullptr)) {
            s.usable = false;
            continue;
        }
        s.month = scratch->month;
        s.day = scratch->day;
        s.hour = scratch->hour;
        s.minute = scratch->minute;
    }
    return slots;
}

// FSlots is sized to kSlotCount from the start, so ShowRows can index it before the first scan.
TSaveMenu::TSaveMenu(const TScreenContext& context)
    : TFormScreen("SaveMenu", kForm), FServices(context.services), FSlots(kSlotCount) {}

TSaveMenu::~TSaveMenu() { Release(); }

// Each name here is the one the form's On... entries refer to.
TNxFormHandlers TSaveMenu::Handlers() {
    TNxFormHandlers h;
    h.Add("SaveDataMouseDown", NxMethod(this, &TSaveMenu::SaveDataMouseDown))
        .Add("SaveMenuMouseWheel", NxMethod(this, &TSaveMenu::SaveMenuMouseWheel))
        .Add("UpButtonClick", NxMethod(this, &TSaveMenu::UpButtonClick))
        .Add("DownButtonClick", NxMethod(this, &TSaveMenu::DownButtonClick))
        .Add("TrackMouseDown", NxMethod(this, &TSaveMenu::TrackMouseDown))
        .Add("TrackMouseMove", NxMethod(this, &TSaveMenu::TrackMouseMove))
        .Add("ThumbMouseDown", NxMethod(this, &TSaveMenu::ThumbMouseDown))
        .Add("ThumbMouseMove", NxMethod(this, &TSaveMenu::ThumbMouseMove))
        .Add("ActionButtonClick", NxMethod(this, &TSaveMenu::ActionButtonClick))
        .Add("CloseButtonClick", NxMethod(this, &TSaveMenu::CloseButtonClick));
    return h;
}

// Maps the form's panel names to the member pointers; row k of the page binds SaveInfo(k+1) and
// FileInfo(k+1).
std::vector<TFormBinding> TSaveMenu::Bindings() {
    static const char* const kInfo[kRows] = {"SaveInfo1", "SaveInfo2", "SaveInfo3", "SaveInfo4", "SaveInfo5",
                                             "SaveInfo6", "SaveInfo7", "SaveInfo8", "SaveInfo9", "SaveInfo10"};
    static const char* const kFile[kRows] = {"FileInfo1", "FileInfo2", "FileInfo3", "FileInfo4", "FileInfo5",
                                             "FileInfo6", "FileInfo7", "FileInfo8", "FileInfo9", "FileInfo10"};
    std::vector<TFormBinding> b{{"SaveMenuWin", FWin}, {"MenuLight", FLight},       {"ScrollBack", FTrack},
                                {"ScrollBar", FThumb}, {"SaveButton", FSaveButton}, {"LoadButton", FLoadButton}};
    for (int k = 0; k < kRows; ++k) {
        b.emplace_back(kInfo[k], FInfo[size_t(k)]);
        b.emplace_back(kFile[k], FFile[size_t(k)]);
    }
    return b;
}

bool TSaveMenu::Load(const TNoArgs&) {
    // Release runs first so that a reload drops the previous form and its buffers.
    Release();
    if (!LoadForm(FServices.DataFiles(), FLoadError)) return false;
    // The rows are columns of figures: a fixed-pitch face keeps them aligned.
    for (TNxRGBText* t : FInfo) {
        TNxFontDesc f = t->Font();
        f.Pitch = fpFixed;
        t->SetFont(f);
    }
    for (TNxRGBText* t : FFile) {
        TNxFontDesc f = t->Font();
        f.Pitch = fpFixed;
        t->SetFont(f);
    }
    FScroll = 0;
    FSelected = -1;
    return true;
}

void TSaveMenu::Release() {
    if (!FormLoaded()) return;
    Close();
    ReleaseForm();
}

void TSaveMenu::Open(TSaveMenuMode mode) {
    if (!FormLoaded()) return;
    // Close runs first to free the buffers and picture of an earlier Open. The background is set
    // only when data files are available.
    Close();
    FMode = mode;
    if (TFileMan* data = FServices.DataFiles()) SetPanelPicture(*FWin, mode == smSave ? kBackSave : kBackLoad, *data);
    FSaveButton->SetVisible(mode == smSave);
    FLoadButton->SetVisible(mode == smLoad);
    // Nothing is selected yet, so the action stays off until Select enables it.
    ActionButton()->SetEnabled(false);
    for (int k = 0; k < kRows; ++k) {
        FInfo[size_t(k)]->MakeBuffer(WorkPixFormat());
        FFile[size_t(k)]->MakeBuffer(WorkPixFormat());
    }
    FSelected = -1;
    // The slots are rescanned on each Open so the rows match the files on disk.
    FSlots = ScanSaveSlots(FFolder);
    ShowRows();
}

// Undoes Open by freeing the background picture and the row text buffers; Release calls it before
// freeing the form.
void TSaveMenu::Close() {
    if (!FormLoaded()) return;
    ReleasePanelPicture(*FWin);
    for (int k = 0; k < kRows; ++k) {
        FInfo[size_t(k)]->ReleaseBuffer();
        FFile[size_t(k)]->ReleaseBuffer();
    }
}

TNxRGBBtn* TSaveMenu::ActionButton() const { return FMode == smSave ? FSaveButton : FLoadButton; }

void TSaveMenu::ShowRows() {
    // Page row k shows slot FScroll + k, which is why FScroll is clamped first. A slot dated 4/7
    // at 9:05 in row 3 reads " 3  4/ 7  9:05", and the fixed pitch keeps the columns aligned.
    FScroll = std::clamp(FScroll, 0, kMaxScroll);
    for (int k = 0; k < kRows; ++k) {
        const int s = FScroll + k;
        const TSaveSlotInfo& slot = FSlots[size_t(s)];
        TNxRGBText* info = FInfo[size_t(k)];
        TNxRGBText* file = FFile[size_t(k)];
        if (slot.usable) {
            info->SetText(Format("%2d %2d/%2d", s + 1, slot.month, slot.day) +
                          Format(" %2d:%02d", slot.hour, slot.minute));
            file->SetText(Format("%4d/%2d/%2d", slot.fileYear, slot.fileMonth, slot.fileDay) +
                          Format(" %2d:%02d", slot.fileHour, slot.fileMinute));
            file->Show();
        } else {
            info->SetText(Format("%2d", s + 1));
            file->Hide();
        }
        info->Show();
    }
    // The thumb moves 0..91 pixels, the 181-pixel track minus the 90-pixel thumb, so at kMaxScroll
    // its bottom meets the track's bottom.
    FThumb->SetOffsetY(FScroll * 91 / kMaxScroll);
    // Re-places the highlight for the new scroll position.
    Select(FSelected);
}

void TSaveMenu::Select(int s) {
    // -1 clears the selection and hides the highlight but leaves the action button as it is.
    if (s < 0) {
        FSelected = -1;
        FLight->Hide();
        return;
    }
    if (s >= kSlotCount) return;
    // In load mode an empty or unreadable slot is refused, and the previous selection stays.
    if (FMode == smLoad && !FSlots[size_t(s)].usable) return;
    FSelected = s;
    // A selected slot scrolled off the page stays selected with the highlight hidden. On the page,
    // row 0 sits at y 103, as in the form.
    if (s >= FScroll && s < FScroll + kRows) {
        FLight->SetOffsetY((s - FScroll) * kRowH + 103);
        FLight->Show();
    } else {
        FLight->Hide();
    }
    ActionButton()->SetEnabled(true);
}

void TSaveMenu::ScrollTo(int s) {
    s = std::clamp(s, 0, kMaxScroll);
    if (s == FScroll) return;
    FScroll = s;
    ShowRows();
}

// Maps a y on the track to a scroll position: 44 or less gives the top, 136 or more the bottom. In
// between, y 90 gives (8010 - 4005) / 91 = 44.
int TSaveMenu::TrackScroll(int y) {
    if (y <= 44) return 0;
    if (y >= 136) return kMaxScroll;
    return std::clamp((89 * y - 4005) / 91, 0, kMaxScroll);
}

void TSaveMenu::Notify() {
    if (FCloseTarget) FCloseTarget();
}

void TSaveMenu::SaveDataMouseDown(TNxRGBPanel* s, TMouseButton, TShiftState, int, int) {
    FServices.PlaySystemSound(kSndRow);
    // Tag is the row on the page, so the slot is FScroll + Tag; the click sound plays even when
    // Select refuses the slot.
    Select(FScroll + s->Tag());
}

void TSaveMenu::SaveMenuMouseWheel(TNxRGBPanel*, TShiftState, int delta, TNxPoint, bool& handled) {
    // Marks the wheel as handled. A negative delta moves one row down, and ShowRows runs even at
    // either end.
    handled = true;
    if (delta < 0) {
        if (FScroll < kMaxScroll) ++FScroll;
    } else if (FScroll > 0) {
        --FScroll;
    }
    ShowRows();
}

void TSaveMenu::UpButtonClick(TNxRGBPanel*) {
    if (FScroll > 0) --FScroll;
    ShowRows();
}

void TSaveMenu::DownButtonClick(TNxRGBPanel*) {
    if (FScroll < kMaxScroll) ++FScroll;
    ShowRows();
}

void TSaveMenu::TrackMouseDown(TNxRGBPanel*, TMouseButton, TShiftState, int, int y) { ScrollTo(TrackScroll(y)); }

void TSaveMenu::TrackMouseMove(TNxRGBPanel*, TShiftState shift, int, int y) {
    // Scrolls only while the left button is held, which makes the track draggable.
    if (shift & ssLeft) ScrollTo(TrackScroll(y));
}

void TSaveMenu::ThumbMouseDown(TNxRGBPanel*, TMouseButton, TShiftState, int, int y) {
    // y is relative to the thumb, and adding the thumb's offset turns it into a track y for
    // TrackScroll.
    ScrollTo(TrackScroll(y + FThumb->OffsetY()));
}

void TSaveMenu::ThumbMouseMove(TNxRGBPanel*, TShiftState shift, int, int y) {
    if (shift & ssLeft) ScrollTo(TrackScroll(y + FThumb->OffsetY()));
}

void TSaveMenu::ActionButtonClick(TNxRGBPanel*) {
    FServices.PlaySystemSound(kSndButton);
    Notify();
}

void TSaveMenu::CloseButtonClick(TNxRGBPanel*) {
    FServices.PlaySystemSound(kSndButton);
    // Both buttons call the same target, but only this one clears the selection first, so the two
    // differ in the selection they leave behind.
    FSelected = -1;
    Notify();
}
