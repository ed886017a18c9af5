// One reporting hook for messages that library code would otherwise show in a
// message box (a damaged pack, a failed member write). The library never shows
// anything itself: the game installs a handler that opens a message box, the
// tools one that prints to standard error. Without a handler the message goes
// to standard error.
#pragma once

#include <functional>
#include <string>

// caption and text are Shift-JIS, as the game's own messages are.
using NxReportHandler = std::function<void(const std::string& caption, const std::string& text)>;

void NxSetReportHandler(NxReportHandler handler);
void NxReport(const std::string& caption, const std::string& text);
