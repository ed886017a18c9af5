// The game window as the rest of the program sees it: input events, the
// pointer and the keyboard, the presentation buffers the display presenter
// writes into, the display's modes and synthetic input for scripted runs.
// TSdlWindow (platform/sdl/sdl_window.h) is the implementation over SDL2; the
// main window, the presenter and the headless harness only use this
// interface.
//
// Threads. Open, Close, SetFullScreen, PumpEvents, WaitEvents and
// PresentPending run on the process's main thread. The presentation buffers
// (CreateChain, CopyToBuffer, Present ...) may be used from one other thread
// at a time (the thread that draws frames); Present only hands the changed
// area to the main thread, which shows it in PresentPending. Synthetic input,
// the pointer position and the keyboard state may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/util/rect.h"
#include "platform/input_event.h"

// An input event from the window: the game's input record (kind, pointer in
// picture coordinates, shift bits, button, wheel delta, virtual key or
// character) plus what only the window knows.
struct TPlatformEvent : TMesQueue {
    uint16_t scan = 0;    // set-1 scan code (key kinds)
    bool repeat = false;  // key held down and repeating
    char32_t ch = 0;      // ikChar: the character (key holds it when it fits 16 bits)
};

// A key event of the keyboard buffer: the set-1 scan code, whether the key
// went down or up, and when, on the window's input clock (microseconds).
struct TKeyEvent {
    uint16_t scan = 0;
    bool down = false;
    int64_t timeUs = 0;
};

// One mode of the display: size, bits per pixel, refresh rate (0 unknown)
// and the colour masks of its pixels.
struct TVideoMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;
    uint32_t rMask = 0;
    uint32_t gMask = 0;
    uint32_t bMask = 0;
};

struct TWindowOptions {
    bool headless = false;  // NewWindow: the in-memory window instead of a real one
    bool fullScreen = false;
    int scale = 1;  // window mode: the picture's size factor; 0 picks the largest that fits the desktop
    int width = 640;
    int height = 480;
    std::string title = "AmberLantern";  // UTF-8
};

// Pixel layout of the presentation buffers: bytes per pixel (2, 3 or 4) and
// the colour masks of a pixel read as a little-endian integer.
struct TChainFormat {
    int bytesPerPixel = 4;
    uint32_t rMask = 0x00FF0000;
    uint32_t gMask = 0x0000FF00;
    uint32_t bMask = 0x000000FF;
};

class TWindow {
public:
    virtual ~TWindow() = default;

    // --- Life cycle (main thread) ---
    virtual bool Open(const TWindowOptions& options) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool Headless() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Scale() const = 0;
    virtual const std::string& LastError() const = 0;

    // --- Display modes ---
    virtual std::vector<TVideoMode> DisplayModes() const = 0;
    virtual TVideoMode DesktopMode() const = 0;

    // --- Window or full screen ---
    // Switches between window mode and the whole desktop; from a thread
    // other than the main one it happens at the next PumpEvents or
    // PresentPending. The picture survives the switch.
    virtual bool SetFullScreen(bool full) = 0;
    virtual bool FullScreen() const = 0;
    // Where the picture lies in the window's output, in output pixels.
    virtual TNxRect PictureRect() const = 0;
    virtual void OutputSize(int& w, int& h) const = 0;

    // --- Pointer (picture coordinates) ---
    virtual void PointerPosition(int& x, int& y) const = 0;
    virtual void WarpPointer(int x, int y) = 0;
    virtual bool PointerInside() const = 0;
    virtual bool Active() const = 0;
    // The clipboard's text (UTF-8) as it was when Ctrl+V was last pressed
    // in the window: read then, on the thread that pumps the events, so the
    // game thread that handles the key finds it ready. Empty when none.
    virtual std::string ClipboardText() const { return {}; }

    // --- Events (main thread) ---
    // Appends the translated events; returns whether anything was appended.
    virtual bool PumpEvents(std::vector<TPlatformEvent>& out) = 0;
    // Sleeps until an event arrives (a frame handed over counts) or timeoutMs.
    virtual void WaitEvents(int timeoutMs) = 0;
    // Synthetic input (any thread), translated exactly like real input;
    // coordinates are picture coordinates, key names the game's own
    // (ScanCodeFromKeyName) or the window system's.
    virtual bool PushMouseMove(int x, int y) = 0;
    virtual bool PushMouseButton(int button, bool down, int x, int y, int clicks = 1) = 0;
    virtual bool PushWheel(int notches) = 0;
    virtual bool PushKey(const std::string& name, bool down) = 0;
    virtual bool PushText(const std::string& utf8) = 0;
    virtual bool PushClose() = 0;
    // A key event that happened at timeUs on the input clock (scripted
    // presses between two ticks). Windows that cannot carry the time stamp
    // the event when it is queued.
    virtual bool PushKeyAt(const std::string& name, bool down, int64_t /*timeUs*/) { return PushKey(name, down); }

    // --- Input clock (any thread) ---
    // Key events carry the time they happened on this clock, in
    // microseconds: the steady clock unless SetInputClock installed another
    // one (a virtual clock for deterministic runs). Set it before input
    // flows; it is read from the window's and the game's threads.
    void SetInputClock(std::function<int64_t()> nowUs) { inputClock_ = std::move(nowUs); }
    int64_t InputClockUs() const;

    // --- Game controller (any thread) ---
    // The first game controller attached: false when there is none.
    // buttons gets its buttons by the numbers of the controller table
    // (platform/pad_map.h, bit n = button n): those held now, and those
    // pressed since the previous read, so a tap shorter than a frame is
    // still seen once.
    virtual bool ReadController(uint32_t& buttons) {
        buttons = 0;
        return false;
    }
    // Synthetic controller input, translated like a real controller's: a
    // scripted controller attached or detached, and one of its buttons (a
    // number of the controller table) pressed or released. False when the
    // window cannot simulate a controller or the number has no button.
    virtual bool PushControllerAttach(bool /*attached*/) { return false; }
    virtual bool PushControllerButton(int /*number*/, bool /*down*/) { return false; }

    // --- Keyboard read directly (any thread) ---
    virtual bool KeyIsDown(uint16_t scan) const = 0;
    virtual void SetKeyBuffer(size_t capacity) = 0;
    virtual size_t ReadKeyEvents(TKeyEvent* out, size_t max, bool* overflow = nullptr) = 0;
    virtual void FlushKeyEvents() = 0;

    // --- Presentation buffers (the presenting thread) ---
    // Asks for 1..3 buffers; returns the count granted, 0 on failure.
    virtual int CreateChain(const TChainFormat& format, int buffers) = 0;
    virtual void ReleaseChain() = 0;
    virtual int ChainLength() const = 0;
    virtual const TChainFormat& ChainFormat() const = 0;
    virtual int ChainPitch() const = 0;
    virtual int BackIndex() const = 0;
    virtual int FrontIndex() const = 0;
    virtual const uint8_t* BufferBits(int index) const = 0;
    virtual uint8_t* BufferBits(int index) = 0;
    virtual bool ReadFront(uint8_t* dst, int dstPitch) const = 0;
    // Holds the buffers against the main thread's upload (re-entrant).
    virtual void LockChain() = 0;
    virtual void UnlockChain() = 0;
    virtual bool CopyToBuffer(int index, const uint8_t* src, int srcPitch, const TNxRect& r) = 0;
    virtual void MarkChanged(const TNxRect& r) = 0;
    virtual bool Present() = 0;
    // Lost buffers keep no picture and refuse copies until Restore (their
    // contents then undefined). Only a device can lose them; the null window
    // simulates it for tests.
    virtual bool Lost() const = 0;
    virtual bool Restore() = 0;
    virtual void SetVSync(bool on) = 0;

    // --- Main thread: show what Present handed over ---
    virtual bool PresentPending() = 0;

private:
    std::function<int64_t()> inputClock_;
};

// Where a srcW x srcH picture goes when scaled to fit an outW x outH output
// with its aspect ratio kept and centred; the rest of the output is border.
TNxRect LetterboxRect(int outW, int outH, int srcW, int srcH);
// A window position to the srcW x srcH picture shown in pic (positions on
// the border map outside the picture, rounding toward minus infinity), and a
// picture pixel to the window position at its middle, so that the way back
// lands on the same pixel. An empty pic maps one to one.
void MapWindowToPicture(const TNxRect& pic, int srcW, int srcH, int wx, int wy, int& x, int& y);
void MapPictureToWindow(const TNxRect& pic, int srcW, int srcH, int x, int y, int& wx, int& wy);
// The largest whole factor by which a w x h window (plus its frame) fits in
// the usable desktop area; at least 1.
int AutoWindowScale(int usableW, int usableH, int w, int h);

// A closed window of the kind the options ask for: the in-memory window when
// options.headless, the SDL window otherwise. Open it with the same options.
std::unique_ptr<TWindow> NewWindow(const TWindowOptions& options);
