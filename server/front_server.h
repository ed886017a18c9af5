// The connection layer under the ranking server's HTTPS front. It takes each
// accepted connection from the HTTP library and applies the limits every
// route shares before the library reads anything of a request:
//   - connections open at once per client address (IPv6 grouped by /64),
//     counted from accept, so connections that never start TLS count too;
//   - a deadline for the whole TLS handshake, shorter than the request time-out;
//   - a deadline for the whole of each request (header block and body);
//   - the header block's size and number of lines (431 when over);
//   - request bodies only with one Content-Length of at most the body limit:
//     Transfer-Encoding (411), a body without Content-Length (411), a larger
//     one (413) and Content-Encoding (415) are refused before any body byte
//     is read, and the library is never handed more body than the limit;
//   - once Stop() is called, each connection closes after its current answer.
// Requests that pass are handed to the library's own request handling.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct TConnectionLimits {
    int handshake_seconds = 3;      // the whole TLS handshake
    int request_seconds = 10;       // the header block and body of one request; each write
    int keep_alive_seconds = 5;     // waiting for a further request on an open connection
    int keep_alive_requests = 100;  // requests on one connection
    size_t max_head_bytes = 8192;   // request line, header lines and the empty line
    int max_header_lines = 64;      // header lines between the request line and the empty line
    size_t max_body = 4096;         // request body
    int max_per_address = 8;        // connections open at once per client address group; 0: no limit
};

// The group a client address counts in for per-client limits: an IPv4
// address itself, an IPv6 address by its /64 prefix ("2001:db8:1:2::/64"; a
// host usually holds a whole /64), an IPv4-mapped IPv6 address as IPv4.
// Text that is no address is its own group.
std::string ClientGroup(const std::string& address);

// What a request's header block (request line to the empty line) says, as
// far as the limits need it: status 0 passes it on; otherwise the refusal's
// status (400 Content-Length not a number or given twice, 411
// Transfer-Encoding or a body without Content-Length, 413 a longer body than
// max_body, 415 Content-Encoding) and why. Method and path are as sent, cut
// to 16 and 200 bytes, for the log.
struct TRequestHead {
    std::string method, path;
    uint64_t length = 0;  // of the body
    int status = 0;
    std::string why;
};
TRequestHead CheckRequestHead(std::string_view head, size_t max_body);

// One refused request for the request log: client address, method and path
// as sent (may be empty), status, reason. Status 0: a connection refused
// before any request (too many open from its address); why says so.
using TRefusalLog = std::function<void(const std::string& address, const std::string& method, const std::string& path,
                                       int status, const std::string& why)>;

class TFrontServer final : public httplib::SSLServer {
public:
    TFrontServer(const char* cert_path, const char* key_path, const TConnectionLimits& limits, TRefusalLog log);
    ~TFrontServer() override;

    // Sets the length of the kernel's queue of connections waiting to be
    // accepted; call after binding.
    void SetBacklog(int backlog);
    // Accepts no new connection; each open connection closes after its
    // current answer (an idle one at once). Connections accepted already are
    // still served. Safe from any thread.
    void Stop();

private:
    class TConnection;
    class TRequestStream;
    bool process_and_close_socket(socket_t sock) override;
    bool Serve(socket_t sock);
    bool TakeAddressSlot(const std::string& group);
    void ReleaseAddressSlot(const std::string& group);

    const TConnectionLimits limits_;
    const TRefusalLog log_;
    int stop_event_ = -1;  // readable once Stop() is called
    std::atomic<bool> stopping_{false};
    socket_t listen_socket_ = INVALID_SOCKET;  // kept to close after the accept loop has ended
    std::mutex address_mu_;
    std::unordered_map<std::string, int> open_per_group_;  // only groups with open connections
};
