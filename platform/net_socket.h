// TCP client sockets with deadlines, and the probes the ranking client makes
// before talking to its server. Every wait is bounded by a deadline on the
// steady clock; nothing here raises SIGPIPE (sends use MSG_NOSIGNAL).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using TNxDeadline = std::chrono::steady_clock::time_point;

// The earlier of now + step and the overall deadline.
TNxDeadline NxStepDeadline(std::chrono::milliseconds step, TNxDeadline overall);

enum TNxNetStatus : uint8_t {
    nsOk,
    nsResolveFailed,  // the host name has no IPv4 address
    nsSocketFailed,   // no socket could be made
    nsConnectFailed,  // refused, unreachable, reset
    nsTimedOut,       // the deadline passed first
    nsClosed,         // the peer closed its side (reads only)
    nsError,          // any other socket error
};

const char* NxNetStatusText(TNxNetStatus s);

class TNxSocket {
public:
    TNxSocket() = default;
    // Takes over an already connected descriptor (tests).
    explicit TNxSocket(int fd) : fd_(fd) {}
    ~TNxSocket() { Close(); }
    TNxSocket(TNxSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    TNxSocket& operator=(TNxSocket&& o) noexcept;
    TNxSocket(const TNxSocket&) = delete;
    TNxSocket& operator=(const TNxSocket&) = delete;

    // Resolves host (first IPv4 address) and connects to port.
    TNxNetStatus Connect(const std::string& host, uint16_t port, TNxDeadline deadline);
    // Sends some of the bytes (at least one on nsOk).
    TNxNetStatus Send(const void* data, size_t size, size_t& sent, TNxDeadline deadline);
    // Receives up to size bytes (at least one on nsOk; nsClosed at the end).
    TNxNetStatus Recv(void* data, size_t size, size_t& got, TNxDeadline deadline);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The port of the service "https" over "tcp" from the system's service table,
// 443 when the table has none.
uint16_t NxHttpsServicePort();

// True when the machine has a network interface other than loopback that is
// up and running and has an address.
bool NxHasNetworkInterface();

// True for "localhost", names ending in ".localhost", 127.0.0.0/8 and ::1.
bool NxIsLoopbackHost(std::string_view host);

// True when host is a literal IPv4 or IPv6 address.
bool NxIsIpAddress(std::string_view host);
