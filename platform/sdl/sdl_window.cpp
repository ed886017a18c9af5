/*
 * Runs the game's single SDL window: it opens and closes it, translates SDL events into
 * TPlatformEvent records, pushes synthetic input, tracks the keyboard, and shows a fixed-size
 * picture through either a renderer with a streaming texture or the window's own surface. A
 * drawing thread fills a one-buffer chain through CopyToBuffer, MarkChanged and Present, all under
 * chainMutex_. Present wakes the main thread with a private event, and the main thread's
 * PresentPending uploads the changed rectangles. Full-screen switches and pointer warps requested
 * off the main thread are only flagged; the next PumpEvents or PresentPending applies them. Open
 * must come first; Close undoes everything and also serves a half-opened window.
 */
#include "platform/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/frame_rows.h"
#include "platform/input_map.h"
#include "platform/sdl/compose_table.h"
#include "platform/sjis_text.h"

namespace {

// Modifier and button bits used when a pushed event has to say what is held.
constexpr uint32_t kSyntheticModMask = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT;

// Masks are filled only when SDL can derive them from the format; otherwise only the bit depth is
// set. For example, a 4-byte format with 24 significant bits is reported as 32.
TVideoMode ModeFromSdl(const SDL_DisplayMode& m) {
    TVideoMode v;
    v.width = m.w;
    v.height = m.h;
    v.refreshRate = m.refresh_rate;
    int bpp = 0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    if (SDL_PixelFormatEnumToMasks(m.format, &bpp, &r, &g, &b, &a) == SDL_TRUE) {
        v.bitsPerPixel = bpp;
        v.rMask = r;
        v.gMask = g;
        v.bMask = b;
    } else {
        v.bitsPerPixel = static_cast<int>(SDL_BITSPERPIXEL(m.format));
    }
    // Desktops report 24 significant bits for their 32-bit modes.
    if (v.bitsPerPixel == 24 && SDL_BYTESPERPIXEL(m.format) == 4) v.bitsPerPixel = 32;
    return v;
}

// Returns 0 for any other button, which PushMouseButton takes as a refusal.
int SdlButton(int button) {
    switch (button) {
        case mbLeft: return SDL_BUTTON_LEFT;
        case mbRight: return SDL_BUTTON_RIGHT;
        case mbMiddle: return SDL_BUTTON_MIDDLE;
        default: return 0;
    }
}


}  // namespace

TSdlWindow::TSdlWindow() = default;

// Close checks each resource before releasing it, so destroying a window that never opened, or
// failed to open, is fine.
TSdlWindow::~TSdlWindow() { Close(); }

// --- Life cycle ------------------------------------------------------------------

bool TSdlWindow::Open(const TWindowOptions& options) {
    // A second Open on an open window is refused and changes nothing.
    if (open_) return false;
    options_ = options;
    // Each side must lie in 1..8192 before any SDL call is made.
    if (options_.width <= 0 || options_.height <= 0 || options_.width > 8192 || options_.height > 8192) {
        error_ = "bad picture size";
        return false;
    }
    // SDL window calls are made from this thread; requests from other threads are deferred to it.
    mainThread_ = std::this_thread::get_id();
    fullScreen_ = options_.fullScreen;
    wantFullScreen_ = options_.fullScreen;
    error_.clear();

    // Keeps a full-screen window from minimizing when it loses focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The window's own surface stays in plain memory: without this SDL may
    // back it with a GPU texture, loading a GL driver for a picture that is
    // drawn in software anyway.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The close box reports the window's own close event only; a quit
    // event then means a signal, and one close is never seen twice.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The compose table object lives only across the subsystem start, the moment the input method
    // reads it.
    bool started;
    {
        // The X input method reads its compose table while the video layer
        // starts; the game's short one is offered then (see compose_table.h).
        TComposeTable compose;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    if (!started) {
        error_ = SDL_GetError();
        return false;
    }
    // These flags record the subsystem references taken, so Close quits exactly those.
    sdlVideo_ = true;
    sdlEvents_ = true;
    // The controller is opened from PumpEvents, and only once a first picture has been presented.
    controllerDue_ = true;
    presentedOnce_ = false;
    scale_ = options_.scale;
    // A scale of 0 or less is chosen from display 0's usable area; it is 1 when that area cannot
    // be read.
    if (scale_ <= 0) {
        SDL_Rect usable;
        scale_ = SDL_GetDisplayUsableBounds(0, &usable) == 0
                     ? AutoWindowScale(usable.w, usable.h, options_.width, options_.height)
                     : 1;
    }
    // The window is created hidden; the code below decides when it is shown.
    uint32_t flags = SDL_WINDOW_HIDDEN | (options_.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options_.width * scale_, options_.height * scale_, flags);
    if (!window_) {
        error_ = SDL_GetError();
        Close();
        return false;
    }
    // When a renderer is wanted but cannot be made, Open fails instead of falling back.
    if (WantRenderer(options_.fullScreen) && !SelectPresenter(true)) {
        Close();
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);
    // With no renderer and no window surface, a renderer is the last way left to show the picture.
    if (!renderer_ && !WindowSurface() && !SelectPresenter(true)) {
        Close();
        return false;
    }
    // A window shown through its own surface stays hidden until its first
    // picture is put there (PresentPending): shown earlier it would show
    // whatever lies beneath it, and a black picture first costs the window
    // system a whole-window transfer before the game's first frame.
    if (renderer_) {
        // A renderer shows a black frame at once, since it has no surface contents to wait for.
        SDL_ShowWindow(window_);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }
    SDL_StartTextInput();
    // One wake-up event type for the whole process (the types are finite).
    static const uint32_t wakeType = SDL_RegisterEvents(1);
    wakeEvent_ = wakeType;
    UpdateWindowSize();
    open_ = true;
    return true;
}

// Order matters: the chain and the surface wrapping its pixels go first, then the texture, the
// renderer and the window, and the subsystems last. Input state is reset so a later Open starts
// with nothing held.
void TSdlWindow::Close() {
    ReleaseChain();
    if (source_) SDL_FreeSurface(source_);
    source_ = nullptr;
    shown_ = nullptr;
    noSurface_ = false;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    textureFormat_ = 0;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    controller_.Close();
    if (sdlVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (sdlEvents_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
    sdlVideo_ = sdlEvents_ = false;
    open_ = false;
    wakePending_ = false;
    mods_ = buttons_ = 0;
    pushMods_ = 0;
    keys_.ReleaseAll();
    // A capacity of 0 drops the direct keyboard buffer.
    SetKeyBuffer(0);
}

// Falls back to the picture size times the scale when there is no window; 640x480 at scale 2 gives
// 1280x960.
void TSdlWindow::UpdateWindowSize() {
    int w = options_.width * scale_, h = options_.height * scale_;
    if (window_) SDL_GetWindowSize(window_, &w, &h);
    winW_ = w;
    winH_ = h;
}

// --- Display modes -------------------------------------------------------------------

std::vector<TVideoMode> TSdlWindow::DisplayModes() const {
    // Lists display 0 only; it is empty before Open, and a mode SDL fails to read is skipped.
    if (!sdlVideo_) return {};
    std::vector<TVideoMode> modes;
    int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0) modes.push_back(ModeFromSdl(m));
    }
    return modes;
}

TVideoMode TSdlWindow::DesktopMode() const {
    // A default TVideoMode means the mode could not be read.
    if (!sdlVideo_) return TVideoMode{};
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return TVideoMode{};
    return ModeFromSdl(m);
}

// --- Window or full screen ---------------------------------------------------------------

bool TSdlWindow::SetFullScreen(bool full) {
    // Returns true once the request is accepted, even when the switch happens later or SDL then
    // refuses it.
    if (!open_) return false;
    wantFullScreen_ = full;
    if (OnMainThread()) {
        ApplyFullScreen(full);
    } else {
        // Only the latest wantFullScreen_ is applied, so quick toggles from another thread
        // collapse into one switch.
        switchPending_ = true;
        RequestWake();
    }
    return true;
}

void TSdlWindow::ApplyFullScreen(bool full) {
    // Cleared first, so a pending request counts as handled even when SDL refuses the switch
    // below.
    switchPending_ = false;
    // Already so: resizing and centring the window again would only cost
    // round trips to the window system (the display set-up asks for the
    // mode the window was opened in).
    if (full == fullScreen_) return;
    if (window_) {
        // On refusal fullScreen_ keeps its old value and nothing else is touched.
        if (SDL_SetWindowFullscreen(window_, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return;
        if (!full) {
            // Leaving full screen restores the size the window opened at and centres it.
            SDL_SetWindowSize(window_, options_.width * scale_, options_.height * scale_);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        // A renderer that cannot be made leaves the surface, which scales
        // in software.
        SelectPresenter(WantRenderer(full));
    }
    fullScreen_ = full;
    UpdateWindowSize();
    // The buffer keeps the picture; only the borders and the scale change.
    repaint_ = true;
}

SDL_Surface* TSdlWindow::WindowSurface() {
    SDL_Surface* ws = SDL_GetWindowSurface(window_);
    // A video driver without window surfaces of its own: the renderer it is.
    if (!ws) noSurface_ = true;
    return ws;
}

// Asking for the presenter already in use does nothing. The chain lock is held because texture_
// and the chain's changed area are shared with the drawing thread.
bool TSdlWindow::SelectPresenter(bool renderer) {
    if (renderer == (renderer_ != nullptr)) return true;
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    if (renderer) {
        // An accelerated renderer with vsync is tried first, then a software one.
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) {
            error_ = SDL_GetError();
            return false;
        }
        // Matches the vsync flag the renderer was created with, so PresentPending only calls SDL
        // when vsync_ differs.
        vsyncApplied_ = true;
    } else {
        // The texture belongs to the renderer, so it is destroyed first.
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        textureFormat_ = 0;
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    // Whichever shows the picture now starts from the whole buffer.
    shown_ = nullptr;
    chain_.MarkAllChanged();
    repaint_ = true;
    return true;
}

void TSdlWindow::OutputSize(int& w, int& h) const {
    // The renderer's output size can differ from the window size; without a renderer the window
    // size is used.
    if (renderer_ && SDL_GetRendererOutputSize(renderer_, &w, &h) == 0) return;
    w = winW_;
    h = winH_;
}

// Measured in output pixels, where the picture is drawn; the mapping below uses window units,
// which is what mouse coordinates come in.
TNxRect TSdlWindow::PictureRect() const {
    int w = 0, h = 0;
    OutputSize(w, h);
    return LetterboxRect(w, h, options_.width, options_.height);
}

void TSdlWindow::WindowToPicture(int wx, int wy, int& x, int& y) const {
    MapWindowToPicture(LetterboxRect(winW_, winH_, options_.width, options_.height), options_.width,
                       options_.height, wx, wy, x, y);
}

void TSdlWindow::PictureToWindow(int x, int y, int& wx, int& wy) const {
    MapPictureToWindow(LetterboxRect(winW_, winH_, options_.width, options_.height), options_.width,
                       options_.height, x, y, wx, wy);
}

// --- Pointer -------------------------------------------------------------------------------

void TSdlWindow::PointerPosition(int& x, int& y) const {
    x = pointerX_;
    y = pointerY_;
}

// The stored position changes at once, so PointerPosition reports it even while the real warp
// waits for the main thread.
void TSdlWindow::WarpPointer(int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
    if (!window_) return;
    if (OnMainThread()) {
        int wx, wy;
        PictureToWindow(x, y, wx, wy);
        SDL_WarpMouseInWindow(window_, wx, wy);
        warpPending_ = false;
    } else {
        warpPending_ = true;
        RequestWake();
    }
}

// Combines the keyboard modifiers and the held buttons into the game's shift bits.
uint8_t TSdlWindow::MouseShift() const { return ShiftFromSdlMod(mods_) | ShiftFromSdlButtons(buttons_); }

// --- Events ----------------------------------------------------------------------------------

void TSdlWindow::RequestWake() {
    // Refuses when events are not started or the wake type was never registered (0 or SDL's -1).
    if (!sdlEvents_ || wakeEvent_ == 0 || wakeEvent_ == uint32_t(-1)) return;
    // At most one wake event waits in the queue; Translate or PresentPending clears the flag.
    if (wakePending_.exchange(true)) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = wakeEvent_;
    // A failed push clears the flag, so the next request tries again.
    if (SDL_PushEvent(&e) != 1) wakePending_ = false;
}

void TSdlWindow::WaitEvents(int timeoutMs) {
    if (!sdlEvents_) return;
    // Waits without removing anything, leaving events for PumpEvents. A negative timeout becomes 0
    // rather than SDL's wait forever.
    SDL_WaitEventTimeout(nullptr, std::max(0, timeoutMs));
}

// Deferred full-screen and warp requests are applied before the queue is drained. The return value
// says whether this call appended anything to out, which is never cleared.
bool TSdlWindow::PumpEvents(std::vector<TPlatformEvent>& out) {
    if (!open_) return false;
    if (switchPending_) ApplyFullScreen(wantFullScreen_);
    if (warpPending_ && window_) {
        warpPending_ = false;
        int wx, wy;
        PictureToWindow(pointerX_, pointerY_, wx, wy);
        SDL_WarpMouseInWindow(window_, wx, wy);
    }
    if (presentedOnce_) OpenControllerIfDue();
    size_t before = out.size();
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e, out);
    return out.size() != before;
}

void TSdlWindow::Translate(const SDL_Event& e, std::vector<TPlatformEvent>& out) {
    // Checked before the switch because the registered type is not a constant; the wake event
    // itself produces nothing.
    if (e.type == wakeEvent_) {
        wakePending_ = false;
        return;
    }
    switch (e.type) {
        case SDL_MOUSEMOTION: OnMouseMotion(e.motion, out); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: OnMouseButton(e.button, out); break;
        case SDL_MOUSEWHEEL: OnMouseWheel(e.wheel, out); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: OnKey(e.key, out); break;
        case SDL_TEXTINPUT: OnText(e.text, out); break;
        case SDL_WINDOWEVENT: OnWindowEvent(e.window, out); break;
        case SDL_QUIT: {
            TPlatformEvent ev;
            ev.kind = ikClose;
            out.push_back(ev);
            break;
        }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: OnRenderReset(e.type == SDL_RENDER_DEVICE_RESET); break;
        // Every event not handled above, such as controller events, goes to the controller.
        default: controller_.Handle(e); break;
    }
}

void TSdlWindow::OnMouseMotion(const SDL_MouseMotionEvent& m, std::vector<TPlatformEvent>& out) {
    // Motion synthesized from touch is dropped.
    if (m.which == SDL_TOUCH_MOUSEID) return;
    TPlatformEvent ev;
    WindowToPicture(m.x, m.y, ev.x, ev.y);
    pointerX_ = ev.x;
    pointerY_ = ev.y;
    // Buttons held are tracked from the button events (the motion's own
    // state is absent from synthetic events).
    ev.kind = ikMouseMove;
    ev.shift = MouseShift();
    out.push_back(ev);
}

void TSdlWindow::OnMouseButton(const SDL_MouseButtonEvent& b, std::vector<TPlatformEvent>& out) {
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    // Buttons other than these three, such as the side buttons, are ignored.
    const int button = b.button == SDL_BUTTON_LEFT     ? mbLeft
                       : b.button == SDL_BUTTON_RIGHT  ? mbRight
                       : b.button == SDL_BUTTON_MIDDLE ? mbMiddle
                                                       : -1;
    if (button < 0) return;
    TPlatformEvent ev;
    WindowToPicture(b.x, b.y, ev.x, ev.y);
    pointerX_ = ev.x;
    pointerY_ = ev.y;
    const uint32_t bit = SDL_BUTTON(b.button);
    // The bit is updated before MouseShift, so a down event already includes its button and an up
    // event no longer does.
    buttons_ = down ? (buttons_ | bit) : (buttons_ & ~bit);
    ev.kind = down ? ikMouseDown : ikMouseUp;
    ev.button = static_cast<uint8_t>(button);
    ev.shift = MouseShift();
    if (down && b.clicks >= 2) ev.shift |= ssDouble;
    out.push_back(ev);
}

void TSdlWindow::OnMouseWheel(const SDL_MouseWheelEvent& w, std::vector<TPlatformEvent>& out) {
    int y = w.y;
    // Flipped wheels are turned back; each notch counts 120, so y = -2 gives -240 at the last
    // known pointer position.
    if (w.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
    if (y == 0) return;
    TPlatformEvent ev;
    ev.kind = ikMouseWheel;
    ev.wheelDelta = y * 120;
    ev.x = pointerX_;
    ev.y = pointerY_;
    ev.shift = MouseShift();
    out.push_back(ev);
}

void TSdlWindow::OnKey(const SDL_KeyboardEvent& k, std::vector<TPlatformEvent>& out) {
    const bool down = k.type == SDL_KEYDOWN;
    // Modifiers are taken from every key event, including keys that map to no virtual key.
    mods_ = k.keysym.mod;
    const uint16_t vk = VirtualKeyFromSdl(k.keysym.sym, k.keysym.scancode);
    if (vk == vkNone) return;
    TPlatformEvent ev;
    ev.kind = down ? ikKeyDown : ikKeyUp;
    ev.key = vk;
    ev.scan = ScanCodeFromSdl(k.keysym.scancode);
    ev.repeat = k.repeat != 0;
    ev.shift = MouseShift();
    out.push_back(ev);
    // When the key moved: the input clock now, less the time the event
    // waited in the window system's queue.
    const uint32_t waited = SDL_GetTicks() - k.timestamp;
    KeyboardEvent(ev.scan, down, ev.repeat, InputClockUs() - int64_t(waited < 1000 ? waited : 0) * 1000);
    // Ctrl+V: the clipboard as it is now, for whoever handles the key.
    if (down && vk == 'V' && (mods_ & KMOD_CTRL)) {
        // Read on the main thread and kept under a mutex, so ClipboardText can serve other
        // threads.
        char* text = SDL_GetClipboardText();
        std::lock_guard<std::mutex> lock(clipboardMutex_);
        clipboard_ = text ? text : "";
        SDL_free(text);
    }
    // Keys that type a control character, which the text input of the
    // window system does not report.
    if (down && !(mods_ & (KMOD_CTRL | KMOD_ALT)) &&
        (vk == vkReturn || vk == vkBack || vk == vkEscape || vk == vkTab)) {
        TPlatformEvent c;
        c.kind = ikChar;
        c.key = vk;
        c.ch = vk;
        c.shift = ev.shift;
        c.repeat = ev.repeat;
        out.push_back(c);
    }
}

std::string TSdlWindow::ClipboardText() const {
    std::lock_guard<std::mutex> lock(clipboardMutex_);
    return clipboard_;
}

void TSdlWindow::OnText(const SDL_TextInputEvent& t, std::vector<TPlatformEvent>& out) {
    // Malformed bytes (U+FFFD) are skipped.
    for (char32_t c : NxUtf8ToUtf32(std::string_view(t.text, strnlen(t.text, sizeof(t.text))))) {
        if (c == 0xFFFD) continue;
        TPlatformEvent ev;
        ev.kind = ikChar;
        ev.ch = c;
        // Characters above U+FFFF carry no key code.
        ev.key = c <= 0xFFFF ? static_cast<uint16_t>(c) : 0;
        ev.shift = MouseShift();
        out.push_back(ev);
    }
}

void TSdlWindow::OnWindowEvent(const SDL_WindowEvent& w, std::vector<TPlatformEvent>& out) {
    TPlatformEvent ev;
    switch (w.event) {
        case SDL_WINDOWEVENT_ENTER:
            inside_ = true;
            ev.kind = ikMouseEnter;
            {
                int wx = 0, wy = 0;
                // The enter event carries no position, so the current mouse position is read
                // instead.
                SDL_GetMouseState(&wx, &wy);
                WindowToPicture(wx, wy, ev.x, ev.y);
                pointerX_ = ev.x;
                pointerY_ = ev.y;
            }
            out.push_back(ev);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            inside_ = false;
            ev.kind = ikMouseLeave;
            out.push_back(ev);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            active_ = true;
            ev.kind = ikActivate;
            out.push_back(ev);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            active_ = false;
            // Keys and buttons released while away are never reported.
            mods_ = 0;
            buttons_ = 0;
            keys_.ReleaseAll();
            ev.kind = ikDeactivate;
            out.push_back(ev);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            ev.kind = ikClose;
            out.push_back(ev);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            UpdateWindowSize();
            surfaceStale_ = true;  // the window's surface is made anew
            repaint_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
            repaint_ = true;
            ev.kind = ikExpose;
            out.push_back(ev);
            break;
        default:
            break;
    }
}

// A targets reset keeps the texture but loses its contents; a device reset destroys it, and
// CreateTexture makes it again on the next PresentPending.
void TSdlWindow::OnRenderReset(bool deviceLost) {
    // The texture's contents (or the texture) are gone: upload the whole
    // picture again from the buffer that keeps it.
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    if (deviceLost && texture_) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    chain_.MarkAllChanged();
    repaint_ = true;
}

bool TSdlWindow::PushMouseMove(int x, int y) {
    if (!sdlEvents_) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_ ? SDL_GetWindowID(window_) : 0;
    // Given in picture coordinates and converted to window units, which Translate maps back again.
    PictureToWindow(x, y, e.motion.x, e.motion.y);
    e.motion.state = 0;  // the translation keeps its own button state
    return SDL_PushEvent(&e) == 1;
}

bool TSdlWindow::PushMouseButton(int button, bool down, int x, int y, int clicks) {
    if (!sdlEvents_ || SdlButton(button) == 0) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_ ? SDL_GetWindowID(window_) : 0;
    e.button.button = static_cast<uint8_t>(SdlButton(button));
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    // Clicks are clamped to 1..255; 2 or more marks a double click once the event is translated.
    e.button.clicks = static_cast<uint8_t>(std::clamp(clicks, 1, 255));
    PictureToWindow(x, y, e.button.x, e.button.y);
    return SDL_PushEvent(&e) == 1;
}

bool TSdlWindow::PushWheel(int notches) {
    if (!sdlEvents_ || notches == 0) return false;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window_ ? SDL_GetWindowID(window_) : 0;
    // Positive notches map to positive deltas once translated, since the direction is normal.
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return SDL_PushEvent(&e) == 1;
}

bool TSdlWindow::PushKey(const std::string& name, bool down) {
    if (!sdlEvents_ || name.empty()) return false;
    // The game's own key names first; the window system's names are
    // accepted as well.
    SDL_Keycode key = SDLK_UNKNOWN;
    SDL_Scancode scan = SDL_SCANCODE_UNKNOWN;
    int32_t ownKey = 0, ownScan = 0;
    // A game key name that fits the table fixes both codes; otherwise SDL's key and scancode names
    // are tried.
    if (SdlFromScanCode(ScanCodeFromKeyName(name), ownKey, ownScan)) {
        key = ownKey;
        scan = static_cast<SDL_Scancode>(ownScan);
    } else {
        key = SDL_GetKeyFromName(name.c_str());
        scan = SDL_GetScancodeFromName(name.c_str());
    }
    // The name is refused only when neither code was found, or when the key maps to no virtual
    // key.
    if (key == SDLK_UNKNOWN && scan == SDL_SCANCODE_UNKNOWN) return false;
    uint16_t vk = VirtualKeyFromSdl(key, scan);
    if (vk == vkNone) return false;
    // Fill in whichever code the name did not give, from the key table.
    int32_t tk = 0, ts = 0;
    if (SdlFromVirtualKey(vk, tk, ts)) {
        if (key == SDLK_UNKNOWN) key = tk;
        if (scan == SDL_SCANCODE_UNKNOWN) scan = static_cast<SDL_Scancode>(ts);
    }
    // The modifiers held, as the window system would report them.
    uint32_t bit = 0;
    switch (key) {
        case SDLK_LSHIFT: bit = KMOD_LSHIFT; break;
        case SDLK_RSHIFT: bit = KMOD_RSHIFT; break;
        case SDLK_LCTRL: bit = KMOD_LCTRL; break;
        case SDLK_RCTRL: bit = KMOD_RCTRL; break;
        case SDLK_LALT: bit = KMOD_LALT; break;
        case SDLK_RALT: bit = KMOD_RALT; break;
        default: break;
    }
    // pushMods_ tracks only modifiers pressed through PushKey: pushing left Shift down and then A
    // gives an A with KMOD_LSHIFT.
    uint32_t mods = pushMods_;
    if (bit) {
        mods = down ? (mods | bit) : (mods & ~bit);
        pushMods_ = mods;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_ ? SDL_GetWindowID(window_) : 0;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = scan;
    // Only Shift, Ctrl and Alt bits are reported.
    e.key.keysym.mod = static_cast<uint16_t>(mods & kSyntheticModMask);
    return SDL_PushEvent(&e) == 1;
}

bool TSdlWindow::PushText(const std::string& utf8) {
    // Invalid UTF-8 and empty text are refused before anything is pushed.
    if (!sdlEvents_ || utf8.empty() || !NxIsValidUtf8(utf8)) return false;
    size_t i = 0;
    while (i < utf8.size()) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_ ? SDL_GetWindowID(window_) : 0;
        // Whole characters only, as many as fit the event's text field.
        size_t used = 0;
        while (i < utf8.size()) {
            char32_t c;
            const size_t len = NxUtf8CharAt(utf8, i, c);
            // The >= keeps one byte of the zeroed field as its terminator: with a 32-byte field,
            // each event carries at most 31 bytes of whole characters.
            if (used + len >= sizeof(e.text.text)) break;
            std::memcpy(e.text.text + used, utf8.data() + i, len);
            used += len;
            i += len;
        }
        // A failed push returns false, and parts pushed before it stay queued.
        if (SDL_PushEvent(&e) != 1) return false;
    }
    return true;
}

bool TSdlWindow::PushClose() {
    if (!sdlEvents_) return false;
    SDL_Event e;
    SDL_zero(e);
    // Translated into ikClose, like the close box.
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1;
}

// --- Keyboard read directly ------------------------------------------------------------------

void TSdlWindow::KeyboardEvent(uint16_t scan, bool down, bool repeat, int64_t timeUs) {
    // Key state and the key event buffer live in keys_; Close releases every key held there.
    keys_.Event(scan, down, repeat, timeUs);
}

bool TSdlWindow::KeyIsDown(uint16_t scan) const { return keys_.IsDown(scan); }
void TSdlWindow::SetKeyBuffer(size_t capacity) { keys_.SetCapacity(capacity); }
size_t TSdlWindow::ReadKeyEvents(TKeyEvent* out, size_t max, bool* overflow) {
    return keys_.Read(out, max, overflow);
}
void TSdlWindow::FlushKeyEvents() { keys_.Flush(); }

// --- Presentation buffers ------------------------------------------------------------------

int TSdlWindow::CreateChain(const TChainFormat& format, int buffers) {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    // One buffer is enough: the texture or the window's surface keeps the
    // picture between frames.
    if (!open_ || buffers < 1 || !chain_.Create(format, 1, options_.width, options_.height)) {
        chain_.Release();
        return 0;
    }
    repaint_ = true;
    // The main thread is woken to show the new buffer.
    RequestWake();
    return 1;
}

void TSdlWindow::ReleaseChain() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    chain_.Release();
}

bool TSdlWindow::ReadFront(uint8_t* dst, int dstPitch) const {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    return chain_.ReadFront(dst, dstPitch);
}

bool TSdlWindow::Restore() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    if (chain_.Empty()) return false;
    // Marks the whole buffer for upload; false when there is no chain.
    chain_.MarkAllChanged();
    return true;
}

bool TSdlWindow::CopyToBuffer(int index, const uint8_t* src, int srcPitch, const TNxRect& r) {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    return chain_.Copy(index, src, srcPitch, r);
}

void TSdlWindow::MarkChanged(const TNxRect& r) {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    chain_.MarkChanged(r);
}

bool TSdlWindow::Present() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    if (chain_.Empty()) return false;
    // The main thread is woken only when the chain reports something new to show.
    if (chain_.Present()) RequestWake();
    return true;
}

// --- Showing the picture (main thread) ------------------------------------------------------

bool TSdlWindow::CreateTexture() {
    const TChainFormat& f = chain_.Format();
    // The chain's masks with no alpha give the texture format; an unknown combination fails the
    // upload.
    uint32_t fmt = SDL_MasksToPixelFormatEnum(f.bytesPerPixel * 8, f.rMask, f.gMask, f.bMask, 0);
    if (fmt == SDL_PIXELFORMAT_UNKNOWN) return false;
    if (texture_ && fmt == textureFormat_) return true;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, fmt, SDL_TEXTUREACCESS_STREAMING, options_.width, options_.height);
    textureFormat_ = texture_ ? fmt : 0;
    // A new texture starts empty, so the whole buffer must be uploaded again.
    chain_.MarkAllChanged();
    return texture_ != nullptr;
}

bool TSdlWindow::CreateSource() {
    const TChainFormat& f = chain_.Format();
    uint32_t fmt = SDL_MasksToPixelFormatEnum(f.bytesPerPixel * 8, f.rMask, f.gMask, f.bMask, 0);
    if (fmt == SDL_PIXELFORMAT_UNKNOWN) return false;
    uint8_t* bits = chain_.Bits(0);
    // The wrapper is reused while it still points at buffer 0 with the same format; a moved buffer
    // or a new format makes a new one.
    if (source_ && source_->pixels == bits && source_->format->format == fmt) return true;
    if (source_) SDL_FreeSurface(source_);
    // The buffer's own pixels, wrapped: blits read them in place and convert
    // when the window's surface has another layout.
    source_ = SDL_CreateRGBSurfaceWithFormatFrom(bits, options_.width, options_.height, f.bytesPerPixel * 8,
                                                  chain_.Pitch(), fmt);
    if (!source_) return false;
    SDL_SetSurfaceBlendMode(source_, SDL_BLENDMODE_NONE);
    chain_.MarkAllChanged();
    return true;
}

// Main thread only. The flag is cleared before the chain is read, so a Present during this call
// can wake the main thread again.
bool TSdlWindow::PresentPending() {
    if (!open_) return false;
    if (switchPending_) ApplyFullScreen(wantFullScreen_);
    wakePending_ = false;
    std::unique_lock<std::recursive_mutex> lock(chainMutex_);
    SDL_Surface* ws = nullptr;
    if (!renderer_) {
        // Fetched every time: a size change makes it anew.
        ws = WindowSurface();
        // A missing window surface switches to a renderer; if none can be made, nothing is shown.
        if (!ws && !SelectPresenter(true)) return false;
    }
    if (ws) {
        const bool stale = surfaceStale_.exchange(false);
        // A new, resized or stale surface must be drawn whole again.
        if (stale || ws != shown_ || ws->w != shownW_ || ws->h != shownH_) {
            shown_ = ws;
            shownW_ = ws->w;
            shownH_ = ws->h;
            shownWhole_ = false;
            chain_.MarkAllChanged();
            repaint_ = true;
        }
    }
    if (!chain_.Empty()) {
        if (renderer_ ? !CreateTexture() : !CreateSource()) return false;
    } else if (source_) {
        // The wrapper points into the released buffer, so it must not outlive it.
        SDL_FreeSurface(source_);  // its pixels went with the chain
        source_ = nullptr;
    }
    std::vector<TNxRect> rects;
    // The repaint flag is consumed here; false means there is nothing to show.
    if (!chain_.TakePending(repaint_.exchange(false), rects)) return false;
    if (!renderer_) {
        // The window system reads the surface, not the buffer: the drawing
        // thread may go on while the rectangles travel.
        std::vector<SDL_Rect> dirty;
        DrawOnSurface(ws, rects, dirty);
        // The lock is released once the pixels are copied out of the buffer.
        lock.unlock();
        if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(window_);
        // No dirty rectangles means the whole surface goes to the window.
        if (dirty.empty()) SDL_UpdateWindowSurface(window_);
        else SDL_UpdateWindowSurfaceRects(window_, dirty.data(), static_cast<int>(dirty.size()));
        presentedOnce_ = true;
        return true;
    }
    const int bpp = chain_.Format().bytesPerPixel;
    for (const TNxRect& r : rects) {
        SDL_Rect sr{r.left, r.top, r.Width(), r.Height()};
        // Each rectangle starts at its row times the pitch plus its left edge times the pixel
        // size: (10, 20) with pitch 2560 and 4 bytes per pixel starts at byte 51240.
        SDL_UpdateTexture(texture_, &sr, chain_.Bits(0) + ptrdiff_t(r.top) * chain_.Pitch() + r.left * bpp,
                          chain_.Pitch());
    }
    lock.unlock();
    // Vsync changes are applied here on the main thread, and only when they differ from what was
    // last applied.
    if (vsync_ != vsyncApplied_) {
        vsyncApplied_ = vsync_;
        SDL_RenderSetVSync(renderer_, vsyncApplied_ ? 1 : 0);
    }
    RenderPicture();
    SDL_RenderPresent(renderer_);
    presentedOnce_ = true;
    return true;
}

// The whole surface is redrawn when it has not yet been drawn whole, when the picture is scaled
// and anything changed (scaled rectangles cannot be patched one by one), or when the change covers
// the whole picture; that path leaves dirty empty, so the caller updates the whole window.
void TSdlWindow::DrawOnSurface(SDL_Surface* ws, const std::vector<TNxRect>& rects, std::vector<SDL_Rect>& dirty) {
    dirty.clear();
    const TNxRect pic = LetterboxRect(ws->w, ws->h, options_.width, options_.height);
    const bool oneToOne = pic.Width() == options_.width && pic.Height() == options_.height;
    const bool whole = rects.size() == 1 && rects[0] == TNxRect{0, 0, options_.width, options_.height};
    if (!shownWhole_ || (!oneToOne && !rects.empty()) || whole) {
        // The whole window: borders black, the picture at its place (scaled
        // in software when the window is not the picture's size).
        if (pic != TNxRect{0, 0, ws->w, ws->h}) SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));
        if (source_) {
            SDL_Rect dst{pic.left, pic.top, pic.Width(), pic.Height()};
            if (oneToOne) SDL_BlitSurface(source_, nullptr, ws, &dst);
            else SDL_BlitScaled(source_, nullptr, ws, &dst);
            shownWhole_ = true;
        }
        return;
    }
    // Only the changed rows travel to the window; no rectangles (an expose)
    // shows the surface again as it is.
    dirty.reserve(rects.size());
    for (const TNxRect& r : rects) {
        SDL_Rect sr{r.left, r.top, r.Width(), r.Height()};
        // Rectangles are offset by the picture's place in the window.
        SDL_Rect dr{pic.left + r.left, pic.top + r.top, r.Width(), r.Height()};
        dirty.push_back(dr);
        SDL_BlitSurface(source_, &sr, ws, &dr);
    }
}

void TSdlWindow::RenderPicture() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!texture_) return;
    TNxRect r = PictureRect();
    // Whole-number scales stay sharp; others are smoothed.
    bool whole = r.Width() % options_.width == 0 && r.Height() % options_.height == 0;
    SDL_SetTextureScaleMode(texture_, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_Rect dst{r.left, r.top, r.Width(), r.Height()};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
}

// Main thread only. The pending picture is presented first, so the read reflects the latest
// buffer.
bool TSdlWindow::ReadOutput(std::vector<uint32_t>& pixels, int& width, int& height) {
    if (!open_ || !OnMainThread()) return false;
    PresentPending();
    if (renderer_) {
        // Drawn again, because after a present the renderer's target need not hold the frame any
        // more.
        RenderPicture();
        if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return false;
        pixels.assign(size_t(width) * size_t(height), 0);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4) != 0)
            return false;
    } else {
        SDL_Surface* ws = WindowSurface();
        if (!ws || ws->w <= 0 || ws->h <= 0) return false;
        width = ws->w;
        height = ws->h;
        pixels.assign(size_t(width) * size_t(height), 0);
        if (SDL_ConvertPixels(width, height, ws->format->format, ws->pixels, ws->pitch, SDL_PIXELFORMAT_RGB888,
                              pixels.data(), width * 4) != 0)
            return false;
    }
    // The top byte of each pixel is cleared, leaving 0x00RRGGBB.
    for (uint32_t& p : pixels) p &= 0x00FFFFFF;
    return true;
}

TSdlWindow::TStats TSdlWindow::Stats() const {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    // Statistics are read and reset under the chain lock that the drawing thread also takes.
    return chain_.stats;
}

void TSdlWindow::ResetStats() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    chain_.stats = TStats{};
}

std::vector<TNxRect> TSdlWindow::LastUploads() const {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    return chain_.LastUploads();
}
