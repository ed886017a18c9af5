/*
 * Reads the ranking keys from the profile's "AL" section, checks each value and turns the result
 * into the server and transport options for the exchanges. ReadRankingSettings changes only fields
 * whose values parse, so the struct's defaults stay otherwise; LoadRankingSettings adds the file
 * load, and MakeRankingServer maps the fields, also trusting the system roots.
 */
#include "netrank/ranking_settings.h"

#include "platform/net_socket.h"

namespace {

constexpr const char* kSection = "AL";
constexpr int kMinTimeout = 1;
constexpr int kMaxTimeout = 300;

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Six digits at most keeps v below 1,000,000, so it cannot overflow; signs and spaces fail.
bool ParseSmallNumber(std::string_view s, int maxValue, int& value) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > maxValue) return false;
    value = v;
    return true;
}

}  // namespace

bool ParseRankingServer(std::string_view text, std::string& host, uint16_t& port) {
    std::string_view h = text;
    int p = 0;
    // Only the first colon splits, so "h:1:2" fails on "1:2". Without a colon p stays 0, the https
    // service port.
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        h = text.substr(0, colon);
        if (!ParseSmallNumber(text.substr(colon + 1), 65535, p) || p == 0) return false;
    }
    // Leading "-" or "." is rejected; dots elsewhere are allowed, so an IPv4 address passes.
    if (h.empty() || h.size() > 253 || h.front() == '-' || h.front() == '.') return false;
    for (char c : h)
        if (!IsNameChar(c)) return false;
    host = std::string(h);
    port = static_cast<uint16_t>(p);
    return true;
}

void ReadRankingSettings(const TProfileFile& profile, TRankingSettings& s) {
    const std::string server = profile.ReadString(kSection, "RankingServer", "");
    std::string host;
    uint16_t port = 0;
    if (!server.empty() && ParseRankingServer(server, host, port)) {
        s.host = host;
        s.port = port;
    }
    const std::string ca = profile.ReadString(kSection, "RankingCAFile", "");
    if (!ca.empty()) s.caFile = ca;
    int timeout = 0;
    // "0" parses but fails the minimum, keeping the default; "301" fails the maximum.
    if (ParseSmallNumber(profile.ReadString(kSection, "RankingTimeout", ""), kMaxTimeout, timeout) &&
        timeout >= kMinTimeout)
        s.timeoutSeconds = timeout;
}

bool LoadRankingSettings(const std::string& path, TRankingSettings& s) {
    TProfileFile profile;
    if (!profile.Load(path)) return false;
    ReadRankingSettings(profile, s);
    return true;
}

TRankingServer MakeRankingServer(const TRankingSettings& s) {
    TRankingServer server;
    server.host = s.host;
    server.https.port = s.port;
    server.https.caFile = s.caFile;
    server.https.systemRoots = true;
    server.https.stepTimeout = std::chrono::seconds(s.timeoutSeconds);
    // A 10-second step timeout gives a 40-second whole-exchange deadline.
    server.https.deadline = std::chrono::seconds(s.timeoutSeconds) * 4;
    return server;
}
