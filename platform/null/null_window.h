// The in-memory game window for headless runs and tests: no window system at
// all. It keeps a simulated desktop and mode list, a queue of input that
// synthetic Push* calls fill and PumpEvents turns into input records (the
// same pointer, button, modifier, double-click and control-character rules
// as the SDL window), the keyboard state and key buffer, and 1 to 3 plain
// presentation buffers that tests and the capture command read. The buffers
// can be made to be lost, as a display device can lose them. A game
// controller exists only when pushed: attached, its buttons pressed and
// released, detached.
//
// Threads as for every TWindow; the queue is locked, and WaitEvents sleeps on
// a condition variable that a push or a handed-over frame wakes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/util/rect.h"
#include "platform/frame_rows.h"
#include "platform/keyboard_buffer.h"
#include "platform/window.h"

class TNullWindow final : public TWindow {
public:
    TNullWindow();
    ~TNullWindow() override;
    TNullWindow(const TNullWindow&) = delete;
    TNullWindow& operator=(const TNullWindow&) = delete;

    // --- Life cycle ---
    bool Open(const TWindowOptions& options) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool Headless() const override { return true; }
    int Width() const override { return options_.width; }
    int Height() const override { return options_.height; }
    int Scale() const override { return scale_; }
    const std::string& LastError() const override { return error_; }

    // --- Display modes: the simulated display ---
    // Until set, a 1024x768 32-bit desktop with 1024x768, 800x600 and
    // 640x480 modes.
    std::vector<TVideoMode> DisplayModes() const override { return simModes_; }
    TVideoMode DesktopMode() const override { return simDesktop_; }
    // The desktop and mode list the display claims to have; a full-screen
    // window takes the new desktop's size at once.
    void SetSimulatedDisplay(const TVideoMode& desktop, const std::vector<TVideoMode>& modes);
    // A mode for the simulated display: width x height at bits per pixel,
    // with the usual masks (5-6-5 for 16 bits, 8-8-8 for 24 and 32, none for
    // a palette).
    static TVideoMode SimulatedMode(int width, int height, int bits);

    // --- Window or full screen ---
    // The output is the picture times the scale in window mode and the
    // simulated desktop in full screen.
    bool SetFullScreen(bool full) override;
    bool FullScreen() const override { return fullScreen_.load(); }
    TNxRect PictureRect() const override;
    void OutputSize(int& w, int& h) const override;

    // --- Pointer ---
    void PointerPosition(int& x, int& y) const override;
    void WarpPointer(int x, int y) override;
    bool PointerInside() const override { return false; }
    bool Active() const override { return active_.load(); }

    // --- Events ---
    bool PumpEvents(std::vector<TPlatformEvent>& out) override;
    void WaitEvents(int timeoutMs) override;
    bool PushMouseMove(int x, int y) override;
    bool PushMouseButton(int button, bool down, int x, int y, int clicks = 1) override;
    bool PushWheel(int notches) override;
    bool PushKey(const std::string& name, bool down) override;
    bool PushText(const std::string& utf8) override;
    bool PushClose() override;
    // Key events keep the time given (a push without one is stamped with the
    // input clock when it is made).
    bool PushKeyAt(const std::string& name, bool down, int64_t timeUs) override;
    // The window gains or loses the keyboard focus, as a window system
    // would report it: a loss releases every key and button held.
    bool PushFocus(bool gained);

    // --- Game controller: a scripted one, translated by PumpEvents ---
    bool ReadController(uint32_t& buttons) override;
    bool PushControllerAttach(bool attached) override;
    bool PushControllerButton(int number, bool down) override;

    // --- Keyboard ---
    bool KeyIsDown(uint16_t scan) const override;
    void SetKeyBuffer(size_t capacity) override;
    size_t ReadKeyEvents(TKeyEvent* out, size_t max, bool* overflow = nullptr) override;
    void FlushKeyEvents() override;

    // --- Presentation buffers: as many as asked for (1..3) ---
    int CreateChain(const TChainFormat& format, int buffers) override;
    void ReleaseChain() override;
    int ChainLength() const override { return chain_.Length(); }
    const TChainFormat& ChainFormat() const override { return chain_.Format(); }
    int ChainPitch() const override { return chain_.Pitch(); }
    int BackIndex() const override { return chain_.Back(); }
    int FrontIndex() const override { return chain_.Front(); }
    const uint8_t* BufferBits(int index) const override { return chain_.Bits(index); }
    uint8_t* BufferBits(int index) override { return chain_.Bits(index); }
    bool ReadFront(uint8_t* dst, int dstPitch) const override;
    void LockChain() override { chainMutex_.lock(); }
    void UnlockChain() override { chainMutex_.unlock(); }
    bool CopyToBuffer(int index, const uint8_t* src, int srcPitch, const TNxRect& r) override;
    void MarkChanged(const TNxRect& r) override;
    bool Present() override;
    bool Lost() const override { return lost_.load(); }
    bool Restore() override;
    void SetVSync(bool) override {}
    // Device loss: every buffer is lost now (its bytes overwritten), or
    // after the given number of further CopyToBuffer calls.
    void SimulateLoss();
    void SimulateLossAfter(int copies);

    // Counts what PresentPending would upload; nothing is shown.
    bool PresentPending() override;

    // Statistics of the hand-over (tests and benchmarks); the same figures
    // the SDL window keeps.
    using TStats = TFrameStats;
    TStats Stats() const;
    void ResetStats();
    std::vector<TNxRect> LastUploads() const;

private:
    // One queued input, in output coordinates as a window system would
    // report it; translated into records by PumpEvents.
    enum class TRawKind : uint8_t { motion, button, wheel, key, text, quit, focus, padAttach, padButton };
    struct TRaw {
        TRawKind kind = TRawKind::motion;
        int x = 0, y = 0;          // motion, button: output position
        int button = 0;            // TMouseButton
        bool down = false;         // button, key; focus: gained
        int clicks = 1;
        int notches = 0;
        int32_t sdlKey = 0, sdlScan = 0;  // key: the key table's codes
        TShiftState mods = 0;      // key: modifiers held, this key included
        char32_t ch = 0;           // text
        int64_t timeUs = 0;        // key: when it happened, on the input clock
    };
    bool Push(const TRaw& raw);
    void Translate(const TRaw& e, std::vector<TPlatformEvent>& out);
    void UpdateOutputSize();
    void WindowToPicture(int wx, int wy, int& x, int& y) const;
    void PictureToWindow(int x, int y, int& wx, int& wy) const;
    TShiftState MouseShift() const { return TShiftState(mods_ | buttons_); }
    void Wake();
    void KeyboardEvent(uint16_t scan, bool down, int64_t timeUs);
    void LoseBuffers();

    TWindowOptions options_;
    bool open_ = false;
    int scale_ = 1;
    std::string error_;

    TVideoMode simDesktop_;
    std::vector<TVideoMode> simModes_;
    std::atomic<bool> fullScreen_{false};
    std::atomic<int> outW_{0};
    std::atomic<int> outH_{0};

    // The queue and its wake-up.
    mutable std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<TRaw> queue_;
    bool wake_ = false;

    std::atomic<int> pointerX_{0};
    std::atomic<int> pointerY_{0};
    std::atomic<bool> active_{true};
    std::atomic<uint8_t> heldMods_{0};  // modifier keys pushed down: bit per left/right key
    TShiftState mods_ = 0;     // modifiers of the last key event translated
    TShiftState buttons_ = 0;  // mouse buttons held, as shift bits

    TKeyboardBuffer keys_;

    // Controller: attached, buttons held, buttons pressed since the last read.
    mutable std::mutex padMutex_;
    bool padAttached_ = false;
    uint32_t padHeld_ = 0;
    uint32_t padPressed_ = 0;

    // Presentation buffers.
    mutable std::recursive_mutex chainMutex_;
    TFrameChain chain_;
    std::atomic<bool> lost_{false};
    int lossAfter_ = -1;
    std::atomic<bool> repaint_{false};
};
