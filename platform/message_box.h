// A modal OK message box: SDL's (platform/sdl/sdl_message_box.h), or,
// without a display (no video driver, or the dummy driver of headless runs),
// the caption and text on standard error (platform/null/null_message_box.h).
#pragma once

#include <string>

// caption and text are UTF-8.
void ShowMessageBox(const std::string& caption, const std::string& text);

// A modal OK/Cancel question; true for OK. Without a display there is nobody
// to ask: the question goes to standard error and the answer is OK.
bool AskOkCancel(const std::string& caption, const std::string& text);
