// The error channel's second end, beside NxReport (engine/util/report.h):
// NxLog takes a line for whoever looks into a failure afterwards, not for
// the player: a cause (a window that could not open, a folder that could not
// be flushed after a save, a recording that lost frames). The game keeps it
// in its error log and writes it to standard error as "amberlantern: LINE";
// the tools print it. Without a handler it goes to standard error as it is.
#pragma once

#include <functional>
#include <string>

// line is plain text (UTF-8), without a trailing newline.
using NxLogHandler = std::function<void(const std::string& line)>;

void NxSetLogHandler(NxLogHandler handler);
void NxLog(const std::string& line);
