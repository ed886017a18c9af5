// The story's script pack and voices, made from the scenario sources in
// data/scenario: the sources compiled into "Script.pak", and every line of
// "voices.tsv" spoken by the speech synthesiser espeak-ng (run as a child
// process with a fixed argument list) into the voice packs.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio_codec.h"
#include "script/script_compiler.h"
#include "tools/aldata/data_set.h"

// Builds the story's compiled script pack and its voice packs from the scenario directory.
// ScenarioSources reads every .als source in path order, and MakeScriptPackMembers passes them to
// the script compiler, joining any compile errors into one exception. MakeVoicePacks reads
// voices.tsv through ReadVoiceLines and speaks each row with espeak-ng through Speak. Shape then
// trims and levels the sound, which is encoded as MS ADPCM and grouped into packs by code divided
// by 1000. Failures throw std::runtime_error, and environ is handed to the child so it inherits
// this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// How each speaker sounds: the synthesiser's voice, pitch (0..99) and
// speed (words a minute).
struct TSpeaker {
    const char* name;
    const char* voice;
    const char* pitch;
    const char* speed;
};
const TSpeaker kSpeakers[] = {
    {"アカリ", "ja+f3", "66", "150"},  // bright and a little hurried
    {"ソラ", "ja", "38", "138"},       // low and calm
    {"コン", "ja+f4", "84", "168"},    // high and lively
};

// Runs the synthesiser on one line and answers its 16-bit mono samples.
std::vector<int16_t> Speak(const TSpeaker& who, const std::string& line, uint32_t& rate) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("cannot make a pipe for the speech synthesiser");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child keeps the pipe only as its stdout, so the descriptors inherited from pipe() are
    // closed after the dup2.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    // Fixed arguments; the line is one argument, never seen by a shell.
    std::vector<std::string> args = {"espeak-ng", "-v", who.voice, "-p",       who.pitch, "-s",
                                     who.speed,   "-g", "2",       "--stdout", "--",      line};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno, which is
    // why strerror takes spawned.
    const int spawned = posix_spawnp(&pid, "espeak-ng", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never reach end of file while this process
    // still held the pipe open.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error(std::string("the voices need the speech synthesiser espeak-ng (Debian package "
                                             "espeak-ng; scripts/install-deps.sh installs it): ") +
                                 std::strerror(spawned));
    }
    std::vector<uint8_t> wave;
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        // A read interrupted by a signal is retried; zero (end of file) or any other error ends
        // the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        wave.insert(wave.end(), buf, buf + n);
    }
    close(out[0]);
    int status = 0;
    // The wait is retried on EINTR so the child is reaped and its exit status is read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("espeak-ng failed on the line \"" + line + "\"");
    // A WAVE stream: "fmt " gives the rate (mono 16-bit), "data" runs to the end.
    auto u32 = [&](size_t at) {
        return uint32_t(wave[at]) | uint32_t(wave[at + 1]) << 8 | uint32_t(wave[at + 2]) << 16 |
               uint32_t(wave[at + 3]) << 24;
    };
    // This expects the plain 44-byte header: byte 22 is the channel count, byte 34 the bits per
    // sample, and "data" sits at 36. A stream with extra chunks fails this check.
    if (wave.size() < 44 || std::memcmp(wave.data(), "RIFF", 4) != 0 || std::memcmp(wave.data() + 36, "data", 4) != 0 ||
        wave[22] != 1 || wave[34] != 16)
        throw std::runtime_error("espeak-ng gave no mono 16-bit WAVE for \"" + line + "\"");
    rate = u32(24);
    // An odd trailing byte is dropped, so 1001 data bytes give 500 samples.
    std::vector<int16_t> samples((wave.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(wave[44 + 2 * i] | wave[45 + 2 * i] << 8);
    return samples;
}

// Trims the silence round a spoken line, leaves a short breath before and
// after, brings its peak to a fixed level and softens both ends.
std::vector<int16_t> Shape(std::vector<int16_t> s, uint32_t rate) {
    // Samples whose magnitude is 300 or less count as silence around the line.
    auto loud = [](int16_t v) { return std::abs(int(v)) > 300; };
    const auto first = std::find_if(s.begin(), s.end(), loud);
    const auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
    // If nothing is loud, first is end and last is begin, so the samples come back unshaped.
    if (first >= last) return s;
    std::vector<int16_t> body(first, last);
    int peak = 1;
    for (int16_t v : body) peak = std::max(peak, std::abs(int(v)));
    // At 22050 Hz this gives 2205 samples (0.1 s) of silence on each side and a 220-sample (10 ms)
    // fade.
    const size_t pad = rate / 10, fade = rate / 100;
    std::vector<int16_t> out(pad, 0);
    for (size_t i = 0; i < body.size(); ++i) {
        // The gain brings the peak to 22000, so a peak of 11000 doubles every sample. Both fades
        // ramp linearly towards the ends.
        double g = 22000.0 / peak;
        if (i < fade) g *= double(i) / fade;
        if (body.size() - i < fade) g *= double(body.size() - i) / fade;
        out.push_back(int16_t(std::lround(body[i] * g)));
    }
    out.insert(out.end(), pad, 0);
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ScenarioSources() {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(AL_SCENARIO_DIR, ec))
        if (e.path().extension() == ".als") paths.push_back(e.path());
    // A missing directory and a directory with no .als files both end here.
    if (ec || paths.empty()) throw std::runtime_error(std::string("no scenario sources in ") + AL_SCENARIO_DIR);
    // Sorting gives the compiler the same order on every run.
    std::sort(paths.begin(), paths.end());
    std::vector<std::pair<std::string, std::string>> sources;
    for (const fs::path& p : paths) sources.push_back({p.filename().string(), ReadText(p)});
    return sources;
}

std::vector<TDataFile> MakeScriptPackMembers() {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> errors;
    if (!CompileScripts(ScenarioSources(), files, errors)) {
        std::string all = "the scenario does not compile:";
        for (const std::string& e : errors) all += "\n  " + e;
        throw std::runtime_error(all);
    }
    std::vector<TDataFile> out;
    // The map's order makes the members come out sorted by name.
    for (auto& [name, bytes] : files) out.push_back({name, std::move(bytes)});
    return out;
}

std::vector<TVoiceLine> ReadVoiceLines() {
    const std::string path = std::string(AL_SCENARIO_DIR) + "/voices.tsv";
    std::istringstream in(ReadText(path));
    std::vector<TVoiceLine> lines;
    std::string row;
    for (int n = 1; std::getline(in, row); ++n) {
        if (row.empty() || row[0] == '#') continue;
        TVoiceLine v;
        // a is the first tab and b the second. Without a first tab, b stays npos and the row is
        // rejected.
        const size_t a = row.find('\t'), b = a == std::string::npos ? a : row.find('\t', a + 1);
        char* end = nullptr;
        v.Code = int(std::strtol(row.c_str(), &end, 10));
        // The code must end exactly at the first tab and lie in 1000..999999, so its bank is
        // 1..999. n also counts blank and comment rows, so messages give the file's true row.
        if (b == std::string::npos || end != row.c_str() + a || v.Code < 1000 || v.Code > 999999)
            throw std::runtime_error(path + ":" + std::to_string(n) + ": expected code, speaker and line");
        v.Speaker = row.substr(a + 1, b - a - 1);
        // The reading is the rest of the row and may itself hold tabs.
        v.Reading = row.substr(b + 1);
        lines.push_back(v);
    }
    return lines;
}

std::vector<TDataPack> MakeVoicePacks() {
    std::map<int, std::vector<TDataFile>> banks;
    for (const TVoiceLine& v : ReadVoiceLines()) {
        const TSpeaker* who = nullptr;
        for (const TSpeaker& s : kSpeakers)
            if (v.Speaker == s.name) who = &s;
        if (!who) throw std::runtime_error("voices.tsv: no voice for the speaker " + v.Speaker);
        uint32_t rate = 0;
        const std::vector<int16_t> pcm = Shape(Speak(*who, v.Reading, rate), rate);
        char name[16];
        std::snprintf(name, sizeof name, "%06d.wav", v.Code);
        // For code 12345, this yields "012345.wav" in bank 12, which is written out as
        // "Voice\alev012.pak".
        banks[v.Code / 1000].push_back({name, NxEncodeSoundFile(pcm.data(), pcm.size(), 1, rate, sfkWaveMsAdpcm)});
    }
    std::vector<TDataPack> out;
    for (auto& [bank, members] : banks) {
        char name[32];
        std::snprintf(name, sizeof name, "Voice\\alev%03d.pak", bank);
        out.push_back({name, std::move(members)});
    }
    return out;
}
