/*
 * Runs a program with fork and execve, capturing its standard output and error through pipes and
 * reading them with poll until they close or a deadline passes. Start also opens a close-on-exec
 * pipe through which the child reports errno when redirection or exec fails, so a failed start is
 * known before Start returns. ReadLine and Finish both fill result_ through Pump. Finish then
 * reaps the program with waitpid and kills it at the deadline. RunProcess is Start followed by
 * Finish, and SplitWords turns a command line into args.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace altest {

namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// Each change first drops every entry of its name; "NAME=value" is then appended, while a bare
// "NAME" only removes. For example, "HOME=/x" replaces the inherited HOME.
std::vector<std::string> MergedEnv(const std::vector<std::string>& changes, bool inherit) {
    std::vector<std::string> env;
    if (inherit)
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& c : changes) {
        const std::string name = c.substr(0, c.find('='));
        // Matching on name plus '=' keeps "PATH" from removing "PATHEXT=...".
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (c.find('=') != std::string::npos) env.push_back(c);
    }
    return env;
}

// Time left until deadline, clamped to zero once it has passed.
milliseconds Left(TClock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - TClock::now()));
}

void CloseAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

}  // namespace

// Kills a program still running and waits for it, retrying waitpid on EINTR so the child is reaped
// before the pipes close.
TChildProcess::~TChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
    }
    CloseAll({fds_[0], fds_[1]});
}

bool TChildProcess::Start(const TRunRequest& job) {
    // Fails while a program is still running, or when there is no program path.
    if (pid_ > 0 || job.args.empty()) return false;
    result_ = TRunResult{};
    // These are copies because execve needs non-const char pointers into strings that live until
    // exec.
    std::vector<std::string> args = job.args, env = MergedEnv(job.env, job.inheritEnv);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string in = job.stdinFile.empty() ? "/dev/null" : job.stdinFile;
    // Standard error gets its own pipe only when it is neither logged to a file nor merged into
    // output.
    const bool errPiped = job.errFile.empty() && !job.mergeErr;

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, failPipe[2] = {-1, -1};
    // O_CLOEXEC closes these ends in the executed program, but the dup2 copies on 0, 1 and 2 stay
    // open; failPipe's write end closing at exec is what the parent's read waits for.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || (errPiped && ::pipe2(errPipe, O_CLOEXEC) != 0) ||
        ::pipe2(failPipe, O_CLOEXEC) != 0) {
        CloseAll({outPipe[0], outPipe[1], errPipe[0], errPipe[1], failPipe[0], failPipe[1]});
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        const int inFd = ::open(in.c_str(), O_RDONLY);
        // Standard error goes to its pipe, to the output pipe when merged, or to the log file
        // opened for appending (created with mode 0600).
        const int errFd = errPiped       ? errPipe[1]
                          : job.mergeErr ? outPipe[1]
                                         : ::open(job.errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (inFd < 0 || errFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errFd, 2) < 0 ||
            (!job.cwd.empty() && ::chdir(job.cwd.c_str()) != 0)) {
            const int e = errno;
            (void)!::write(failPipe[1], &e, sizeof e);
            ::_exit(127);
        }
        ::execve(argv[0], argv.data(), envp.data());
        // execve only returns on failure; its errno is reported the same way as a failed
        // redirection.
        const int e = errno;
        (void)!::write(failPipe[1], &e, sizeof e);
        ::_exit(127);
    }
    // The parent closes its copies of the write ends, so its reads see end-of-file once the child
    // closes them.
    CloseAll({outPipe[1], errPipe[1], failPipe[1]});
    if (pid < 0) {
        CloseAll({outPipe[0], errPipe[0], failPipe[0]});
        return false;
    }
    int childErr = 0;
    // The read blocks until exec succeeds (end-of-file, 0 bytes) or the child writes its errno;
    // only a whole int counts as a failed start.
    const bool started = ::read(failPipe[0], &childErr, sizeof childErr) != ssize_t(sizeof childErr);
    ::close(failPipe[0]);
    // A failed child has already exited with status 127; it is reaped here so it does not linger.
    if (!started) {
        CloseAll({outPipe[0], errPipe[0]});
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    pid_ = pid;
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
    result_.started = true;
    return true;
}

bool TChildProcess::Pump(milliseconds wait) {
    // poll ignores negative descriptors, so a stream already closed reports nothing.
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    // Each wait is capped at one second; a timeout or interruption (n <= 0) reports the outputs as
    // still open.
    const int n = ::poll(fds, 2, int(std::min<long long>(wait.count(), 1000)));
    if (n <= 0) return true;
    std::string* sinks[2] = {&result_.out, &result_.err};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP and POLLERR also lead to a read, which returns 0 or fails and so closes the
        // stream.
        if (fds_[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        const ssize_t got = ::read(fds_[i], buf, sizeof buf);
        if (got > 0) {
            sinks[i]->append(buf, size_t(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return fds_[0] >= 0 || fds_[1] >= 0;
}

// Lines already buffered are returned first, even after output has closed or with a zero timeout;
// a partial line stays in out until its newline arrives.
bool TChildProcess::ReadLine(std::string& line, milliseconds timeout) {
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        const size_t end = result_.out.find('\n');
        if (end != std::string::npos) {
            line = result_.out.substr(0, end);
            result_.out.erase(0, end + 1);
            return true;
        }
        if (fds_[0] < 0 || Left(deadline).count() == 0) return false;
        Pump(Left(deadline));
    }
}

// A program that exited returns its code; a timed-out or signalled one gets -1. For example, a
// SIGKILL gives status -1 and signal 9.
void TChildProcess::Reap(int st) {
    result_.status = (!result_.timedOut && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    result_.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    pid_ = -1;
}

bool TChildProcess::Ended() {
    if (pid_ <= 0) return true;
    int st = 0;
    // WNOHANG returns 0 while the program still runs.
    if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
    Reap(st);
    return true;
}

void TChildProcess::Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

TRunResult TChildProcess::Finish(milliseconds timeout) {
    const auto deadline = TClock::now() + timeout;
    // Reads until both outputs close; at the deadline the program is killed and reading stops.
    while (Pump(Left(deadline))) {
        if (Left(deadline).count() == 0) {
            Signal(SIGKILL);
            result_.timedOut = true;
            break;
        }
    }
    CloseAll({fds_[0], fds_[1]});
    fds_[0] = fds_[1] = -1;
    // Both outputs closed: the program has ended or handed them on; wait
    // with the same deadline.
    while (pid_ > 0) {
        int st = 0;
        // After a kill this blocks until the program is gone; otherwise it polls every 2 ms,
        // killing the program once the deadline passes.
        const pid_t w = ::waitpid(pid_, &st, result_.timedOut ? 0 : WNOHANG);
        if (w == pid_) {
            Reap(st);
        } else if (w < 0 && errno != EINTR) {
            // Any other waitpid error stops the wait and leaves the status as it was.
            pid_ = -1;
        } else if (w == 0) {
            if (Left(deadline).count() == 0) {
                Signal(SIGKILL);
                result_.timedOut = true;
            } else {
                ::usleep(2000);
            }
        }
    }
    if (result_.timedOut) result_.status = -1;
    // result_ is reset, so a later Finish starts from defaults.
    TRunResult r = std::move(result_);
    result_ = TRunResult{};
    return r;
}

TRunResult RunProcess(const TRunRequest& job) {
    TChildProcess child;
    // A failed start returns the defaults: started false, status -1.
    if (!child.Start(job)) return TRunResult{};
    return child.Finish(job.timeout);
}

TRunResult RunProcess(const std::vector<std::string>& args) {
    TRunRequest job;
    job.args = args;
    return RunProcess(job);
}

// Only space, tab and newline separate words, and there are no escapes. A quote opens a word even
// when nothing follows it, so '' gives an empty word, and "a 'b c'd" gives a and "b cd". An
// unclosed quote takes the rest of the line.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '\'')
                quoted = false;
            else
                w += c;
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
