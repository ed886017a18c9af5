// Public, read-only leaderboard pages and their JSON API, served by alrankd
// beside the game's requests: "/" (the songs), "/songs/ID?level=L&page=N"
// (a level's ranking, 100 a page, with a histogram of its scores),
// "/players/USER_ID" (a player's bests) and the same data under "/api/v1/".
// Pages are rendered from the mustache templates in server/templates/, which
// escape every value by default. Answers carry an ETag and Cache-Control;
// answers are kept in memory for a few seconds (TWebOptions::cache_seconds),
// the same time clients are told they may keep them.
#pragma once

#include "server/store.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace httplib {
class Server;
}

struct TWebOptions {
    int cache_seconds = 5;  // 0: every request reads the store
};

struct TWebAnswer {
    int status = 200;
    std::string content_type;
    std::string body;  // empty with status 304
    std::string etag;  // quoted, as sent
    std::string cache_control;
};

class TWebSite {
public:
    static constexpr int kPageRows = 100;
    static constexpr int kSpreadBins = 20;

    TWebSite(TRankStore& store, const TWebOptions& options);

    // Whether path is one of the site's (the rest is left to the game's requests).
    static bool Serves(const std::string& path);
    // The answer to GET path (percent-decoded) with its query parameters;
    // if_none_match: the request's If-None-Match header (304 on a match).
    TWebAnswer Answer(const std::string& path, const std::multimap<std::string, std::string>& params,
                      const std::string& if_none_match);

private:
    TWebAnswer Render(const std::string& path, const std::multimap<std::string, std::string>& params,
                      std::string& cache_key);

    TRankStore& store_;
    TWebOptions options_;
    struct TKept {
        TWebAnswer answer;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex cache_mu_;
    std::unordered_map<std::string, TKept> cache_;
    size_t cache_bytes_ = 0;                        // of the kept bodies
    static constexpr size_t kCacheBytes = 32 << 20;
};

// Routes the site's paths of server to site (GET and HEAD).
void InstallWebSite(httplib::Server& server, TWebSite& site);
