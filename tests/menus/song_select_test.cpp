// The song select on its own: which songs it offers and in what order, the
// pictures of the current song, and its keys and buttons (through a
// TScreenRecorder).
#include <gtest/gtest.h>

#include "adventure/screen_module.h"
#include "engine/archive/file_man.h"
#include "engine/panels/button.h"
#include "engine/panels/panel.h"
#include "engine/raster/rgb_bits.h"
#include "menus/song_select.h"
#include "performance/song_picture.h"
#include "persist/system_record.h"
#include "platform/input_map.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/temp_dir.h"

namespace {

using altest::Bytes;
using altest::TTempDir;

// An RGB picture of one colour.
Bytes Plain(int w, int h, uint8_t shade) {
    return altest::MakePng(w, h, 8, 2, std::vector<Bytes>(size_t(h), Bytes(size_t(w) * 3, shade)));
}

std::string SongId(const std::string& id) {
    std::string text = "VER1.11\r\n" + id + "\r\n";
    for (int i = 3; i <= 8; ++i) text += "-\r\n";
    return text;
}

// A song folder "Song\<folder>" with its data set "song" as a folder; the
// title picture is shade pixels wide so tests can tell songs apart.
void AddSong(const TTempDir& root, const std::string& folder, const std::string& idLine, int shade = 10,
             bool pictures = true) {
    const auto set = root / "Song" / folder / "song";
    ASSERT_TRUE(altest::WriteText(set / "SONG.ID", SongId(idLine)));
    if (!pictures) return;
    ASSERT_TRUE(altest::WriteBytes(set / "songtitle.png", Plain(shade, 4, uint8_t(shade))));
    ASSERT_TRUE(altest::WriteBytes(set / "songdata.png", Plain(8, 8, 200)));
}

void Unlock(std::initializer_list<int> songs) {
    SystemRecord().Reset();
    SystemRecord().SetFreePlayUnlocked(1, false);
    for (int n : songs) SystemRecord().SetFreePlayUnlocked(n, true);
}

TEST(SongList, OwnUnlockedSongsThenValidFoldersOfOtherSets) {
    TTempDir root("al_songsel");
    AddSong(root, "AL01", "AL01");
    AddSong(root, "AL02", "AL02");  // present, locked
    AddSong(root, "AL03", "AL03");
    AddSong(root, "XY01", "XY01");   // another title set
    AddSong(root, "ab02", "AB02");   // lower-case folder, sorts after "AL"
    AddSong(root, "XYZ01", "XYZ0");  // five characters: never listed
    AddSong(root, "QQ01", "QQ02");   // SONG.ID names another song
    AddSong(root, "ALZZ", "ALZZ");   // the own prefix is only taken by number
    ASSERT_TRUE(altest::WriteText(root / "Song" / "RR01" / "event" / "SONG.ID", SongId("RR01")));  // event data only
    Unlock({1, 3, 5});  // song 5 is unlocked but not there

    EXPECT_EQ(BuildSongList(root.Str(), false), (std::vector<std::string>{"AL01", "AL03", "AB02", "XY01"}));
    EXPECT_EQ(BuildSongList(root.Str(), true), (std::vector<std::string>{"AL01", "AL02", "AL03", "AB02", "XY01"}));

    // An own song counts as soon as its data set is there, packed or not.
    std::filesystem::create_directories(root / "Song" / "AL05");
    ASSERT_TRUE(altest::WriteText(root / "Song" / "AL05" / "Song.pak", "not looked into"));
    EXPECT_EQ(BuildSongList(root.Str(), false), (std::vector<std::string>{"AL01", "AL03", "AL05", "AB02", "XY01"}));
}

TEST(SongList, NothingToOfferFailsTheLoad) {
    TTempDir root("al_songsel");
    AddSong(root, "AL02", "AL02");
    Unlock({1});
    EXPECT_TRUE(BuildSongList((root / "missing").string(), true).empty());
    TScreenRecorder rec;
    TSongSelectMenu menu(TScreenContext{rec}, root.Str());
    EXPECT_FALSE(menu.Load());
    EXPECT_FALSE(menu.LoadError().empty());
    EXPECT_EQ(menu.TopPanel(), nullptr);
}

class SongSelectMenu : public ::testing::Test {
protected:
    void SetUp() override {
        AddSong(root, "AL01", "AL01", 11);
        AddSong(root, "AL02", "AL02", 12);
        AddSong(root, "AL03", "AL03", 13);
        Unlock({1, 2, 3});
        // The menu's own pictures: button strips of 6 (4 for exit) 20-row pictures.
        for (const char* b : {"SSelBtnBack.png", "SSelBtnNext.png", "SSelBtnPlay.png"})
            ASSERT_TRUE(altest::WriteBytes(data / b, Plain(60, 120, 90)));
        ASSERT_TRUE(altest::WriteBytes(data / "SSelBtnExit.png", Plain(60, 80, 90)));
        files.InitDir(data.Str());
        rec.data = &files;
        ASSERT_TRUE(menu.Load()) << menu.LoadError();
    }

    int TitleWidth() const {
        const TNxRGBBits* image = menu.Find("PanelSongTitle")->Image();
        return image ? image->Width() : 0;
    }
    void Key(uint16_t key) { menu.TopPanel()->KeyDown(key, 0); }
    void Click(const char* button) {
        const TNxRGBPanel* b = menu.Find(button);
        const int x = b->OffsetX() + 3, y = b->OffsetY() + 3;
        menu.TopPanel()->MouseMove(0, x, y);
        menu.TopPanel()->MouseDown(mbLeft, 0, x, y);
        menu.TopPanel()->MouseUp(mbLeft, 0, x, y);
    }

    TTempDir root{"al_songsel"};
    TTempDir data{"al_songsel_data"};
    TFileMan files;
    TScreenRecorder rec;
    TSongSelectMenu menu{TScreenContext{rec}, root.Str()};
};

TEST_F(SongSelectMenu, ArrowKeysMoveAndWrapAndShowTheSongsPictures) {
    EXPECT_EQ(menu.Position(), 0);
    EXPECT_EQ(TitleWidth(), 11);
    ASSERT_NE(menu.Find("PanelSongInfo")->Image(), nullptr);
    Key(vkLeft);  // the first song's back is the last
    EXPECT_EQ(menu.Position(), 2);
    EXPECT_EQ(TitleWidth(), 13);
    Key(vkRight);  // the last song's next is the first
    EXPECT_EQ(menu.Position(), 0);
    Key(vkRight);
    EXPECT_EQ(TitleWidth(), 12);
    EXPECT_EQ(rec.calls,
              (std::vector<std::string>{"Sound SysSEPage.adp", "Sound SysSEPage.adp", "Sound SysSEPage.adp"}));
    EXPECT_TRUE(rec.Posted().empty());
}

TEST_F(SongSelectMenu, PlayHandsTheCurrentSongToTheFlowAndExitLeaves) {
    Key(vkRight);
    for (uint16_t key : {vkReturn, vkSpace}) {
        rec.calls.clear();
        Key(key);
        EXPECT_EQ(rec.calls, (std::vector<std::string>{"Sound SysSERain03.adp", "Post 0"}));
        EXPECT_EQ(menu.GetResult(), TSongID::FromText("AL02"));
    }
    // Back from the performance: the same song, its pictures shown again.
    EXPECT_TRUE(menu.ShowCurrentSong());
    EXPECT_EQ(menu.Position(), 1);
    EXPECT_EQ(TitleWidth(), 12);
    rec.calls.clear();
    Key(vkEscape);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"Sound SysSERain04.adp", "Post 1"}));
    rec.calls.clear();
    Key(vkUp);  // no meaning here
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(SongSelectMenu, KeysPressOnlyEnabledButtons) {
    static_cast<TNxRGBBtn*>(menu.Find("BtnPlay"))->SetEnabled(false);
    static_cast<TNxRGBBtn*>(menu.Find("BtnNext"))->SetEnabled(false);
    Key(vkReturn);
    Key(vkRight);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(menu.Position(), 0);
}

TEST_F(SongSelectMenu, MouseClicksOnTheButtons) {
    Click("BtnNext");
    Click("BtnNext");
    EXPECT_EQ(menu.Position(), 2);
    Click("BtnBack");
    EXPECT_EQ(menu.Position(), 1);
    rec.calls.clear();
    Click("BtnPlay");
    EXPECT_EQ(rec.Posted(), std::vector<int>{0});
    EXPECT_EQ(menu.GetResult(), TSongID::FromText("AL02"));
    Click("BtnExit");
    EXPECT_EQ(rec.Posted(), (std::vector<int>{0, 1}));
}

TEST(SongPicture, LoadsFromValidSongsOnly) {
    TTempDir root("al_songsel");
    AddSong(root, "AL01", "AL01", 21);
    AddSong(root, "AL02", "AL09", 22);  // SONG.ID of another song
    TNxRGBPanel panel(nullptr);
    std::string cause;
    EXPECT_FALSE(LoadSongPicture(root.Str(), "AL02", "songtitle.png", panel, &cause));
    EXPECT_EQ(panel.Image(), nullptr);
    EXPECT_FALSE(LoadSongPicture(root.Str(), "AL01", "nothing.png", panel, &cause));
    ASSERT_TRUE(LoadSongPicture(root.Str(), "AL01", "songtitle.png", panel, &cause)) << cause;
    EXPECT_EQ(panel.Image()->Width(), 21);
}

}  // namespace
