// Load test of the ranking server: for a fixed time, many clients upload
// scores and read rankings over HTTPS (keep-alive connections) against
// alrankd on SQLite, then on PostgreSQL with one and with two server
// processes sharing the database. Reports uploads and requests per second;
// after every run it checks that every accepted upload is in the store, that
// best scores agree with the upload log, and that every ranking read was
// sorted. Both PostgreSQL set-ups use the same number of database
// connections in total (--db-pool per process with two processes, twice that
// with one).
//
// Two server processes can only serve more than one when each has capacity
// of its own. On one machine, each PostgreSQL server process is therefore
// pinned to a core of its own, standing in for a host of its own (one
// process: one core; two processes: one core each), while PostgreSQL and the
// clients run unpinned (--pin off turns this off). The set-ups run in rounds,
// interleaved (SQLite, 1 process, 2 processes, then again), each run on an
// empty store, and the medians are compared, so a burst of other load on the
// machine does not decide the result.
//
//   bench_ranking_load [--seconds N] [--clients N] [--stores sqlite,postgresql] [--db-pool N]
//                      [--rounds N] [--pin on|off]
//
// Exit status 0 when every check passed (the rates are reported, not judged).
#include "server/password.h"
#include "server/rank_rules.h"
#include "server/rank_service.h"
#include "server/store.h"
#include "tests/server/harness.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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

// User plus system CPU time a process has used so far, from /proc; its parent's pid in ppid.
double ProcessCpuSeconds(pid_t pid, pid_t* ppid = nullptr) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');   // the command name may hold spaces
    int parent = 0;
    unsigned long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &parent, &utime, &stime) != 3)
        return 0;
    if (ppid) *ppid = parent;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time the threads of process pid have spent so far ready to run but waiting
// for a CPU (summed over its threads), from /proc.
double WaitForCpuSeconds(pid_t pid) {
    std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(base.c_str());
    if (!d) return 0;
    double total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(base + "/" + e->d_name + "/schedstat");
        unsigned long long on_cpu = 0, waiting = 0;
        if (in >> on_cpu >> waiting) total += static_cast<double>(waiting) / 1e9;
    }
    closedir(d);
    return total;
}

// CPU time used so far by the PostgreSQL cluster: its main process and every
// process it started (the connections' back ends among them).
double ClusterCpuSeconds(pid_t postmaster) {
    if (postmaster <= 0) return 0;
    double total = ProcessCpuSeconds(postmaster);
    DIR* d = opendir("/proc");
    if (!d) return total;
    while (dirent* e = readdir(d)) {
        pid_t pid = std::atoi(e->d_name);
        pid_t parent = 0;
        if (pid <= 0) continue;
        double cpu = ProcessCpuSeconds(pid, &parent);
        if (parent == postmaster) total += cpu;
    }
    closedir(d);
    return total;
}

// The cluster's main process, from the lock file in the data folder of the
// socket folder the connection string names ("host=DIR"); 0 when unknown.
pid_t PostmasterPid(const std::string& conninfo) {
    size_t at = conninfo.find("host=");
    if (at == std::string::npos) return 0;
    std::string dir = conninfo.substr(at + 5, conninfo.find('&', at) - at - 5);
    std::ifstream in(dir + "/data/postmaster.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// The CPUs this process may run on.
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// The CPUs process pid may run on, as "0" or "0-1" style text.
std::string CpuListOf(pid_t pid) {
    cpu_set_t set;
    if (sched_getaffinity(pid, sizeof set, &set) != 0) return "?";
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// Runs start with the calling thread bound to cpu (none when cpu < 0): a
// process started meanwhile inherits the binding, threads started later by
// this process do not.
bool StartPinned(int cpu, const std::function<bool()>& start) {
    if (cpu < 0) return start();
    cpu_set_t before, one;
    if (sched_getaffinity(0, sizeof before, &before) != 0) return false;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::fprintf(stderr, "cannot pin to CPU %d: %s\n", cpu, std::strerror(errno));
        return false;
    }
    bool ok = start();
    sched_setaffinity(0, sizeof before, &before);
    return ok;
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
    double server_ms = 0, database_ms = 0, client_ms = 0;   // CPU time per request
    double busiest = 0;   // the busiest server process: its CPU time over the run's time
    double waiting = 0;   // the server process that waited most: its threads waiting for a CPU, on average
};

struct TRunSetup {
    std::string label;
    std::string db;
    int processes = 1;
    int db_pool = 0;            // 0: the server's default
    std::vector<int> cpus;      // the CPU of each server process; empty: unpinned
    pid_t postmaster = 0;       // for the database's CPU time; 0 when not PostgreSQL
};

TOutcome RunOne(const TRunSetup& setup, int clients, double seconds, const TTempDir& dir, const TPki& pki) {
    TOutcome out;
    {
        auto store = OpenRankStore(setup.db);
        std::vector<TSongRecord> songs;
        for (const char* s : kSongs) songs.push_back({s, std::string("Song ") + s});
        store->PutSongs(songs);
        std::string hash = HashPassword("pw", {1, 8});
        for (int u = 0; u < kUsers; ++u) store->AddUser({"user" + std::to_string(u), hash, "", false});
    }
    std::vector<std::unique_ptr<TServer>> servers;
    std::vector<int> ports;
    std::string placed;
    for (int p = 0; p < setup.processes; ++p) {
        servers.push_back(std::make_unique<TServer>());
        TServer& server = *servers.back();
        // All clients come from 127.0.0.1, so the per-address limits are off.
        std::vector<std::string> args{"--rate-limit", "0", "--max-per-address", "0", "--quiet", "--max-connections",
                                      "128"};
        if (setup.db_pool > 0) args.insert(args.end(), {"--db-pool", std::to_string(setup.db_pool)});
        std::string log = dir.Str() + "/server" + std::to_string(p) + ".log";
        int cpu = setup.cpus.empty() ? -1 : setup.cpus[static_cast<size_t>(p)];
        if (!StartPinned(cpu, [&] { return server.Start(setup.db, pki, args, log); })) {
            std::fprintf(stderr, "%s: server did not start:\n%s\n", setup.label.c_str(), server.Log().c_str());
            return out;
        }
        ports.push_back(server.port());
        placed += (p ? " [" : "[") + CpuListOf(server.pid()) + "]";
    }
    std::vector<double> wait0;
    for (auto& s : servers) wait0.push_back(WaitForCpuSeconds(s->pid()));
    double client_cpu0 = ProcessCpuSeconds(getpid());
    double db_cpu0 = ClusterCpuSeconds(setup.postmaster);
    TRunFigures f = Drive(ports, pki, clients, seconds);
    double client_cpu = ProcessCpuSeconds(getpid()) - client_cpu0;
    double db_cpu = ClusterCpuSeconds(setup.postmaster) - db_cpu0;
    // How busy each server process kept a core (a pinned process: its own
    // one), and how many of its threads were, on average, ready to run but
    // waiting for a CPU taken by something else. Near 100% busy, or threads
    // waiting, mean the server's share of CPU set the rate; little of either
    // means the clients or the database did.
    double server_cpu = 0;
    std::string busy;
    for (size_t i = 0; i < servers.size(); ++i) {
        double cpu = ProcessCpuSeconds(servers[i]->pid());
        double waited = WaitForCpuSeconds(servers[i]->pid()) - wait0[i];
        server_cpu += cpu;
        out.busiest = std::max(out.busiest, cpu / f.seconds);
        out.waiting = std::max(out.waiting, waited / f.seconds);
        char b[64];
        std::snprintf(b, sizeof b, "%.0f%% busy, %.1f threads waiting", 100 * cpu / f.seconds, waited / f.seconds);
        busy += (busy.empty() ? "" : "; ") + std::string(b);
    }
    for (auto& s : servers) {
        s->Signal(SIGTERM);
        s->Wait();
    }
    auto store = OpenRankStore(setup.db);
    std::string why;
    out.ok = f.refused == 0 && Verify(*store, f, why);
    if (f.refused) why = std::to_string(f.refused) + " requests failed or were refused";
    out.uploads_per_s = f.uploads / f.seconds;
    out.requests_per_s = (f.uploads + f.rankings) / f.seconds;
    double per_request = 1000.0 / static_cast<double>(std::max(1L, f.uploads + f.rankings));
    out.server_ms = server_cpu * per_request;
    out.database_ms = db_cpu * per_request;
    out.client_ms = client_cpu * per_request;
    std::printf("%-26s %6.0f uploads/s %6.0f requests/s  (%ld uploads, %ld rankings in %.1f s; CPU ms/request: "
                "servers %.2f on CPUs %s (%s), clients %.2f",
                setup.label.c_str(), out.uploads_per_s, out.requests_per_s, f.uploads, f.rankings, f.seconds,
                server_cpu * per_request, placed.c_str(), busy.c_str(), client_cpu * per_request);
    if (setup.postmaster > 0) std::printf(", database %.2f", db_cpu * per_request);
    std::printf(")  checks: %s\n", out.ok ? "passed" : why.c_str());
    std::fflush(stdout);
    return out;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string LoadAverage() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) != 3) return "unknown";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}

// The figures of one set-up over all rounds.
struct TSeries {
    explicit TSeries(std::string n) : name(std::move(n)) {}
    std::string name;
    std::vector<double> uploads, requests, server_ms, database_ms, client_ms, busiest, waiting;
    void Add(const TOutcome& o) {
        uploads.push_back(o.uploads_per_s);
        requests.push_back(o.requests_per_s);
        server_ms.push_back(o.server_ms);
        database_ms.push_back(o.database_ms);
        client_ms.push_back(o.client_ms);
        busiest.push_back(o.busiest);
        waiting.push_back(o.waiting);
    }
    void Print() const {
        std::string each;
        for (double u : uploads) each += (each.empty() ? "" : ", ") + std::to_string(static_cast<long>(u + 0.5));
        std::printf("  %-40s median %6.0f uploads/s %6.0f requests/s  (uploads/s of each run: %s)\n", name.c_str(),
                    Median(uploads), Median(requests), each.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    int clients = 32;
    int rounds = 3;
    bool pin = true;
    std::string stores = "sqlite,postgresql";
    const char* usage =
        "usage: %s [--seconds N] [--clients N] [--stores sqlite,postgresql] [--db-pool N] [--rounds N] [--pin on|off]\n";
    for (int i = 1; i < argc; i += 2) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
        std::string v = argv[i + 1];
        if (a == "--seconds") seconds = std::atof(v.c_str());
        else if (a == "--clients") clients = std::atoi(v.c_str());
        else if (a == "--stores") stores = v;
        else if (a == "--db-pool") g_db_pool = std::atoi(v.c_str());
        else if (a == "--rounds") rounds = std::atoi(v.c_str());
        else if (a == "--pin" && (v == "on" || v == "off")) pin = v == "on";
        else {
            std::fprintf(stderr, usage, argv[0]);
            return 2;
        }
    }
    if (seconds <= 0 || seconds > 600 || clients < 1 || clients > kUsers || g_db_pool < 1 || g_db_pool > 100 ||
        rounds < 1 || rounds > 50) {
        std::fprintf(stderr, "bench_ranking_load: --seconds 0..600, --clients 1..%d, --db-pool 1..100, --rounds 1..50\n",
                     kUsers);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const bool with_sqlite = stores.find("sqlite") != std::string::npos;
    const bool with_postgres = stores.find("postgresql") != std::string::npos;
    TTempDir dir("alrank_load");
    TPki pki = MakePki(dir.Str());

    std::unique_ptr<TPgCluster> pg;
    pid_t postmaster = 0;
    if (with_postgres) {
        pg = std::make_unique<TPgCluster>();   // started before any pinning: the database runs unpinned
        if (pg->Conninfo().empty()) std::printf("postgresql: skipped, the cluster did not start: %s\n", pg->Why().c_str());
        else postmaster = PostmasterPid(pg->Conninfo());
    }
    const bool run_postgres = pg && !pg->Conninfo().empty();

    std::vector<int> cpus = AllowedCpus();
    std::vector<int> one_cpu, two_cpus;
    if (pin && cpus.size() >= 2) {
        one_cpu = {cpus[0]};
        two_cpus = {cpus[0], cpus[1]};
    } else if (pin) {
        std::printf("fewer than two CPUs available: server processes run unpinned\n");
    }
    std::printf("%d clients, %d round(s) of %.0f-second runs; load average at start: %s\n", clients, rounds, seconds,
                LoadAverage().c_str());
    if (run_postgres)
        std::printf(one_cpu.empty()
                        ? "PostgreSQL runs: server processes unpinned, sharing every core with the clients and the database\n"
                        : "PostgreSQL runs: each server process pinned to its own core, standing in for its own host;\n"
                          "the database and the clients run unpinned, so they also take time on the servers' cores\n");

    bool ok = true;
    TSeries sqlite("sqlite, 1 process");
    TSeries pg_one(one_cpu.empty() ? "postgresql, 1 process" : "postgresql, 1 process (1 core)");
    TSeries pg_two(one_cpu.empty() ? "postgresql, 2 processes" : "postgresql, 2 processes (1 core each)");
    for (int r = 1; r <= rounds; ++r) {
        std::string round = " #" + std::to_string(r);
        if (with_sqlite) {
            TRunSetup s;
            s.label = "sqlite, 1 process" + round;
            s.db = "sqlite:" + dir.Str() + "/rank" + std::to_string(r) + ".db";
            TOutcome o = RunOne(s, clients, seconds, dir, pki);
            ok = ok && o.ok;
            sqlite.Add(o);
        }
        if (run_postgres) {
            // Each run gets a database of its own in the cluster, so every run starts empty.
            std::string db1 = CreateDatabase(pg->Conninfo(), "load1_" + std::to_string(r));
            std::string db2 = CreateDatabase(pg->Conninfo(), "load2_" + std::to_string(r));
            if (db1.empty() || db2.empty()) return 1;
            // The same number of database connections in both set-ups: one
            // process with twice the pool of each of the two.
            TOutcome one = RunOne({"postgresql, 1 process" + round, db1, 1, 2 * g_db_pool, one_cpu, postmaster},
                                  clients, seconds, dir, pki);
            TOutcome two = RunOne({"postgresql, 2 processes" + round, db2, 2, g_db_pool, two_cpus, postmaster},
                                  clients, seconds, dir, pki);
            ok = ok && one.ok && two.ok;
            pg_one.Add(one);
            pg_two.Add(two);
        }
    }
    std::printf("medians of %d round(s); load average at the end: %s\n", rounds, LoadAverage().c_str());
    if (with_sqlite) {
        sqlite.Print();
        std::printf("  sqlite uploads/s against the 1000/s target: %.2fx\n", Median(sqlite.uploads) / 1000.0);
    }
    if (run_postgres) {
        pg_one.Print();
        pg_two.Print();
        double u1 = Median(pg_one.uploads), r1 = Median(pg_one.requests);
        if (u1 > 0 && r1 > 0)
            std::printf("  postgresql 2 processes / 1 process: %.2fx uploads/s, %.2fx requests/s\n",
                        Median(pg_two.uploads) / u1, Median(pg_two.requests) / r1);
        // What set the rate: a second server process adds capacity only when
        // the one process was short of CPU (its core near 100% busy, or its
        // threads waiting for it behind other work).
        double server_ms = Median(pg_one.server_ms);
        std::printf("  1 process: %.0f%% busy, %.1f threads waiting for a CPU; CPU ms per request: "
                    "server %.2f, database %.2f, clients %.2f\n",
                    100 * Median(pg_one.busiest), Median(pg_one.waiting), server_ms, Median(pg_one.database_ms),
                    Median(pg_one.client_ms));
        if (server_ms > 0)
            std::printf("  estimate from the server's CPU per request: about %.0f requests/s per fully busy server core\n",
                        1000 / server_ms);
    }
    std::printf("checks of every run: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
