// Message boxes where there is no display (no video driver, or the dummy
// driver of headless runs): the caption and text go to standard error, the
// one place outside the tools that writes there (besides the fatal-error
// line), since nobody would see a box.
#pragma once

#include <string>

// caption and text are UTF-8.
void NullShowMessageBox(const std::string& caption, const std::string& text);
// There is nobody to ask: the question is printed and the answer is OK.
bool NullAskOkCancel(const std::string& caption, const std::string& text);
