/*
 * Turns a request path and its query parameters into a TWebRoute: either a page or API kind with
 * its song or player ID, level and page, or an error status with a message. Paths under /api/v1/
 * are matched as the same routes marked api. IfNoneMatchHas matches an ETag against an
 * If-None-Match header list.
 */
#include "server/web_request.h"

#include "server/rank_rules.h"

#include <algorithm>

namespace {

// An optional parameter of 1 to 9 decimal digits; false when it is malformed.
bool DecimalParam(const std::multimap<std::string, std::string>& params, const char* name, int64_t& value) {
    // An absent parameter succeeds and leaves value untouched, so the caller's default stands.
    // Allowing only digits rules out signs, and nine digits always fit stoll.
    auto it = params.find(name);
    if (it == params.end()) return true;
    const std::string& v = it->second;
    if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = std::stoll(v);
    return true;
}

TWebRoute Error(bool api, int status, std::string why) {
    TWebRoute r;
    r.api = api;
    r.status = status;
    r.why = std::move(why);
    return r;
}

}  // namespace

TWebRoute ParseWebRoute(const std::string& path, const std::multimap<std::string, std::string>& params) {
    TWebRoute r;
    std::string rest = path;
    if (rest.rfind("/api/v1/", 0) == 0) {
        r.api = true;
        // substr(7) keeps the leading slash, so "/api/v1/songs/x" becomes "/songs/x".
        rest = rest.substr(7);
    } else if (rest.rfind("/api/", 0) == 0 || rest == "/api") {
        return Error(true, 404, "There is no such API request.");
    }
    if (!r.api && rest == "/style.css") {
        r.kind = TWebRoute::rkStyle;
        return r;
    }
    if ((!r.api && rest == "/") || (r.api && rest == "/songs")) {
        r.kind = TWebRoute::rkIndex;
        return r;
    }
    if (rest.rfind("/songs/", 0) == 0) {
        r.id = rest.substr(7);
        if (!IsValidSongId(r.id)) return Error(r.api, 404, "There is no song with that ID.");
        int64_t level = 0;
        if (!DecimalParam(params, "level", level)) return Error(r.api, 400, "The level must be 0, 1 or 2.");
        // A well-formed but unknown level such as 3 is a 404, not a 400.
        if (level > 2) return Error(r.api, 404, "There is no such level.");
        // "0" passes the digit check but fails r.page < 1.
        if (!DecimalParam(params, "page", r.page) || r.page < 1)
            return Error(r.api, 400, "The page must be a number from 1.");
        r.level = static_cast<int>(level);
        r.kind = TWebRoute::rkSong;
        return r;
    }
    if (rest.rfind("/players/", 0) == 0) {
        r.id = rest.substr(9);
        if (!IsValidCredential(r.id)) return Error(r.api, 404, "There is no player with that ID.");
        r.kind = TWebRoute::rkPlayer;
        return r;
    }
    return Error(r.api, 404, r.api ? "There is no such API request." : "There is no such page.");
}

// Splits the header on commas, trims spaces and tabs, and drops any W/ prefix, so weak and strong
// tags compare alike. "*" matches any tag. An empty piece, such as one after a trailing comma,
// never matches.
bool IfNoneMatchHas(const std::string& header, const std::string& etag) {
    size_t pos = 0;
    while (pos <= header.size()) {
        size_t comma = header.find(',', pos);
        if (comma == std::string::npos) comma = header.size();
        std::string tag = header.substr(pos, comma - pos);
        tag.erase(0, tag.find_first_not_of(" \t"));
        tag.erase(tag.find_last_not_of(" \t") + 1);
        if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
        if (tag == "*" || (!tag.empty() && tag == etag)) return true;
        pos = comma + 1;
    }
    return false;
}
