// A server killed outright in the middle of an upload burst loses no upload
// it has answered "OK", and the best scores stay consistent with the log.
#include "server/rank_service.h"
#include "tests/server/site.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace rankharness;

namespace {

class KilledServer : public ::testing::TestWithParam<std::string> {};

TEST_P(KilledServer, KeepsEveryAnsweredUpload) {
    TSite site(GetParam());
    if (!site.Ready()) GTEST_SKIP() << site.Why();
    site.store().PutSongs({{"AL01", "Song"}});
    constexpr int kClients = 6;
    for (int t = 0; t < kClients; ++t) site.AddUser("u" + std::to_string(t), "pw");

    TServer server;
    site.Serve(server);

    // Each client uploads rising, distinct scores with the game's own
    // exchange until the server is gone.
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::pair<std::string, long long>> answered;   // (user, score) answered OK
    int failures_after_kill = 0;
    std::atomic<bool> killed{false};
    std::vector<std::thread> clients;
    const TRankingServer client = site.Client(server);
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([&, t] {
            std::string user = "u" + std::to_string(t);
            for (long long i = 1; i < 100000; ++i) {
                int32_t score = static_cast<int32_t>(t * 1'000'000 + i);
                int rank = 0;
                std::vector<TNetRankEntry> ranking;
                int code = UploadScore(client, user, "pw", "AL01", 1, score, kTestSeed - static_cast<uint32_t>(score),
                                       rank, ranking);
                std::lock_guard<std::mutex> lock(mu);
                if (code == kRankOk) {
                    answered.insert({user, score});
                    cv.notify_all();
                } else if (killed) {
                    ++failures_after_kill;
                    return;
                } else {
                    ADD_FAILURE() << "upload refused before the kill: " << code;
                    return;
                }
            }
        });
    }
    {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return answered.size() >= 150; });
        killed = true;
        server.Signal(SIGKILL);
    }
    for (std::thread& c : clients) c.join();
    server.Wait();
    EXPECT_EQ(failures_after_kill, kClients);

    // A new server on the same store: every answered upload is there.
    TServer again;
    site.Serve(again);
    auto store = OpenRankStore(site.db());
    std::set<std::pair<std::string, long long>> logged;
    std::map<std::string, int64_t> top_logged;
    store->ForEachUpload([&](const TUploadRecord& u) {
        logged.insert({u.user_id, u.score});
        top_logged[u.user_id] = std::max(top_logged[u.user_id], u.score);
    });
    for (const auto& a : answered) EXPECT_TRUE(logged.count(a)) << a.first << " " << a.second << " lost";
    EXPECT_GE(logged.size(), answered.size());
    // Best scores agree with the log, and the ranking the new server gives is ordered.
    for (const TBestRecord& b : store->Bests()) EXPECT_EQ(b.score, top_logged[b.user_id]) << b.user_id;
    std::vector<std::string> body = BodyLines(site.Post(again, kRankingScript, "mid=AL01&level=hard"));
    ASSERT_EQ(body.size(), static_cast<size_t>(kClients) + 1);
    for (size_t i = 1; i + 1 < body.size(); ++i)
        EXPECT_GT(std::stoll(body[i - 1].substr(body[i - 1].find(',') + 1)),
                  std::stoll(body[i].substr(body[i].find(',') + 1)));
}

INSTANTIATE_TEST_SUITE_P(Stores, KilledServer, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
