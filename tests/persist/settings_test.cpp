#include "persist/settings.h"
#include "platform/durable_file.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void Write(const std::string& text) { altest::WriteText(path_, text); }
    std::string Read() const { return altest::ReadText(path_); }
    altest::TTempDir tmp_{"al_settings"};
    fs::path dir_ = tmp_.Path();
    std::string path_ = (dir_ / "AL.ini").string();
};

TEST(ProfileFile, CaseInsensitiveNamesAndPerKeyUpdates) {
    TProfileFile p;
    p.LoadText("; my comment\r\n[al]\r\n  volumebgm =  40 \r\nOther=keep\r\n\r\n[Second]\r\nVolumeBGM=1\r\n[AL]\r\nVolumeSE=5\r\n");
    EXPECT_EQ(p.ReadString("AL", "VolumeBGM", "d"), "40");
    EXPECT_EQ(p.ReadString("second", "VOLUMEBGM", "d"), "1");
    EXPECT_EQ(p.ReadString("AL", "VolumeSE", "d"), "d");   // only the first [AL] counts
    EXPECT_EQ(p.ReadString("AL", "Missing", "d"), "d");
    EXPECT_EQ(p.ReadString("Nope", "Other", "d"), "d");

    p.WriteString("AL", "VolumeBGM", "70");                 // replaced in place
    p.WriteString("AL", "New", "x");                         // after the section's last key
    p.WriteString("Third", "K", "v\r\n[Evil]");              // new section; no line breaks in values
    EXPECT_EQ(p.Text(),
              "; my comment\r\n[al]\r\nVolumeBGM=70\r\nOther=keep\r\nNew=x\r\n\r\n[Second]\r\nVolumeBGM=1\r\n"
              "[AL]\r\nVolumeSE=5\r\n[Third]\r\nK=v[Evil]\r\n");

    TProfileFile unix;
    unix.LoadText("[AL]\nA=1\n");
    unix.WriteString("al", "B", "2");
    EXPECT_EQ(unix.Text(), "[AL]\nA=1\nB=2\n");              // keeps the file's line ends
}

TEST_F(SettingsTest, MissingFileLoadsNothingAndFirstSaveCreatesIt) {
    TUserSettings u;
    u.MesBoxTrans = 42;
    EXPECT_FALSE(LoadUserSettings(path_, u));
    EXPECT_EQ(u.MesBoxTrans, 42);
    TStartupSettings s;
    EXPECT_FALSE(LoadStartupSettings(path_, s));
    EXPECT_FALSE(fs::exists(path_));

    // Closing the configuration menu: only the thirteen game keys.
    ASSERT_TRUE(SaveUserSettings(path_, TUserSettings{}));
    EXPECT_EQ(Read(),
              "[AL]\r\nMesBoxTrans=25\r\nAvgAutoMode=NoAuto\r\nUserTextSpeed=100\r\nAutoSkipWait=2000\r\n"
              "SimpleDisplay=OFF\r\nShowPlaceName=OFF\r\nVolumeMainPlay=100\r\nVolumeKeyboard=100\r\n"
              "MusicRankMode=Normal\r\nMusicAutoMode=NoAuto\r\nMusicWordMode=Normal\r\nMusicAnime=ON\r\n"
              "MusicTimingMode=Wave\r\n");
    // Quitting: window mode, then the window keys; earlier lines stay.
    ASSERT_TRUE(SaveWindowMode(path_, true));
    ASSERT_TRUE(SaveWindowSettings(path_, true, TWindowSettings{}));
    const std::string text = Read();
    EXPECT_NE(text.find("MusicTimingMode=Wave\r\nWindowMode=ON\r\nFPSMode=Full\r\nVolumeBGM=70\r\n"
                        "VolumeVoice=100\r\nVolumeSE=100\r\nVolumeRear=90\r\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

TEST_F(SettingsTest, SavedLikeTheSaveFilesOrNotAtAll) {
    // The settings file is replaced the way the save files are: the
    // folder is flushed after the rename, and a step that fails leaves the
    // old file as it was.
    ASSERT_TRUE(SaveWindowMode(path_, false));
    const std::string before = Read();
    std::vector<TDurableStep> steps;
    SetDurableFaultHook([&](TDurableStep s) {
        steps.push_back(s);
        return true;
    });
    ASSERT_TRUE(SaveWindowMode(path_, true));
    SetDurableFaultHook(nullptr);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), dsSyncFolder);

    const std::string after = Read();
    SetDurableFaultHook([](TDurableStep s) { return s != dsRename; });
    EXPECT_FALSE(SaveWindowMode(path_, false));
    SetDurableFaultHook(nullptr);
    EXPECT_EQ(Read(), after);
    EXPECT_NE(after, before);
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

// The two owners write from two threads: the window keys on the main
// thread (a frame-rate change), the game keys on the game thread (the
// configuration menu closing). Saving at the same moment, neither save
// fails and neither group's keys are lost.
TEST_F(SettingsTest, OwnersSavingAtOnceKeepBothGroups) {
    constexpr int kRounds = 40;
    bool userOk = true, windowOk = true;
    std::thread game([&] {
        for (int i = 0; i < kRounds; ++i) {
            TUserSettings u;
            u.MesBoxTrans = i;
            userOk = SaveUserSettings(path_, u) && userOk;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        TWindowSettings w;
        w.VolumeBGM = i;
        windowOk = SaveWindowSettings(path_, false, w) && windowOk;
    }
    game.join();
    EXPECT_TRUE(userOk);
    EXPECT_TRUE(windowOk);
    TUserSettings u;
    TWindowSettings w;
    ASSERT_TRUE(LoadUserSettings(path_, u));
    ASSERT_TRUE(LoadWindowSettings(path_, w));
    EXPECT_EQ(u.MesBoxTrans, kRounds - 1);
    EXPECT_EQ(w.VolumeBGM, kRounds - 1);
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "AL.ini");
}

// Another writer of the same file between a settings save's last write and
// its rename (with one fixed temporary name it truncated and renamed the
// save's file away, and the save failed): each writes a file of its own,
// both succeed and the later rename wins.
TEST_F(SettingsTest, AnotherWriterDoesNotTakeTheTemporaryFile) {
    const std::thread::id saver = std::this_thread::get_id();
    bool otherOk = false, once = false;
    SetDurableFaultHook([&](TDurableStep s) {
        if (s == dsRename && std::this_thread::get_id() == saver && !once) {
            once = true;
            // Runs to its end while the settings save waits at its rename.
            std::thread other([&] { otherOk = DurableReplaceFile(path_, "[AL]\r\nX=1\r\n", 11); });
            other.join();
        }
        return true;
    });
    TUserSettings u;
    u.MesBoxTrans = 7;
    EXPECT_TRUE(SaveUserSettings(path_, u));
    SetDurableFaultHook(nullptr);
    EXPECT_TRUE(otherOk);
    TUserSettings back;
    ASSERT_TRUE(LoadUserSettings(path_, back));
    EXPECT_EQ(back.MesBoxTrans, 7);
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "AL.ini");
}

TEST_F(SettingsTest, NumberRules) {
    struct Case { const char* stored; int32_t want; } cases[] = {
        {"150", 70}, {"-5", 70}, {"abc", 70}, {"12x", 70}, {"", 33},   // empty keeps the value
        {"0", 0}, {"100", 100}, {"+55", 55}, {"99999999999999", 70},
    };
    for (const Case& c : cases) {
        Write(std::string("[AL]\nVolumeBGM=") + c.stored + "\n");
        TWindowSettings w;
        w.VolumeBGM = 33;
        ASSERT_TRUE(LoadWindowSettings(path_, w));
        EXPECT_EQ(w.VolumeBGM, c.want) << c.stored;
    }
    Write("[AL]\nAutoSkipWait=5000\nUserTextSpeed=101\n");
    TUserSettings u;
    u.UserTextSpeed = 7;
    LoadUserSettings(path_, u);
    EXPECT_EQ(u.AutoSkipWait, 5000);
    EXPECT_EQ(u.UserTextSpeed, 100);
    Write("[AL]\nAutoSkipWait=5001\n");
    LoadUserSettings(path_, u);
    EXPECT_EQ(u.AutoSkipWait, 2000);
}

TEST_F(SettingsTest, KeywordRulesAndWrittenSpelling) {
    Write("[AL]\nMusicRankMode=hard\nMusicWordMode=highquality\nMusicAnime=off\nAvgAutoMode=auto\n"
          "MusicTimingMode=bogus\nSimpleDisplay=On\nShowPlaceName=1\nFPSMode=60fps\n");
    TUserSettings u;
    u.ShowPlaceName = true;
    ASSERT_TRUE(LoadUserSettings(path_, u));
    EXPECT_EQ(u.MusicRankMode, mrHard);
    EXPECT_EQ(u.MusicWordMode, mwHighQuality);
    EXPECT_FALSE(u.MusicAnime);
    EXPECT_TRUE(u.AvgAutoMode);
    EXPECT_EQ(u.MusicTimingMode, mtWave);   // unknown keyword leaves it
    EXPECT_TRUE(u.SimpleDisplay);
    EXPECT_TRUE(u.ShowPlaceName);           // "1" is no keyword: unchanged
    TWindowSettings w;
    ASSERT_TRUE(LoadWindowSettings(path_, w));
    EXPECT_EQ(w.FPSMode, frmFull);

    ASSERT_TRUE(SaveUserSettings(path_, u));
    const std::string text = Read();
    EXPECT_NE(text.find("MusicRankMode=Hard\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MusicWordMode=HighQuality\n"), std::string::npos);
    EXPECT_NE(text.find("FPSMode=60fps\n"), std::string::npos);   // not ours: kept

    // An enumeration value outside its set is not written.
    u.MusicRankMode = static_cast<TMusicRankMode>(9);
    ASSERT_TRUE(SaveUserSettings(path_, u));
    EXPECT_NE(Read().find("MusicRankMode=Hard\n"), std::string::npos);
    TWindowSettings bad;
    bad.FPSMode = 7;
    ASSERT_TRUE(SaveWindowSettings(path_, false, bad));
    EXPECT_NE(Read().find("FPSMode=60fps\n"), std::string::npos);
    TWindowSettings rate;
    rate.FPSMode = frm30fps;
    ASSERT_TRUE(SaveWindowSettings(path_, false, rate));
    ASSERT_TRUE(LoadWindowSettings(path_, w));
    EXPECT_EQ(w.FPSMode, frm30fps);
}

TEST_F(SettingsTest, StartupKeysOnlyTurnOnWithOn) {
    struct Case { const char* stored; bool want; } cases[] = {
        {"off", false}, {"On", true}, {"1", false}, {"ON", true}, {"", false},
    };
    for (const Case& c : cases) {
        Write(std::string("[AL]\nWindowMode=") + c.stored + "\n[al debug]\nshowfps=" + c.stored + "\n");
        TStartupSettings s;
        ASSERT_TRUE(LoadStartupSettings(path_, s));
        EXPECT_EQ(s.WindowMode, c.want) << c.stored;
        EXPECT_EQ(s.ShowFPS, c.want) << c.stored;
    }
    Write("[AL]\nWindowMode=OFF\n[AL DEBUG]\nCapEnable=on\nMusicForceAuto=ON\nMusicMemorySave=on\nMusicSongAll=On\n");
    TStartupSettings s;
    s.WindowMode = true;                    // OFF never switches it off
    ASSERT_TRUE(LoadStartupSettings(path_, s));
    EXPECT_TRUE(s.WindowMode);
    EXPECT_TRUE(s.CapEnable && s.MusicForceAuto && s.MusicMemorySave && s.MusicSongAll);
    EXPECT_FALSE(s.ShowFPS);
}

TEST_F(SettingsTest, FilesThatCannotBeReadOrReplacedAreLeftAlone) {
    // Too large to be a settings file: loads ignore it, saves refuse to touch it.
    const std::string big = "[AL]\nVolumeBGM=10\n" + std::string(2u << 20, ';');
    Write(big);
    TWindowSettings w;
    EXPECT_FALSE(LoadWindowSettings(path_, w));
    EXPECT_FALSE(SaveWindowMode(path_, true));
    EXPECT_EQ(Read(), big);

    // The temporary file cannot be created (its name, the file's with a
    // suffix, is longer than a name may be): the old file stays.
    const fs::path longName = dir_ / std::string(250, 'a');
    ASSERT_TRUE(altest::WriteText(longName, "[AL]\nVolumeBGM=10\n"));
    EXPECT_FALSE(SaveWindowMode(longName.string(), true));
    EXPECT_EQ(altest::ReadText(longName), "[AL]\nVolumeBGM=10\n");
    fs::remove(longName);

    // What an earlier version could leave in the way of its one temporary
    // name does not stop a save.
    Write("[AL]\nVolumeBGM=10\n");
    fs::create_directories(path_ + ".tmp");
    EXPECT_TRUE(SaveWindowMode(path_, true));
    EXPECT_EQ(Read(), "[AL]\nVolumeBGM=10\nWindowMode=ON\n");
    fs::remove_all(path_ + ".tmp");

    // Not a file at all.
    fs::remove(path_);
    fs::create_directories(path_);
    EXPECT_FALSE(SaveUserSettings(path_, TUserSettings{}));
    EXPECT_TRUE(fs::is_directory(path_));
}

// The performance's judgement keys: off and 0 unless the file says
// otherwise; a bad offset gives 0, not a clamped value; the other owners
// never write them, only SaveJudgeSettings does (and reads back the same).
TEST_F(SettingsTest, JudgeByEventAndOffsetAreWrittenOnlyByTheirOwnSave) {
    struct Case {
        const char* lines;
        bool byEvent;
        int32_t offset;
    } cases[] = {
        {"", false, 0},
        {"MusicJudgeByEvent=on\nMusicOffsetMs=-35\n", true, -35},
        {"MusicJudgeByEvent=OFF\nMusicOffsetMs=200\n", false, 200},
        {"MusicJudgeByEvent=1\nMusicOffsetMs=-200\n", false, -200},
        {"MusicOffsetMs=201\n", false, 0},
        {"MusicOffsetMs=-250\n", false, 0},
        {"MusicOffsetMs=12ms\n", false, 0},
    };
    for (const Case& c : cases) {
        Write(std::string("[AL]\n") + c.lines);
        TStartupSettings s;
        ASSERT_TRUE(LoadStartupSettings(path_, s));
        EXPECT_EQ(s.MusicJudgeByEvent, c.byEvent) << c.lines;
        EXPECT_EQ(s.MusicOffsetMs, c.offset) << c.lines;
    }
    fs::remove(path_);
    ASSERT_TRUE(SaveUserSettings(path_, TUserSettings{}));
    ASSERT_TRUE(SaveWindowSettings(path_, true, TWindowSettings{}));
    EXPECT_EQ(Read().find("MusicJudgeByEvent"), std::string::npos);
    EXPECT_EQ(Read().find("MusicOffsetMs"), std::string::npos);
    TStartupSettings judge;
    judge.MusicJudgeByEvent = true;
    judge.MusicOffsetMs = -45;
    ASSERT_TRUE(SaveJudgeSettings(path_, judge));
    const std::string text = Read();
    EXPECT_NE(text.find("MusicJudgeByEvent=ON"), std::string::npos) << text;
    EXPECT_NE(text.find("MusicOffsetMs=-45"), std::string::npos) << text;
    EXPECT_NE(text.find("UserTextSpeed=100"), std::string::npos) << text;  // the rest stays
    TStartupSettings back;
    ASSERT_TRUE(LoadStartupSettings(path_, back));
    EXPECT_TRUE(back.MusicJudgeByEvent);
    EXPECT_EQ(back.MusicOffsetMs, -45);
}
