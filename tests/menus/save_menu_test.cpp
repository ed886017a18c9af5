// The save and load menu alone, with a recorder for its sounds: the listing
// of prepared slot files (a damaged file is listed empty), the rows,
// scrolling by buttons, wheel, track and thumb, the selection rules of both
// modes and what the close target sees.
#include "menus/save_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "adventure/screen_module.h"
#include "engine/panels/button.h"
#include "engine/panels/text.h"
#include "persist/save_data.h"
#include "script/script_state.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A slot file whose story stands at the given date and time.
void WriteSlot(const fs::path& dir, int slot, int month, int day, int hour, int minute) {
    auto cur = std::make_unique<ScriptState>();
    cur->ResetNewGame();
    cur->month = int8_t(month);
    cur->day = int8_t(day);
    cur->hour = int8_t(hour);
    cur->minute = int8_t(minute);
    auto start = std::make_unique<ScriptState>(*cur);
    ASSERT_TRUE(SaveSlotIn(dir.string(), slot, cur.get(), start.get()));
}

// Sets a file's time stamp to a local date and time.
void SetLocalTime(const fs::path& p, int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    const auto sys = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

class SaveMenu : public ::testing::Test {
protected:
    void SetUp() override {
        WriteSlot(tmp.Path(), 0, 4, 9, 7, 5);
        SetLocalTime(tmp / SlotSaveName(0), 2024, 3, 5, 14, 7);
        WriteSlot(tmp.Path(), 12, 12, 24, 23, 59);
        // Slot 3: the magic, then bytes the coder cannot turn into a slot image.
        std::ofstream(tmp / SlotSaveName(3), std::ios::binary) << "AL20garbage";
        menu.SetSaveFolder(tmp.Str());
        menu.SetCloseTarget([this] { closes.push_back(menu.GetResult().slot); });
        ASSERT_TRUE(menu.Load()) << menu.LoadError();
    }

    TNxRGBPanel* P(const std::string& name) const { return menu.Find(name); }
    TNxRGBBtn* B(const std::string& name) const { return dynamic_cast<TNxRGBBtn*>(menu.Find(name)); }
    std::string Info(int row) const { return P("SaveInfo" + std::to_string(row + 1))->Text(); }
    TNxRGBPanel* File(int row) const { return P("FileInfo" + std::to_string(row + 1)); }
    void PressRow(int row) { P("SaveData" + std::to_string(row + 1))->CallOnMouseDown(mbLeft, 0, 5, 5); }
    bool Wheel(int delta) {
        bool handled = false;
        P("SaveMenuWin")->CallOnMouseWheel(0, delta, {300, 200}, handled);
        return handled;
    }
    bool LightShown() const { return P("MenuLight")->Visible(); }

    altest::TTempDir tmp{"al_save_menu"};
    TScreenRecorder rec;
    TSaveMenu menu{TScreenContext{rec}};
    std::vector<int> closes;
};

TEST_F(SaveMenu, ListsTheSlotFilesAndShowsDamagedOnesEmpty) {
    menu.Open(smLoad);
    EXPECT_TRUE(menu.Slot(0).usable);
    EXPECT_TRUE(menu.Slot(12).usable);
    EXPECT_FALSE(menu.Slot(3).usable);  // damaged
    EXPECT_FALSE(menu.Slot(1).usable);  // no file
    EXPECT_EQ(Info(0), " 1  4/ 9  7:05");
    EXPECT_EQ(File(0)->Text(), "2024/ 3/ 5 14:07");
    EXPECT_TRUE(File(0)->Visible());
    EXPECT_EQ(Info(3), " 4");
    EXPECT_FALSE(File(3)->Visible());
    EXPECT_EQ(Info(1), " 2");
    EXPECT_FALSE(File(1)->Visible());
    for (int k = 0; k < TSaveMenu::kRows; ++k) EXPECT_TRUE(P("SaveInfo" + std::to_string(k + 1))->Visible());

    // A slot file that appears later is listed at the next opening.
    WriteSlot(tmp.Path(), 1, 6, 1, 0, 0);
    menu.Open(smLoad);
    EXPECT_EQ(Info(1), " 2  6/ 1  0:00");
    EXPECT_TRUE(File(1)->Visible());
}

TEST_F(SaveMenu, ModesPickTheirBackgroundAndActionButton) {
    menu.Open(smSave);
    EXPECT_TRUE(B("SaveButton")->Visible());
    EXPECT_FALSE(B("SaveButton")->Enabled());
    EXPECT_FALSE(B("LoadButton")->Visible());
    menu.Open(smLoad);
    EXPECT_TRUE(B("LoadButton")->Visible());
    EXPECT_FALSE(B("LoadButton")->Enabled());
    EXPECT_FALSE(B("SaveButton")->Visible());
    EXPECT_EQ(menu.SelectedSlot(), -1);
}

TEST_F(SaveMenu, LoadModeChoosesOnlyReadableSlots) {
    menu.Open(smLoad);
    for (int row : {1, 3}) {  // empty, damaged: nothing is chosen
        PressRow(row);
        EXPECT_EQ(menu.SelectedSlot(), -1);
        EXPECT_FALSE(LightShown());
        EXPECT_FALSE(B("LoadButton")->Enabled());
    }
    PressRow(0);
    EXPECT_EQ(menu.SelectedSlot(), 0);
    EXPECT_TRUE(LightShown());
    EXPECT_EQ(P("MenuLight")->OffsetY(), 103);
    EXPECT_TRUE(B("LoadButton")->Enabled());
    PressRow(3);  // the previous choice stays
    EXPECT_EQ(menu.SelectedSlot(), 0);
    EXPECT_EQ(P("MenuLight")->OffsetY(), 103);
    EXPECT_TRUE(B("LoadButton")->Enabled());

    B("LoadButton")->CallOnClick();
    EXPECT_EQ(closes, std::vector<int>{0});
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"Sound SysSEClick04.adp", "Sound SysSEClick04.adp", "Sound SysSEClick04.adp",
                                        "Sound SysSEClick04.adp", "Sound SysSEClick05.adp"}));
}

TEST_F(SaveMenu, SaveModeChoosesAnySlotAndCloseReportsNone) {
    menu.Open(smSave);
    PressRow(1);  // an empty slot is a place to save
    EXPECT_EQ(menu.SelectedSlot(), 1);
    EXPECT_EQ(P("MenuLight")->OffsetY(), 1 * 22 + 103);
    EXPECT_TRUE(B("SaveButton")->Enabled());
    B("SaveButton")->CallOnClick();
    PressRow(3);
    B("CloseButton")->CallOnClick();  // after a choice: still no slot
    EXPECT_EQ(closes, (std::vector<int>{1, -1}));
    EXPECT_EQ(menu.GetResult().slot, -1);
    EXPECT_EQ(rec.calls.back(), "Sound SysSEClick05.adp");

    // Without a close target the buttons only sound.
    menu.SetCloseTarget({});
    B("CloseButton")->CallOnClick();
    EXPECT_EQ(closes.size(), 2u);
}

TEST_F(SaveMenu, ButtonsAndWheelScrollWithinTheList) {
    menu.Open(smLoad);
    B("UpButton")->CallOnClick();  // already at the top
    EXPECT_EQ(menu.ScrollPos(), 0);
    B("DownButton")->CallOnClick();
    EXPECT_EQ(menu.ScrollPos(), 1);
    EXPECT_EQ(Info(0), " 2");
    EXPECT_EQ(Info(9), "11");
    EXPECT_TRUE(Wheel(-120));
    EXPECT_EQ(menu.ScrollPos(), 2);
    EXPECT_TRUE(Wheel(0));  // zero counts as up
    EXPECT_TRUE(Wheel(120));
    EXPECT_EQ(menu.ScrollPos(), 0);
    for (int i = 0; i < 100; ++i) Wheel(-1);
    EXPECT_EQ(menu.ScrollPos(), TSaveMenu::kMaxScroll);
    EXPECT_EQ(Info(0), "90");
    EXPECT_EQ(Info(9), "99");
    EXPECT_EQ(P("ScrollBar")->OffsetY(), 91);
    B("DownButton")->CallOnClick();
    EXPECT_EQ(menu.ScrollPos(), TSaveMenu::kMaxScroll);
    B("UpButton")->CallOnClick();
    EXPECT_EQ(P("ScrollBar")->OffsetY(), 88 * 91 / 89);
}

TEST_F(SaveMenu, SelectionOutOfViewKeepsTheSlotAndHidesTheHighlight) {
    menu.Open(smSave);
    PressRow(5);
    for (int i = 0; i < 6; ++i) B("DownButton")->CallOnClick();
    EXPECT_EQ(menu.SelectedSlot(), 5);
    EXPECT_FALSE(LightShown());
    B("UpButton")->CallOnClick();  // slot 5 is the first row again
    EXPECT_TRUE(LightShown());
    EXPECT_EQ(P("MenuLight")->OffsetY(), 103);
    // The row under the pointer now holds another slot.
    PressRow(2);
    EXPECT_EQ(menu.SelectedSlot(), 7);
}

TEST_F(SaveMenu, TrackAndThumbPlaceTheList) {
    struct {
        int y, scroll;
    } const kCases[] = {{-5, 0}, {0, 0}, {44, 0}, {46, 0}, {47, 1}, {90, 44}, {135, 88}, {136, 89}, {180, 89}};
    for (const auto& c : kCases) EXPECT_EQ(TSaveMenu::TrackScroll(c.y), c.scroll) << "y " << c.y;

    menu.Open(smLoad);
    TNxRGBPanel* track = P("ScrollBack");
    track->CallOnMouseDown(mbLeft, 0, 4, 90);
    EXPECT_EQ(menu.ScrollPos(), 44);
    EXPECT_EQ(P("ScrollBar")->OffsetY(), 44 * 91 / 89);
    EXPECT_EQ(Info(0), "45");
    track->CallOnMouseMove(0, 4, 150);  // no button held: nothing
    EXPECT_EQ(menu.ScrollPos(), 44);
    track->CallOnMouseMove(ssLeft, 4, 150);
    EXPECT_EQ(menu.ScrollPos(), 89);
    // The thumb works in track coordinates: its own y plus its offset.
    TNxRGBPanel* thumb = P("ScrollBar");
    thumb->CallOnMouseDown(mbLeft, 0, 4, 0);  // offset 91
    EXPECT_EQ(menu.ScrollPos(), TSaveMenu::TrackScroll(91));
    const int off = thumb->OffsetY();
    thumb->CallOnMouseMove(ssLeft, 4, 10 - off);
    EXPECT_EQ(menu.ScrollPos(), 0);
}

TEST_F(SaveMenu, GeometryOfTheRowsAndButtons) {
    for (int k = 0; k < TSaveMenu::kRows; ++k) {
        TNxRGBPanel* row = P("SaveData" + std::to_string(k + 1));
        EXPECT_EQ(row->OffsetX(), 168);
        EXPECT_EQ(row->OffsetY(), 102 + 22 * k);
        EXPECT_EQ(row->Tag(), k);
    }
    for (const char* b : {"SaveButton", "LoadButton"}) {
        EXPECT_EQ(P(b)->OffsetX(), 318);
        EXPECT_EQ(P(b)->OffsetY(), 333);
    }
    EXPECT_EQ(P("CloseButton")->OffsetX(), 388);
    EXPECT_EQ(P("CloseButton")->OffsetY(), 333);
}

TEST_F(SaveMenu, ReleaseAndLoadAgain) {
    menu.Open(smLoad);
    menu.Release();
    EXPECT_EQ(menu.TopPanel(), nullptr);
    menu.Release();
    ASSERT_TRUE(menu.Load());
    menu.Open(smSave);
    EXPECT_EQ(Info(0), " 1  4/ 9  7:05");
}

}  // namespace
