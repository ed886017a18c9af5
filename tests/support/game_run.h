// The game in tests, one way for every test that starts it: a private game
// folder (the built program copied in, the generated data set linked in or
// a test's own files written there, scripted input and settings), runs of
// the program in that folder through the process runner with a time-out,
// its captures and its performance log read back; and the main window run
// inside the test process with the same time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/harness.h"
#include "tests/support/pictures.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace altest {

// Where the build puts the game with its generated data set (see
// docs/data-set.md) and the tools.
std::filesystem::path BuiltGameDir();
std::filesystem::path BuiltTool(const std::string& name);  // <build>/tools/<name>/<name>
// The program and its data set (the main pack; withSongs: the songs too)
// are built.
bool GameIsBuilt(bool withSongs = false);
// The build's game folder when its data set is as new as the builder that
// makes it (tests that only read the builder's output use it instead of a
// run of their own); empty otherwise, or when AL_FRESH_DATA_SET is set.
std::filesystem::path CurrentBuiltDataSet();

// A game folder of its own under the temporary folder, removed afterwards
// unless AL_KEEP_GAME_RUNS is set (or Keep() was called): the runs'
// captures, logs and saves stay there for a look.
class TGameFolder {
public:
    explicit TGameFolder(const std::string& tag = "al_game");
    ~TGameFolder();

    const std::filesystem::path& Path() const { return FDir.Path(); }
    std::string Str() const { return FDir.Str(); }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return FDir / rel; }
    void Keep() { FDir.Keep(); }

    // Copies the built program in (the executable's folder is the game
    // folder); false when it is not built.
    bool AddProgram();
    // Links the generated data set in: both packs, the music, voice and
    // song folders; false when it is not built.
    bool AddDataSet();
    // Links the story's packs in too: the scripts, backgrounds and
    // characters; false when they are not built.
    bool AddStory();
    // The input script the harness reads (--input), as a path in the folder.
    std::filesystem::path WriteInput(const std::string& script, const std::string& name = "input.txt") const;
    // The settings file beside the program.
    void WriteSettings(const std::string& ini) const;

    // A run of the copied program in the folder with args after its path:
    // the instance lock in the folder (XDG_RUNTIME_DIR), the dummy SDL
    // drivers, 60 seconds. Change what a test needs before running it.
    TRunRequest Job(const std::vector<std::string>& args = {}) const;
    TRunResult Run(const std::vector<std::string>& args) const { return RunProcess(Job(args)); }

    // A capture the program wrote (empty when it is missing).
    TCapture Capture(const std::string& name, const std::string& folder = "caps") const;

    // A performance of song (--song; the data set added): headless on the
    // virtual clock, at most 20000 ticks, options after the song, script as
    // the input when it is not empty, its log (log.jsonl) read back; five
    // minutes at most.
    struct TPerformance;
    TPerformance Perform(const std::string& song, const std::vector<std::string>& options = {},
                         const std::string& script = "") const;

private:
    TTempDir FDir;
};

// The headless harness options of a scripted run in folder: virtual clock,
// the input script, captures into caps/ and a bound of runTicks ticks.
std::vector<std::string> HarnessArgs(const std::filesystem::path& input, int64_t runTicks,
                                     const std::string& captures = "caps");

// A --perform-log file: one JSON line per play step, per judgement (the
// lines with "kind") and the result line (with "result").
struct TPerformLog {
    std::vector<std::string> steps, judgements;
    std::string result;
};
TPerformLog ReadPerformLog(const std::filesystem::path& file);
struct TGameFolder::TPerformance : TPerformLog {
    int status = -1;  // the program's exit status
};
// A numeric field of one log line (true 1, false 0, null -1); def when the
// line has none.
int64_t LogField(const std::string& line, const std::string& key, int64_t def = -999);
// A field's text as written: a quoted string with its quotes, a list with
// its brackets.
std::string LogText(const std::string& line, const std::string& key);

// The main window run inside the test process, in folder when one is given
// (the window reads its data from the current folder). A run that has not
// ended within limit ends the test program: its thread cannot be stopped.
TGameRunResult RunGameInProcess(const TGameRun& run, const std::filesystem::path& folder = {},
                                std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace altest
