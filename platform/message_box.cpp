#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ToStderr(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

bool DummyVideo() {
    const char* drv = std::getenv("SDL_VIDEODRIVER");
    return drv && std::strcmp(drv, "dummy") == 0;
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text) {
    if (DummyVideo() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ToStderr(caption, text);
        return;
    }
    const int rc = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (rc != 0) ToStderr(caption, text);
}

bool AskOkCancel(const std::string& caption, const std::string& text) {
    if (DummyVideo() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ToStderr(caption, text);
        return true;
    }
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
    int pressed = -1;
    const int rc = SDL_ShowMessageBox(&data, &pressed);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (rc != 0) {
        ToStderr(caption, text);
        return true;
    }
    return pressed == 1;
}
