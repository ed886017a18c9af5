// Feeds arbitrary bytes to the leaderboard pages' request checks: the first
// line is the path, the second the query ("name=value" pairs joined by "&"),
// the third an If-None-Match header. Checks that every request the checks
// pass names a well-formed song, level, page or player, and that refused ones
// are 400 or 404.
#include "server/web_request.h"
#include "server/rank_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string part[3];
    for (size_t i = 0, at = 0; i < 3 && at <= text.size(); ++i) {
        size_t end = i == 2 ? text.size() : text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        part[i] = text.substr(at, end - at);
        at = end + 1;
    }
    std::multimap<std::string, std::string> params;
    for (size_t at = 0; at < part[1].size();) {
        size_t end = part[1].find('&', at);
        if (end == std::string::npos) end = part[1].size();
        std::string pair = part[1].substr(at, end - at);
        size_t eq = pair.find('=');
        params.emplace(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        at = end + 1;
    }
    TWebRoute r = ParseWebRoute(part[0], params);
    switch (r.kind) {
    case TWebRoute::rkSong:
        if (!IsValidSongId(r.id) || r.level < 0 || r.level > 2 || r.page < 1 || r.page > 999'999'999) std::abort();
        break;
    case TWebRoute::rkPlayer:
        if (!IsValidCredential(r.id)) std::abort();
        break;
    case TWebRoute::rkError:
        if ((r.status != 400 && r.status != 404) || r.why.empty()) std::abort();
        break;
    default: break;
    }
    const std::string tag = "\"0123456789abcdef\"";
    if (IfNoneMatchHas(part[2], tag) && part[2].find('*') == std::string::npos &&
        part[2].find(tag) == std::string::npos)
        std::abort();
    return 0;
}
