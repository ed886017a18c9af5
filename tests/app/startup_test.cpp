#include "app/startup.h"
#include "platform/process.h"
#include "platform/sjis_text.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "tests/support/game_run.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A WAVE-like file whose format tag (bytes 20-21) is `tag`, `size` bytes long.
void WriteTrack(const fs::path& file, unsigned tag, size_t size = 44) {
    std::string bytes(size, '\0');
    if (size > 20) bytes[20] = static_cast<char>(tag & 0xFF);
    if (size > 21) bytes[21] = static_cast<char>(tag >> 8);
    altest::WriteText(file, bytes);
}

std::string ReadFile(const fs::path& p) { return altest::ReadText(p); }

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.baseDir = dir_.string();
        env_.iniPath = (dir_ / "AL.ini").string();
        env_.message = [this](const std::string& caption, const std::string& text) {
            messages_.push_back(caption + "|" + text);
        };
        env_.mainWindow = [this] { ++windows_; };
    }
    altest::TTempDir tmp_{"al_startup"};
    fs::path dir_ = tmp_.Path();
    TStartupEnv env_;
    std::vector<std::string> messages_;
    int windows_ = 0;
};

}  // namespace

TEST(StartupCommandLine, WindowAndFpsSwitches) {
    struct Case {
        std::vector<std::string> params;
        bool window, fps;
    } cases[] = {
        {{"-WINDOW"}, true, false},   {{"/window"}, true, false},        {{"-WiNdOw"}, true, false},
        {{"-fps"}, false, true},      {{"/Fps", "-window"}, true, true}, {{"-"}, false, false},  // a lone prefix
        {{"/"}, false, false},        {{"WINDOW"}, false, false},                                // no prefix
        {{"-WINDOWS"}, false, false},                                                            // longer word
        {{"--window"}, false, false}, {{"-win dow"}, false, false},      {{}, false, false},
    };
    for (const Case& c : cases) {
        TStartupSettings f;
        ParseCommandLine(c.params, f);
        EXPECT_EQ(f.WindowMode, c.window) << (c.params.empty() ? "" : c.params[0]);
        EXPECT_EQ(f.ShowFPS, c.fps) << (c.params.empty() ? "" : c.params[0]);
    }
    TStartupSettings on;
    on.WindowMode = true;
    on.ShowFPS = true;
    ParseCommandLine({"-nowindow", "/off"}, on);  // nothing switches a flag off
    EXPECT_TRUE(on.WindowMode);
    EXPECT_TRUE(on.ShowFPS);
}

TEST_F(StartupTest, DataValidation) {
    const fs::path track = dir_ / "BGM" / "Track01.bgm";
    EXPECT_FALSE(ValidateDataSet(env_.baseDir, EditionDvd));  // missing
    struct Case {
        unsigned tag;
        size_t size;
        bool dvd, cd;
    } cases[] = {
        {1, 44, true, false},  {2, 44, false, true},      {1, 22, true, false},  // just long enough
        {1, 21, false, false},                                                   // one byte short of the tag
        {0, 0, false, false},  {0x101, 44, false, false},
    };
    for (const Case& c : cases) {
        WriteTrack(track, c.tag, c.size);
        EXPECT_EQ(ValidateDataSet(env_.baseDir, EditionDvd), c.dvd) << c.tag << "/" << c.size;
        EXPECT_EQ(ValidateDataSet(env_.baseDir, EditionCd), c.cd) << c.tag << "/" << c.size;
    }
    fs::remove_all(dir_ / "BGM");
    WriteTrack(dir_ / "bgm" / "TRACK01.BGM", 1);  // names match without case
    EXPECT_TRUE(ValidateDataSet(env_.baseDir, EditionDvd));
    fs::remove_all(dir_ / "bgm");
    fs::create_directories(track);  // a folder of that name
    EXPECT_FALSE(ValidateDataSet(env_.baseDir, EditionDvd));
    fs::remove_all(dir_ / "BGM");
    fs::create_directories(dir_ / "BGM");
    ASSERT_EQ(::mkfifo(track.c_str(), 0600), 0);  // must not block
    EXPECT_FALSE(ValidateDataSet(env_.baseDir, EditionDvd));
}

TEST_F(StartupTest, OtherEditionShowsTheMessageAndStillSavesWindowMode) {
    WriteTrack(dir_ / "BGM" / "Track01.bgm", 2);
    env_.params = {"/WINDOW"};
    TStartupValues values;
    EXPECT_EQ(RunStartup(values, env_), 0);
    EXPECT_EQ(windows_, 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(NxSjisToUtf8(messages_[0]), "アンバー＝ランタン|CD版のデータでは実行できません。");
    EXPECT_EQ(NxSjisToUtf8(EditionMessage(EditionCd)), "DVD版のデータでは実行できません。");
    EXPECT_EQ(ReadFile(env_.iniPath), "[AL]\r\nWindowMode=ON\r\n");
}

TEST_F(StartupTest, ValidDataRunsTheMainWindowAndKeepsOtherSettings) {
    WriteTrack(dir_ / "BGM" / "Track01.bgm", 1);
    std::ofstream(env_.iniPath, std::ios::binary)
        << "[AL]\r\nVolumeBGM=40\r\nWindowMode=on\r\n[AL DEBUG]\r\nShowFPS=ON\r\nCapEnable=off\r\n";
    TStartupValues values;
    EXPECT_EQ(RunStartup(values, env_), 0);
    EXPECT_EQ(windows_, 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(values.WindowMode);
    EXPECT_TRUE(values.ShowFPS);
    EXPECT_FALSE(values.CapEnable);
    EXPECT_EQ(ReadFile(env_.iniPath),
              "[AL]\r\nVolumeBGM=40\r\nWindowMode=ON\r\n[AL DEBUG]\r\nShowFPS=ON\r\nCapEnable=off\r\n");
}

TEST_F(StartupTest, EscapingExceptionSkipsTheSave) {
    WriteTrack(dir_ / "BGM" / "Track01.bgm", 1);
    env_.mainWindow = [] { throw std::runtime_error("window failed"); };
    TStartupValues values;
    EXPECT_EQ(RunStartup(values, env_), 0);
    EXPECT_FALSE(fs::exists(env_.iniPath));
}

TEST(InstanceLock, SecondHolderIsRefusedUntilRelease) {
    const altest::TTempDir tmp("al_lock");
    const fs::path dir = tmp.Path();
    TInstanceLock first, second;
    EXPECT_EQ(first.Acquire(dir.string(), kInstanceName), TInstanceLock::ilAcquired);
    EXPECT_EQ(second.Acquire(dir.string(), kInstanceName), TInstanceLock::ilHeldElsewhere);
    first.Release();
    EXPECT_EQ(second.Acquire(dir.string(), kInstanceName), TInstanceLock::ilAcquired);
    EXPECT_EQ(first.Acquire((dir / "missing").string(), kInstanceName), TInstanceLock::ilUnavailable);
    second.Release();
}

// An installed game: the executable in <root>/games finds its data in
// <root>/share/games/amberlantern, and a player who may not write there
// keeps settings and saves in a data folder of their own.
TEST(GameFolders, DataBesideOrInstalledAndUserFilesWhereWritable) {
    const altest::TTempDir tmp("al_folders");
    const fs::path root = tmp.Path();
    fs::create_directories(root / "games");
    fs::create_directories(root / "portable" / "BGM");
    EXPECT_EQ(GameDataDir((root / "portable").string()), (root / "portable").string());
    EXPECT_EQ(GameDataDir((root / "games").string()), (root / "games").string()) << "nothing installed: as it is";
    fs::create_directories(root / "share" / "games" / "amberlantern");
    EXPECT_EQ(GameDataDir((root / "games").string()), (root / "share" / "games" / "amberlantern").string());

    EXPECT_EQ(UserFilesDir(root.string()), root.string()) << "a writable data folder keeps the files";
    const char* unwritable = "/proc/self";  // not even root may make files there
    if (::access(unwritable, W_OK) == 0) GTEST_SKIP() << unwritable << " is writable here";
    const std::string oldXdg = EnvironmentValue("XDG_DATA_HOME"), oldHome = EnvironmentValue("HOME");
    ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    EXPECT_EQ(UserFilesDir(unwritable), (root / "xdg" / "amberlantern").string());
    struct stat st {};
    ASSERT_EQ(::stat((root / "xdg" / "amberlantern").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    EXPECT_EQ(UserFilesDir(unwritable), (root / "home" / ".local" / "share" / "amberlantern").string());
    ::setenv("HOME", "", 1);
    EXPECT_EQ(UserFilesDir(unwritable), "") << "nowhere to keep them";
    oldXdg.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    oldHome.empty() ? ::unsetenv("HOME") : ::setenv("HOME", oldHome.c_str(), 1);
}

// Runs the real game binary from a folder of its own (the executable's folder
// is the game folder), with the lock folder pointed at that folder too.
class GameBinaryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(game_.AddProgram()) << "build the amberlantern target first"; }
    // Exit status of the game; its standard error goes to errText_. The
    // instance lock lives in the test folder unless envs says otherwise.
    int RunGame(const std::vector<std::string>& args = {}, std::vector<std::string> envs = {}) {
        if (envs.empty()) envs = {"XDG_RUNTIME_DIR=" + dir_.string()};
        envs.insert(envs.end(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin"});
        altest::TRunRequest job = game_.Job(args);
        job.env = envs;
        job.inheritEnv = false;
        const altest::TRunResult r = altest::RunProcess(job);
        errText_ = r.err;
        return r.status;
    }

    altest::TGameFolder game_{"al_binary"};
    fs::path dir_ = game_.Path();
    std::string errText_;
};

TEST_F(GameBinaryTest, SecondInstanceEndsAtOnceAndStartsWriteSettings) {
    WriteTrack(dir_ / "BGM" / "Track01.bgm", 2);

    // Another copy holds the instance lock: nothing is shown and nothing written.
    TInstanceLock running;
    ASSERT_EQ(running.Acquire(dir_.string(), kInstanceName), TInstanceLock::ilAcquired);
    EXPECT_EQ(RunGame({"-window"}), 0);
    // One line says why nothing opened.
    EXPECT_EQ(errText_, "amberlantern: another instance is already running\n");
    EXPECT_FALSE(fs::exists(dir_ / "AL.ini"));
    running.Release();

    // Alone, with the other edition's data: the message (on standard error
    // without a display), then the settings written back.
    EXPECT_EQ(RunGame({"-window"}), 0);
    EXPECT_NE(errText_.find("アンバー＝ランタン: CD版のデータでは実行できません。"), std::string::npos) << errText_;
    EXPECT_EQ(ReadFile(dir_ / "AL.ini"), "[AL]\r\nWindowMode=ON\r\n");

    // Matching data: the game runs (headless, a few ticks) and ends cleanly,
    // window mode from the file kept.
    WriteTrack(dir_ / "BGM" / "Track01.bgm", 1);
    app_fixture::WriteWindowPictures(dir_);
    EXPECT_EQ(RunGame({"--headless", "--virtual-clock", "--run-ticks", "5"}), 0);
    EXPECT_EQ(errText_, "");
    EXPECT_NE(ReadFile(dir_ / "AL.ini").find("[AL]\r\nWindowMode=ON\r\n"), std::string::npos)
        << ReadFile(dir_ / "AL.ini");
}

// A mistyped option ends the program at once with status 2 and says which
// one (it used to be ignored: "--headles" opened a window); the start-up's
// own single-dash words keep their every spelling.
TEST_F(GameBinaryTest, UnknownDoubleDashOptionEndsAtOnce) {
    WriteTrack(dir_ / "BGM" / "Track01.bgm", 1);
    app_fixture::WriteWindowPictures(dir_);
    for (const char* bad : {"--headles", "--window", "--"}) {
        EXPECT_EQ(RunGame({"-fps", bad, "--virtual-clock", "--run-ticks", "5"}), 2) << bad;
        EXPECT_EQ(errText_, "amberlantern: unknown option \"" + std::string(bad) +
                                "\" (amberlantern --help lists the options)\n");
        EXPECT_FALSE(fs::exists(dir_ / "AL.ini")) << bad;
    }
    for (const char* word : {"-window", "/WINDOW", "-Window", "/fps", "-FPS"}) {
        EXPECT_EQ(RunGame({word, "--headless", "--virtual-clock", "--run-ticks", "5"}), 0) << word;
        EXPECT_EQ(errText_, "") << word;
    }
    EXPECT_NE(altest::ReadText(dir_ / "AL.ini").find("WindowMode=ON"), std::string::npos);
}

// Without a runtime folder the lock lives in the user's cache folder, not
// beside the executable: a second installation of the game is refused too.
TEST_F(GameBinaryTest, WithoutRuntimeFolderTheLockIsPerUser) {
    WriteTrack(dir_ / "BGM" / "Track01.bgm", 1);
    const fs::path home = dir_ / "home";
    const std::vector<std::string> env = {"HOME=" + home.string()};
    fs::create_directories(home / ".cache");
    TInstanceLock other;  // a copy of the game installed elsewhere
    ASSERT_EQ(other.Acquire((home / ".cache").string(), kInstanceName), TInstanceLock::ilAcquired);
    const std::vector<std::string> shortRun = {"--headless", "--virtual-clock", "--run-ticks", "5"};
    EXPECT_EQ(RunGame(shortRun, env), 0);
    EXPECT_EQ(errText_, "amberlantern: another instance is already running\n");
    EXPECT_FALSE(fs::exists(dir_ / "AL.ini"));
    other.Release();

    // The cache folder is made when it does not exist yet.
    fs::remove_all(home);
    app_fixture::WriteWindowPictures(dir_);
    EXPECT_EQ(RunGame(shortRun, env), 0);
    EXPECT_EQ(errText_, "");
    EXPECT_TRUE(fs::exists(home / ".cache" / "AMBERLANTERNS.lock"));
}
