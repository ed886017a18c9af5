/*
 * Builds what the server tests need. MakePki writes PEM files from a throw-away CA. TServer runs
 * alrankd as a child process whose first standard-output line names its port. TPgCluster starts
 * and stops a PostgreSQL cluster through a script. TTlsConn talks to the server over TLS or plain
 * TCP. A typical path is MakePki, then TServer::Start on a database, then Exchange with a request
 * from GetRequest or PostRequest (an upload body from UploadForm), and finally BodyLines on the
 * SplitLines result.
 */
#include "tests/server/harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/netrank/support/test_ca.h"

#ifndef ALRANKD_PATH
#error "ALRANKD_PATH must name the alrankd executable"
#endif
#ifndef AL_SOURCE_DIR
#error "AL_SOURCE_DIR must name the source folder"
#endif

namespace rankharness {

namespace {

// An unreadable file yields an empty string rather than an error, which Log and PeakMemoryKib rely
// on.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A failed open or write throws, so setup stops instead of leaving a missing file behind.
void WriteAll(const std::string& path, const std::string& text) {
    if (!(std::ofstream(path, std::ios::binary) << text)) throw std::runtime_error("cannot write " + path);
}

}  // namespace

TPki MakePki(const std::string& dir) {
    const TTestCA ca("alrankd test CA");
    const TTestIdentity server = ca.Issue({"localhost", "127.0.0.1"});
    TPki p{dir + "/ca.pem", dir + "/cert.pem", dir + "/key.pem"};
    WriteAll(p.ca_path, ca.CertPem());
    WriteAll(p.cert_path, server.certPem);
    WriteAll(p.key_path, server.keyPem);
    return p;
}

// io holds the standard-input file and lives until RunProcess returns, so the file exists for the
// child's whole run.
TRunResult RunAlrankd(const std::vector<std::string>& args, const std::string& stdin_text) {
    TTempDir io("alrank_cli");
    altest::TRunRequest job;
    job.args = {ALRANKD_PATH};
    job.args.insert(job.args.end(), args.begin(), args.end());
    job.stdinFile = io.Str() + "/in";
    WriteAll(job.stdinFile, stdin_text);
    return altest::RunProcess(job);
}

TServer::~TServer() = default;

// Listening on port 0 lets the system pick a free port, which the server reports on standard
// output. Standard error goes to log_path, so Log can explain a failed start.
bool TServer::Start(const std::string& db, const TPki& pki, const std::vector<std::string>& extra,
                    const std::string& log_path) {
    log_path_ = log_path;
    altest::TRunRequest job;
    job.args = {ALRANKD_PATH,  "serve", "--db",       db,         "--cert",
                pki.cert_path, "--key", pki.key_path, "--listen", "127.0.0.1:0"};
    job.args.insert(job.args.end(), extra.begin(), extra.end());
    job.errFile = log_path;
    if (!process_.Start(job)) return false;
    // The first line of standard output is the port; its end means it gave up.
    std::string line;
    if (!process_.ReadLine(line, std::chrono::seconds(60))) return false;
    // atoi gives 0 for a line that is not a number, so any other first line fails Start.
    port_ = std::atoi(line.c_str());
    return port_ > 0;
}

int TServer::Wait() { return process_.Finish(std::chrono::seconds(60)).status; }

std::string TServer::Log() const { return ReadAll(log_path_); }

// For "VmHWM:   2048 kB", atol skips the spaces after the six-character prefix and stops at " kB",
// giving 2048.
long TServer::PeakMemoryKib() const {
    if (pid() <= 0) return -1;
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid()) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TPgCluster::TPgCluster() {
    // The folder is made by the script (it must not exist yet); only its name is reserved here.
    TTempDir reserve("alrank_pg");
    // The unique reserved folder name plus "_cluster" gives the script a path nobody else uses.
    dir_ = reserve.Str() + "_cluster";
    altest::TRunRequest job;
    job.args = {"/bin/bash", std::string(AL_SOURCE_DIR) + "/scripts/pg-test-cluster.sh", "start", dir_};
    job.timeout = std::chrono::minutes(5);
    const TRunResult r = altest::RunProcess(job);
    std::string text = r.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (r.status == 0 && !text.empty()) {
        conninfo_ = text;
    } else {
        why_ = r.timedOut ? "the cluster script did not end" : r.err;
        // Only the last 2000 characters of standard error are kept.
        if (why_.size() > 2000) why_ = why_.substr(why_.size() - 2000);
    }
}

TPgCluster::~TPgCluster() {
    // Stop runs whenever a folder name was reserved, including after a failed start.
    if (dir_.empty()) return;
    altest::TRunRequest job;
    job.args = {"/bin/bash", std::string(AL_SOURCE_DIR) + "/scripts/pg-test-cluster.sh", "stop", dir_};
    job.timeout = std::chrono::minutes(2);
    altest::RunProcess(job);
}

// A blank line ends the header block; HTTP/1.0 means one request per connection.
std::string GetRequest(const std::string& path) {
    return "GET " + path +
           " HTTP/1.0\r\nHost: localhost\r\nUser-Agent: QUILLO/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n\r\n";
}

// Content-Length counts the bytes of body.
std::string PostRequest(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.0\r\nHost: localhost\r\nUser-Agent: QUILLO/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TTlsConn::~TTlsConn() { Close(); }

bool TTlsConn::Connect(int port, const std::string& ca_path, bool tls, int timeout_seconds, const char* from) {
    // Any earlier socket and TLS state is released before reuse.
    Close();
    // A write to a connection the server already closed must fail, not end the process.
    static const bool ignore_sigpipe = (signal(SIGPIPE, SIG_IGN), true);
    (void)ignore_sigpipe;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounded: a server that stops answering fails the exchange instead of hanging the test.
    timeval tv{timeout_seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding to from before connecting sets the source address; local port 0 lets the system pick
    // the port.
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
    if (!tls) return true;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // ctx_ and ssl_ are stored before each check, so Close frees them on any later failure.
    ctx_ = ctx;
    if (!ctx || SSL_CTX_load_verify_locations(ctx, ca_path.c_str(), nullptr) != 1) return false;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    ssl_ = ssl;
    // The first call sends the name for SNI; the second makes verification fail unless the
    // certificate names localhost.
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    SSL_set_fd(ssl, fd_);
    if (SSL_connect(ssl) != 1) {
        // Clearing the error queue keeps this failure out of later OpenSSL calls on the same
        // thread.
        ERR_clear_error();
        return false;
    }
    return true;
}

bool TTlsConn::Send(const std::string& bytes) {
    // With TLS any positive SSL_write counts as sent; a plain write must send every byte in one
    // call.
    if (ssl_) return SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size())) > 0;
    return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Stops at close, error or receive time-out and returns whatever arrived, so a time-out shows as a
// short answer.
std::string TTlsConn::ReadToClose() {
    std::string data;
    char buf[1023];
    if (ssl_) {
        int n;
        while ((n = SSL_read(static_cast<SSL*>(ssl_), buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
        ERR_clear_error();
    } else if (fd_ >= 0) {
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

// Reading one byte at a time takes nothing past this answer's body, leaving a following answer for
// the next call.
std::string TTlsConn::ReadAnswer() {
    std::string data;
    char c;
    auto read_one = [&] {
        if (ssl_) return SSL_read(static_cast<SSL*>(ssl_), &c, 1) == 1;
        return fd_ >= 0 && read(fd_, &c, 1) == 1;
    };
    size_t head_end = std::string::npos;
    while (head_end == std::string::npos) {
        if (!read_one()) return ERR_clear_error(), "";
        data += c;
        if (data.size() >= 4 && data.compare(data.size() - 4, 4, "\r\n\r\n") == 0) head_end = data.size();
    }
    // Only the exact "Content-Length: " spelling is found; without it the body counts as empty,
    // while "Content-Length: 7" needs 7 bytes after head_end.
    size_t length = 0, at = data.find("Content-Length: ");
    if (at != std::string::npos) length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
    while (data.size() < head_end + length) {
        if (!read_one()) return ERR_clear_error(), "";
        data += c;
    }
    return data;
}

void TTlsConn::Close() {
    if (ssl_) {
        // The TLS object is freed before its context, and the socket is closed last.
        SSL_shutdown(static_cast<SSL*>(ssl_));
        SSL_free(static_cast<SSL*>(ssl_));
        ERR_clear_error();
    }
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    if (fd_ >= 0) close(fd_);
    ssl_ = ctx_ = nullptr;
    fd_ = -1;
}

// "A\r\n\r\nB" gives "A", "" and "B": a CR directly followed by LF ends one line, while "\r\r"
// ends two.
std::vector<std::string> SplitLines(const std::string& data) {
    std::vector<std::string> lines;
    std::string cur;
    bool after_cr = false;
    for (char c : data) {
        if (c == '\n' && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // An empty tail is dropped, so data ending in a line end adds no extra empty line.
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

bool Exchange(int port, const std::string& ca_path, const std::string& request, std::vector<std::string>& lines) {
    // Cleared first, so a failed exchange leaves no lines. Connect's defaults apply: TLS,
    // 30-second time-outs, from 127.0.0.1.
    lines.clear();
    TTlsConn conn;
    if (!conn.Connect(port, ca_path) || !conn.Send(request)) return false;
    lines = SplitLines(conn.ReadToClose());
    return true;
}

std::vector<std::string> BodyLines(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].empty()) return {lines.begin() + static_cast<long>(i) + 1, lines.end()};
    return {};
}

std::string UploadForm(const std::string& user, const std::string& password, const std::string& song,
                       const std::string& level, long long score, unsigned seed) {
    auto esc = [](const std::string& s) {
        std::string o;
        for (char c : s) {
            // Only these four separators are escaped; other bytes, spaces included, go out raw,
            // and song and level are never escaped.
            if (c == '%' || c == '&' || c == '+' || c == '=') {
                char b[4];
                std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
                o += b;
            } else {
                o += c;
            }
        }
        return o;
    };
    char tail[64];
    // Unsigned subtraction wraps, printed as eight uppercase hex digits: seed 0x12345678 and score
    // 100 give "12345614".
    std::snprintf(tail, sizeof tail, "&score=%lld&error=%08X", score, seed - static_cast<unsigned>(score));
    return "usrid=" + esc(user) + "&passwd=" + esc(password) + "&mid=" + song + "&level=" + level + tail;
}

}  // namespace rankharness
