// Load test of the leaderboard pages: page views per second of a song page
// whose level has 10,000 ranked players, against uploads per second in the
// same run, both over keep-alive HTTPS to alrankd on SQLite. The pages are
// measured as served (answers kept --page-cache seconds, the default) and
// with every view reading the store (--page-cache 0); the uploads go to the
// same song and level. Also reports the size of the song page and of its
// JSON. Target: at least as many page views as uploads per second.
//
//   bench_web_pages [--seconds N] [--clients N] [--players N]
//
// Exit status 0 when every request was answered as expected (the rates are
// reported, not judged).
#include "server/password.h"
#include "server/rank_rules.h"
#include "server/rank_service.h"
#include "server/store.h"
#include "tests/server/harness.h"

#include <httplib.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace rankharness;

namespace {

constexpr unsigned kSeed = kDefaultCheckSeed;
const char* const kPage = "/songs/AL01?level=0";

struct TRate {
    long done = 0, failed = 0;
    double per_second = 0;
};

// clients threads call one(client, cli) for `seconds`; each call is one request, true when it was answered well.
TRate Drive(int port, const TPki& pki, int clients, double seconds,
            const std::function<bool(int, httplib::SSLClient&, long)>& one) {
    std::atomic<long> done{0}, failed{0};
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::SSLClient cli("localhost", port);
            cli.set_ca_cert_path(pki.ca_path.c_str());
            cli.enable_server_certificate_verification(true);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_read_timeout(30, 0);
            for (long n = 0; std::chrono::steady_clock::now() < deadline; ++n) (one(c, cli, n) ? done : failed)++;
        });
    }
    for (std::thread& t : threads) t.join();
    TRate r;
    r.done = done;
    r.failed = failed;
    r.per_second =
        static_cast<double>(r.done) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

bool PageView(httplib::SSLClient& cli, size_t* size = nullptr) {
    auto res = cli.Get(kPage);
    if (size && res) *size = res->body.size();
    return res && res->status == 200 && res->body.find("<table class=\"ranking\">") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    int clients = 16, players = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--seconds")
            seconds = std::atof(v.c_str());
        else if (a == "--clients")
            clients = std::atoi(v.c_str());
        else if (a == "--players")
            players = std::atoi(v.c_str());
        else
            argc = -1;
    }
    if (argc < 0 || argc % 2 == 0 || seconds <= 0 || seconds > 600 || clients < 1 || clients > 256 || players < 1 ||
        players > 1000000) {
        std::fprintf(stderr, "usage: %s [--seconds 0..600] [--clients 1..256] [--players 1..1000000]\n", argv[0]);
        return 2;
    }

    TTempDir dir("web_pages");
    TPki pki = MakePki(dir.Str());
    const std::string db = "sqlite:" + dir.Str() + "/rank.db";
    {
        auto store = OpenRankStore(db);
        store->PutSongs({{"AL01", "はじめの歌"}});
        for (int i = 0; i < players; ++i) {
            std::string id = "player" + std::to_string(i);
            store->AddUser({id, "-", i % 3 ? "" : "プレイヤー" + std::to_string(i), false});
            store->Upload(id, "AL01", 0, (static_cast<int64_t>(i) * 7919 * 104729) % 1'000'000'000);
        }
        const std::string hash = HashPassword("pw", {1, 8});
        for (int c = 0; c < clients; ++c) store->AddUser({"uploader" + std::to_string(c), hash, "", false});
    }

    bool ok = true;
    std::printf("song page of %d ranked players, %d clients, %.0f s per measure\n", players, clients, seconds);
    double uploads = 0;
    for (const char* cache : {"5", "0"}) {
        TServer server;
        if (!server.Start(db, pki,
                          {"--rate-limit", "0", "--max-per-address", "0", "--quiet", "--check-seed",
                           std::to_string(kSeed), "--kdf-ops", "1", "--kdf-mem", "8", "--page-cache", cache},
                          dir.Str() + "/server.log")) {
            std::fprintf(stderr, "alrankd did not start: %s\n", server.Log().c_str());
            return 1;
        }
        if (std::string(cache) == "5") {
            TRate up = Drive(server.port(), pki, clients, seconds, [&](int c, httplib::SSLClient& cli, long n) {
                auto res = cli.Post(kUploadScript,
                                    UploadForm("uploader" + std::to_string(c), "pw", "AL01", "normal",
                                               (n * 7 + c) % 1'000'000'000, kSeed),
                                    "application/x-www-form-urlencoded");
                return res && res->status == 200 && res->body.find("OK:") != std::string::npos;
            });
            std::printf("uploads:                     %8.0f /s (%ld, %ld failed)\n", up.per_second, up.done, up.failed);
            ok = ok && up.failed == 0;
            uploads = up.per_second;
            httplib::SSLClient cli("localhost", server.port());
            cli.set_ca_cert_path(pki.ca_path.c_str());
            size_t html = 0, json = 0;
            PageView(cli, &html);
            if (auto res = cli.Get("/api/v1/songs/AL01?level=0")) json = res->body.size();
            std::printf("song page:                   %8zu bytes (its JSON %zu bytes)\n", html, json);
            TRate views = Drive(server.port(), pki, clients, seconds,
                                [](int, httplib::SSLClient& cli, long) { return PageView(cli); });
            std::printf("page views, kept 5 s:        %8.0f /s (%ld, %ld failed), %.2f per upload\n", views.per_second,
                        views.done, views.failed, up.per_second > 0 ? views.per_second / up.per_second : 0);
            ok = ok && views.failed == 0;
            std::printf("target (views >= uploads):   %s\n", views.per_second >= up.per_second ? "met" : "NOT met");
        } else {
            TRate views = Drive(server.port(), pki, clients, seconds,
                                [](int, httplib::SSLClient& cli, long) { return PageView(cli); });
            std::printf("page views, store each time: %8.0f /s (%ld, %ld failed), %.2f per upload\n", views.per_second,
                        views.done, views.failed, uploads > 0 ? views.per_second / uploads : 0);
            ok = ok && views.failed == 0;
        }
        server.Signal(SIGTERM);
        server.Wait();
    }
    return ok ? 0 : 1;
}
