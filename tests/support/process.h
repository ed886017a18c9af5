// Runs a program to its end with a time-out, capturing what it prints.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace altest {

struct TRunRequest {
    std::vector<std::string> args;  // args[0] is the program's path
    // "NAME=value" entries replacing or adding to the inherited environment;
    // "NAME" alone removes the variable.
    std::vector<std::string> env;
    bool inheritEnv = true;         // false: env is the whole environment
    std::string cwd;                // "" keeps the current folder
    std::string stdinFile;          // "" reads /dev/null
    bool mergeErr = false;          // standard error into out, interleaved as printed
    std::chrono::milliseconds timeout{60000};
};

struct TRunResult {
    int status = -1;        // exit status; -1 when it was killed or could not start
    bool started = false;
    bool timedOut = false;  // killed after the time-out
    std::string out, err;
};

TRunResult RunProcess(const TRunRequest& job);
// args[0] is the program's path; inherited environment and folder.
TRunResult RunProcess(const std::vector<std::string>& args);

// Splits a command line at blanks; single quotes keep blanks in a word.
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace altest
