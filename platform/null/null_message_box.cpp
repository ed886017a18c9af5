/*
 * Prints "caption: text" as one line on standard error and flushes it at once; the question form
 * always answers OK.
 */
#include "platform/null/null_message_box.h"

#include <cstdio>

void NullShowMessageBox(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

bool NullAskOkCancel(const std::string& caption, const std::string& text) {
    NullShowMessageBox(caption, text);
    return true;
}
