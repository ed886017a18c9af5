#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace altest {

namespace {

std::vector<std::string> MergedEnv(const std::vector<std::string>& changes, bool inherit) {
    std::vector<std::string> env;
    if (inherit)
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& c : changes) {
        const std::string name = c.substr(0, c.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (c.find('=') != std::string::npos) env.push_back(c);
    }
    return env;
}

}  // namespace

TRunResult RunProcess(const TRunRequest& job) {
    TRunResult r;
    if (job.args.empty()) return r;
    std::vector<std::string> args = job.args, env = MergedEnv(job.env, job.inheritEnv);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string in = job.stdinFile.empty() ? "/dev/null" : job.stdinFile;

    int outPipe[2], errPipe[2], failPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return r;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]), ::close(outPipe[1]);
        return r;
    }
    if (::pipe2(failPipe, O_CLOEXEC) != 0) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
        return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        const int inFd = ::open(in.c_str(), O_RDONLY);
        if (inFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(job.mergeErr ? outPipe[1] : errPipe[1], 2) < 0 ||
            (!job.cwd.empty() && ::chdir(job.cwd.c_str()) != 0)) {
            const int e = errno;
            (void)!::write(failPipe[1], &e, sizeof e);
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        const int e = errno;
        (void)!::write(failPipe[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(outPipe[1]), ::close(errPipe[1]), ::close(failPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]), ::close(errPipe[0]), ::close(failPipe[0]);
        return r;
    }
    int childErr = 0;
    r.started = ::read(failPipe[0], &childErr, sizeof childErr) != ssize_t(sizeof childErr);
    ::close(failPipe[0]);

    const auto deadline = std::chrono::steady_clock::now() + job.timeout;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            r.timedOut = true;
            break;
        }
        const int n = ::poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    // Both pipes closed: the program has ended or handed them on; wait with the
    // same deadline.
    int st = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &st, r.timedOut ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return r;
        if (w == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                r.timedOut = true;
            } else {
                ::usleep(2000);
            }
        }
    }
    r.status = (!r.timedOut && WIFEXITED(st) && r.started) ? WEXITSTATUS(st) : -1;
    return r;
}

TRunResult RunProcess(const std::vector<std::string>& args) {
    TRunRequest job;
    job.args = args;
    return RunProcess(job);
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '\'') quoted = false;
            else w += c;
        } else if (c == '\'') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(w), w.clear(), inWord = false;
        } else {
            w += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(w);
    return words;
}

}  // namespace altest
