#include "server/http_front.h"

#include "server/web_site.h"

#include <httplib.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// A fixed set of worker threads, one connection each. When every worker is
// busy, enqueue (called by the accepting thread) waits, so further clients
// stay in the kernel's listen queue instead of piling up here.
class TBoundedPool final : public httplib::TaskQueue {
public:
    explicit TBoundedPool(int n) : limit_(static_cast<size_t>(n > 0 ? n : 1)) {
        for (size_t i = 0; i < limit_; ++i) threads_.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(mu_);
        room_.wait(lock, [&] { return busy_ + jobs_.size() < limit_; });
        jobs_.push_back(std::move(fn));
        work_.notify_one();
    }
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mu_);
                work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;   // stopping, nothing left
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                ++busy_;
            }
            fn();
            {
                std::lock_guard<std::mutex> lock(mu_);
                --busy_;
            }
            room_.notify_one();
        }
    }
    size_t limit_;
    size_t busy_ = 0;
    bool stop_ = false;
    std::mutex mu_;
    std::condition_variable work_, room_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
};

// Token bucket per client address. The table is bounded: when it grows past
// its cap, buckets that have refilled completely (idle clients) are dropped.
class TRateLimiter {
public:
    TRateLimiter(double rate, double burst) : rate_(rate), burst_(burst < 1 ? 1 : burst) {}
    bool Allow(const std::string& client) {
        if (rate_ <= 0) return true;
        auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mu_);
        if (buckets_.size() > 50000) Prune(now);
        auto [it, fresh] = buckets_.try_emplace(client, TBucket{burst_, now});
        TBucket& b = it->second;
        if (!fresh) {
            double dt = std::chrono::duration<double>(now - b.at).count();
            b.tokens = std::min(burst_, b.tokens + dt * rate_);
            b.at = now;
        }
        if (b.tokens < 1) return false;
        b.tokens -= 1;
        return true;
    }

private:
    struct TBucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    void Prune(std::chrono::steady_clock::time_point now) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            double dt = std::chrono::duration<double>(now - it->second.at).count();
            if (it->second.tokens + dt * rate_ >= burst_) it = buckets_.erase(it);
            else ++it;
        }
        if (buckets_.size() > 50000) buckets_.clear();   // a flood of addresses: start over
    }
    double rate_, burst_;
    std::mutex mu_;
    std::unordered_map<std::string, TBucket> buckets_;
};

// Open TLS connections per client address. A connection counts from its
// ClientHello until its TLS session is freed; one beyond the limit gets its
// handshake refused, so a single address cannot take every worker for
// itself. (Connections that never start a handshake are dropped by the
// time-out.)
class TAddressCap {
public:
    explicit TAddressCap(int limit, bool log) : limit_(limit), log_(log) {}

    // Hooks the count into the server's TLS context; the cap must outlive every session of it.
    void Install(SSL_CTX* ctx) {
        if (limit_ <= 0) return;
        SSL_CTX_set_client_hello_cb(ctx, &TAddressCap::OnClientHello, this);
    }

private:
    // What a counted session holds: released when the session is freed.
    struct TSlot {
        TAddressCap* cap;
        std::string address;
    };

    static int SlotIndex() {
        static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &TAddressCap::FreeSlot);
        return index;
    }

    static void FreeSlot(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
        auto* slot = static_cast<TSlot*>(ptr);
        if (!slot) return;
        slot->cap->Release(slot->address);
        delete slot;
    }

    static int OnClientHello(SSL* ssl, int* alert, void* arg) {
        auto* cap = static_cast<TAddressCap*>(arg);
        const int index = SlotIndex();
        if (index < 0 || SSL_get_ex_data(ssl, index)) return SSL_CLIENT_HELLO_SUCCESS;   // counted already (retry)
        std::string address = PeerAddress(SSL_get_fd(ssl));
        if (!cap->Take(address)) {
            if (cap->log_) std::fprintf(stderr, "alrankd: %s has too many connections open, one refused\n", address.c_str());
            *alert = SSL_AD_INTERNAL_ERROR;
            return SSL_CLIENT_HELLO_ERROR;
        }
        auto* slot = new TSlot{cap, address};
        if (!SSL_set_ex_data(ssl, index, slot)) {
            cap->Release(address);
            delete slot;
        }
        return SSL_CLIENT_HELLO_SUCCESS;
    }

    static std::string PeerAddress(int fd) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        char host[NI_MAXHOST] = "?";
        if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
            getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            return "?";
        return host;
    }

    bool Take(const std::string& address) {
        std::lock_guard<std::mutex> lock(mu_);
        int& n = open_[address];
        if (n >= limit_) return false;
        ++n;
        return true;
    }

    void Release(const std::string& address) {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = open_.find(address);
        if (it != open_.end() && --it->second <= 0) open_.erase(it);
    }

    const int limit_;
    const bool log_;
    std::mutex mu_;
    std::unordered_map<std::string, int> open_;   // only addresses with open connections
};

// Stopping without dropping work: the listening socket is shut down, so the
// accept loop ends and no new connection is taken, while connections already
// accepted are served to the end (the library's own stop would also drop
// connections accepted but not yet read from).
class TFrontServer final : public httplib::SSLServer {
public:
    using httplib::SSLServer::SSLServer;
    void StopAccepting() {
        socket_t s = svr_sock_;
        if (s != INVALID_SOCKET) ::shutdown(s, SHUT_RDWR);
    }
};

// The log note of the request being handled on this thread.
thread_local std::string t_note;
thread_local int t_code = -1;
std::mutex g_log_mu;

void LogLine(const httplib::Request& req, const httplib::Response& res) {
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::string code = t_code < 0 ? "-" : (t_code == 0 ? "OK" : "ERROR:" + std::to_string(t_code));
    // The path is outside input: keep it printable and short.
    std::string path;
    for (char c : req.path.substr(0, 200)) path += (c >= 0x21 && c <= 0x7E) ? c : '?';
    std::lock_guard<std::mutex> lock(g_log_mu);
    std::fprintf(stderr, "%s %s %s %s %d %s%s%s\n", when, req.remote_addr.c_str(), req.method.c_str(), path.c_str(),
                 res.status, code.c_str(), t_note.empty() ? "" : " ", t_note.c_str());
    t_note.clear();
    t_code = -1;
}

void Answer(httplib::Response& res, TRankAnswer a) {
    t_note = std::move(a.note);
    t_code = a.code;
    res.status = 200;   // the game reads the trailer only behind a status line with "OK"
    res.set_content(std::move(a.body), "text/plain; charset=Shift_JIS");
}

}  // namespace

void BlockStopSignals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
}

bool RunFront(const TFrontOptions& o, TRankService& service, const std::function<void(int)>& on_bound) {
    // SIGTERM and SIGINT are taken by a thread of our own (sigwait).
    BlockStopSignals();
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    signal(SIGPIPE, SIG_IGN);

    // Declared before the server: its sessions release their slots when the server frees them.
    TAddressCap address_cap(o.max_per_address, o.log_requests);
    TFrontServer server(o.cert_path.c_str(), o.key_path.c_str());
    if (!server.is_valid()) {
        std::fprintf(stderr, "alrankd: cannot use the certificate %s or key %s\n", o.cert_path.c_str(),
                     o.key_path.c_str());
        return false;
    }
    SSL_CTX_set_min_proto_version(server.ssl_context(), TLS1_2_VERSION);
    address_cap.Install(server.ssl_context());

    TRateLimiter limiter(o.rate_per_second, o.rate_burst);
    const int max_conn = o.max_connections;
    server.new_task_queue = [max_conn] { return new TBoundedPool(max_conn); };
    server.set_payload_max_length(o.max_body);
    server.set_read_timeout(o.timeout_seconds, 0);
    server.set_write_timeout(o.timeout_seconds, 0);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    server.set_tcp_nodelay(true);
    if (o.log_requests) server.set_logger(LogLine);

    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        t_note.clear();   // nothing of an earlier request on this thread reaches this one's log line
        t_code = -1;
        if (limiter.Allow(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
        t_note = "rate limited";
        res.status = 429;
        res.set_content("too many requests\r\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get(kSongListScript, [&](const httplib::Request&, httplib::Response& res) { Answer(res, service.SongList()); });
    server.Post(kRankingScript,
                [&](const httplib::Request& req, httplib::Response& res) { Answer(res, service.Ranking(req.body)); });
    server.Post(kUploadScript,
                [&](const httplib::Request& req, httplib::Response& res) { Answer(res, service.Upload(req.body)); });
    if (o.web) InstallWebSite(server, *o.web);   // after the game's paths, which keep theirs

    int port = o.port;
    if (port == 0) {
        port = server.bind_to_any_port(o.host);
        if (port < 0) port = -1;
    } else if (!server.bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "alrankd: cannot listen on %s:%d\n", o.host.c_str(), o.port);
        return false;
    }
    on_bound(port);

    std::atomic<bool> signalled{false}, finished{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        if (!finished) {
            signalled = true;
            std::fprintf(stderr, "alrankd: signal %d, finishing requests in flight\n", sig);
            server.StopAccepting();
        }
    });
    // The accept loop reports failure when its socket is shut down under it;
    // after a stop signal that is the normal end.
    bool ok = server.listen_after_bind() || signalled;
    // When the server ended without a signal, wake the stopper with one.
    finished = true;
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
    server.stop();
    stopper.join();
    return ok;
}
