// Modal message boxes of SDL. Each returns false, showing nothing, when
// there is no display to show it on (no video driver, the dummy driver of
// headless runs, or a box that cannot be opened).
#pragma once

#include <string>

// caption and text are UTF-8.
bool SdlShowMessageBox(const std::string& caption, const std::string& text);
// An OK/Cancel question; answer is true for OK.
bool SdlAskOkCancel(const std::string& caption, const std::string& text, bool& answer);
