// The HTTPS front of the ranking server: the three script paths on top of
// TRankService, with the limits a public server needs (request head and body
// size, a per-client request rate, time-outs, caps on open connections in all
// and per client address; see server/front_server.h) and one log line per
// request on standard error.
#pragma once

#include "server/rank_service.h"

#include <functional>
#include <string>

class TWebSite;

struct TFrontOptions {
    std::string host = "127.0.0.1";
    int port = 443;
    std::string cert_path, key_path;
    size_t max_body = 4096;          // larger request bodies are refused (413)
    int max_connections = 64;        // connections served at once; more wait to be accepted
    int max_per_address = 8;         // connections open at once from one client address (IPv6: /64); 0: no limit
    double rate_per_second = 20;     // per client address (IPv6: /64); 0 turns the limit off
    double rate_burst = 40;
    int timeout_seconds = 10;        // each request (header block and body) and each write
    int handshake_seconds = 3;       // the TLS handshake
    bool log_requests = true;
    TWebSite* web = nullptr;         // the leaderboard pages and API (server/web_site.h); null: off
};

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts
// afterwards, so that RunFront's own thread is the one that takes them. Call
// it before starting any thread (opening a store starts one).
void BlockStopSignals();

// Binds, calls on_bound with the port, then serves until StopFront() or a
// SIGTERM/SIGINT; requests in flight are finished before it returns. Returns
// false (with a message on standard error) when it cannot start.
bool RunFront(const TFrontOptions& options, TRankService& service, const std::function<void(int)>& on_bound);
