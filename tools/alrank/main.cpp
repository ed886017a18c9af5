// alrank: talks to the ranking server with the game's own client and prints
// what came back: the song list, a song's ranking, or the result of a score
// upload. Server texts are Shift-JIS and printed as UTF-8.
#include "netrank/ranking_messages.h"
#include "netrank/ranking_protocol.h"
#include "netrank/ranking_settings.h"
#include "platform/sjis_text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Validates a whole command line, then makes one exchange with the ranking server and prints the
// result as comma-separated lines; kUsage is the help text. main sorts positional words and '--'
// options into a map, starts from the settings in AL.ini and overrides them from the options, and
// checks the song ID, level and upload fields. Only then does it check the connection and call
// FetchSongList, FetchRanking or UploadScore. A failed exchange prints the game's message lines
// for that step and a reason through Fail; Usage errors give status 2, and other exceptions give
// status 1.
const char* const kUsage =
    "usage: alrank COMMAND [OPTIONS]\n"
    "  songs                         the server's song list, one 'ID,title' line each\n"
    "  ranking ID LEVEL              a song's ranking, one 'name,score' line each (at most 100)\n"
    "  upload ID LEVEL --user U --password-file F --score S --check K\n"
    "                                uploads a score; prints 'rank,N' and then the ranking\n"
    "  --help                        this text\n"
    "LEVEL: 0 or normal, 1 or hard, 2 or easy. ID: four characters such as AL01.\n"
    "Options of every command:\n"
    "  --server HOST[:PORT]          the ranking server (default: RankingServer of AL.ini here)\n"
    "  --ca FILE                     PEM file of extra trusted roots (default: RankingCAFile)\n"
    "  --timeout SECONDS             time-out of each network step, 1..300 (default: RankingTimeout, 10)\n"
    "Upload options: the password is read from the first line of F ('-' reads standard input);\n"
    "S is the score in decimal, K the score check value in hexadecimal (up to 8 digits).\n"
    "On failure the game's message lines and the reason go to standard error.\n"
    "Exit status: 0 the exchange succeeded, 1 it failed, 2 bad usage.\n";

// Bad command lines throw Usage. Because it is a std::invalid_argument, catching it before
// std::exception lets main map it to status 2 while other errors give 1.
struct Usage : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Upper bound in bytes, as std::string::size counts them, for both the user ID and the password.
constexpr size_t kMaxField = 64;  // longest user ID or password

std::string Field(const std::map<std::string, std::string>& opts, const std::string& name) {
    auto it = opts.find(name);
    // A missing required option is a usage error, not a runtime failure.
    if (it == opts.end()) throw Usage("missing " + name);
    return it->second;
}

uint32_t ParseHex32(const std::string& text) {
    std::string t = text;
    // An optional 0x or 0X prefix is dropped only when digits follow; '0x' alone keeps its 'x' and
    // is rejected. Example: '0x1F' becomes '1F' and parses to 31.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8) throw Usage("check value must be up to 8 hexadecimal digits");
    uint32_t v = 0;
    for (char c : t) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) throw Usage("check value must be up to 8 hexadecimal digits");
        // At most 8 digits are allowed, so v cannot exceed 0xFFFFFFFF and never wraps.
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

int32_t ParseScore(const std::string& text) {
    // Ten digits at most keep the 64-bit sum far from overflow. The range check then rejects
    // values such as 2147483648 that fit in ten digits but not in int32_t. main also uses this for
    // --timeout.
    if (text.empty() || text.size() > 10) throw Usage("score must be a number from 0 to 2147483647");
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw Usage("score must be a number from 0 to 2147483647");
        v = v * 10 + (c - '0');
    }
    if (v > 0x7fffffff) throw Usage("score must be a number from 0 to 2147483647");
    return static_cast<int32_t>(v);
}

// First line of the file (or of standard input for "-"), without its line end.
std::string ReadPassword(const std::string& path) {
    std::string line;
    if (path == "-") {
        std::getline(std::cin, line);
    } else {
        // Binary mode keeps a '\r' from a Windows line end, which the loop below strips.
        std::ifstream f(path, std::ios::binary);
        if (!f) throw std::runtime_error("cannot read the password file");
        std::getline(f, line);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) throw std::runtime_error("the password file holds no password");
    // The limit counts bytes, so a password with multi-byte characters can be refused at fewer
    // than 64 characters.
    if (line.size() > kMaxField) throw std::runtime_error("the password is longer than 64 characters");
    return line;
}

// Writes the message lines to standard error and skips blank entries.
void PrintLines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (!l.empty()) std::fprintf(stderr, "%s\n", l.c_str());
}

// Always returns 1, so callers can write return Fail(...); an empty reason prints only the message
// lines.
int Fail(const std::vector<std::string>& message, const std::string& why) {
    PrintLines(message);
    if (!why.empty()) std::fprintf(stderr, "alrank: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (const std::string& a : args) {
        // Help is looked for before any parsing, so '--help' anywhere, even where an option value
        // is expected, prints the usage and exits 0.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    try {
        const std::string cmd = args[0];
        std::vector<std::string> positional;
        std::map<std::string, std::string> opts;
        static const char* const kValued[] = {"--server", "--ca", "--timeout", "--user", "--password-file",
                                              "--score", "--check"};
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Every '--' word must be one of kValued and takes the next word as its value, even
            // one starting with '--'; a repeated option keeps its last value.
            if (a.rfind("--", 0) == 0) {
                bool known = false;
                for (const char* k : kValued) known = known || a == k;
                if (!known) throw Usage("unknown option " + a);
                if (i + 1 >= args.size()) throw Usage(a + " needs a value");
                opts[a] = args[++i];
            } else {
                positional.push_back(a);
            }
        }

        TRankingSettings settings;
        // The AL.ini settings are the defaults; each option given replaces only its own field.
        LoadRankingSettings("AL.ini", settings);
        if (opts.count("--server")) {
            if (!ParseRankingServer(opts["--server"], settings.host, settings.port))
                throw Usage("--server must be HOST or HOST:PORT");
        }
        if (opts.count("--ca")) settings.caFile = opts["--ca"];
        if (opts.count("--timeout")) {
            // The timeout reuses ParseScore for a plain decimal number and then narrows it to
            // 1..300.
            const int32_t t = ParseScore(opts["--timeout"]);
            if (t < 1 || t > 300) throw Usage("--timeout must be 1..300 seconds");
            settings.timeoutSeconds = t;
        }
        const TRankingServer server = MakeRankingServer(settings);

        std::string songId;
        int level = 0;
        if (cmd == "songs") {
            if (!positional.empty()) throw Usage("songs takes no arguments");
        } else if (cmd == "ranking" || cmd == "upload") {
            if (positional.size() != 2) throw Usage(cmd + " needs ID and LEVEL");
            songId = positional[0];
            if (!IsRankSongID(songId)) throw Usage("ID must be two upper-case letters and two letters or digits");
            if (!ParseRankLevel(positional[1], level)) throw Usage("LEVEL must be 0, 1, 2, normal, hard or easy");
        } else {
            throw Usage("unknown command '" + cmd + "'");
        }
        // Upload-only options given to another command are refused rather than ignored.
        if (cmd != "upload") {
            for (const char* k : {"--user", "--password-file", "--score", "--check"})
                if (opts.count(k)) throw Usage(std::string(k) + " belongs to upload");
        }

        // Read everything the command needs before touching the network.
        std::string user, password;
        int32_t score = 0;
        uint32_t check = 0;
        // The password file is read last, so a bad user, score or check value is reported before
        // standard input or the file is read.
        if (cmd == "upload") {
            user = Field(opts, "--user");
            if (user.size() > kMaxField) throw Usage("--user is longer than 64 characters");
            score = ParseScore(Field(opts, "--score"));
            check = ParseHex32(Field(opts, "--check"));
            password = ReadPassword(Field(opts, "--password-file"));
        }

        // The connection is checked once before any command. A reason is added only when no host
        // is configured; otherwise the message lines alone explain the failure.
        if (!RankConnectionCheck(server))
            return Fail(RankNotConnectedLines(), server.host.empty() ? "no ranking server is set" : "");

        std::string why;
        if (cmd == "songs") {
            std::vector<TNetSong> songs;
            const int r = FetchSongList(server, songs, &why);
            // Each step passes its own message set (reSongList, reRanking, reUpload), so the lines
            // printed match the exchange that failed, followed by the call's reason.
            if (r != kRankOk) return Fail(RankResultLines(reSongList, r), why);
            for (const TNetSong& s : songs) std::printf("%s,%s\n", s.id.c_str(), NxSjisToUtf8(s.title).c_str());
            return 0;
        }
        std::vector<TNetRankEntry> ranking;
        if (cmd == "ranking") {
            const int r = FetchRanking(server, songId, level, ranking, &why);
            if (r != kRankOk) return Fail(RankResultLines(reRanking, r), why);
        } else {
            int rank = 0;
            const int r = UploadScore(server, user, password, songId, level, score, check, rank, ranking, &why);
            if (r != kRankOk) return Fail(RankResultLines(reUpload, r), why);
            std::printf("rank,%d\n", rank);
        }
        // ranking and upload share this printing of the ranking; for upload it follows the
        // 'rank,N' line.
        for (const TNetRankEntry& e : ranking) std::printf("%s,%d\n", NxSjisToUtf8(e.name).c_str(), e.score);
        return 0;
    } catch (const Usage& e) {
        std::fprintf(stderr, "alrank: %s (see alrank --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "alrank: %s\n", e.what());
        return 1;
    }
}
