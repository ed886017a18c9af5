// The small HTTPS client of the ranking exchanges: one request per
// connection (HTTP/1.0), the answer read until the server closes and handed
// back as text lines.
//
// Transport rules: TLS 1.2 or newer, the server's certificate verified against
// the trusted roots and the host name (a failed check is a failed
// connection), no plain-HTTP fallback. Connect, handshake, write and each read
// have a step time-out, the whole exchange a deadline, and the answer is read
// to at most maxAnswerBytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct THttpsOptions {
    // 0: the system's "https" service port (443 when it has none).
    uint16_t port = 0;
    // PEM file of extra trusted root certificates; empty for none.
    std::string caFile;
    // Also trust the system's roots (tests turn this off).
    bool systemRoots = true;
    // Connect, handshake, request write and every single read.
    std::chrono::milliseconds stepTimeout{10000};
    // The whole exchange, from resolving the name to the last byte.
    std::chrono::milliseconds deadline{40000};
    size_t maxAnswerBytes = size_t{1} << 20;
};

enum THttpsFailure : uint8_t {
    hfNone,
    hfBadRequest,   // host, path or body would break the request, or it is over 1,023 bytes
    hfResolve,      // no IPv4 address for the host
    hfSocket,       // no socket
    hfConnect,      // the TCP connection failed
    hfTls,          // TLS set-up or handshake failed (also unreadable CA file)
    hfCertificate,  // the server's certificate or host name did not verify
    hfTimeout,      // a step time-out or the deadline passed
    hfWrite,        // the request could not be written
    hfRead,         // the connection broke while reading
    hfTooLarge,     // the answer passed maxAnswerBytes
};

const char* HttpsFailureText(THttpsFailure f);

// Largest request written, in bytes.
constexpr size_t kHttpsMaxRequest = 1023;

// Request bytes. GET when body is null, POST (with Content-Length) otherwise.
// False when host is not a plain host name or address, path does not start
// with "/" or holds spaces or control characters, or the request would be
// longer than kHttpsMaxRequest.
bool BuildHttpsRequest(std::string_view host, std::string_view path, const std::string* body, std::string& out);

// Splits received bytes into lines: CR or LF ends a line, an LF right after a
// CR (also across two Feed calls) ends nothing more, empty lines are kept,
// and Finish adds the text after the last line end when it is not empty.
class TLineSplitter {
public:
    void Feed(std::string_view bytes);
    void Finish();
    std::vector<std::string>& Lines() { return lines_; }

private:
    std::vector<std::string> lines_;
    std::string partial_;
    bool afterCR_ = false;
};

// false: the request could not be built or the connection could not be made,
// verified, written or read to its end in time (why says which); lines then
// hold what had been received. true: the server closed after sending lines
// (possibly none).
bool HttpsGet(const std::string& host, const std::string& path, std::vector<std::string>& lines,
              const THttpsOptions& options = {}, THttpsFailure* why = nullptr);
bool HttpsPost(const std::string& host, const std::string& path, const std::string& body,
               std::vector<std::string>& lines, const THttpsOptions& options = {}, THttpsFailure* why = nullptr);
