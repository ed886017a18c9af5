// The requests of the leaderboard pages (server/web_site.h): which page or
// API answer a GET path and its query parameters ask for, checked before the
// store is read, and the If-None-Match header.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// What a request asks for.
struct TWebRoute {
    enum TKind { rkIndex, rkSong, rkPlayer, rkStyle, rkError } kind = rkError;
    bool api = false;
    std::string id;
    int level = 0;
    int64_t page = 1;
    int status = 404;  // of rkError
    std::string why;   // of rkError
};

// path: percent-decoded; params: the decoded query parameters (the first of
// each name counts). Malformed or unknown requests give kind rkError with the
// status (400 or 404) and a sentence for the reader.
TWebRoute ParseWebRoute(const std::string& path, const std::multimap<std::string, std::string>& params);

// Whether an If-None-Match header ("*" or a list of tags, weak ones "W/..."
// compared by their value) names etag.
bool IfNoneMatchHas(const std::string& header, const std::string& etag);
