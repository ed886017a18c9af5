/*
 * Sends each message to the one installed handler, or prints "caption: text" to standard error
 * when none is set.
 */
#include "engine/util/report.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_reportMutex;
NxReportHandler& Handler() {
    static NxReportHandler h;
    return h;
}
}  // namespace

void NxSetReportHandler(NxReportHandler handler) {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    Handler() = std::move(handler);
}

void NxReport(const std::string& caption, const std::string& text) {
    NxReportHandler h;
    {
        std::lock_guard<std::mutex> lock(g_reportMutex);
        // Called after the lock is released, so a handler may report again or replace itself.
        h = Handler();
    }
    if (h) {
        h(caption, text);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
}
