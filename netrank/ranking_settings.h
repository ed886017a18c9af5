// The ranking keys of "AL.ini", section "AL":
//   RankingServer   host or host:port of the ranking server (default empty:
//                   no server, the internet ranking reports no connection)
//   RankingCAFile   PEM file of extra trusted root certificates (default
//                   empty: the system's trusted roots only)
//   RankingTimeout  seconds each network step may take (default 10, 1..300);
//                   a whole exchange may take four times as long
#pragma once

#include "netrank/ranking_protocol.h"
#include "persist/settings.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TRankingSettings {
    std::string host;  // empty: not configured (or the value was not valid)
    uint16_t port = 0; // 0: the https service port
    std::string caFile;
    int timeoutSeconds = 10;
};

// "host" or "host:port" (port 1..65535); the host a name of letters, digits,
// "-", "." and "_", or an IPv4 address. False for anything else.
bool ParseRankingServer(std::string_view text, std::string& host, uint16_t& port);

// Values absent or not valid keep their defaults.
void ReadRankingSettings(const TProfileFile& profile, TRankingSettings& s);
// False when the file does not exist or cannot be read (s is left as it was).
bool LoadRankingSettings(const std::string& path, TRankingSettings& s);

// The server and transport options for the exchanges.
TRankingServer MakeRankingServer(const TRankingSettings& s);
