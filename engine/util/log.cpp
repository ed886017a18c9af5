/*
 * Sends each line to the one installed handler, or to standard error when none is set.
 */
#include "engine/util/log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logMutex;
NxLogHandler& Handler() {
    static NxLogHandler h;
    return h;
}
}  // namespace

void NxSetLogHandler(NxLogHandler handler) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    Handler() = std::move(handler);
}

void NxLog(const std::string& line) {
    NxLogHandler h;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        // Called after the lock is released, so a handler may log again.
        h = Handler();
    }
    if (h) {
        h(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}
