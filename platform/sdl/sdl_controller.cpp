/*
 * Maps SDL game-controller buttons and triggers to the game's button numbers and keeps the state
 * of one open controller in two bitmasks guarded by mu_. Handle takes SDL events on the main
 * thread. It opens an added controller when none is open, replaces a removed one with the first
 * remaining controller, and turns that controller's button and trigger events into Press calls.
 * Read reports held buttons plus those pressed since the last Read, then clears the pressed set,
 * so a tap between two polls is not lost. PushAttach and PushButton drive an SDL virtual joystick
 * whose events come back through Handle like a real controller's.
 */
#include "platform/sdl/sdl_controller.h"

#include <SDL.h>

#include "platform/pad_map.h"

namespace {

// The controller table: every game-controller button and both triggers,
// each with the button number the game reads. Lanes 0..7 of a performance
// are 6, 8, 10, 11 (pad left, down, up, right) and 17, 18, 21, 23 (face
// buttons west, south, north, east), so both hands play from left to right.
constexpr TPadMapEntry kPadMap[] = {
    {SDL_CONTROLLER_BUTTON_BACK, -1, 0, "Back"},
    {SDL_CONTROLLER_BUTTON_START, -1, 1, "Start"},
    {SDL_CONTROLLER_BUTTON_GUIDE, -1, 2, "Guide"},
    {SDL_CONTROLLER_BUTTON_MISC1, -1, 3, "Misc"},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, -1, 4, "LeftShoulder"},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, -1, 5, "RightShoulder"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1, 6, "DPadLeft"},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, -1, 7, "LeftStick"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, 8, "DPadDown"},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, -1, 9, "RightStick"},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, -1, 10, "DPadUp"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, -1, 11, "DPadRight"},
    {-1, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12, "LeftTrigger"},
    {-1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 13, "RightTrigger"},
    {SDL_CONTROLLER_BUTTON_PADDLE1, -1, 14, "Paddle1"},
    {SDL_CONTROLLER_BUTTON_PADDLE2, -1, 15, "Paddle2"},
    {SDL_CONTROLLER_BUTTON_PADDLE3, -1, 16, "Paddle3"},
    {SDL_CONTROLLER_BUTTON_X, -1, 17, "West"},
    {SDL_CONTROLLER_BUTTON_A, -1, 18, "South"},
    {SDL_CONTROLLER_BUTTON_PADDLE4, -1, 19, "Paddle4"},
    {SDL_CONTROLLER_BUTTON_TOUCHPAD, -1, 20, "Touchpad"},
    {SDL_CONTROLLER_BUTTON_Y, -1, 21, "North"},
    {SDL_CONTROLLER_BUTTON_B, -1, 23, "East"},
};

}  // namespace

// Hands out the table and sets count to its number of rows.
const TPadMapEntry* PadMapTable(int& count) {
    count = int(sizeof(kPadMap) / sizeof(kPadMap[0]));
    return kPadMap;
}

int PadNumberFromSdlButton(int32_t sdlButton) {
    for (const TPadMapEntry& e : kPadMap)
        if (e.sdlButton >= 0 && e.sdlButton == sdlButton) return e.number;
    return -1;
}

int PadNumberFromSdlAxis(int32_t sdlAxis) {
    for (const TPadMapEntry& e : kPadMap)
        if (e.sdlAxis >= 0 && e.sdlAxis == sdlAxis) return e.number;
    return -1;
}

const TPadMapEntry* PadEntryFromNumber(int number) {
    for (const TPadMapEntry& e : kPadMap)
        if (e.number == number) return &e;
    return nullptr;
}

// --- TSdlController ------------------------------------------------------------------------

bool TSdlController::Open() {
    // Repeated calls are harmless, and the subsystem is initialised only once per Close.
    if (started_) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    started_ = true;
    OpenFirst();
    return true;
}

void TSdlController::Close() {
    if (!started_) return;
    // The virtual joystick is detached before the subsystem shuts down, because detaching needs
    // the joystick list.
    PushAttach(false);
    CloseDevice();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
}

void TSdlController::OpenDevice(int deviceIndex) {
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) {
        // On failure no state changes and SDL's error is cleared, so a later check does not report
        // it.
        SDL_ClearError();
        return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    pad_ = c;
    // The instance id, not the device index, is what later button, axis and removal events carry
    // in their which field.
    padId_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    // Clears any state left from the previous controller.
    held_ = pressed_ = 0;
}

void TSdlController::OpenFirst() {
    const int n = SDL_NumJoysticks();
    // The loop stops as soon as one device opens, since pad_ becomes non-null.
    for (int i = 0; i < n && !pad_; ++i)
        if (SDL_IsGameController(i)) OpenDevice(i);
}

void TSdlController::CloseDevice() {
    SDL_GameController* c;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The handle is taken out under the lock and closed outside it, so Read never sees a
        // closed handle.
        c = pad_;
        pad_ = nullptr;
        padId_ = -1;
        held_ = pressed_ = 0;
    }
    if (c) SDL_GameControllerClose(c);
}

void TSdlController::Press(int number, bool down) {
    // This also drops the -1 that unmapped buttons produce and keeps the shift below 32 bits.
    if (number < 0 || number >= kPadButtons) return;
    const uint32_t bit = 1u << number;
    std::lock_guard<std::mutex> lock(mu_);
    if (down) {
        held_ |= bit;
        // pressed_ latches the bit until the next Read, even if the button is released first.
        pressed_ |= bit;
    } else {
        held_ &= ~bit;
    }
}

bool TSdlController::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // The first controller stays the one read; others wait their turn.
            if (started_ && !pad_) OpenDevice(e.cdevice.which);
            // For added devices, which is a device index, as OpenDevice expects.
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            // Only the removal of the controller being read matters; OpenFirst then takes the next
            // attached one, if any.
            if (pad_ && e.cdevice.which == padId_) {
                CloseDevice();
                OpenFirst();
            }
            return true;
        case SDL_CONTROLLERDEVICEREMAPPED:
            // Claimed so the caller treats it as handled, but it changes nothing.
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (pad_ && e.cbutton.which == padId_)
                Press(PadNumberFromSdlButton(e.cbutton.button), e.type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        case SDL_CONTROLLERAXISMOTION: {
            if (!pad_ || e.caxis.which != padId_) return true;
            const int number = PadNumberFromSdlAxis(e.caxis.axis);
            if (number < 0) return true;  // the sticks play no part
            bool held;
            {
                std::lock_guard<std::mutex> lock(mu_);
                // For example, a trigger at 20000 while not held presses; at 10000 while held it
                // stays held; below 8192 it releases.
                held = (held_ >> number & 1u) != 0;
            }
            // Two thresholds, so a trigger resting near one does not chatter.
            if (!held && e.caxis.value >= kTriggerDown) Press(number, true);
            else if (held && e.caxis.value < kTriggerUp) Press(number, false);
            return true;
        }
        default:
            return false;
    }
}

bool TSdlController::Read(uint32_t& buttons) {
    std::lock_guard<std::mutex> lock(mu_);
    // A tap that went down and up between reads has held_ clear but pressed_ set, so it is
    // reported exactly once.
    buttons = held_ | pressed_;
    pressed_ = 0;
    // The buttons are filled in even when no controller is open; the result only says whether one
    // is.
    return pad_ != nullptr;
}

bool TSdlController::PushAttach(bool attached) {
    // The virtual joystick needs the subsystem that Open starts.
    if (!started_) return false;
    if (attached) {
        if (virtual_) return true;
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // The descriptor covers every SDL controller button and axis, so any table row's SDL index
        // is valid on it.
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "Scripted controller";
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) {
            SDL_ClearError();
            return false;
        }
        // A joystick handle of our own sets its buttons; the controller
        // itself is opened when its device event comes in, as a real one.
        virtual_ = SDL_JoystickOpen(index);
        if (!virtual_) {
            SDL_JoystickDetachVirtual(index);
            SDL_ClearError();
            return false;
        }
        virtualId_ = SDL_JoystickInstanceID(virtual_);
        // A trigger's raw range is the whole axis: at rest it is the lowest value.
        for (int axis : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT})
            SDL_JoystickSetVirtualAxis(virtual_, axis, SDL_JOYSTICK_AXIS_MIN);
        return true;
    }
    if (!virtual_) return true;
    SDL_JoystickClose(virtual_);
    virtual_ = nullptr;
    // Detaching needs a device index, which can shift as devices come and go, so it is found by
    // matching the saved instance id.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == virtualId_) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    virtualId_ = -1;
    return true;
}

bool TSdlController::PushButton(int number, bool down) {
    const TPadMapEntry* e = PadEntryFromNumber(number);
    if (!virtual_ || !e) return false;
    // The scripted controller's mapping takes its buttons and axes in the
    // order of the window system's controller buttons and axes.
    if (e->sdlAxis >= 0)
        return SDL_JoystickSetVirtualAxis(virtual_, e->sdlAxis, down ? SDL_JOYSTICK_AXIS_MAX : SDL_JOYSTICK_AXIS_MIN) == 0;
    return SDL_JoystickSetVirtualButton(virtual_, e->sdlButton, down ? 1 : 0) == 0;
}
