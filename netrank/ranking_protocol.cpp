/*
 * Speaks the ranking server's protocol over HttpsGet and HttpsPost: it builds the form bodies,
 * posts them to three fixed paths and checks each answer before parsing it. CheckAnswer strips the
 * HTTP status and headers, then needs a trailer as the last line, either OK:n with n equal to the
 * body's line count or ERROR:code, and returns kRankOk or a failure code. Only after kRankOk do
 * ReadSongLines, ReadRankLines and ReadUploadLines read the body; a transport failure becomes
 * kRankFailed, with HttpsFailureText in why.
 */
#include "netrank/ranking_protocol.h"

#include "platform/net_socket.h"

#include <cstdio>

const char* const kSongListPath = "/cgi-bin/mizutama/quillo/getmlist_alte.cgi";
const char* const kRankingPath = "/cgi-bin/mizutama/quillo/getranking_alte.cgi";
const char* const kUploadPath = "/cgi-bin/mizutama/quillo/putranking_alte.cgi";

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole decimal number with an optional sign that fits 32 bits.
bool ParseInt32(std::string_view s, int32_t& value) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
        // The bound 2147483648 lets "-2147483648" through, while a positive 2147483648 passes here
        // and is refused below; the check inside the loop also keeps v from overflowing on long
        // digit strings.
        if (v > int64_t{0x80000000}) return false;
    }
    if (negative) v = -v;
    if (v > 0x7fffffff) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Any text that is not a whole number, such as "12a" or "", gives the fallback.
int32_t NumberOr(std::string_view s, int32_t fallback) {
    int32_t v = 0;
    return ParseInt32(s, v) ? v : fallback;
}

void SetWhy(std::string* why, const std::string& text) {
    if (why) *why = text;
}

int CheckAnswer(std::vector<std::string>& lines, std::string* why) {
    if (lines.empty()) {
        SetWhy(why, "empty answer");
        return kRankFailed;
    }
    // The first line is the HTTP status line; any line containing "OK" passes.
    if (lines.front().find("OK") == std::string::npos) {
        SetWhy(why, "HTTP status not OK: " + lines.front().substr(0, 80));
        return kRankFailed;
    }
    // Headers end at the first empty line, which is erased along with everything before it.
    // Example: status, two headers, blank, "A,x", "OK:1" leaves "A,x" and "OK:1", and the trailer
    // then counts that one line.
    size_t bodyStart = 0;
    while (bodyStart < lines.size() && !lines[bodyStart].empty()) ++bodyStart;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(bodyStart + 1, lines.size())));
    if (lines.empty()) {
        SetWhy(why, "answer without body");
        return kRankFailed;
    }
    const std::string trailer = std::move(lines.back());
    lines.pop_back();
    const std::string_view t = trailer;
    // For OK:n, n must be a whole number equal to the body lines left after the trailer is
    // removed; an unreadable number reads as 0, so it passes only for an empty body.
    if (t.size() > 3 && t[2] == ':' && t.starts_with("OK")) {
        const int32_t count = NumberOr(t.substr(3), 0);
        if (count >= 0 && static_cast<size_t>(count) == lines.size()) return kRankOk;
        SetWhy(why, "trailer counts " + std::to_string(count) + " lines, answer has " +
                        std::to_string(lines.size()));
        return kRankFailed;
    }
    // ERROR:code hands the server's code to the caller; an unreadable code becomes kRankFailed.
    if (t.size() > 6 && t[5] == ':' && t.starts_with("ERROR")) {
        const int32_t code = NumberOr(t.substr(6), kRankFailed);
        SetWhy(why, "server error " + std::to_string(code));
        // "ERROR:0" is still a refusal, never a success.
        return code == kRankOk ? kRankFailed : code;
    }
    SetWhy(why, "answer without trailer");
    return kRankFailed;
}

std::string TransportWhy(THttpsFailure f) { return std::string("connection: ") + HttpsFailureText(f); }

}  // namespace

// Levels 0 to 2 map to the server's words; any other level gives null, which the body builders
// turn into an empty body.
const char* RankLevelWord(int level) {
    switch (level) {
    case 0: return "normal";
    case 1: return "hard";
    case 2: return "easy";
    default: return nullptr;
    }
}

// Takes the word in any case or the digit, so "HARD" and "1" both give level 1.
bool ParseRankLevel(std::string_view text, int& level) {
    std::string lower(text);
    for (char& c : lower)
        if (IsUpper(c)) c = static_cast<char>(c + 32);
    for (int l = 0; l < 3; ++l) {
        if (lower == RankLevelWord(l) || lower == std::to_string(l)) {
            level = l;
            return true;
        }
    }
    return false;
}

// Only the four characters that structure a form body are escaped, as %XX in upper-case hex: "a&b"
// becomes "a%26b".
std::string FormEscape(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '&' || c == '+' || c == '=') {
            const auto u = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Exactly four characters: two capitals, then two capitals or digits, as in "AB1C".
bool IsRankSongID(std::string_view id) {
    return id.size() == 4 && IsUpper(id[0]) && IsUpper(id[1]) && (IsUpper(id[2]) || IsDigit(id[2])) &&
           (IsUpper(id[3]) || IsDigit(id[3]));
}

// Empty for a bad level or ID; FetchRanking reports that without connecting.
std::string RankingBody(std::string_view songId, int level) {
    const char* word = RankLevelWord(level);
    if (!word || !IsRankSongID(songId)) return {};
    return "mid=" + std::string(songId) + "&level=" + word;
}

std::string UploadBody(std::string_view userId, std::string_view password, std::string_view songId, int level,
                       int32_t score, uint32_t check) {
    const char* word = RankLevelWord(level);
    if (!word || !IsRankSongID(songId)) return {};
    char tail[48];
    // The check value is sent as eight zero-padded upper-case hex digits: 0x1F becomes 0000001F.
    std::snprintf(tail, sizeof tail, "&score=%d&error=%08X", static_cast<int>(score), static_cast<unsigned>(check));
    return "usrid=" + FormEscape(userId) + "&passwd=" + FormEscape(password) + "&mid=" + std::string(songId) +
           "&level=" + word + tail;
}

int CheckRankAnswer(std::vector<std::string>& lines) { return CheckAnswer(lines, nullptr); }

// Lines read ID,title. Lines with no comma or an empty side are skipped; only the first comma
// splits, so a title may hold commas.
std::vector<TNetSong> ReadSongLines(const std::vector<std::string>& data) {
    std::vector<TNetSong> songs;
    for (const std::string& line : data) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || comma == 0 || comma + 1 == line.size()) continue;
        std::string id = line.substr(0, comma);
        // The ID goes back to the server in later requests: only the plain
        // four-character form is taken.
        if (!IsRankSongID(id)) continue;
        songs.push_back({std::move(id), line.substr(comma + 1)});
    }
    return songs;
}

std::vector<TNetRankEntry> ReadRankLines(const std::vector<std::string>& data, size_t first) {
    std::vector<TNetRankEntry> out;
    // At most kRankMaxLines entries are taken, starting at index first; a line that is not
    // name,score still takes a default entry, so positions are kept.
    for (size_t i = first; i < data.size() && out.size() < kRankMaxLines; ++i) {
        const std::string& line = data[i];
        const size_t comma = line.find(',');
        TNetRankEntry e;
        if (comma != std::string::npos && comma != 0 && comma + 1 != line.size()) {
            e.name = line.substr(0, comma);
            // An unreadable score reads as 0.
            e.score = NumberOr(std::string_view(line).substr(comma + 1), 0);
        }
        out.push_back(std::move(e));
    }
    return out;
}

int ReadUploadLines(const std::vector<std::string>& data, int& rank, std::vector<TNetRankEntry>& ranking) {
    rank = 0;
    ranking.clear();
    // The rank follows the first seven characters of the first body line, and a line of seven
    // characters or fewer counts as no rank line; the lines after it form the ranking.
    if (data.empty() || data.front().size() <= 7) return kRankFailed;
    rank = NumberOr(std::string_view(data.front()).substr(7), 0);
    ranking = ReadRankLines(data, 1);
    return kRankOk;
}

// Nothing is connected here: an empty host fails, a loopback host passes, and any other host needs
// a network interface.
bool RankConnectionCheck(const TRankingServer& server) {
    if (server.host.empty()) return false;
    return NxIsLoopbackHost(server.host) || NxHasNetworkInterface();
}

int FetchSongList(const TRankingServer& server, std::vector<TNetSong>& songs, std::string* why) {
    songs.clear();
    std::vector<std::string> lines;
    THttpsFailure f = hfNone;
    if (!HttpsGet(server.host, kSongListPath, lines, server.https, &f)) {
        SetWhy(why, TransportWhy(f));
        return kRankFailed;
    }
    const int r = CheckAnswer(lines, why);
    if (r == kRankOk) songs = ReadSongLines(lines);
    return r;
}

int FetchRanking(const TRankingServer& server, std::string_view songId, int level,
                 std::vector<TNetRankEntry>& ranking, std::string* why) {
    ranking.clear();
    const std::string body = RankingBody(songId, level);
    if (body.empty()) {
        SetWhy(why, "song ID or level not valid");
        return kRankFailed;
    }
    std::vector<std::string> lines;
    THttpsFailure f = hfNone;
    if (!HttpsPost(server.host, kRankingPath, body, lines, server.https, &f)) {
        SetWhy(why, TransportWhy(f));
        return kRankFailed;
    }
    const int r = CheckAnswer(lines, why);
    if (r == kRankOk) ranking = ReadRankLines(lines);
    return r;
}

int UploadScore(const TRankingServer& server, std::string_view userId, std::string_view password,
                std::string_view songId, int level, int32_t score, uint32_t check, int& rank,
                std::vector<TNetRankEntry>& ranking, std::string* why) {
    rank = 0;
    ranking.clear();
    const std::string body = UploadBody(userId, password, songId, level, score, check);
    if (body.empty()) {
        SetWhy(why, "song ID or level not valid");
        return kRankFailed;
    }
    std::vector<std::string> lines;
    THttpsFailure f = hfNone;
    if (!HttpsPost(server.host, kUploadPath, body, lines, server.https, &f)) {
        SetWhy(why, TransportWhy(f));
        return kRankFailed;
    }
    // The answer is checked before parsing, so a server error code returns with rank 0 and an
    // empty ranking.
    int r = CheckAnswer(lines, why);
    if (r != kRankOk) return r;
    r = ReadUploadLines(lines, rank, ranking);
    if (r != kRankOk) SetWhy(why, "upload answer without a rank line");
    return r;
}
