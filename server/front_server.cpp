#include "server/front_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>

namespace {

using TClock = std::chrono::steady_clock;

TClock::time_point After(int seconds) { return TClock::now() + std::chrono::seconds(seconds); }

// Waits until fd has one of events or the deadline passes; also returns
// (false) as soon as wake_fd is readable when one is given.
bool WaitFor(int fd, short events, TClock::time_point deadline, int wake_fd = -1) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
        int n = poll(p, wake_fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (wake_fd >= 0 && p[1].revents) return false;
        if (n > 0) return true;
    }
}

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

const char* StatusText(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}

std::string NumericHost(const sockaddr* sa, socklen_t len, int* port) {
    char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "0";
    if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return "?";
    if (port) *port = std::atoi(serv);
    return host;
}

}  // namespace

TRequestHead CheckRequestHead(std::string_view head, size_t max_body) {
    TRequestHead c;
    size_t eol = head.find('\n');
    std::string_view first = Trim(head.substr(0, eol));
    size_t sp = first.find(' ');
    c.method = std::string(first.substr(0, std::min<size_t>(sp, 16)));
    if (sp != std::string_view::npos) {
        std::string_view rest = first.substr(sp + 1);
        c.path = std::string(rest.substr(0, std::min<size_t>(rest.find(' '), 200)));
    }
    int lengths = 0;
    std::optional<uint64_t> length;
    bool length_ok = true;
    for (size_t at = eol == std::string_view::npos ? head.size() : eol + 1; at < head.size();) {
        size_t end = head.find('\n', at);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(at, end - at);
        at = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        if (SameWord(name, "Transfer-Encoding")) {
            c.status = 411;
            c.why = "Transfer-Encoding refused";
            return c;
        }
        if (SameWord(name, "Content-Encoding")) {
            c.status = 415;
            c.why = "Content-Encoding refused";
            return c;
        }
        if (SameWord(name, "Content-Length")) {
            ++lengths;
            uint64_t n = 0;
            length_ok = length_ok && !value.empty() && value.size() <= 18 &&
                        std::all_of(value.begin(), value.end(), [](char d) { return d >= '0' && d <= '9'; });
            if (length_ok) {
                for (char d : value) n = n * 10 + static_cast<uint64_t>(d - '0');
                length = n;
            }
        }
    }
    c.length = length.value_or(0);
    if (lengths > 1 || !length_ok) {
        c.status = 400;
        c.why = "bad Content-Length";
    } else if (length && *length > max_body) {
        c.status = 413;
        c.why = "body of " + std::to_string(*length) + " bytes";
    } else if (!length && c.method != "GET" && c.method != "HEAD") {
        c.status = 411;
        c.why = "no Content-Length";
    }
    return c;
}

std::string ClientGroup(const std::string& address) {
    in6_addr a6{};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &a6) != 1) return address;
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    char text[INET6_ADDRSTRLEN];
    if (std::memcmp(a6.s6_addr, kMapped, sizeof kMapped) == 0) {
        in_addr a4{};
        std::memcpy(&a4, a6.s6_addr + 12, 4);
        return inet_ntop(AF_INET, &a4, text, sizeof text) ? text : address;
    }
    std::memset(a6.s6_addr + 8, 0, 8);
    return inet_ntop(AF_INET6, &a6, text, sizeof text) ? std::string(text) + "/64" : address;
}

// One accepted connection: its TLS session on a non-blocking socket, the
// bytes received but not yet handed on, and deadlines on every wait.
class TFrontServer::TConnection {
public:
    TConnection(socket_t fd, SSL_CTX* ctx) : fd_(fd) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            address_ = NumericHost(reinterpret_cast<sockaddr*>(&sa), len, &port_);
        int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        ssl_ = SSL_new(ctx);
        if (ssl_) SSL_set_fd(ssl_, fd);
    }
    ~TConnection() {
        if (ssl_) SSL_free(ssl_);
        ERR_clear_error();
        close(fd_);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    const std::string& address() const { return address_; }
    int port() const { return port_; }
    socket_t fd() const { return fd_; }

    bool Handshake(TClock::time_point deadline) {
        if (!ssl_) return false;
        for (;;) {
            int r = SSL_accept(ssl_);
            if (r == 1) return true;
            if (!WaitForSsl(r, deadline)) return false;
        }
    }

    // Some bytes of input, into buf; 0 at the end of input, -1 on failure or
    // when the deadline passes.
    ssize_t Read(char* buf, size_t n, TClock::time_point deadline) {
        if (!pending_.empty()) {
            size_t k = std::min(n, pending_.size());
            std::memcpy(buf, pending_.data(), k);
            pending_.erase(0, k);
            return static_cast<ssize_t>(k);
        }
        for (;;) {
            size_t got = 0;
            int r = SSL_read_ex(ssl_, buf, n, &got);
            if (r == 1) return static_cast<ssize_t>(got);
            if (SSL_get_error(ssl_, r) == SSL_ERROR_ZERO_RETURN) return 0;
            if (!WaitForSsl(r, deadline)) return -1;
        }
    }

    bool Write(const char* data, size_t n, TClock::time_point deadline) {
        while (n > 0) {
            size_t put = 0;
            int r = SSL_write_ex(ssl_, data, n, &put);
            if (r == 1) {
                data += put;
                n -= put;
            } else if (!WaitForSsl(r, deadline)) {
                return false;
            }
        }
        return true;
    }

    // Waits for the first byte of a further request; false when the deadline
    // passes, the client closes or wake_fd becomes readable.
    bool WaitForInput(TClock::time_point deadline, int wake_fd) {
        if (!pending_.empty() || SSL_pending(ssl_) > 0) return true;
        return WaitFor(fd_, POLLIN, deadline, wake_fd);
    }

    // Reads the request line and header lines up to the empty line. Returns
    // the block's length (the block is then at the start of pending input),
    // 0 when the client sent nothing more, -1 on failure or time-out, -2
    // when the block is over the limits.
    long ReadHead(size_t max_bytes, int max_lines, TClock::time_point deadline) {
        std::string head = std::move(pending_);
        pending_.clear();
        size_t scanned = 0;
        long lines = 0;
        for (;;) {
            // The block ends at the first line that is only CR LF.
            size_t end = head.find("\n\r\n", scanned >= 2 ? scanned - 2 : 0);
            size_t upto = end == std::string::npos ? head.size() : end + 3;
            lines +=
                std::count(head.begin() + static_cast<long>(scanned), head.begin() + static_cast<long>(upto), '\n');
            scanned = upto;
            if (upto > max_bytes || lines > max_lines + 2) return Keep(std::move(head), -2);
            if (end != std::string::npos) return Keep(std::move(head), static_cast<long>(upto));
            char buf[4096];
            ssize_t n = Read(buf, std::min(sizeof buf, max_bytes + 1 - head.size()), deadline);
            if (n <= 0) return n == 0 && head.empty() ? 0 : -1;
            head.append(buf, static_cast<size_t>(n));
        }
    }

    std::string_view Pending() const { return pending_; }

    // Ends the TLS session and the connection's sending side. After a refused
    // request the client may still be sending its body; that is read and
    // dropped for a moment, so closing does not reset the connection before
    // the client has read the answer.
    void Finish(bool linger) {
        if (SSL_shutdown(ssl_) < 0) ERR_clear_error();
        if (!linger) return;
        ::shutdown(fd_, SHUT_WR);
        auto deadline = After(1);
        size_t drained = 0;
        char buf[4096];
        while (drained < 65536 && WaitFor(fd_, POLLIN, deadline)) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) break;
            if (n > 0) drained += static_cast<size_t>(n);
        }
    }

private:
    long Keep(std::string head, long result) {
        pending_ = std::move(head);
        return result;
    }

    bool WaitForSsl(int r, TClock::time_point deadline) {
        int e = SSL_get_error(ssl_, r);
        ERR_clear_error();
        if (e == SSL_ERROR_WANT_READ) return WaitFor(fd_, POLLIN, deadline);
        if (e == SSL_ERROR_WANT_WRITE) return WaitFor(fd_, POLLOUT, deadline);
        return false;
    }

    socket_t fd_;
    SSL* ssl_ = nullptr;
    std::string address_ = "?";
    int port_ = 0;
    std::string pending_;  // received, not yet handed on
};

// One request as the HTTP library reads it: the header block, then at most
// the body limit, all within the request's deadline.
class TFrontServer::TRequestStream final : public httplib::Stream {
public:
    TRequestStream(TConnection& c, size_t allowed, TClock::time_point deadline, int write_seconds)
        : c_(c), allowed_(allowed), deadline_(deadline), write_seconds_(write_seconds) {}

    bool is_readable() const override { return !c_.Pending().empty() || WaitFor(c_.fd(), POLLIN, deadline_); }
    bool is_writable() const override { return WaitFor(c_.fd(), POLLOUT, After(write_seconds_)); }
    ssize_t read(char* ptr, size_t size) override {
        if (delivered_ >= allowed_) return -1;
        ssize_t n = c_.Read(ptr, std::min(size, allowed_ - delivered_), deadline_);
        if (n > 0) delivered_ += static_cast<size_t>(n);
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override {
        return c_.Write(ptr, size, After(write_seconds_)) ? static_cast<ssize_t>(size) : -1;
    }
    size_t delivered() const { return delivered_; }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.address();
        port = c_.port();
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        ip = "?";
        port = 0;
        if (getsockname(c_.fd(), reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            ip = NumericHost(reinterpret_cast<sockaddr*>(&sa), len, &port);
    }
    socket_t socket() const override { return c_.fd(); }

private:
    TConnection& c_;
    size_t allowed_, delivered_ = 0;
    TClock::time_point deadline_;
    int write_seconds_;
};

TFrontServer::TFrontServer(const char* cert_path, const char* key_path, const TConnectionLimits& limits,
                           TRefusalLog log)
    : httplib::SSLServer(cert_path, key_path), limits_(limits), log_(std::move(log)) {
    stop_event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // What the library says in its answers' Keep-Alive headers.
    set_keep_alive_max_count(static_cast<size_t>(std::max(1, limits.keep_alive_requests)));
    set_keep_alive_timeout(limits.keep_alive_seconds);
}

TFrontServer::~TFrontServer() {
    if (listen_socket_ != INVALID_SOCKET) close(listen_socket_);
    if (stop_event_ >= 0) close(stop_event_);
}

void TFrontServer::SetBacklog(int backlog) {
    socket_t s = svr_sock_;
    if (s != INVALID_SOCKET) ::listen(s, backlog);  // a listening socket takes a new queue length
}

void TFrontServer::Stop() {
    if (stopping_.exchange(true)) return;
    uint64_t one = 1;
    if (stop_event_ >= 0 && ::write(stop_event_, &one, sizeof one) < 0) {
        // The counter cannot overflow from one write; nothing to do.
    }
    // The accept loop ends when it finds no listening socket; the socket is
    // shut down to wake an accept in progress and closed with the server.
    listen_socket_ = svr_sock_.exchange(INVALID_SOCKET);
    if (listen_socket_ != INVALID_SOCKET) ::shutdown(listen_socket_, SHUT_RDWR);
}

bool TFrontServer::TakeAddressSlot(const std::string& group) {
    if (limits_.max_per_address <= 0) return true;
    std::lock_guard<std::mutex> lock(address_mu_);
    int& n = open_per_group_[group];
    if (n >= limits_.max_per_address) return false;
    ++n;
    return true;
}

void TFrontServer::ReleaseAddressSlot(const std::string& group) {
    if (limits_.max_per_address <= 0) return;
    std::lock_guard<std::mutex> lock(address_mu_);
    auto it = open_per_group_.find(group);
    if (it != open_per_group_.end() && --it->second <= 0) open_per_group_.erase(it);
}

bool TFrontServer::process_and_close_socket(socket_t sock) {
    // Runs on a worker thread of the library's pool, where an exception
    // would end the process: a connection that fails this way is dropped.
    try {
        return Serve(sock);
    } catch (const std::exception& e) {
        log_("?", "", "", 0, std::string("a connection failed: ") + e.what());
        return false;
    }
}

bool TFrontServer::Serve(socket_t sock) {
    TConnection c(sock, ssl_context());
    const std::string group = ClientGroup(c.address());
    if (!TakeAddressSlot(group)) {
        log_(c.address(), "", "", 0, group + " has too many connections open, one refused");
        return false;
    }
    struct TSlot {
        TFrontServer& s;
        const std::string& g;
        ~TSlot() { s.ReleaseAddressSlot(g); }
    } slot{*this, group};

    if (!c.Handshake(After(limits_.handshake_seconds))) return false;
    bool linger = false;
    for (int served = 0; served < limits_.keep_alive_requests; ++served) {
        if (served > 0 && (stopping_ || !c.WaitForInput(After(limits_.keep_alive_seconds), stop_event_))) break;
        auto deadline = After(limits_.request_seconds);
        long head = c.ReadHead(limits_.max_head_bytes, limits_.max_header_lines, deadline);
        if (head == 0 || head == -1) break;
        TRequestHead check;
        if (head == -2) {
            check = CheckRequestHead(c.Pending().substr(0, std::min(c.Pending().size(), limits_.max_head_bytes)), 0);
            check.status = 431;
            check.why = "header block over " + std::to_string(limits_.max_head_bytes) + " bytes or " +
                        std::to_string(limits_.max_header_lines) + " lines";
        } else {
            check = CheckRequestHead(c.Pending().substr(0, static_cast<size_t>(head)), limits_.max_body);
        }
        if (check.status != 0) {
            std::string text = std::string(StatusText(check.status)) + "\r\n";
            std::string answer =
                "HTTP/1.1 " + std::to_string(check.status) + " " + StatusText(check.status) +
                "\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                "\r\n\r\n" + text;
            c.Write(answer.data(), answer.size(), After(limits_.request_seconds));
            log_(c.address(), check.method, check.path, check.status, check.why);
            linger = true;
            break;
        }
        TRequestStream stream(c, static_cast<size_t>(head) + limits_.max_body, deadline, limits_.request_seconds);
        const bool last = stopping_ || served + 1 == limits_.keep_alive_requests;
        bool closed = false;
        const bool ok = process_request(stream, last, closed, nullptr);
        // An answer given without reading the body (a refusal by a handler)
        // leaves the body where the next request would start: end here, and
        // let the client finish sending it.
        if (stream.delivered() < static_cast<size_t>(head) + check.length) {
            linger = true;
            break;
        }
        if (!ok || closed || last) break;
    }
    c.Finish(linger);
    return true;
}
