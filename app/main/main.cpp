// Entry point of the game. The start-up sequence lives in app/startup; once
// the data set is validated the main window runs on this thread.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "adventure/support_text.h"
#include "app/game_flow.h"
#include "app/harness.h"
#include "app/startup.h"
#include "persist/system_record.h"

int main(int argc, char** argv) {
    std::vector<std::string> params(argv + 1, argv + argc);
    THarnessOptions harness;
    std::string error;
    if (!ParseHarnessOptions(params, harness, error)) {
        std::fprintf(stderr, "amberlantern: %s\n", error.c_str());
        return 2;
    }
    // The start-up makes the executable's directory current: resolve the
    // harness's paths against the directory the program was started in.
    std::error_code ec;
    if (!harness.inputFile.empty()) harness.inputFile = std::filesystem::absolute(harness.inputFile, ec).string();
    if (!harness.captureDir.empty()) harness.captureDir = std::filesystem::absolute(harness.captureDir, ec).string();
    if (!harness.audioOut.empty()) harness.audioOut = std::filesystem::absolute(harness.audioOut, ec).string();
    // Song identifiers sort by the collection prefixes the text helpers know.
    SetSongIdOrder(&CompareSongID);

    SetMainWindowRunner([harness] {
        TGameRun run;
        run.harness = harness;
        run.windowMode = StartupValues.WindowMode;
        run.showFps = StartupValues.ShowFPS;
        run.capEnable = StartupValues.CapEnable;
        run.iniPath = SettingsFilePath();
        run.factory = NewGameThread;
        RunGameWindow(run);
    });

    std::vector<char*> args;
    args.push_back(argv[0]);
    for (std::string& p : params) args.push_back(p.data());
    return AmberLanternMain(int(args.size()), args.data());
}
