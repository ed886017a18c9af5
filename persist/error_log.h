// The error log: the most recent error lines of this run, kept in memory.
// Picture loading and similar code append a line when something could not be
// had; nothing is written to disk. `Lines` lets tools and tests look inside.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class TErrLog {
public:
    static constexpr size_t kMaxLines = 1000;

    // Appends a line; the oldest lines are dropped beyond kMaxLines.
    void AddErrorLine(const std::string& text);
    size_t Count() const;
    std::vector<std::string> Lines() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

// The process-wide log.
TErrLog& ErrLog();
