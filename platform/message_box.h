// A modal OK message box. Without a display (no video driver, or the dummy
// driver of headless runs) the caption and text go to standard error instead.
#pragma once

#include <string>

// caption and text are UTF-8.
void ShowMessageBox(const std::string& caption, const std::string& text);
