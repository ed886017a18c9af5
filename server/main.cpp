// alrankd: the ranking server of the game's online ranking, and the commands
// that look after its accounts, song catalogue and backups.
#include "server/catalogue_csv.h"
#include "server/export_json.h"
#include "server/http_front.h"
#include "server/password.h"
#include "server/rank_rules.h"
#include "server/rank_service.h"
#include "server/store.h"
#include "server/web_site.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage:\n"
    "  alrankd serve --db DB --cert CERT.pem --key KEY.pem --listen HOST:PORT [--check-seed N]\n"
    "                [--max-connections N] [--rate-limit PER_SECOND] [--rate-burst N]\n"
    "                [--max-per-address N] [--timeout SECONDS] [--handshake-timeout SECONDS]\n"
    "                [--max-hashes N] [--sqlite-sync normal|full] [--db-pool N]\n"
    "                [--kdf-ops N] [--kdf-mem KIB] [--page-cache SECONDS] [--no-web] [--quiet]\n"
    "  alrankd user add --db DB [--name DISPLAY_NAME] [--kdf-ops N] [--kdf-mem KIB] USER_ID\n"
    "  alrankd user passwd --db DB [--kdf-ops N] [--kdf-mem KIB] USER_ID\n"
    "  alrankd user disable --db DB USER_ID\n"
    "  alrankd user enable --db DB USER_ID\n"
    "  alrankd song add --db DB SONG_ID TITLE\n"
    "  alrankd song import --db DB FILE.csv\n"
    "  alrankd export --db DB\n"
    "\n"
    "DB is sqlite:PATH (one file, made when missing) or a postgresql://... connection string.\n"
    "serve prints the bound port on its first line of output (--listen 127.0.0.1:0 picks a free\n"
    "port), logs one line per request to standard error and stops cleanly on SIGTERM.\n"
    "--check-seed is the seed of the score check value (the game's ScoreCheckSeed, default 305419896).\n"
    "user add and user passwd read the password from standard input, one line.\n"
    "Passwords are stored as Argon2id hashes; --kdf-ops (default 2) and --kdf-mem (KiB, default\n"
    "19456) set the cost of new hashes.\n"
    "Limits of serve: a request's header block may hold 8 KiB and 64 header lines (431 beyond);\n"
    "a body needs one Content-Length of at most 4 KiB (411 without, 413 above); Transfer-Encoding\n"
    "(411) and Content-Encoding (415) are refused. --max-connections (default 64) are served at\n"
    "once; each client address (IPv6: each /64) may have --max-per-address connections open at\n"
    "once (default 8, counted from accept, further ones are closed; 0 turns it off) and make\n"
    "--rate-limit requests a second (default 20, bursts of --rate-burst, default 40; 0 turns it\n"
    "off); --handshake-timeout (default 3, at most --timeout) bounds the TLS handshake, --timeout\n"
    "(default 10) each request and each write. --max-hashes (default: the number of cores)\n"
    "password checks run at once; a login that finds none free within a second is answered 503.\n"
    "serve checks the password of an unknown user ID against a stand-in hash of the cost --kdf-ops\n"
    "and --kdf-mem give (defaults as for user add), so that it answers as slowly as for a wrong\n"
    "password: give the cost the accounts were made with.\n"
    "--sqlite-sync normal (default) keeps every answered upload through a crash of the server;\n"
    "full also through a power cut, at the cost of a disk sync per upload. --db-pool (default 8)\n"
    "is the number of PostgreSQL connections of one server process. --quiet drops the request log.\n"
    "serve also shows the rankings to browsers (/, /songs/ID?level=0|1|2, /players/USER_ID) and\n"
    "as JSON under /api/v1/; answers are kept --page-cache seconds (default 5, 0: none), and\n"
    "--no-web turns the pages and the API off.\n";

// Options given as --name VALUE, keyed by name without the dashes; positional arguments in order;
// and the two valueless flags.
struct TArgs {
    std::map<std::string, std::string> opts;
    std::vector<std::string> pos;
    bool quiet = false;
    bool no_web = false;
};

// Exits with status 2, so a usage error can be told apart from a failed command (status 1).
[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "alrankd: %s\n%s", why.c_str(), kUsage);
    std::exit(2);
}

TArgs ParseArgs(int argc, char** argv, int first) {
    TArgs a;
    for (int i = first; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--quiet") {
            a.quiet = true;
        } else if (s == "--no-web") {
            a.no_web = true;
        } else if (s.rfind("--", 0) == 0 && s.size() > 2) {
            // Only this option's name is named in the message; the rest of the command line is not
            // checked.
            if (i + 1 >= argc) Usage("option " + s + " needs a value");
            a.opts[s.substr(2)] = argv[++i];
        } else {
            a.pos.push_back(s);
        }
    }
    return a;
}

std::string Need(const TArgs& a, const char* name) {
    auto it = a.opts.find(name);
    if (it == a.opts.end()) Usage(std::string("missing --") + name);
    return it->second;
}

// An absent option gives def unchecked. A given one must be all digits within lo..hi: "12x", ""
// and values past long long (errno ERANGE) stop with usage.
long long Number(const TArgs& a, const char* name, long long def, long long lo, long long hi) {
    auto it = a.opts.find(name);
    if (it == a.opts.end()) return def;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(it->second.c_str(), &end, 10);
    if (it->second.empty() || *end || errno || v < lo || v > hi)
        Usage("--" + std::string(name) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

double Decimal(const TArgs& a, const char* name, double def, double lo, double hi) {
    auto it = a.opts.find(name);
    if (it == a.opts.end()) return def;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(it->second.c_str(), &end);
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (it->second.empty() || *end || errno || !(v >= lo && v <= hi))
        Usage("--" + std::string(name) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

// Every option must be in the list for its command, so a misspelt option stops with usage instead
// of being ignored.
void CheckKnown(const TArgs& a, std::initializer_list<const char*> known) {
    for (const auto& [k, v] : a.opts) {
        bool ok = false;
        for (const char* n : known) ok = ok || k == n;
        if (!ok) Usage("unknown option --" + k);
    }
}

TStoreOptions StoreOptions(const TArgs& a) {
    TStoreOptions o;
    auto it = a.opts.find("sqlite-sync");
    if (it != a.opts.end()) {
        // Only normal and full are accepted; leaving the option out keeps the store's default.
        if (it->second != "normal" && it->second != "full") Usage("--sqlite-sync is normal or full");
        o.sqlite_full_sync = it->second == "full";
    }
    o.pool_size = static_cast<int>(Number(a, "db-pool", 8, 1, 1000));
    return o;
}

TKdfCost KdfCost(const TArgs& a) {
    TKdfCost c;
    c.ops = static_cast<uint64_t>(Number(a, "kdf-ops", static_cast<long long>(c.ops), 1, 100));
    // Memory is given in KiB: 8 KiB up to 4 GiB. HashPassword then checks it against libsodium's
    // limits.
    c.mem_kib = static_cast<size_t>(Number(a, "kdf-mem", static_cast<long long>(c.mem_kib), 8, 4 * 1024 * 1024));
    return c;
}

std::string ReadPassword() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        std::fprintf(stderr, "alrankd: no password on standard input\n");
        std::exit(1);
    }
    // Drops the carriage return of a CRLF line end, so a password piped from a Windows text file
    // matches what the game sends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!IsValidCredential(line)) {
        std::fprintf(stderr,
                     "alrankd: the password must be 1 to 64 characters the game can type: printable ASCII "
                     "without spaces, \" ( ) , : ; < > [ \\ ]\n");
        std::exit(1);
    }
    return line;
}

int Serve(const TArgs& a) {
    // Must come before OpenRankStore, because threads started afterwards inherit the blocked mask
    // and leave the signals to the stopper thread.
    BlockStopSignals();   // before the store starts its threads
    CheckKnown(a, {"db", "cert", "key", "listen", "check-seed", "max-connections", "max-per-address", "rate-limit",
                   "rate-burst", "timeout", "handshake-timeout", "max-hashes", "sqlite-sync", "db-pool", "kdf-ops",
                   "kdf-mem", "page-cache"});
    TFrontOptions f;
    f.cert_path = Need(a, "cert");
    f.key_path = Need(a, "key");
    std::string listen = Need(a, "listen");
    // The last colon splits host from port, so IPv6 "[::1]:8443" gives host "[::1]" and port 8443.
    // A leading colon (no host) is refused.
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) Usage("--listen is HOST:PORT");
    f.host = listen.substr(0, colon);
    // "[::1]" becomes "::1". Bare "[]" is left as it stands.
    if (f.host.size() > 2 && f.host.front() == '[' && f.host.back() == ']') f.host = f.host.substr(1, f.host.size() - 2);
    {
        TArgs port;
        // A temporary TArgs lets Number check the port text. Port 0 is allowed and means a free
        // port chosen at bind.
        port.opts["listen port"] = listen.substr(colon + 1);
        f.port = static_cast<int>(Number(port, "listen port", 0, 0, 65535));
    }
    // Any 32-bit unsigned value: 0 to 4294967295.
    uint32_t seed = static_cast<uint32_t>(Number(a, "check-seed", kDefaultCheckSeed, 0, 4294967295LL));
    f.max_connections = static_cast<int>(Number(a, "max-connections", f.max_connections, 1, 4096));
    f.max_per_address = static_cast<int>(Number(a, "max-per-address", f.max_per_address, 0, 4096));
    f.rate_per_second = Decimal(a, "rate-limit", 20, 0, 1e6);
    f.rate_burst = Decimal(a, "rate-burst", 40, 1, 1e6);
    f.timeout_seconds = static_cast<int>(Number(a, "timeout", f.timeout_seconds, 1, 3600));
    f.handshake_seconds = static_cast<int>(Number(a, "handshake-timeout", f.handshake_seconds, 1, 3600));
    // The default 0 is returned unchecked, because Number range-checks only given values. The
    // usage text calls it the number of cores.
    const int max_hashes = static_cast<int>(Number(a, "max-hashes", 0, 1, 1024));
    f.log_requests = !a.quiet;
    TWebOptions web_options;
    web_options.cache_seconds = static_cast<int>(Number(a, "page-cache", web_options.cache_seconds, 0, 3600));
    TStoreOptions so = StoreOptions(a);
    so.pool_size = std::max(so.pool_size, 1);
    std::unique_ptr<TRankStore> store = OpenRankStore(Need(a, "db"), so);
    if (!PasswordLibraryReady()) {
        std::fprintf(stderr, "alrankd: libsodium cannot start\n");
        return 1;
    }
    TKdfCost account_cost = KdfCost(a);
    // A test hash at start-up turns an unusable cost into an error now, instead of at the first
    // login.
    if (HashPassword("probe", account_cost).empty()) {
        std::fprintf(stderr, "alrankd: cannot hash passwords with that --kdf-ops and --kdf-mem\n");
        return 1;
    }
    TRankService service(*store, seed, account_cost, max_hashes);
    std::unique_ptr<TWebSite> web;
    // web must outlive RunFront, because the front keeps only the raw pointer.
    if (!a.no_web) web = std::make_unique<TWebSite>(*store, web_options);
    f.web = web.get();
    bool ok = RunFront(f, service, [](int port) {
        // The port goes alone on the first line of standard output, flushed at once, so a process
        // reading the pipe can find it while serving goes on.
        std::printf("%d\n", port);
        std::fflush(stdout);
    });
    if (ok) std::fprintf(stderr, "alrankd: stopped\n");
    return ok ? 0 : 1;
}

int User(const std::string& verb, const TArgs& a) {
    // The user ID is checked before the store is opened, so a bad ID never touches the database.
    if (a.pos.size() != 1) Usage("user " + verb + " takes one USER_ID");
    const std::string& id = a.pos[0];
    if (!IsValidCredential(id))
        Usage("a user ID is 1 to 64 characters the game can type: printable ASCII without spaces, \" ( ) , : ; < > [ \\ ]");
    if (verb == "add" || verb == "passwd") {
        CheckKnown(a, {"db", "name", "kdf-ops", "kdf-mem"});
        // passwd shares the option list of add, so --name is refused here by hand.
        if (verb == "passwd" && a.opts.count("name")) Usage("--name belongs to user add");
        TKdfCost cost = KdfCost(a);
        std::string name = a.opts.count("name") ? a.opts.at("name") : "";
        if (!name.empty() && !IsValidDisplayName(name))
            Usage("--name must be UTF-8 text Shift-JIS can hold, without commas or control characters");
        std::unique_ptr<TRankStore> store = OpenRankStore(Need(a, "db"), StoreOptions(a));
        // The store is opened before the password is read, so a bad --db fails without waiting on
        // standard input.
        std::string hash = HashPassword(ReadPassword(), cost);
        if (hash.empty()) {
            std::fprintf(stderr, "alrankd: cannot hash the password with that cost\n");
            return 1;
        }
        // AddUser returns false for an ID that exists, and SetPassword for one that does not; the
        // message below relies on that.
        bool ok = verb == "add" ? store->AddUser({id, hash, name, false}) : store->SetPassword(id, hash);
        if (!ok) {
            std::fprintf(stderr, "alrankd: user %s %s\n", id.c_str(), verb == "add" ? "already exists" : "does not exist");
            return 1;
        }
        std::fprintf(stderr, "alrankd: user %s %s\n", id.c_str(), verb == "add" ? "added" : "has a new password");
        return 0;
    }
    if (verb == "disable" || verb == "enable") {
        CheckKnown(a, {"db"});
        std::unique_ptr<TRankStore> store = OpenRankStore(Need(a, "db"), StoreOptions(a));
        if (!store->SetDisabled(id, verb == "disable")) {
            std::fprintf(stderr, "alrankd: user %s does not exist\n", id.c_str());
            return 1;
        }
        // The verb plus "d" gives "disabled" or "enabled".
        std::fprintf(stderr, "alrankd: user %s %sd\n", id.c_str(), verb.c_str());
        return 0;
    }
    // Usage never returns, so this function needs no final return.
    Usage("unknown command user " + verb);
}

int Song(const std::string& verb, const TArgs& a) {
    CheckKnown(a, {"db"});
    std::vector<TSongRecord> songs;
    if (verb == "add") {
        if (a.pos.size() != 2) Usage("song add takes SONG_ID TITLE");
        if (!IsValidSongId(a.pos[0])) Usage("a song ID is two upper-case letters, then two upper-case letters or digits");
        if (!IsValidTitle(a.pos[1])) Usage("the title must be UTF-8 text Shift-JIS can hold, without control characters");
        songs.push_back({a.pos[0], a.pos[1]});
    } else if (verb == "import") {
        if (a.pos.size() != 1) Usage("song import takes FILE.csv");
        std::ifstream in(a.pos[0], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "alrankd: cannot read %s\n", a.pos[0].c_str());
            return 1;
        }
        std::string text;
        char buf[65536];
        // The loop keeps going while a read is full or a last partial read still returned bytes,
        // so the tail of the file is kept.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            text.append(buf, static_cast<size_t>(in.gcount()));
            // Files over 64 MiB are refused while reading, without loading the rest.
            if (text.size() > (64u << 20)) {
                std::fprintf(stderr, "alrankd: %s is too large for a song list\n", a.pos[0].c_str());
                return 1;
            }
        }
        std::string error;
        if (!ParseCatalogueCsv(text, songs, error)) {
            std::fprintf(stderr, "alrankd: %s: %s\n", a.pos[0].c_str(), error.c_str());
            return 1;
        }
    } else {
        Usage("unknown command song " + verb);
    }
    // The store is opened only after the song list is valid, so a bad CSV leaves the database
    // untouched.
    std::unique_ptr<TRankStore> store = OpenRankStore(Need(a, "db"), StoreOptions(a));
    store->PutSongs(songs);
    std::fprintf(stderr, "alrankd: %zu song(s) stored\n", songs.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Usage("no command");
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        if (cmd == "serve") return Serve(ParseArgs(argc, argv, 2));
        if (cmd == "export") {
            TArgs a = ParseArgs(argc, argv, 2);
            CheckKnown(a, {"db"});
            if (!a.pos.empty()) Usage("export takes no arguments");
            std::unique_ptr<TRankStore> store = OpenRankStore(Need(a, "db"), StoreOptions(a));
            ExportJson(*store, stdout);
            // Flushing and checking for an error catches failed writes, such as a full disk, that
            // printing alone would not report.
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        // "user" or "song" without a verb falls through to the unknown-command usage.
        if ((cmd == "user" || cmd == "song") && argc >= 3) {
            std::string verb = argv[2];
            if (verb == "--help") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            TArgs a = ParseArgs(argc, argv, 3);
            return cmd == "user" ? User(verb, a) : Song(verb, a);
        }
    } catch (const TStoreError& e) {
        std::fprintf(stderr, "alrankd: %s\n", e.what());
        return 1;
    }
    Usage("unknown command " + cmd);
}
