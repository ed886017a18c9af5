#include "app/startup.h"

#include "app/game_messages.h"
#include "app/main_thread.h"

#include "engine/util/log.h"
#include "engine/util/stream.h"
#include "persist/user_folder.h"
#include "platform/host_path.h"
#include "platform/process.h"

#include <filesystem>
#include <system_error>

TStartupValues StartupValues;

namespace {

std::function<void()>& MainWindowRunner() {
    static std::function<void()> runner;
    return runner;
}

}  // namespace

const std::string& AppTitle() { return GameMessage(gmAppTitle); }

const std::string& EditionMessage(DataEdition edition) {
    // A program of one edition complains about the data of the other.
    return GameMessage(edition == EditionDvd ? gmCdDataRefused : gmDvdDataRefused);
}

void ParseCommandLine(const std::vector<std::string>& params, TStartupSettings& flags) {
    for (const std::string& p : params) {
        if (p.size() < 2 || (p[0] != '-' && p[0] != '/')) continue;
        std::string word;
        for (size_t i = 1; i < p.size(); ++i) {
            const char c = p[i];
            word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        }
        if (word == "WINDOW")
            flags.WindowMode = true;
        else if (word == "FPS")
            flags.ShowFPS = true;
    }
}

bool ValidateDataSet(const std::string& baseDir, DataEdition edition) {
    const std::string path = HostPathIn(baseDir, "BGM\\Track01.bgm");
    // Only a regular file: opening a pipe or device of that name could block.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    auto file = TFileStream::Open(path, fmOpenRead);
    if (!file || file->Seek(20, soBeginning) != 20) return false;
    uint8_t tag[2];
    if (file->Read(tag, 2) != 2) return false;
    const unsigned formatTag = static_cast<unsigned>(tag[0] | (tag[1] << 8));
    return formatTag == (edition == EditionDvd ? 1u : 2u);
}

int RunStartup(TStartupValues& values, const TStartupEnv& env) {
    try {
        LoadStartupSettings(env.iniPath, values);
        ParseCommandLine(env.params, values);
        if (!ValidateDataSet(env.baseDir, values.Edition)) {
            if (env.message) env.message(AppTitle(), EditionMessage(values.Edition));
        } else if (env.mainWindow) {
            env.mainWindow();
        }
        SaveWindowMode(env.iniPath, values.WindowMode);
    } catch (...) {
        // Whatever escapes the main window ends the program without a
        // message to the player; its cause is logged.
        ReportGameFailure(std::current_exception());
    }
    return 0;
}

void SetMainWindowRunner(std::function<void()> runner) { MainWindowRunner() = std::move(runner); }

int AmberLanternMain(int argc, char** argv) {
    StartupValues.Edition = EditionDvd;
    InstallGameReportHandlers();

    // The data is read from the current directory; an installed game keeps
    // the player's files in a folder of the user's own instead.
    const std::string dataDir = GameDataDir(ExecutableDir());
    SetCurrentDir(dataDir);
    if (const std::string user = UserFilesDir(dataDir); !user.empty() && user != dataDir) SetUserFolder(user);

    TInstanceLock instance;
    if (instance.Acquire(TInstanceLock::DefaultDir(), kInstanceName) == TInstanceLock::ilHeldElsewhere) {
        // Nothing is shown and the running copy is left alone; a player who
        // started this one from a terminal learns why nothing opened.
        NxLog("another instance is already running");
        return 0;
    }
    // A lock that cannot be made at all (read-only folders) does not stop the game.

    TStartupEnv env;
    env.baseDir = dataDir.empty() ? std::string(".") : dataDir;
    env.iniPath = SettingsFilePath();
    for (int i = 1; i < argc; ++i) env.params.emplace_back(argv[i]);
    env.message = ShowGameMessage;
    env.mainWindow = MainWindowRunner();
    return RunStartup(StartupValues, env);
}
