// Load test of the ranking server: for a fixed time, many clients upload
// scores and read rankings over HTTPS (keep-alive connections) against
// alrankd on SQLite, then on PostgreSQL with one and with two server
// processes sharing the database. Reports requests per second; afterwards
// checks that every accepted upload is in the store, that best scores agree
// with the upload log, and that every ranking read was sorted. Both
// PostgreSQL runs use the same number of database connections in total
// (--db-pool per process in the two-process run, twice that in the other).
//
//   bench_ranking_load [--seconds N] [--clients N] [--stores sqlite,postgresql] [--db-pool N]
//
// Exit status 0 when every check passed (the rates are reported, not judged).
#include "server/password.h"
#include "server/rank_rules.h"
#include "server/rank_service.h"
#include "server/store.h"
#include "tests/server/harness.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace rankharness;

namespace {

constexpr unsigned kSeed = kDefaultCheckSeed;
constexpr int kUsers = 200;
const char* const kSongs[] = {"AL01", "AL02", "AL03", "AL04", "AL05", "AL06", "AL07", "AL08"};
const char* const kLevels[] = {"normal", "hard", "easy"};

using TKey = std::tuple<std::string, std::string, int, int64_t>;   // user, song, level, score

struct TRunFigures {
    long uploads = 0, rankings = 0, refused = 0, unsorted = 0;
    double seconds = 0;
    std::vector<TKey> accepted;
};

bool Sorted(const std::string& body, long& lines) {
    int64_t prev = INT64_MAX;
    lines = 0;
    size_t pos = 0;
    bool ok = true;
    while (pos < body.size()) {
        size_t end = body.find("\r\n", pos);
        if (end == std::string::npos) break;
        std::string line = body.substr(pos, end - pos);
        pos = end + 2;
        if (line.rfind("OK:", 0) == 0 || line.rfind("RANKED=", 0) == 0) continue;
        size_t comma = line.find(',');
        int64_t score = std::stoll(line.substr(comma + 1));
        ok = ok && score <= prev;
        prev = score;
        ++lines;
    }
    return ok && lines <= kRankingLines;
}

TRunFigures Drive(const std::vector<int>& ports, const TPki& pki, int clients, double seconds) {
    TRunFigures total;
    std::mutex mu;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            TRunFigures mine;
            std::mt19937 rng(static_cast<unsigned>(c) * 7919u + 1);
            httplib::SSLClient cli("localhost", ports[static_cast<size_t>(c) % ports.size()]);
            cli.set_ca_cert_path(pki.ca_path.c_str());
            cli.enable_server_certificate_verification(true);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_read_timeout(30, 0);
            while (std::chrono::steady_clock::now() < deadline) {
                const char* song = kSongs[rng() % std::size(kSongs)];
                int level = static_cast<int>(rng() % 3);
                if (rng() % 4 == 0) {
                    auto res = cli.Post(kRankingScript, std::string("mid=") + song + "&level=" + kLevels[level],
                                        "application/x-www-form-urlencoded");
                    long lines = 0;
                    if (!res || res->status != 200 || res->body.find("OK:") == std::string::npos) ++mine.refused;
                    else if (!Sorted(res->body, lines)) ++mine.unsorted;
                    else ++mine.rankings;
                    continue;
                }
                // Clients keep to their own users so every user sees some competition
                // without two clients racing on one account.
                std::string user = "user" + std::to_string(c + clients * static_cast<int>(rng() % (kUsers / clients)));
                int64_t score = rng() % 1'000'000'000;
                auto res = cli.Post(kUploadScript, UploadForm(user, "pw", song, kLevels[level], score, kSeed),
                                    "application/x-www-form-urlencoded");
                long lines = 0;
                if (!res || res->status != 200 || res->body.find("OK:") == std::string::npos) {
                    ++mine.refused;
                } else {
                    ++mine.uploads;
                    mine.accepted.emplace_back(user, song, level, score);
                    if (!Sorted(res->body, lines)) ++mine.unsorted;
                }
            }
            std::lock_guard<std::mutex> lock(mu);
            total.uploads += mine.uploads;
            total.rankings += mine.rankings;
            total.refused += mine.refused;
            total.unsorted += mine.unsorted;
            total.accepted.insert(total.accepted.end(), mine.accepted.begin(), mine.accepted.end());
        });
    }
    for (std::thread& t : threads) t.join();
    total.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return total;
}

// Every accepted upload is in the log; best scores agree with the log; the
// stored rankings are ordered.
bool Verify(TRankStore& store, const TRunFigures& f, std::string& why) {
    std::map<TKey, int> logged;
    std::map<std::tuple<std::string, std::string, int>, int64_t> top;
    store.ForEachUpload([&](const TUploadRecord& u) {
        ++logged[{u.user_id, u.song_id, u.level, u.score}];
        auto& t = top[{u.song_id, u.user_id, u.level}];
        t = std::max(t, u.score);
    });
    for (const TKey& k : f.accepted) {
        auto it = logged.find(k);
        if (it == logged.end() || it->second == 0) {
            why = "an accepted upload is missing from the store";
            return false;
        }
        --it->second;
    }
    for (const TBestRecord& b : store.Bests()) {
        if (top[{b.song_id, b.user_id, b.level}] != b.score) {
            why = "a best score disagrees with the upload log";
            return false;
        }
    }
    for (const char* song : kSongs)
        for (int level = 0; level < 3; ++level) {
            std::vector<TRankRow> rows = store.Ranking(song, level, kRankingLines);
            for (size_t i = 1; i < rows.size(); ++i)
                if (rows[i].score > rows[i - 1].score) {
                    why = "a stored ranking is out of order";
                    return false;
                }
        }
    if (f.unsorted) {
        why = "a ranking answer was out of order";
        return false;
    }
    return true;
}

int g_db_pool = 2;   // PostgreSQL connections of each process in the two-process run

// User plus system CPU time a process has used so far, from /proc.
double ProcessCpuSeconds(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');   // the command name may hold spaces
    unsigned long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Makes database name in the cluster; its connection string, or empty.
std::string CreateDatabase(const std::string& conninfo, const std::string& name) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "cannot create database %s: %s", name.c_str(), PQerrorMessage(c));
    PQclear(r);
    PQfinish(c);
    if (!ok) return {};
    std::string db = conninfo;
    size_t at = db.find("/postgres?");
    return at == std::string::npos ? std::string() : db.replace(at, 10, "/" + name + "?");
}

struct TOutcome {
    bool ok = false;
    double uploads_per_s = 0, requests_per_s = 0;
};

TOutcome RunOne(const std::string& label, const std::string& db, int processes, int clients, double seconds,
                const TTempDir& dir, const TPki& pki, int db_pool = 0) {
    TOutcome out;
    {
        auto store = OpenRankStore(db);
        std::vector<TSongRecord> songs;
        for (const char* s : kSongs) songs.push_back({s, std::string("Song ") + s});
        store->PutSongs(songs);
        std::string hash = HashPassword("pw", {1, 8});
        for (int u = 0; u < kUsers; ++u) store->AddUser({"user" + std::to_string(u), hash, "", false});
    }
    std::vector<std::unique_ptr<TServer>> servers;
    std::vector<int> ports;
    for (int p = 0; p < processes; ++p) {
        servers.push_back(std::make_unique<TServer>());
        std::vector<std::string> args{"--rate-limit", "0", "--quiet", "--max-connections", "128"};
        if (db_pool > 0) args.insert(args.end(), {"--db-pool", std::to_string(db_pool)});
        if (!servers.back()->Start(db, pki, args,
                                   dir.path() + "/server" + std::to_string(p) + ".log")) {
            std::fprintf(stderr, "%s: server did not start:\n%s\n", label.c_str(), servers.back()->Log().c_str());
            return out;
        }
        ports.push_back(servers.back()->port());
    }
    TRunFigures f = Drive(ports, pki, clients, seconds);
    double cpu = 0;
    for (auto& s : servers) cpu += ProcessCpuSeconds(s->pid());
    for (auto& s : servers) {
        s->Signal(SIGTERM);
        s->Wait();
    }
    auto store = OpenRankStore(db);
    std::string why;
    out.ok = f.refused == 0 && Verify(*store, f, why);
    if (f.refused) why = std::to_string(f.refused) + " requests failed or were refused";
    out.uploads_per_s = f.uploads / f.seconds;
    out.requests_per_s = (f.uploads + f.rankings) / f.seconds;
    std::printf("%-24s %6.0f uploads/s %6.0f requests/s  (%ld uploads, %ld rankings in %.1f s; "
                "server CPU %.2f ms/request)  checks: %s\n",
                label.c_str(), out.uploads_per_s, out.requests_per_s, f.uploads, f.rankings, f.seconds,
                1000 * cpu / std::max(1L, f.uploads + f.rankings), out.ok ? "passed" : why.c_str());
    std::fflush(stdout);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    int clients = 32;
    std::string stores = "sqlite,postgresql";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--clients") clients = std::atoi(argv[i + 1]);
        else if (a == "--stores") stores = argv[i + 1];
        else if (a == "--db-pool") g_db_pool = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--clients N] [--stores sqlite,postgresql] [--db-pool N]\n", argv[0]);
            return 2;
        }
    }
    if (seconds <= 0 || seconds > 600 || clients < 1 || clients > kUsers || g_db_pool < 1 || g_db_pool > 100) {
        std::fprintf(stderr, "bench_ranking_load: --seconds 0..600, --clients 1..%d, --db-pool 1..100\n", kUsers);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    TTempDir dir("load");
    TPki pki = MakePki(dir.path());
    bool ok = true;
    if (stores.find("sqlite") != std::string::npos) {
        TOutcome o = RunOne("sqlite, 1 process", "sqlite:" + dir.path() + "/rank.db", 1, clients, seconds, dir, pki);
        ok = ok && o.ok;
        std::printf("  sqlite uploads/s against the 1000/s target: %.2fx\n", o.uploads_per_s / 1000.0);
    }
    if (stores.find("postgresql") != std::string::npos) {
        TPgCluster pg;
        if (pg.Conninfo().empty()) {
            std::printf("postgresql: skipped, the cluster did not start: %s\n", pg.Why().c_str());
        } else {
            // Each run gets a database of its own in the cluster, so both start empty.
            std::string db1 = CreateDatabase(pg.Conninfo(), "load1");
            std::string db2 = CreateDatabase(pg.Conninfo(), "load2");
            if (db1.empty() || db2.empty()) return 1;
            // The same number of database connections in both runs: one
            // process with twice the pool of each of the two.
            TOutcome one = RunOne("postgresql, 1 process", db1, 1, clients, seconds, dir, pki, 2 * g_db_pool);
            TOutcome two = RunOne("postgresql, 2 processes", db2, 2, clients, seconds, dir, pki, g_db_pool);
            ok = ok && one.ok && two.ok;
            if (one.requests_per_s > 0)
                std::printf("  postgresql 2 processes / 1 process: %.2fx requests/s\n",
                            two.requests_per_s / one.requests_per_s);
        }
    }
    return ok ? 0 : 1;
}
