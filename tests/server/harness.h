// Test harness of the ranking server, shared by its tests and its load test:
// a certificate authority made at run time (the tests' throw-away CA),
// alrankd as a child process and its command-line use (through the tests'
// process runner, with a time-out), a throw-away PostgreSQL cluster, and a
// small HTTPS client that sends requests in the game's exact form and splits
// the answer into lines the way the game does. Folders are the tests'
// shared temporary folders (tests/support/temp_dir.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rankharness {

using altest::TRunResult;
using altest::TTempDir;

// A CA and a server certificate for "localhost" and 127.0.0.1, written as
// PEM files into dir: ca.pem, cert.pem, key.pem.
struct TPki {
    std::string ca_path, cert_path, key_path;
};
TPki MakePki(const std::string& dir);

// Runs alrankd with args, standard input from stdin_text, to its end (at
// most a minute); status is its exit status.
TRunResult RunAlrankd(const std::vector<std::string>& args, const std::string& stdin_text = "");

// alrankd serve as a child process.
class TServer {
public:
    TServer() = default;
    ~TServer();
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    // Starts "alrankd serve --db db --cert .. --key .. --listen 127.0.0.1:0"
    // plus extra; false when no port line arrives (stderr kept in Log()).
    bool Start(const std::string& db, const TPki& pki, const std::vector<std::string>& extra,
               const std::string& log_path);
    int port() const { return port_; }
    pid_t pid() const { return process_.Pid(); }
    void Signal(int sig) { process_.Signal(sig); }
    // Waits for the end (a minute at most, then it is killed); its exit
    // status, -1 when a signal ended it.
    int Wait();
    std::string Log() const;
    // The most resident memory the process has used so far (VmHWM), in KiB; -1 when unknown.
    long PeakMemoryKib() const;

private:
    altest::TChildProcess process_;
    int port_ = 0;
    std::string log_path_;
};

// A PostgreSQL cluster from scripts/pg-test-cluster.sh; Conninfo() is empty
// (with the reason in Why()) when it could not start.
class TPgCluster {
public:
    TPgCluster();
    ~TPgCluster();
    const std::string& Conninfo() const { return conninfo_; }
    const std::string& Why() const { return why_; }

private:
    std::string dir_, conninfo_, why_;
};

// The game's request forms (HTTP/1.0, one request per connection).
std::string GetRequest(const std::string& path);
std::string PostRequest(const std::string& path, const std::string& body);

// Sends request over TLS to 127.0.0.1:port, verifying the server against
// ca_path and the name "localhost"; reads until the server closes and
// splits the bytes into lines (CR, LF or CR LF each end one line; a last
// unended line counts). False when the connection or handshake fails.
bool Exchange(int port, const std::string& ca_path, const std::string& request, std::vector<std::string>& lines);

// One TLS connection to 127.0.0.1:port, for tests that send a request in
// pieces or hold a connection open.
class TTlsConn {
public:
    TTlsConn() = default;
    ~TTlsConn();
    TTlsConn(const TTlsConn&) = delete;
    TTlsConn& operator=(const TTlsConn&) = delete;
    // tls false: only the TCP connection is made. Reads and writes give up
    // after timeout_seconds. from: the local address to connect from (any
    // of 127.0.0.0/8), so that a test can be two client addresses.
    bool Connect(int port, const std::string& ca_path, bool tls = true, int timeout_seconds = 30,
                 const char* from = "127.0.0.1");
    bool Send(const std::string& bytes);
    // Reads until the server closes; the bytes received.
    std::string ReadToClose();
    // Reads one answer (header block and a body of its Content-Length) on a
    // connection that stays open; empty when the server closes first.
    std::string ReadAnswer();
    void Close();

private:
    int fd_ = -1;
    void* ctx_ = nullptr;
    void* ssl_ = nullptr;
};

// Splits received bytes into lines the way the game does.
std::vector<std::string> SplitLines(const std::string& data);

// The lines after the header block (everything after the first empty line).
std::vector<std::string> BodyLines(const std::vector<std::string>& lines);

// The request body of an upload, with the check value made from seed.
std::string UploadForm(const std::string& user, const std::string& password, const std::string& song,
                       const std::string& level, long long score, unsigned seed);

}  // namespace rankharness
