#include "test_https_server.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Longest the server waits for anything from a client.
constexpr int kServerWaitMs = 5000;

// Same pattern as the CA helper: a failed setup step throws std::runtime_error prefixed "test
// server: ".
void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

// True when fd became readable before the stop event or the wait ran out.
bool WaitReadable(int fd, int stopFd, int ms) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Both a timeout (0) and a poll error (negative) give false, and a pending stop wins even when
    // fd is readable too; POLLHUP and POLLERR count as readable so the next read sees the close or
    // error and ends its loop.
    if (poll(p, 2, ms) <= 0) return false;
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !(p[1].revents & POLLIN);
}

// Method and path come from the first two spaces, e.g. "GET /a HTTP/1.0" gives "GET" and "/a";
// with fewer than two spaces both stay empty. The body is whatever follows the first blank line,
// and stays empty without one.
void ParseRequest(TTestRequest& r) {
    const size_t sp1 = r.raw.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? sp1 : r.raw.find(' ', sp1 + 1);
    if (sp2 != std::string::npos) {
        r.method = r.raw.substr(0, sp1);
        r.path = r.raw.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    const size_t end = r.raw.find("\r\n\r\n");
    if (end != std::string::npos) r.body = r.raw.substr(end + 4);
}

// Whole request read: headers ended, and Content-Length bytes of body.
bool RequestComplete(const std::string& raw) {
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    // Only a "Content-Length: " header (exact spelling) found before the blank line counts;
    // without one the request is complete at the end of the headers. For example, with the blank
    // line at offset 40 and a length of 5, the request is complete once 49 bytes have arrived.
    const size_t cl = raw.find("Content-Length: ");
    if (cl == std::string::npos || cl > end) return true;
    const size_t length = std::stoul(raw.substr(cl + 16));
    return raw.size() >= end + 4 + length;
}

}  // namespace

TTestReply TTestHttpsServer::Ok(const std::string& body) {
    TTestReply r;
    // HTTP/1.0 with no Content-Length, so the body ends where the connection closes.
    r.bytes = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
    return r;
}

TTestHttpsServer::TTestHttpsServer(const TTestIdentity& identity, THandler handler, int maxTlsVersion)
    : handler_(std::move(handler)) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    Require(ctx != nullptr, "context");
    ctx_ = ctx;
    // A nonzero maximum also drops the security level and minimum version to the library's lowest,
    // so that old protocols and ciphers can be negotiated.
    if (maxTlsVersion) {
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, 0);
        SSL_CTX_set_max_proto_version(ctx, maxTlsVersion);
        SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
    }
    BIO* kb = BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    BIO* cb = BIO_new_mem_buf(identity.certPem.data(), static_cast<int>(identity.certPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    Require(key && cert, "identity");
    // Each use call takes its own reference, so the locally parsed key and certificate are freed
    // right after.
    Require(SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1, "identity use");
    X509_free(cert);
    EVP_PKEY_free(key);

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Require(listenFd_ >= 0, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Require(bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    Require(listen(listenFd_, 8) == 0, "listen");
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The destructor writes 1 to this counter and nothing ever reads it back, so it stays readable
    // for every later poll on stopFd_.
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    Require(stopFd_ >= 0, "eventfd");
    // Started last, once every member the thread reads has been set.
    thread_ = std::thread([this] { Run(); });
}

TTestHttpsServer::~TTestHttpsServer() {
    const uint64_t one = 1;
    // Stop is signalled and the thread joined before any descriptor is closed, so the thread never
    // polls a closed descriptor.
    [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
    thread_.join();
    close(listenFd_);
    close(stopFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<TTestRequest> TTestHttpsServer::Requests() const {
    // Returns a copy taken under the lock, because the server thread appends while tests read.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void TTestHttpsServer::Run() {
    // A client that hangs up makes our writes fail with EPIPE; the signal
    // stays blocked on this thread so that only the test's own thread could
    // be killed by one.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (poll(p, 2, -1) < 0) continue;
        // Stop is checked before accepting, so connections still queued at destruction are left
        // unaccepted.
        if (p[1].revents & POLLIN) return;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Counted before any TLS, so connections made in silent mode count too.
        ++connections_;
        // Five-second receive and send timeouts bound the blocking SSL_read and SSL_write calls on
        // this connection.
        timeval tv{kServerWaitMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        Serve(fd);
        close(fd);
    }
}

void TTestHttpsServer::Serve(int fd) {
    TTestRequest request;
    if (silent_) {
        // Take in whatever comes (the client's hello) until the client
        // gives up and closes.
        char sink[4096];
        while (WaitReadable(fd, stopFd_, kServerWaitMs) && recv(fd, sink, sizeof sink, 0) > 0) {
        }
        return;
    }

    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    // A failed handshake records no request and never calls the handler; the error queue is
    // cleared so it cannot affect later connections on this thread.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ERR_clear_error();
        return;
    }
    char buf[4096];
    while (!RequestComplete(request.raw) && request.raw.size() < 65536) {
        // Bytes already decrypted and buffered inside SSL do not show on the socket, so the socket
        // is polled only when SSL holds nothing; the loop also stops after 64 KiB.
        if (SSL_pending(ssl) == 0 && !WaitReadable(fd, stopFd_, kServerWaitMs)) break;
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        request.raw.append(buf, static_cast<size_t>(n));
    }
    // A request is recorded even when reading stopped early, matching "complete or not" in
    // Requests.
    ParseRequest(request);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    const TTestReply reply = handler_(request);

    auto send = [&](const std::string& bytes) {
        // With chunk 0 each send is one SSL_write; e.g. 10 bytes with chunk 4 go out as writes of
        // 4, 4 and 2. Empty bytes use a step of 1, so the loop does not run.
        const size_t step = reply.chunk ? reply.chunk : (bytes.empty() ? 1 : bytes.size());
        for (size_t at = 0; at < bytes.size(); at += step) {
            const size_t n = std::min(step, bytes.size() - at);
            if (SSL_write(ssl, bytes.data() + at, static_cast<int>(n)) <= 0) return false;
        }
        return true;
    };
    bool ok = send(reply.bytes);
    if (reply.mode == TTestReply::rmFlood) {
        while (ok) {
            pollfd s{stopFd_, POLLIN, 0};
            // A zero-timeout poll only checks for the stop signal between repeats; a failed write
            // (client gone or send timeout) also ends the flood.
            if (poll(&s, 1, 0) > 0) break;
            ok = send(reply.bytes);
        }
    } else if (reply.mode == TTestReply::rmHang) {
        WaitReadable(fd, stopFd_, kServerWaitMs);
        // A hung reply never sends close_notify.
        ok = false;
    }
    if (ok && reply.closeNotify) SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}
