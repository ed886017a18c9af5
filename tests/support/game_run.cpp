/*
 * Builds a private game folder from the build output under AL_BINARY_DIR, with the program copied
 * in and the data packs and folders symlinked, and assembles the command line and environment for
 * runs there. Perform writes the input script, clears any old log, runs the program through
 * RunProcess and reads the JSON-lines log back. LogField and LogText then pick single fields out
 * of one log line by plain text search. RunGameInProcess instead runs the window on a second
 * thread of this process, in a chosen working folder.
 */
#include "tests/support/game_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace altest {

fs::path BuiltGameDir() { return fs::path(AL_BINARY_DIR) / "game"; }

fs::path BuiltTool(const std::string& name) { return fs::path(AL_BINARY_DIR) / "tools" / name / name; }

bool GameIsBuilt(bool withSongs) {
    const fs::path game = BuiltGameDir();
    return fs::exists(game / "amberlantern") && fs::exists(game / "AL.pak") &&
           (!withSongs || fs::exists(game / "Song" / "AL01"));
}

TGameFolder::TGameFolder(const std::string& tag) : FDir(tag) {}

// Any value of AL_KEEP_GAME_RUNS, even an empty one, counts as set; Keep runs in the destructor
// body, before FDir itself is destroyed, so the folder survives.
TGameFolder::~TGameFolder() {
    if (std::getenv("AL_KEEP_GAME_RUNS")) {
        FDir.Keep();
        std::fprintf(stderr, "game folder kept: %s\n", FDir.Str().c_str());
    }
}

bool TGameFolder::AddProgram() {
    const fs::path exe = BuiltGameDir() / "amberlantern";
    if (!fs::exists(exe)) return false;
    // Overwriting lets AddProgram be called again on the same folder.
    fs::copy_file(exe, Path() / "amberlantern", fs::copy_options::overwrite_existing);
    return true;
}

bool TGameFolder::AddDataSet() {
    const fs::path game = BuiltGameDir();
    if (!fs::exists(game / "AL.pak")) return false;
    // Only AL.pak is required; each other item is linked when the build has it, and items already
    // in the folder are skipped, so a second call or AddStory after AddDataSet does not make
    // create_symlink throw.
    for (const char* n : {"AL.pak", "EvSE.pak", "BGM", "Voice", "Song"})
        if (fs::exists(game / n) && !fs::exists(Path() / n)) fs::create_symlink(game / n, Path() / n);
    return true;
}

fs::path CurrentBuiltDataSet() {
    const fs::path game = BuiltGameDir(), builder = BuiltTool("aldata");
    std::error_code a, b;
    if (std::getenv("AL_FRESH_DATA_SET") || !fs::exists(game / "AL.pak") || !fs::exists(builder)) return {};
    const auto made = fs::last_write_time(game / "AL.pak", a), built = fs::last_write_time(builder, b);
    // If either time cannot be read the answer is empty; equal times count as current.
    return !a && !b && made >= built ? game : fs::path();
}

bool TGameFolder::AddStory() {
    if (!AddDataSet()) return false;
    const fs::path game = BuiltGameDir();
    for (const char* n : {"Script.pak", "EvBG.pak", "EvCG.pak"}) {
        if (!fs::exists(game / n)) return false;
        if (!fs::exists(Path() / n)) fs::create_symlink(game / n, Path() / n);
    }
    return true;
}

fs::path TGameFolder::WriteInput(const std::string& script, const std::string& name) const {
    const fs::path p = Path() / name;
    WriteText(p, script);
    return p;
}

void TGameFolder::WriteSettings(const std::string& ini) const { WriteText(Path() / "AL.ini", ini); }

TRunRequest TGameFolder::Job(const std::vector<std::string>& args) const {
    TRunRequest job;
    job.args = {(Path() / "amberlantern").string()};
    job.args.insert(job.args.end(), args.begin(), args.end());
    job.env = {"XDG_RUNTIME_DIR=" + Str(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    job.cwd = Str();
    return job;
}

TCapture TGameFolder::Capture(const std::string& name, const std::string& folder) const {
    return ReadCapture(Path() / folder / name);
}

TGameFolder::TPerformance TGameFolder::Perform(const std::string& song, const std::vector<std::string>& options,
                                               const std::string& script) const {
    std::vector<std::string> args = {"--headless",    "--virtual-clock", "--run-ticks", "20000",
                                     "--perform-log", "log.jsonl",       "--song",      song};
    args.insert(args.end(), options.begin(), options.end());
    if (!script.empty()) args.insert(args.end(), {"--input", WriteInput(script).string()});
    TRunRequest job = Job(args);
    // Overrides the time-out that Job sets.
    job.timeout = std::chrono::minutes(5);
    // Removing the old log first means a run that writes none reads back an empty log rather than
    // a previous run's.
    fs::remove(Path() / "log.jsonl");
    TPerformance r;
    r.status = RunProcess(job).status;
    static_cast<TPerformLog&>(r) = ReadPerformLog(Path() / "log.jsonl");
    return r;
}

std::vector<std::string> HarnessArgs(const fs::path& input, int64_t runTicks, const std::string& captures) {
    return {"--headless",    "--virtual-clock", "--input",     input.string(),
            "--capture-dir", captures,          "--run-ticks", std::to_string(runTicks)};
}

TPerformLog ReadPerformLog(const fs::path& file) {
    TPerformLog log;
    std::ifstream in(file);
    // "result" is tested before "kind", so a line holding both counts as the result; any other
    // line, a blank one too, becomes a step.
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"result\":") != std::string::npos)
            log.result = line;
        else if (line.find("\"kind\":") != std::string::npos)
            log.judgements.push_back(line);
        else
            log.steps.push_back(line);
    }
    return log;
}

// Reads the character right after the colon, with no space skipping; t, f and n map to 1, 0 and -1
// and anything else goes to strtoll, so a string value gives 0. In {"tick":120,"hit":true}, tick
// gives 120 and hit gives 1; the quote before the key keeps "xtick" from matching tick.
int64_t LogField(const std::string& line, const std::string& key, int64_t def) {
    const std::string k = "\"" + key + "\":";
    const size_t at = line.find(k);
    if (at == std::string::npos) return def;
    const char* p = line.c_str() + at + k.size();
    if (*p == 't') return 1;   // true
    if (*p == 'f') return 0;   // false
    if (*p == 'n') return -1;  // null
    return std::strtoll(p, nullptr, 10);
}

std::string LogText(const std::string& line, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = line.find(k);
    if (at == std::string::npos) return {};
    const size_t b = at + k.size();
    // A string runs to its next quote and a list to its first closing bracket, both kept: in
    // {"name":"x","notes":[1,2]}, name gives "x" with its quotes and notes gives [1,2].
    const char end = line[b] == '"' ? '"' : line[b] == '[' ? ']' : ',';
    const size_t e = line.find(end, b + 1);
    return line.substr(b, e - b + 1);
}

TGameRunResult RunGameInProcess(const TGameRun& run, const fs::path& folder, std::chrono::seconds limit) {
    // Changes the working folder of the whole process, which every thread shares, and restores it
    // when the function returns, after the run's result has been taken.
    struct TInFolder {
        fs::path old;
        explicit TInFolder(const fs::path& to) {
            if (to.empty()) return;
            old = fs::current_path();
            fs::current_path(to);
        }
        ~TInFolder() {
            if (!old.empty()) fs::current_path(old);
        }
    } inFolder(folder);
    auto f = std::async(std::launch::async, [run] { return RunGameWindow(run); });
    // Waiting longer is the only choice the future leaves, since its destructor blocks until the
    // thread ends; abort ends the test program instead of hanging.
    if (f.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "the game window run did not end within %lld s\n", static_cast<long long>(limit.count()));
        std::abort();
    }
    return f.get();
}

}  // namespace altest
