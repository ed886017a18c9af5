/*
 * Runs one HTTPS exchange per call. BuildHttpsRequest makes the HTTP/1.0 request text, then
 * Exchange connects a TNxSocket, sets up a TLS client context with peer and host-name
 * verification, and runs the handshake, the write and the reads over a BIO that routes OpenSSL's
 * I/O through that socket. Before each step Exchange sets conn.stepDeadline, which the BIO
 * callbacks pass to every Send and Recv, and the BIO leaves the socket's last status behind so
 * Exchange can tell a time-out or a closed socket from other TLS errors. Received bytes go through
 * TLineSplitter, and HttpsGet and HttpsPost differ only in whether a body is passed.
 */
#include "netrank/https_client.h"

#include "platform/net_socket.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>

namespace {

// The socket under one TLS connection and the deadline of the step that is
// running; the BIO below reads and writes through it.
struct TConnection {
    TNxSocket socket;
    // Set by Exchange before every TLS step; the BIO callbacks hand it to each socket call.
    TNxDeadline stepDeadline{};
    // Status of the latest Send or Recv, read by Exchange after a TLS call fails to choose
    // hfTimeout, or to take a closed socket as the answer's end.
    TNxNetStatus lastStatus = nsOk;
};

// Hands the bytes to Send with the step deadline; retry flags are cleared so OpenSSL never waits
// to try again, and any status other than nsOk becomes -1.
int BioWrite(BIO* bio, const char* data, int size) {
    auto* c = static_cast<TConnection*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0) return 0;
    size_t sent = 0;
    c->lastStatus = c->socket.Send(data, static_cast<size_t>(size), sent, c->stepDeadline);
    return c->lastStatus == nsOk ? static_cast<int>(sent) : -1;
}

// Maps Recv's status to BIO results: nsOk gives the byte count, nsClosed gives 0 (end of stream),
// and any other status gives -1.
int BioRead(BIO* bio, char* data, int size) {
    auto* c = static_cast<TConnection*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (size <= 0) return 0;
    size_t got = 0;
    c->lastStatus = c->socket.Recv(data, static_cast<size_t>(size), got, c->stepDeadline);
    if (c->lastStatus == nsOk) return static_cast<int>(got);
    return c->lastStatus == nsClosed ? 0 : -1;
}

// The BIO keeps no buffer of its own, so flush is answered with success and every other control
// command with 0.
long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Marks the BIO ready at creation; its data pointer is set later by Exchange with BIO_set_data.
int BioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// A source/sink BIO over TConnection: every wait is bounded by the step
// deadline and no send can raise SIGPIPE.
BIO_METHOD* SocketBioMethod() {
    // Built once per process under call_once so every exchange shares one method table; if
    // BIO_meth_new fails it stays null and each Exchange fails with hfTls.
    static BIO_METHOD* method = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nx deadline socket");
        if (!method) return;
        BIO_meth_set_write(method, BioWrite);
        BIO_meth_set_read(method, BioRead);
        BIO_meth_set_ctrl(method, BioCtrl);
        BIO_meth_set_create(method, BioCreate);
    });
    return method;
}

struct SslCtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

// Only letters, digits, '-', '.' and '_' are allowed, so a host can carry no space, colon, slash
// or line break into the request line or the Host header.
bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Connect statuses without a failure code of their own become hfConnect.
THttpsFailure FromStatus(TNxNetStatus s) {
    switch (s) {
    case nsResolveFailed: return hfResolve;
    case nsSocketFailed: return hfSocket;
    case nsTimedOut: return hfTimeout;
    default: return hfConnect;
    }
}

bool Exchange(const std::string& host, const std::string& path, const std::string* body,
              std::vector<std::string>& lines, const THttpsOptions& options, THttpsFailure* why) {
    lines.clear();
    THttpsFailure failure = hfNone;
    // Sets the local failure as well as why and returns false, so each early exit is a single
    // return.
    auto fail = [&](THttpsFailure f) {
        failure = f;
        if (why) *why = f;
        return false;
    };
    if (why) *why = hfNone;

    std::string request;
    if (!BuildHttpsRequest(host, path, body, request)) return fail(hfBadRequest);

    // Each step's deadline comes from NxStepDeadline with the step time-out and this overall
    // deadline.
    const TNxDeadline overall = std::chrono::steady_clock::now() + options.deadline;
    // Port 0 in the options means the platform's https service port.
    const uint16_t port = options.port ? options.port : NxHttpsServicePort();

    TConnection conn;
    const TNxNetStatus cs = conn.socket.Connect(host, port, NxStepDeadline(options.stepTimeout, overall));
    if (cs != nsOk) return fail(FromStatus(cs));

    // Clears stale entries from the thread's OpenSSL error queue so that earlier failures do not
    // mix with this exchange's calls.
    ERR_clear_error();
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    // Protocols below TLS 1.2 are refused; a context that cannot be made or limited fails as
    // hfTls.
    if (!ctx || !SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION)) return fail(hfTls);
    // With no callback, a certificate that fails verification aborts the handshake.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // The answer ends when the server closes; whether it sent close_notify
    // first does not matter, because the answer's trailer carries its own
    // line count.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The system roots and caFile fill the same trust store; with systemRoots off and caFile
    // empty, no root is trusted and no server certificate can verify.
    if (options.systemRoots) SSL_CTX_set_default_verify_paths(ctx.get());
    if (!options.caFile.empty() && SSL_CTX_load_verify_locations(ctx.get(), options.caFile.c_str(), nullptr) != 1)
        return fail(hfTls);

    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    BIO_METHOD* method = SocketBioMethod();
    if (!ssl || !method) return fail(hfTls);
    BIO* bio = BIO_new(method);
    if (!bio) return fail(hfTls);
    // The BIO reaches conn through this pointer, so conn must outlive ssl; conn is declared before
    // ssl and is therefore destroyed after it.
    BIO_set_data(bio, &conn);
    SSL_set_bio(ssl.get(), bio, bio);  // ssl owns the BIO from here

    // An address host is matched against the certificate's IP entries; a name is sent as SNI and
    // matched against its DNS names.
    if (NxIsIpAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1) return fail(hfTls);
    } else {
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        if (SSL_set1_host(ssl.get(), host.c_str()) != 1) return fail(hfTls);
    }

    conn.stepDeadline = NxStepDeadline(options.stepTimeout, overall);
    // All handshake reads and writes share this one step deadline; on failure a socket time-out is
    // reported first, then a verification failure, then anything else as hfTls.
    if (SSL_connect(ssl.get()) != 1) {
        if (conn.lastStatus == nsTimedOut) return fail(hfTimeout);
        if (SSL_get_verify_result(ssl.get()) != X509_V_OK) return fail(hfCertificate);
        return fail(hfTls);
    }
    // SSL_connect succeeds only with a verified peer (SSL_VERIFY_PEER); check
    // once more that a certificate was presented and accepted.
    X509* peer = SSL_get1_peer_certificate(ssl.get());
    const bool verified = peer && SSL_get_verify_result(ssl.get()) == X509_V_OK;
    X509_free(peer);
    if (!verified) return fail(hfCertificate);

    conn.stepDeadline = NxStepDeadline(options.stepTimeout, overall);
    size_t written = 0;
    // A short write also fails, and a timed-out socket turns the failure into hfTimeout.
    if (SSL_write_ex(ssl.get(), request.data(), request.size(), &written) != 1 || written != request.size())
        return fail(conn.lastStatus == nsTimedOut ? hfTimeout : hfWrite);

    TLineSplitter splitter;
    size_t total = 0;
    char buffer[1023];
    for (;;) {
        // Every read gets a fresh step deadline, so a slow but steady answer is limited only by
        // the overall deadline.
        conn.stepDeadline = NxStepDeadline(options.stepTimeout, overall);
        size_t got = 0;
        if (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &got) == 1) {
            total += got;
            // The limit is checked before the chunk is fed, so the chunk that crosses it is
            // dropped: with the default 1,048,576 and 1,048,000 bytes read, a 1,023-byte chunk
            // makes 1,049,023 and ends the loop with only the first 1,048,000 bytes split.
            if (total > options.maxAnswerBytes) {
                failure = hfTooLarge;
                break;
            }
            splitter.Feed(std::string_view(buffer, got));
            continue;
        }
        const int err = SSL_get_error(ssl.get(), 0);
        if (err == SSL_ERROR_ZERO_RETURN) break;  // the server closed
        // A socket closed without a TLS shutdown shows up as SSL_ERROR_SYSCALL with the last
        // status nsClosed, and it is also a normal end.
        if (err == SSL_ERROR_SYSCALL && conn.lastStatus == nsClosed) break;
        failure = conn.lastStatus == nsTimedOut ? hfTimeout : hfRead;
        break;
    }
    // Finish keeps a last line that had no line end; it runs on failures too, so lines hold what
    // arrived before the error.
    splitter.Finish();
    lines = std::move(splitter.Lines());

    if (failure == hfNone) {
        // Tell the server we are done; it may already be gone, which is fine.
        conn.stepDeadline = NxStepDeadline(options.stepTimeout, overall);
        SSL_shutdown(ssl.get());
    }
    // The result of the shutdown is ignored, and its errors are cleared so they do not reach the
    // next OpenSSL user on this thread.
    ERR_clear_error();
    if (failure != hfNone) return fail(failure);
    return true;
}

}  // namespace

// The final "?" covers values outside the enum.
const char* HttpsFailureText(THttpsFailure f) {
    switch (f) {
    case hfNone: return "no failure";
    case hfBadRequest: return "request not valid or too long";
    case hfResolve: return "host name not resolved";
    case hfSocket: return "no socket";
    case hfConnect: return "connection failed";
    case hfTls: return "TLS set-up or handshake failed";
    case hfCertificate: return "server certificate not verified";
    case hfTimeout: return "timed out";
    case hfWrite: return "request not written";
    case hfRead: return "connection broke while reading";
    case hfTooLarge: return "answer too large";
    }
    return "?";
}

// Every check runs before anything is written: out is cleared first and stays empty whenever the
// result is false.
bool BuildHttpsRequest(std::string_view host, std::string_view path, const std::string* body, std::string& out) {
    out.clear();
    // 253 characters is the longest DNS name.
    if (host.empty() || host.size() > 253) return false;
    for (char c : host)
        if (!IsHostChar(c)) return false;
    if (path.empty() || path.front() != '/') return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;

    std::string r;
    r += body ? "POST " : "GET ";
    r += path;
    r += " HTTP/1.0\r\nHost: ";
    r += host;
    // HTTP/1.0 without keep-alive means the server closes after the answer, and Exchange takes
    // that close as the answer's end.
    r += "\r\nUser-Agent: QUILLO/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n";
    if (body) {
        // A POST body is announced by Content-Length; a GET ends with the blank line alone.
        r += "Content-Length: " + std::to_string(body->size()) + "\r\n\r\n";
        r += *body;
    } else {
        r += "\r\n";
    }
    // The limit covers the whole request, headers included, so a body near 1,023 bytes is refused.
    if (r.size() > kHttpsMaxRequest) return false;
    out = std::move(r);
    return true;
}

// A CR ends a line and sets afterCR_, so the LF of a CR LF pair is skipped even when it comes in
// the next Feed. Example: "a\r" and then "\nb\n\n" give "a", "b" and "".
void TLineSplitter::Feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n' && afterCR_) {
            afterCR_ = false;
            continue;
        }
        afterCR_ = c == '\r';
        if (c == '\r' || c == '\n') {
            // A moved-from string is unspecified, so partial_ is cleared before reuse.
            lines_.push_back(std::move(partial_));
            partial_.clear();
        } else {
            partial_ += c;
        }
    }
}

void TLineSplitter::Finish() {
    // An empty remainder adds nothing, so an answer ending in a line break gets no extra empty
    // line; afterCR_ is reset so that a later Feed does not skip a leading LF.
    if (!partial_.empty()) lines_.push_back(std::move(partial_));
    partial_.clear();
    afterCR_ = false;
}

bool HttpsGet(const std::string& host, const std::string& path, std::vector<std::string>& lines,
              const THttpsOptions& options, THttpsFailure* why) {
    return Exchange(host, path, nullptr, lines, options, why);
}

bool HttpsPost(const std::string& host, const std::string& path, const std::string& body,
               std::vector<std::string>& lines, const THttpsOptions& options, THttpsFailure* why) {
    return Exchange(host, path, &body, lines, options, why);
}
