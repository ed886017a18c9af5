/*
 * Shows modal SDL message boxes, starting the video subsystem only for as long as one box is open
 * and quitting it right after. Both functions give up before showing anything when SDL_VIDEODRIVER
 * selects the dummy driver or the video subsystem will not start. They return false for a box SDL
 * could not show.
 */
#include "platform/sdl/sdl_message_box.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

// True only when the variable is set and is exactly "dummy"; an unset variable lets SDL pick a
// driver.
bool DummyVideo() {
    const char* drv = std::getenv("SDL_VIDEODRIVER");
    return drv && std::strcmp(drv, "dummy") == 0;
}

// Starts the video layer for one box; false when there is no display.
bool StartVideo() { return !DummyVideo() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

}  // namespace

bool SdlShowMessageBox(const std::string& caption, const std::string& text) {
    if (!StartVideo()) return false;
    const int rc = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr);
    // Quit on every path past a successful start, so each box leaves the video subsystem's
    // reference count as it found it.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return rc == 0;
}

bool SdlAskOkCancel(const std::string& caption, const std::string& text, bool& answer) {
    if (!StartVideo()) return false;
    // Return picks OK (id 1) and Escape picks Cancel (id 0).
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = 2;
    data.buttons = buttons;
    // Any id but 1 reads as Cancel below, including the -1 left when no button is reported.
    int pressed = -1;
    const int rc = SDL_ShowMessageBox(&data, &pressed);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // On failure answer is left untouched.
    if (rc != 0) return false;
    answer = pressed == 1;
    return true;
}
