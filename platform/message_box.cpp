/*
 * Tries SDL's box first and falls back to standard error when the SDL call returns false; answer
 * counts only when that call succeeds.
 */
#include "platform/message_box.h"

#include "platform/null/null_message_box.h"
#include "platform/sdl/sdl_message_box.h"

void ShowMessageBox(const std::string& caption, const std::string& text) {
    if (!SdlShowMessageBox(caption, text)) NullShowMessageBox(caption, text);
}

bool AskOkCancel(const std::string& caption, const std::string& text) {
    bool answer = true;
    return SdlAskOkCancel(caption, text, answer) ? answer : NullAskOkCancel(caption, text);
}
