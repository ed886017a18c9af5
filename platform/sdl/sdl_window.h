// The game window over SDL2: a 640x480 picture shown in a window (scaled by
// an integer factor) or on the whole desktop (scaled to fit, aspect ratio
// kept, black borders), the presentation buffers the display presenter
// writes into, the pointer, and the translation of window-system events into
// plain input records.
//
// Two ways of showing the picture. A window at scale 1 copies the changed
// rows into the window's own surface and updates just those rectangles: no
// renderer and no GPU context at all (a GL driver costs tens of megabytes
// and start-up time for a picture drawn in software). Full screen and scaled
// windows upload to a streaming texture and render it. Switching between
// them (full screen, back to the window) moves from one to the other and
// starts from the whole buffer.
//
// Threads. Open, Close, SetFullScreen, PumpEvents, WaitEvents and
// PresentPending run on the process's main thread (the only thread that
// calls SDL video functions). The presentation buffers (CreateChain,
// CopyToBuffer, Present ...) may be used from one other thread at a time
// (the thread that draws frames); Present only hands the changed area to the
// main thread, which shows it in PresentPending.
//
// Synthetic input is queued as window-system events, so it travels the same
// path as real input. Headless runs use TNullWindow instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/util/rect.h"
#include "platform/frame_rows.h"
#include "platform/sdl/sdl_controller.h"
#include "platform/keyboard_buffer.h"
#include "platform/window.h"

union SDL_Event;
struct SDL_MouseMotionEvent;
struct SDL_MouseButtonEvent;
struct SDL_MouseWheelEvent;
struct SDL_KeyboardEvent;
struct SDL_TextInputEvent;
struct SDL_WindowEvent;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;

class TSdlWindow final : public TWindow {
public:
    TSdlWindow();
    ~TSdlWindow();
    TSdlWindow(const TSdlWindow&) = delete;
    TSdlWindow& operator=(const TSdlWindow&) = delete;

    // --- Life cycle (main thread) ---
    bool Open(const TWindowOptions& options) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool Headless() const override { return false; }
    int Width() const override { return options_.width; }
    int Height() const override { return options_.height; }
    int Scale() const override { return scale_; }
    const std::string& LastError() const override { return error_; }

    // --- Display modes ---
    std::vector<TVideoMode> DisplayModes() const override;
    TVideoMode DesktopMode() const override;

    // --- Window or full screen ---
    // Switches the window between window mode and the whole desktop. On the
    // main thread it happens at once; from another thread at the next
    // PumpEvents or PresentPending. The picture survives the switch.
    bool SetFullScreen(bool full) override;
    bool FullScreen() const override { return fullScreen_.load(); }
    // Where the picture lies in the window's output, in output pixels.
    TNxRect PictureRect() const override;
    // The size of the window's drawable output.
    void OutputSize(int& w, int& h) const override;

    // --- Pointer (picture coordinates) ---
    // Last known pointer position; safe from any thread.
    void PointerPosition(int& x, int& y) const override;
    // Moves the system pointer (main thread; from another thread only the
    // remembered position changes until the next pump).
    void WarpPointer(int x, int y) override;
    bool PointerInside() const override { return inside_.load(); }
    bool Active() const override { return active_.load(); }
    std::string ClipboardText() const override;

    // --- Events (main thread) ---
    // Translates every queued window-system event and appends the results.
    // Returns whether anything was appended.
    bool PumpEvents(std::vector<TPlatformEvent>& out) override;
    // Sleeps until an event arrives (a frame handed over by Present counts)
    // or timeoutMs passes.
    void WaitEvents(int timeoutMs) override;
    // Synthetic input (any thread): queued as window-system events, so they
    // are translated exactly like real ones. Coordinates are picture
    // coordinates. Key names are the game's own ("Enter", "A", "LeftShift",
    // see ScanCodeFromKeyName), the window system's names accepted as
    // aliases; false for an unknown name.
    bool PushMouseMove(int x, int y) override;
    bool PushMouseButton(int button, bool down, int x, int y, int clicks = 1) override;
    bool PushWheel(int notches) override;
    bool PushKey(const std::string& name, bool down) override;
    bool PushText(const std::string& utf8) override;
    bool PushClose() override;

    // --- Keyboard read directly (modules that take the keys themselves) ---
    // Immediate state of a key by its set-1 scan code; every key reads as up
    // while the window does not have the focus. Any thread.
    bool KeyIsDown(uint16_t scan) const override;
    // Buffers key presses and releases (not auto-repeats) from now on, up
    // to capacity events; 0 stops buffering. Events that find the buffer
    // full are lost and reported by the next read. Any thread.
    void SetKeyBuffer(size_t capacity) override;
    // Takes up to max buffered events, oldest first; overflow (optional)
    // says whether events were lost since the last read.
    size_t ReadKeyEvents(TKeyEvent* out, size_t max, bool* overflow = nullptr) override;
    void FlushKeyEvents() override;

    // --- Game controller (platform/sdl/sdl_controller.h) ---
    bool ReadController(uint32_t& buttons) override { return controller_.Read(buttons); }
    bool PushControllerAttach(bool attached) override {
        OpenControllerIfDue();
        return controller_.PushAttach(attached);
    }
    bool PushControllerButton(int number, bool down) override {
        OpenControllerIfDue();
        return controller_.PushButton(number, down);
    }

    // --- Presentation buffers (the presenting thread) ---
    // buffers: how many the caller asks for (1..3); a real window grants 1
    // (its texture or surface keeps the picture, so one buffer suffices).
    // Returns the count granted, 0 on failure.
    int CreateChain(const TChainFormat& format, int buffers) override;
    void ReleaseChain() override;
    int ChainLength() const override { return chain_.Length(); }
    const TChainFormat& ChainFormat() const override { return chain_.Format(); }
    int ChainPitch() const override { return chain_.Pitch(); }
    // The buffer written next (0 without a chain of two or more).
    int BackIndex() const override { return chain_.Back(); }
    // The buffer on show (tests and captures read it).
    int FrontIndex() const override { return chain_.Front(); }
    const uint8_t* BufferBits(int index) const override { return chain_.Bits(index); }
    uint8_t* BufferBits(int index) override { return chain_.Bits(index); }

    // Copies the buffer on show (rows of ChainFormat pixels, top row first)
    // into dst; false without buffers or when they are lost.
    bool ReadFront(uint8_t* dst, int dstPitch) const override;
    // Holds the buffers against the main thread's upload while a frame is
    // copied in (re-entrant; the calls below take it too).
    void LockChain() override { chainMutex_.lock(); }
    void UnlockChain() override { chainMutex_.unlock(); }
    // Copies rect r (clipped to the buffer) of src (same layout, top row,
    // signed pitch) into buffer index at the same place. Rows that already
    // hold the same bytes are not written and not uploaded. False when the
    // buffers are lost (or index is out of range).
    bool CopyToBuffer(int index, const uint8_t* src, int srcPitch, const TNxRect& r) override;
    // Records that r of the single buffer was drawn in place (a presenter
    // drawing straight into the buffer), so that it is uploaded.
    void MarkChanged(const TNxRect& r) override;
    // Shows the back buffer: with two or more buffers it becomes the front
    // one and the next buffer becomes the back; with one, what changed in it
    // is handed to the main thread. False when lost.
    bool Present() override;
    // The memory buffers are never lost (a lost texture or a new window
    // surface is refilled from them); Restore shows the whole picture again.
    bool Lost() const override { return false; }
    bool Restore() override;
    void SetVSync(bool on) override { vsync_.store(on); }

    // --- Main thread: show what Present handed over ---
    // Copies the changed rectangles into the window's surface and updates
    // them, or uploads them to the texture and renders. Returns whether a
    // frame was shown. Does nothing when nothing changed and the window
    // needs no repaint.
    bool PresentPending() override;
    // Whether the picture goes through a renderer (full screen, scaled
    // window) rather than the window's own surface.
    bool UsesRenderer() const { return renderer_ != nullptr; }

    // Main thread, tests: shows the picture as PresentPending would and
    // reads the window's output back as 0x00RRGGBB pixels, row by row. False
    // when the output cannot be read.
    bool ReadOutput(std::vector<uint32_t>& pixels, int& width, int& height);

    // Statistics of the hand-over (tests and benchmarks).
    using TStats = TFrameStats;
    TStats Stats() const;
    void ResetStats();
    // The rectangles uploaded by the last PresentPending.
    std::vector<TNxRect> LastUploads() const;

private:
    // Full screen and scaled windows use the renderer, and so does every
    // window when the video driver gives windows no surface.
    bool WantRenderer(bool full) const { return full || scale_ != 1 || noSurface_; }
    SDL_Surface* WindowSurface();
    // Makes or drops the renderer; false (and the surface kept) when none
    // can be made.
    bool SelectPresenter(bool renderer);
    bool CreateTexture();
    bool CreateSource();
    // Draws what changed into the window's surface; dirty gets the window
    // rectangles to update, none meaning the whole window.
    void DrawOnSurface(SDL_Surface* ws, const std::vector<TNxRect>& rects, std::vector<SDL_Rect>& dirty);
    void RenderPicture();
    void ApplyFullScreen(bool full);
    // Turns one window-system event into events of ours; one handler per
    // family of events.
    void Translate(const SDL_Event& e, std::vector<TPlatformEvent>& out);
    void OnMouseMotion(const SDL_MouseMotionEvent& m, std::vector<TPlatformEvent>& out);
    void OnMouseButton(const SDL_MouseButtonEvent& b, std::vector<TPlatformEvent>& out);
    void OnMouseWheel(const SDL_MouseWheelEvent& w, std::vector<TPlatformEvent>& out);
    void OnKey(const SDL_KeyboardEvent& k, std::vector<TPlatformEvent>& out);
    void OnText(const SDL_TextInputEvent& t, std::vector<TPlatformEvent>& out);
    void OnWindowEvent(const SDL_WindowEvent& w, std::vector<TPlatformEvent>& out);
    void OnRenderReset(bool deviceLost);
    void WindowToPicture(int wx, int wy, int& x, int& y) const;
    void PictureToWindow(int x, int y, int& wx, int& wy) const;
    uint8_t MouseShift() const;
    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }
    void RequestWake();
    void UpdateWindowSize();

    TWindowOptions options_;
    bool open_ = false;
    bool sdlVideo_ = false;
    bool sdlEvents_ = false;
    int scale_ = 1;
    std::string error_;
    std::thread::id mainThread_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t textureFormat_ = 0;
    SDL_Surface* source_ = nullptr;  // the buffer's pixels, wrapped for blits
    SDL_Surface* shown_ = nullptr;   // the window surface last drawn into
    int shownW_ = 0;
    int shownH_ = 0;
    bool shownWhole_ = false;        // shown_ holds the whole picture
    bool noSurface_ = false;         // the video driver gave no window surface
    std::atomic<bool> surfaceStale_{false};
    uint32_t wakeEvent_ = 0;
    std::atomic<bool> wakePending_{false};

    std::atomic<bool> fullScreen_{false};
    std::atomic<bool> wantFullScreen_{false};
    std::atomic<bool> switchPending_{false};
    std::atomic<bool> vsync_{true};
    bool vsyncApplied_ = true;
    std::atomic<bool> repaint_{false};

    std::atomic<int> pointerX_{0};
    std::atomic<int> pointerY_{0};
    std::atomic<bool> warpPending_{false};
    std::atomic<bool> inside_{false};
    std::atomic<int> winW_{0};  // window size in window coordinates
    std::atomic<int> winH_{0};
    std::atomic<uint32_t> pushMods_{0};  // modifiers held by synthetic key events
    std::atomic<bool> active_{true};
    uint32_t mods_ = 0;       // modifier mask of the last key event
    uint32_t buttons_ = 0;    // mouse buttons held

    TKeyboardBuffer keys_;
    void KeyboardEvent(uint16_t scan, bool down, bool repeat, int64_t timeUs);
    TSdlController controller_;
    // The controller subsystem starts after the first frame is shown (its
    // device scan would otherwise delay that frame), or at once when
    // scripted controller input asks for it.
    bool controllerDue_ = false;
    bool presentedOnce_ = false;
    void OpenControllerIfDue() {
        if (!controllerDue_) return;
        controllerDue_ = false;
        controller_.Open();  // optional: without it the game has no controller
    }

    // Presentation buffers.
    mutable std::recursive_mutex chainMutex_;
    mutable std::mutex clipboardMutex_;
    std::string clipboard_;  // read at the last Ctrl+V
    TFrameChain chain_;
};
