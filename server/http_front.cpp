/*
 * Runs the HTTPS front. RunFront builds a TFrontServer from TFrontOptions, adds a bounded worker
 * pool, a per-client token bucket checked before routing, and a log line per request. It routes
 * the three game scripts to TRankService through Answer, binds, and serves until a stop signal.
 * Handlers pass log data to the logger through a thread-local note and code, which works because
 * each worker thread handles one request at a time. One dedicated thread takes SIGTERM/SIGINT with
 * sigwait, so those signals must first be blocked in every other thread.
 */
#include "server/http_front.h"

#include "server/front_server.h"
#include "server/web_site.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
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
    // A count of zero or less still gets one worker. All workers start here and live until
    // shutdown.
    explicit TBoundedPool(int n) : limit_(static_cast<size_t>(n > 0 ? n : 1)) {
        for (size_t i = 0; i < limit_; ++i) threads_.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(mu_);
        // Busy workers plus queued jobs stay below the limit, so a job is queued only when an idle
        // worker will take it. With limit 4 and 3 busy, one job may wait; a second enqueue blocks
        // the accepting thread.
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
        // Workers drain the jobs still queued before they return, so queued connections are still
        // served after shutdown starts.
        for (std::thread& t : threads_) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mu_);
                work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                // The wait returns either on a job or on stop. An empty queue here therefore means
                // stop was set.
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
            // Wakes an enqueue that is waiting for a worker to free up.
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
    // Burst is at least 1, so a single request can always pass once the bucket is full.
    TRateLimiter(double rate, double burst) : rate_(rate), burst_(burst < 1 ? 1 : burst) {}
    bool Allow(const std::string& client) {
        // A rate of zero or less turns the limit off without touching the table.
        if (rate_ <= 0) return true;
        auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mu_);
        if (buckets_.size() > 50000) Prune(now);
        // A new client starts with a full bucket. With rate 20 and burst 40, it may send 40
        // requests at once; the 41st is refused until 0.05 s later, when one token has come back.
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
            // A bucket that would be full by now looks the same as a new one, so dropping it
            // changes no answer.
            if (it->second.tokens + dt * rate_ >= burst_) it = buckets_.erase(it);
            else ++it;
        }
        if (buckets_.size() > 50000) buckets_.clear();   // a flood of addresses: start over
    }
    double rate_, burst_;
    std::mutex mu_;
    std::unordered_map<std::string, TBucket> buckets_;
};

// The log note of the request being handled on this thread.
thread_local std::string t_note;
thread_local int t_code = -1;
std::mutex g_log_mu;

void WriteLogLine(const std::string& address, const std::string& method, const std::string& raw_path, int status,
                  const std::string& code, const std::string& note) {
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // The method and path are outside input: keep them printable and short.
    auto printable = [](const std::string& s, size_t n) {
        std::string out;
        for (char c : s.substr(0, n)) out += (c >= 0x21 && c <= 0x7E) ? c : '?';
        return out.empty() ? std::string("-") : out;
    };
    std::lock_guard<std::mutex> lock(g_log_mu);
    std::fprintf(stderr, "%s %s %s %s %d %s%s%s\n", when, address.c_str(), printable(method, 16).c_str(),
                 printable(raw_path, 200).c_str(), status, code.c_str(), note.empty() ? "" : " ", note.c_str());
}

void LogLine(const httplib::Request& req, const httplib::Response& res) {
    // Code -1 (no game answer) logs as "-", 0 as "OK", and 7 as "ERROR:7".
    std::string code = t_code < 0 ? "-" : (t_code == 0 ? "OK" : "ERROR:" + std::to_string(t_code));
    WriteLogLine(req.remote_addr, req.method, req.path, res.status, code, t_note);
    // Reset after logging, because the same worker thread will handle the next request.
    t_note.clear();
    t_code = -1;
}

void Answer(httplib::Response& res, TRankAnswer a) {
    t_note = std::move(a.note);
    // A busy answer leaves t_code at -1, so its log line shows "-".
    if (a.busy) {   // no password check could start in time
        res.status = 503;
        res.set_header("Retry-After", "1");
        res.set_content("busy\r\n", "text/plain");
        return;
    }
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
    // sigwait needs the same set that BlockStopSignals blocked.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Writes to a closed peer then fail with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    TConnectionLimits limits;
    // The handshake deadline never exceeds the request time-out. Handshake 3 with timeout 2 gives
    // 2.
    limits.handshake_seconds = std::min(o.handshake_seconds, o.timeout_seconds);
    limits.request_seconds = o.timeout_seconds;
    limits.max_body = o.max_body;
    limits.max_per_address = o.max_per_address;
    const bool log = o.log_requests;
    TFrontServer server(o.cert_path.c_str(), o.key_path.c_str(), limits,
                        [log](const std::string& address, const std::string& method, const std::string& path,
                              int status, const std::string& why) {
                            if (!log) return;
                            if (status == 0) {
                                std::lock_guard<std::mutex> lock(g_log_mu);
                                std::fprintf(stderr, "alrankd: %s\n", why.c_str());
                            } else {
                                WriteLogLine(address, method, path, status, "-", why);
                            }
                        });
    if (!server.is_valid()) {
        std::fprintf(stderr, "alrankd: cannot use the certificate %s or key %s\n", o.cert_path.c_str(),
                     o.key_path.c_str());
        return false;
    }
    SSL_CTX_set_min_proto_version(server.ssl_context(), TLS1_2_VERSION);

    TRateLimiter limiter(o.rate_per_second, o.rate_burst);
    const int max_conn = o.max_connections;
    // Each listen builds the pool through this factory, so at most max_conn connections are served
    // at once; the rest wait in the listen queue.
    server.new_task_queue = [max_conn] { return new TBoundedPool(max_conn); };
    server.set_payload_max_length(o.max_body);
    server.set_tcp_nodelay(true);
    if (o.log_requests) server.set_logger(LogLine);

    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        t_note.clear();   // nothing of an earlier request on this thread reaches this one's log line
        t_code = -1;
        // Clients are grouped as for the connection limits, so one IPv6 /64 shares one bucket.
        if (limiter.Allow(ClientGroup(req.remote_addr))) return httplib::Server::HandlerResponse::Unhandled;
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
        // A negative result from bind_to_any_port means binding failed.
        if (port < 0) port = -1;
    } else if (!server.bind_to_port(o.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "alrankd: cannot listen on %s:%d\n", o.host.c_str(), o.port);
        return false;
    }
    // Room in the kernel's queue for as many clients as are served at once, and more.
    server.SetBacklog(std::min(4096, std::max(128, 2 * o.max_connections)));
    // Called only after a successful bind, so the caller sees the real port, even when port 0
    // asked for a free one.
    on_bound(port);

    std::atomic<bool> signalled{false}, finished{false};
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        // finished is set when the server ends on its own. The SIGTERM sent at that point only
        // wakes this thread and does not count as a stop.
        if (!finished) {
            signalled = true;
            std::fprintf(stderr, "alrankd: signal %d, finishing requests in flight\n", sig);
            server.Stop();
        }
    });
    // A stop by signal ends listening normally, so it counts as success even if listen reports
    // failure.
    bool ok = server.listen_after_bind() || signalled;
    // When the server ended without a signal, wake the stopper with one.
    finished = true;
    // SIGTERM is blocked in the stopper thread, so this signal is taken by its sigwait and does
    // not end the process.
    if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
    server.stop();
    stopper.join();
    return ok;
}
