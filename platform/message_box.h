// A modal OK message box. Without a display (no video driver, or the dummy
// driver of headless runs) the caption and text go to standard error instead.
#pragma once

#include <string>

// caption and text are UTF-8.
void ShowMessageBox(const std::string& caption, const std::string& text);

// A modal OK/Cancel question; true for OK. Without a display there is nobody
// to ask: the question goes to standard error and the answer is OK.
bool AskOkCancel(const std::string& caption, const std::string& text);
