/*
 * Keeps the error log as a deque of lines behind one mutex, so any thread may append, count, copy
 * or clear it; an append drops the oldest lines once there are more than kMaxLines.
 */
#include "persist/error_log.h"

void TErrLog::AddErrorLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
    while (lines_.size() > kMaxLines) lines_.pop_front();
}

size_t TErrLog::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

std::vector<std::string> TErrLog::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, which later appends do not change.
    return {lines_.begin(), lines_.end()};
}

void TErrLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

TErrLog& ErrLog() {
    static TErrLog log;
    return log;
}
