// The first game controller over SDL's game-controller interface, for the
// SDL window: opened when the window opens or when one is attached later
// (hot-plug: a controller plugged in while the game runs is read from the
// next frame on), closed when it is unplugged, in which case the next one
// attached takes its place. Its buttons and triggers become the numbered
// buttons of the controller table (platform/pad_map.h).
//
// Scripted controllers are virtual joysticks of the window system, so they
// travel the same path (device events, mapping, button events) as real
// ones.
//
// Threads: Open, Close and Handle on the main thread (the one that pumps
// the window system's events); Read and the Push calls from any thread.
#pragma once

#include <cstdint>
#include <mutex>

union SDL_Event;
struct _SDL_GameController;
struct _SDL_Joystick;

class TSdlController {
public:
    TSdlController() = default;
    ~TSdlController() { Close(); }
    TSdlController(const TSdlController&) = delete;
    TSdlController& operator=(const TSdlController&) = delete;

    // Starts the window system's game-controller support and opens the
    // first controller attached. False when the support is missing: the
    // game then simply has no controller.
    bool Open();
    void Close();
    // Takes a window-system event about controllers; false for other events.
    bool Handle(const SDL_Event& e);
    // As TWindow::ReadController.
    bool Read(uint32_t& buttons);
    // A scripted controller attached or detached, and its buttons by number.
    bool PushAttach(bool attached);
    bool PushButton(int number, bool down);

    // Trigger travel (of 32767) at which a trigger counts as pressed, and
    // below which it counts as released again.
    static constexpr int kTriggerDown = 16384;
    static constexpr int kTriggerUp = 8192;

private:
    void OpenDevice(int deviceIndex);
    void OpenFirst();
    void CloseDevice();
    void Press(int number, bool down);

    mutable std::mutex mu_;
    bool started_ = false;
    _SDL_GameController* pad_ = nullptr;
    int32_t padId_ = -1;  // its instance id
    uint32_t held_ = 0;
    uint32_t pressed_ = 0;
    // The scripted controller.
    _SDL_Joystick* virtual_ = nullptr;
    int32_t virtualId_ = -1;
};
