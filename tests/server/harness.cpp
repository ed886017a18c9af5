#include "tests/server/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef ALRANKD_PATH
#error "ALRANKD_PATH must name the alrankd executable"
#endif
#ifndef AL_SOURCE_DIR
#error "AL_SOURCE_DIR must name the source folder"
#endif

extern char** environ;

namespace rankharness {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void Die(const std::string& what) { throw std::runtime_error(what); }

EVP_PKEY* NewKey() {
    EVP_PKEY* k = EVP_EC_gen("P-256");
    if (!k) Die("EC key generation failed");
    return k;
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) Die("bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    X509* c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 7 * 24 * 3600);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    if (!issuer) {
        AddExt(c, c, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExt(c, c, NID_subject_key_identifier, "hash");
    } else {
        AddExt(c, issuer, NID_basic_constraints, "critical,CA:FALSE");
        AddExt(c, issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        AddExt(c, issuer, NID_ext_key_usage, "serverAuth");
    }
    if (!X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256())) Die("certificate signing failed");
    return c;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Die("cannot write " + path);
    bool ok = cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    if (!ok) Die("cannot write " + path);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& in_path, const std::string& out_path,
            const std::string& err_path) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in_path.empty() ? "/dev/null" : in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) Die("cannot start " + argv[0]);
    return pid;
}

}  // namespace

TPki MakePki(const std::string& dir) {
    EVP_PKEY* ca_key = NewKey();
    X509* ca = NewCert(ca_key, "alrankd test CA", nullptr, nullptr, 1);
    EVP_PKEY* key = NewKey();
    X509* cert = NewCert(key, "localhost", ca, ca_key, 2);
    TPki p{dir + "/ca.pem", dir + "/cert.pem", dir + "/key.pem"};
    WritePem(p.ca_path, ca, nullptr);
    WritePem(p.cert_path, cert, nullptr);
    WritePem(p.key_path, nullptr, key);
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(ca_key);
    return p;
}

TTempDir::TTempDir(const std::string& tag) {
    std::string templ = (fs::temp_directory_path() / ("alrank_" + tag + "_XXXXXX")).string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) Die("mkdtemp failed");
    path_ = buf.data();
}

TTempDir::~TTempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TRunResult RunAlrankd(const std::vector<std::string>& args, const std::string& stdin_text) {
    TTempDir io("cli");
    std::string in = io.path() + "/in", out = io.path() + "/out", err = io.path() + "/err";
    std::ofstream(in, std::ios::binary) << stdin_text;
    std::vector<std::string> argv{ALRANKD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = Spawn(argv, in, out, err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    TRunResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

TServer::~TServer() {
    if (pid_ > 0) {
        Signal(SIGKILL);
        Wait();
    }
}

bool TServer::Start(const std::string& db, const TPki& pki, const std::vector<std::string>& extra,
                    const std::string& log_path) {
    log_path_ = log_path;
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> argv{ALRANKD_PATH, "serve",   "--db",     db,       "--cert", pki.cert_path,
                                  "--key",      pki.key_path, "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addopen(&fa, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        return false;
    }
    // The first line of standard output is the port; EOF means it gave up.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
    return port_ > 0;
}

void TServer::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

int TServer::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

std::string TServer::Log() const { return ReadAll(log_path_); }

long TServer::PeakMemoryKib() const {
    if (pid_ <= 0) return -1;
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid_) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TPgCluster::TPgCluster() {
    // The folder is made by the script (it must not exist yet); only its name is reserved here.
    TTempDir reserve("pg");
    dir_ = reserve.path() + "_cluster";
    std::string out = reserve.path() + "/out", err = reserve.path() + "/err";
    pid_t pid = Spawn({"/bin/bash", std::string(AL_SOURCE_DIR) + "/scripts/pg-test-cluster.sh", "start", dir_}, "",
                      out, err);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string text = ReadAll(out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty()) {
        conninfo_ = text;
    } else {
        why_ = ReadAll(err);
        if (why_.size() > 2000) why_ = why_.substr(why_.size() - 2000);
    }
}

TPgCluster::~TPgCluster() {
    if (dir_.empty()) return;
    TTempDir io("pgstop");
    pid_t pid = Spawn({"/bin/bash", std::string(AL_SOURCE_DIR) + "/scripts/pg-test-cluster.sh", "stop", dir_}, "",
                      io.path() + "/out", io.path() + "/err");
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string GetRequest(const std::string& path) {
    return "GET " + path +
           " HTTP/1.0\r\nHost: localhost\r\nUser-Agent: QUILLO/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n\r\n";
}

std::string PostRequest(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.0\r\nHost: localhost\r\nUser-Agent: QUILLO/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TTlsConn::~TTlsConn() { Close(); }

bool TTlsConn::Connect(int port, const std::string& ca_path, bool tls, int timeout_seconds, const char* from) {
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
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
    if (!tls) return true;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ctx_ = ctx;
    if (!ctx || SSL_CTX_load_verify_locations(ctx, ca_path.c_str(), nullptr) != 1) return false;
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    ssl_ = ssl;
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    SSL_set_fd(ssl, fd_);
    if (SSL_connect(ssl) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

bool TTlsConn::Send(const std::string& bytes) {
    if (ssl_) return SSL_write(static_cast<SSL*>(ssl_), bytes.data(), static_cast<int>(bytes.size())) > 0;
    return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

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
        SSL_shutdown(static_cast<SSL*>(ssl_));
        SSL_free(static_cast<SSL*>(ssl_));
        ERR_clear_error();
    }
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
    if (fd_ >= 0) close(fd_);
    ssl_ = ctx_ = nullptr;
    fd_ = -1;
}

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
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

bool Exchange(int port, const std::string& ca_path, const std::string& request, std::vector<std::string>& lines) {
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
    std::snprintf(tail, sizeof tail, "&score=%lld&error=%08X", score, seed - static_cast<unsigned>(score));
    return "usrid=" + esc(user) + "&passwd=" + esc(password) + "&mid=" + song + "&level=" + level + tail;
}

}  // namespace rankharness
