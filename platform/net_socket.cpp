/*
 * Wraps one non-blocking IPv4 TCP descriptor: Connect, Send and Recv each retry a single system
 * call and poll for readiness until a steady-clock deadline, translating errno into TNxNetStatus.
 * Send and Recv return nsError until Connect, or the descriptor constructor, has opened a socket,
 * and each moves only what one call moves, so callers loop for the rest. The free functions read
 * the https port from the service table and check network interfaces and host strings.
 */
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll, at least 0.
int MillisLeft(TNxDeadline deadline) {
    // A deadline already passed gives 0, so poll returns at once; poll takes an int, so longer
    // waits are capped at its largest value.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// Waits for events on fd; nsOk when ready, nsTimedOut at the deadline.
TNxNetStatus WaitFor(int fd, short events, TNxDeadline deadline) {
    // EINTR restarts poll with a freshly computed remaining time, so a signal never stretches the
    // wait past the deadline.
    for (;;) {
        pollfd p{fd, events, 0};
        const int ms = MillisLeft(deadline);
        const int r = poll(&p, 1, ms);
        if (r > 0) return nsOk;
        if (r == 0) return nsTimedOut;
        if (errno != EINTR) return nsError;
    }
}

}  // namespace

// Example: a step of 500 ms with the overall deadline 200 ms away gives the overall deadline.
TNxDeadline NxStepDeadline(std::chrono::milliseconds step, TNxDeadline overall) {
    const TNxDeadline d = Clock::now() + step;
    return d < overall ? d : overall;
}

const char* NxNetStatusText(TNxNetStatus s) {
    switch (s) {
    case nsOk: return "ok";
    case nsResolveFailed: return "host name not resolved";
    case nsSocketFailed: return "no socket";
    case nsConnectFailed: return "connection failed";
    case nsTimedOut: return "timed out";
    case nsClosed: return "closed by the peer";
    case nsError: return "socket error";
    }
    return "?";
}

TNxSocket& TNxSocket::operator=(TNxSocket&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void TNxSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TNxNetStatus TNxSocket::Connect(const std::string& host, uint16_t port, TNxDeadline deadline) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // Name resolution has no time-out of its own; the resolver's own limits
    // (resolv.conf timeout and attempts) bound it.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return nsResolveFailed;
    sockaddr_in addr{};
    // Only the first result is used; with AF_INET hints it holds a sockaddr_in, so copying sizeof
    // addr bytes stays in range.
    std::memcpy(&addr, res->ai_addr, sizeof addr);
    freeaddrinfo(res);
    addr.sin_port = htons(port);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nsSocketFailed;
    fd_ = fd;
    // A non-blocking connect normally fails with EINPROGRESS; writability then marks completion,
    // and SO_ERROR tells success from refusal.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            Close();
            return nsConnectFailed;
        }
        const TNxNetStatus w = WaitFor(fd, POLLOUT, deadline);
        if (w != nsOk) {
            Close();
            return w == nsTimedOut ? nsTimedOut : nsConnectFailed;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            Close();
            return nsConnectFailed;
        }
    }
    return nsOk;
}

TNxNetStatus TNxSocket::Send(const void* data, size_t size, size_t& sent, TNxDeadline deadline) {
    sent = 0;
    if (fd_ < 0) return nsError;
    // A descriptor handed in by a caller may be blocking; make every call
    // non-blocking so that the deadline holds.
    for (;;) {
        // With MSG_NOSIGNAL a peer that has closed makes send fail with EPIPE rather than raise
        // SIGPIPE, and that errno ends as nsError.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent = static_cast<size_t>(n);
            return nsOk;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return nsError;
        const TNxNetStatus w = WaitFor(fd_, POLLOUT, deadline);
        if (w != nsOk) return w;
    }
}

TNxNetStatus TNxSocket::Recv(void* data, size_t size, size_t& got, TNxDeadline deadline) {
    got = 0;
    if (fd_ < 0) return nsError;
    for (;;) {
        const ssize_t n = ::recv(fd_, data, size, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return nsOk;
        }
        // recv returns 0 on an orderly shutdown by the peer, and also for a zero-size request,
        // which is reported as success with got 0.
        if (n == 0) return size == 0 ? nsOk : nsClosed;
        if (errno == EINTR) continue;
        // A reset connection counts as closed by the peer; every other error is nsError.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno == ECONNRESET ? nsClosed : nsError;
        const TNxNetStatus w = WaitFor(fd_, POLLIN, deadline);
        if (w != nsOk) return w;
    }
}

uint16_t NxHttpsServicePort() {
    servent buf{};
    servent* result = nullptr;
    char text[1024];
    // getservbyname_r is the reentrant form and text is its scratch space; s_port is in network
    // byte order, hence ntohs.
    if (getservbyname_r("https", "tcp", &buf, text, sizeof text, &result) == 0 && result)
        return ntohs(static_cast<uint16_t>(result->s_port));
    return 443;
}

bool NxHasNetworkInterface() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    // The loop stops at the first IPv4 or IPv6 entry that is up, running and not loopback; entries
    // without an address are skipped.
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const unsigned flags = i->ifa_flags;
        found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

bool NxIsIpAddress(std::string_view host) {
    const std::string h(host);
    in_addr a4{};
    in6_addr a6{};
    return inet_pton(AF_INET, h.c_str(), &a4) == 1 || inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}

bool NxIsLoopbackHost(std::string_view host) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    };
    std::string h = lower(host);
    if (!h.empty() && h.back() == '.') h.pop_back();  // fully qualified form
    if (h == "localhost") return true;
    static constexpr std::string_view kSuffix = ".localhost";
    // The name must be longer than the suffix, so "a.localhost" matches but ".localhost" alone
    // does not.
    if (h.size() > kSuffix.size() && h.compare(h.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) return true;
    in_addr a4{};
    if (inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    if (inet_pton(AF_INET6, h.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    return false;
}
