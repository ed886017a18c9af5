// Runs a program with a time-out, capturing what it prints: to its end
// (RunProcess), or left running while the test goes on (TChildProcess, for
// servers and programs the test signals).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace altest {

struct TRunRequest {
    std::vector<std::string> args;  // args[0] is the program's path
    // "NAME=value" entries replacing or adding to the inherited environment;
    // "NAME" alone removes the variable.
    std::vector<std::string> env;
    bool inheritEnv = true;  // false: env is the whole environment
    std::string cwd;         // "" keeps the current folder
    std::string stdinFile;   // "" reads /dev/null
    bool mergeErr = false;   // standard error into out, interleaved as printed
    // Standard error appended to this file instead of captured (a server's
    // log, read while it runs).
    std::string errFile;
    std::chrono::milliseconds timeout{60000};
};

struct TRunResult {
    int status = -1;  // exit status; -1 when it was killed or could not start
    int signal = 0;   // the signal that ended it, 0 when it exited
    bool started = false;
    bool timedOut = false;  // killed after the time-out
    std::string out, err;
};

TRunResult RunProcess(const TRunRequest& job);
// args[0] is the program's path; inherited environment and folder.
TRunResult RunProcess(const std::vector<std::string>& args);

// A program running beside the test. Its output is collected while the test
// reads lines or waits; the destructor kills a program still running.
class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // False when the program cannot be started (job.timeout is not used here).
    bool Start(const TRunRequest& job);
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The next line of standard output without its end; false when output
    // ends or nothing whole arrives within timeout.
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
    // True once the program has ended (it is then reaped).
    bool Ended();
    void Signal(int sig);
    // Waits for the end, collecting the rest of the output; a program still
    // running after timeout is killed (timedOut). out holds what ReadLine
    // has not taken.
    TRunResult Finish(std::chrono::milliseconds timeout);

private:
    // Reads what is there, waiting at most wait for something; false when
    // both outputs have ended.
    bool Pump(std::chrono::milliseconds wait);
    void Reap(int waitStatus);

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};  // standard output, standard error
    TRunResult result_;
};

// Splits a command line at blanks; single quotes keep blanks in a word.
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace altest
