// Entry point of the game. The start-up sequence lives in app/startup; once
// the data set is validated the main window runs on this thread.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "adventure/support_text.h"
#include "app/game_flow.h"
#include "app/game_messages.h"
#include "app/harness.h"
#include "app/startup.h"
#include "engine/archive/file_man.h"
#include "engine/util/log.h"
#include "persist/system_record.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // Before any thread exists: termination signals are taken by a thread
    // of their own and end the game the orderly way.
    StartTerminationWatch();
    std::vector<std::string> params(argv + 1, argv + argc);
    for (const std::string& p : params)
        if (p == "--help" || p == "-h") {
            std::printf(
                "usage: amberlantern [-WINDOW] [-FPS] [options]\n"
                "  --headless            no window; sound goes to the null output\n"
                "  --virtual-clock       one timer tick per frame step, no waiting\n"
                "  --input FILE          scripted input\n"
                "  --capture-dir DIR     where captures are written\n"
                "  --run-ticks N         close after N ticks\n"
                "  --audio-out FILE      every frame sent to the sound output into a WAVE file\n"
                "  --song ID             straight into a free-play performance of song ID, then quit\n"
                "  --level 0|1|2         with --song: Normal, Hard or Easy\n"
                "  --auto                with --song: auto-play\n"
                "  --event N             with --song: a story performance with event data N (0..5)\n"
                "  --perform-log FILE    with --song: JSON lines of the play steps, judgements and result\n"
                "  --ending N            straight into ending N (0..3), then quit\n"
                "  --scene NAME          a new story at scene NAME instead of the opening and the title\n");
            return 0;
        }
    // Causes go to the error log and standard error from here on.
    InstallGameReportHandlers();
    THarnessOptions harness;
    std::string error;
    if (!ParseHarnessOptions(params, harness, error)) {
        NxLog(error);
        return 2;
    }
    // The start-up makes the executable's directory current: resolve the
    // harness's paths against the directory the program was started in.
    std::error_code ec;
    if (!harness.inputFile.empty()) harness.inputFile = std::filesystem::absolute(harness.inputFile, ec).string();
    if (!harness.captureDir.empty()) {
        harness.captureDir = std::filesystem::absolute(harness.captureDir, ec).string();
        // Captures need their folder: make it now, or refuse to start.
        std::error_code mk;
        std::filesystem::create_directories(harness.captureDir, mk);
        if (!std::filesystem::is_directory(harness.captureDir)) {
            NxLog("--capture-dir " + harness.captureDir + ": cannot make the folder" +
                  (mk ? ": " + mk.message() : std::string()));
            return 2;
        }
    }
    if (!harness.audioOut.empty()) harness.audioOut = std::filesystem::absolute(harness.audioOut, ec).string();
    if (!harness.song.empty()) {
        TDirectPerformance perform;
        perform.songId = harness.song;
        perform.level = harness.level;
        perform.autoPlay = harness.autoPlay;
        perform.eventNumber = harness.eventNumber;
        if (!harness.performLog.empty())
            perform.performLog = std::filesystem::absolute(harness.performLog, ec).string();
        SetDirectPerformance(perform);
    }
    if (harness.ending >= 0) SetDirectEnding(harness.ending);
    if (!harness.scene.empty()) {
        // An unknown scene ends the program before anything opens. The
        // scripts are "Script.pak" in the game's data folder, or its folder.
        TFileMan scripts;
        const std::filesystem::path dir = GameDataDir(ExecutableDir());
        if (!scripts.InitPack((dir / "Script.pak").string())) scripts.InitDir((dir / "Script_pak").string());
        if (!StoryHasScene(scripts, harness.scene)) {
            NxLog("unknown scene \"" + harness.scene + "\"");
            return 2;
        }
        SetStartScene(harness.scene);
    }
    // Song identifiers sort by the collection prefixes the text helpers know.
    SetSongIdOrder(&CompareSongID);

    // Scripted captures that were not written make the run fail.
    bool capturesLost = false;
    SetMainWindowRunner([harness, &capturesLost] {
        TGameRun run;
        run.harness = harness;
        run.windowMode = StartupValues.WindowMode;
        run.showFps = StartupValues.ShowFPS;
        run.capEnable = StartupValues.CapEnable;
        run.iniPath = SettingsFilePath();
        run.factory = NewGameThread;
        const TGameRunResult result = RunGameWindow(run);
        // Alt+Enter changes the window-mode flag the start-up writes back.
        if (result.started) StartupValues.WindowMode = result.windowMode;
        capturesLost = result.failedCaptures > 0;
    });

    std::vector<char*> args;
    args.push_back(argv[0]);
    for (std::string& p : params) args.push_back(p.data());
    const int status = AmberLanternMain(int(args.size()), args.data());
    if (capturesLost) return 1;
    // A performance asked for on the command line that never posted a
    // result (the song did not load, or the run was cut short) fails the run.
    if (status == 0 && !harness.song.empty() && LastPerformanceCode() < 0) return 1;
    return status;
}
