// A loopback HTTPS server for client tests. It listens on 127.0.0.1 at a free
// port, serves one connection at a time on its own thread and answers each
// request with what the handler returns; replies can also misbehave (say
// nothing, never finish, flood, arrive in tiny pieces). Every wait of the
// server is bounded, and it stops when destroyed.
#pragma once

#include "test_ca.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TTestRequest {
    std::string raw;   // the request bytes as received
    std::string method;
    std::string path;
    std::string body;  // after the empty line
};

struct TTestReply {
    enum TMode {
        rmAnswer,  // handshake, read the request, send bytes, close
        rmHang,    // send bytes, then keep the connection open without a word
        rmFlood,   // send bytes again and again until the client goes
    };
    TMode mode = rmAnswer;
    std::string bytes;
    // Bytes per TLS record (0: as few records as possible).
    size_t chunk = 0;
    // Send close_notify before closing.
    bool closeNotify = true;
};

class TTestHttpsServer {
public:
    using THandler = std::function<TTestReply(const TTestRequest&)>;

    // maxTlsVersion (e.g. TLS1_1_VERSION): the newest protocol the server
    // offers, with every old cipher allowed; 0 for the library's default.
    TTestHttpsServer(const TTestIdentity& identity, THandler handler, int maxTlsVersion = 0);
    ~TTestHttpsServer();
    TTestHttpsServer(const TTestHttpsServer&) = delete;
    TTestHttpsServer& operator=(const TTestHttpsServer&) = delete;

    uint16_t Port() const { return port_; }
    // Requests received so far (complete or not).
    std::vector<TTestRequest> Requests() const;
    // From now on accept TCP connections but never start TLS or say a word.
    void SetSilent(bool silent) { silent_ = silent; }
    // TCP connections accepted so far.
    int Connections() const { return connections_.load(); }

    // A reply of status 200 with body text (lines joined by CR LF).
    static TTestReply Ok(const std::string& body);

private:
    void Run();
    void Serve(int fd);

    THandler handler_;
    void* ctx_ = nullptr;  // SSL_CTX
    int listenFd_ = -1;
    int stopFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> silent_{false};
    mutable std::mutex mutex_;
    std::vector<TTestRequest> requests_;
    std::thread thread_;
};
