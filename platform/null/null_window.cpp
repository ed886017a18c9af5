/*
 * Simulates a window with no display. Callers push raw entries (pointer positions in output
 * coordinates, key names, text, focus, controller changes) onto a mutex-guarded queue. PumpEvents
 * swaps the queue out and translates each entry into platform events, updating pointer, modifier,
 * button and keyboard state as it goes. The output size is the picture times the scale, or the
 * simulated desktop in full screen, so pointer mapping runs through the same letterbox a real
 * window uses. Presentation goes to a buffer chain under a recursive lock, and a buffer loss can
 * be injected to exercise Restore.
 */
#include "platform/null/null_window.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/frame_rows.h"
#include "platform/input_map.h"
#include "platform/sjis_text.h"

namespace {

// Modifier keys by set-1 scan code, one bit each so that releasing one of
// two held keys keeps the modifier.
struct TModKey {
    uint16_t scan;
    uint8_t bit;
    TShiftState shift;
};
// The pairs are left and right Shift, Ctrl and Alt; 0x9D and 0xB8 are the right-hand keys,
// carrying the extended 0x80 bit described in input_map.h.
constexpr TModKey kModKeys[] = {
    {0x2A, 0x01, ssShift}, {0x36, 0x02, ssShift}, {0x1D, 0x04, ssCtrl},
    {0x9D, 0x08, ssCtrl},  {0x38, 0x10, ssAlt},   {0xB8, 0x20, ssAlt},
};

// Example: held 0x05 (left Shift and left Ctrl) gives ssShift | ssCtrl; held 0x03 (both Shifts)
// still gives ssShift once.
TShiftState ShiftOfHeld(uint8_t held) {
    TShiftState s = 0;
    for (const TModKey& m : kModKeys)
        if (held & m.bit) s |= m.shift;
    return s;
}

// Only the three known buttons have a bit; any other number gives 0, which PushMouseButton uses to
// refuse it.
TShiftState ButtonBit(int button) {
    switch (button) {
        case mbLeft: return ssLeft;
        case mbRight: return ssRight;
        case mbMiddle: return ssMiddle;
        default: return 0;
    }
}



}  // namespace

TVideoMode TNullWindow::SimulatedMode(int width, int height, int bits) {
    TVideoMode m;
    m.width = width;
    m.height = height;
    m.bitsPerPixel = bits;
    // 16 bits gets 5-6-5 masks and more than 16 gets 8-8-8 masks; fewer bits leave the masks as
    // TVideoMode constructs them.
    if (bits == 16) {
        m.rMask = 0xF800;
        m.gMask = 0x07E0;
        m.bMask = 0x001F;
    } else if (bits > 16) {
        m.rMask = 0xFF0000;
        m.gMask = 0x00FF00;
        m.bMask = 0x0000FF;
    }
    return m;
}

TNullWindow::TNullWindow() {
    simDesktop_ = SimulatedMode(1024, 768, 32);
    simModes_ = {SimulatedMode(1024, 768, 32), SimulatedMode(800, 600, 32), SimulatedMode(640, 480, 32)};
}

TNullWindow::~TNullWindow() { Close(); }

// --- Life cycle ------------------------------------------------------------------

bool TNullWindow::Open(const TWindowOptions& options) {
    // A second Open on an open window fails before anything is changed.
    if (open_) return false;
    options_ = options;
    // Each side must be 1 to 8192; otherwise error_ is set and the window stays closed.
    if (options_.width <= 0 || options_.height <= 0 || options_.width > 8192 || options_.height > 8192) {
        error_ = "bad picture size";
        return false;
    }
    error_.clear();
    fullScreen_ = options_.fullScreen;
    // A scale of 0 or less counts as 1. Example: a 320x240 picture at scale 2 gives a 640x480
    // windowed output.
    scale_ = options_.scale > 0 ? options_.scale : 1;
    UpdateOutputSize();
    open_ = true;
    return true;
}

void TNullWindow::Close() {
    ReleaseChain();
    open_ = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.clear();
        wake_ = false;
    }
    // Input state is cleared so that a later Open starts with nothing held, and capacity 0 turns
    // the key buffer off.
    mods_ = buttons_ = 0;
    heldMods_ = 0;
    active_ = true;
    keys_.ReleaseAll();
    SetKeyBuffer(0);
    std::lock_guard<std::mutex> lock(padMutex_);
    padAttached_ = false;
    padHeld_ = padPressed_ = 0;
}

void TNullWindow::UpdateOutputSize() {
    // In full screen the output is the whole simulated desktop and PictureRect letterboxes the
    // picture inside it; windowed output is exactly the picture times the scale.
    if (fullScreen_) {
        outW_ = simDesktop_.width;
        outH_ = simDesktop_.height;
    } else {
        outW_ = options_.width * scale_;
        outH_ = options_.height * scale_;
    }
}

void TNullWindow::SetSimulatedDisplay(const TVideoMode& desktop, const std::vector<TVideoMode>& modes) {
    simDesktop_ = desktop;
    simModes_ = modes;
    // A closed window gets its size recomputed by the next Open instead.
    if (open_) UpdateOutputSize();
}

// --- Window or full screen -----------------------------------------------------------

bool TNullWindow::SetFullScreen(bool full) {
    if (!open_) return false;
    fullScreen_ = full;
    UpdateOutputSize();
    // The next PresentPending hands repaint_ to the chain and clears it.
    repaint_ = true;
    return true;
}

void TNullWindow::OutputSize(int& w, int& h) const {
    w = outW_;
    h = outH_;
}

TNxRect TNullWindow::PictureRect() const { return LetterboxRect(outW_, outH_, options_.width, options_.height); }

// Pushed positions travel in output coordinates, as a window system's would,
// so that a pointer maps through the scale and the borders exactly as on a
// real window.
void TNullWindow::WindowToPicture(int wx, int wy, int& x, int& y) const {
    MapWindowToPicture(PictureRect(), options_.width, options_.height, wx, wy, x, y);
}

void TNullWindow::PictureToWindow(int x, int y, int& wx, int& wy) const {
    MapPictureToWindow(PictureRect(), options_.width, options_.height, x, y, wx, wy);
}

// --- Pointer -------------------------------------------------------------------------------

void TNullWindow::PointerPosition(int& x, int& y) const {
    x = pointerX_;
    y = pointerY_;
}

void TNullWindow::WarpPointer(int x, int y) {
    // Warping only moves the stored position; no motion event is queued, and a later wheel event
    // reports this position.
    pointerX_ = x;
    pointerY_ = y;
}

// --- Events ----------------------------------------------------------------------------------

void TNullWindow::Wake() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // wake_ lets WaitEvents return with an empty queue; PumpEvents clears it.
        wake_ = true;
    }
    queueCv_.notify_all();
}

bool TNullWindow::Push(const TRaw& raw) {
    // Pushes are refused while the window is closed.
    if (!open_) return false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        queue_.push_back(raw);
    }
    queueCv_.notify_all();
    return true;
}

void TNullWindow::WaitEvents(int timeoutMs) {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // The predicate skips spurious wakeups and returns at once when events or a wake are already
    // pending; a negative timeout becomes 0, a plain check.
    queueCv_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                      [this] { return wake_ || !queue_.empty(); });
}

bool TNullWindow::PumpEvents(std::vector<TPlatformEvent>& out) {
    if (!open_) return false;
    // Swapping the whole queue out keeps the lock short, so other threads can push while the taken
    // entries are translated.
    std::deque<TRaw> taken;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        taken.swap(queue_);
        wake_ = false;
    }
    const size_t before = out.size();
    for (const TRaw& e : taken) Translate(e, out);
    // True only when at least one platform event came out; controller entries and unmappable keys
    // produce none, so a pump of only those returns false.
    return out.size() != before;
}

void TNullWindow::Translate(const TRaw& e, std::vector<TPlatformEvent>& out) {
    TPlatformEvent ev;
    switch (e.kind) {
        case TRawKind::motion:
            WindowToPicture(e.x, e.y, ev.x, ev.y);
            pointerX_ = ev.x;
            pointerY_ = ev.y;
            ev.kind = ikMouseMove;
            ev.shift = MouseShift();
            out.push_back(ev);
            break;
        case TRawKind::button:
            WindowToPicture(e.x, e.y, ev.x, ev.y);
            pointerX_ = ev.x;
            pointerY_ = ev.y;
            buttons_ = e.down ? TShiftState(buttons_ | ButtonBit(e.button))
                              : TShiftState(buttons_ & ~ButtonBit(e.button));
            ev.kind = e.down ? ikMouseDown : ikMouseUp;
            ev.button = static_cast<uint8_t>(e.button);
            ev.shift = MouseShift();
            // Two or more clicks on a press mark a double click; releases never carry ssDouble.
            if (e.down && e.clicks >= 2) ev.shift |= ssDouble;
            out.push_back(ev);
            break;
        case TRawKind::wheel:
            ev.kind = ikMouseWheel;
            // One notch is 120 wheel units, e.g. -2 notches gives -240; the raw entry has no
            // position, so the last known pointer position is used.
            ev.wheelDelta = e.notches * 120;
            ev.x = pointerX_;
            ev.y = pointerY_;
            ev.shift = MouseShift();
            out.push_back(ev);
            break;
        case TRawKind::key: {
            // The modifiers come from the pushed entry and are stored even when the key itself is
            // dropped below.
            mods_ = e.mods;
            const uint16_t vk = VirtualKeyFromSdl(e.sdlKey, e.sdlScan);
            // A key the table cannot map yields no event and does not reach the keyboard buffer.
            if (vk == vkNone) return;
            ev.kind = e.down ? ikKeyDown : ikKeyUp;
            ev.key = vk;
            ev.scan = ScanCodeFromSdl(e.sdlScan);
            ev.shift = MouseShift();
            out.push_back(ev);
            KeyboardEvent(ev.scan, e.down, e.timeUs);
            // Keys that type a control character, which text input does not
            // report.
            if (e.down && !(mods_ & (ssCtrl | ssAlt)) &&
                (vk == vkReturn || vk == vkBack || vk == vkEscape || vk == vkTab)) {
                TPlatformEvent c;
                c.kind = ikChar;
                c.key = vk;
                c.ch = vk;
                c.shift = ev.shift;
                out.push_back(c);
            }
            break;
        }
        case TRawKind::text:
            ev.kind = ikChar;
            ev.ch = e.ch;
            // A character beyond 0xFFFF keeps its full ch but gets key 0, since key is 16 bits
            // wide.
            ev.key = e.ch <= 0xFFFF ? static_cast<uint16_t>(e.ch) : 0;
            ev.shift = MouseShift();
            out.push_back(ev);
            break;
        case TRawKind::quit:
            ev.kind = ikClose;
            out.push_back(ev);
            break;
        case TRawKind::focus:
            // Losing the focus clears mods_, buttons_ and the key state, but the key buffer keeps
            // its queued events.
            active_ = e.down;
            if (!e.down) {
                // Keys and buttons released while away are never reported.
                mods_ = 0;
                buttons_ = 0;
                keys_.ReleaseAll();
            }
            ev.kind = e.down ? ikActivate : ikDeactivate;
            out.push_back(ev);
            break;
        case TRawKind::padAttach: {
            // One scripted controller: attaching it again changes nothing; a
            // detach releases its buttons unseen, as unplugging does.
            std::lock_guard<std::mutex> lock(padMutex_);
            if (padAttached_ == e.down) break;
            padAttached_ = e.down;
            padHeld_ = padPressed_ = 0;
            break;
        }
        case TRawKind::padButton: {
            std::lock_guard<std::mutex> lock(padMutex_);
            if (!padAttached_) break;
            // PushControllerButton only accepts numbers 0 to 31, so the shift stays inside 32
            // bits.
            const uint32_t bit = 1u << e.button;
            if (e.down) {
                padHeld_ |= bit;
                // padPressed_ latches a press until the next ReadController, so a press and
                // release between two reads is still seen once.
                padPressed_ |= bit;
            } else {
                padHeld_ &= ~bit;
            }
            break;
        }
    }
}

bool TNullWindow::PushMouseMove(int x, int y) {
    TRaw r;
    r.kind = TRawKind::motion;
    PictureToWindow(x, y, r.x, r.y);
    return Push(r);
}

bool TNullWindow::PushMouseButton(int button, bool down, int x, int y, int clicks) {
    if (ButtonBit(button) == 0) return false;
    TRaw r;
    r.kind = TRawKind::button;
    r.button = button;
    r.down = down;
    // Clicks are clamped to 1..255; e.g. 0 becomes 1, a single click.
    r.clicks = std::clamp(clicks, 1, 255);
    PictureToWindow(x, y, r.x, r.y);
    return Push(r);
}

bool TNullWindow::PushWheel(int notches) {
    if (notches == 0) return false;
    TRaw r;
    r.kind = TRawKind::wheel;
    r.notches = notches;
    return Push(r);
}

bool TNullWindow::PushKey(const std::string& name, bool down) { return PushKeyAt(name, down, InputClockUs()); }

bool TNullWindow::PushKeyAt(const std::string& name, bool down, int64_t timeUs) {
    if (!open_ || name.empty()) return false;
    // The game's own key names first; the window system's names are
    // accepted as well.
    int32_t key = 0, scan = 0;
    if (!SdlFromScanCode(ScanCodeFromKeyName(name), key, scan) &&
        !SdlFromWindowSystemKeyName(name.c_str(), key, scan))
        return false;
    const uint16_t vk = VirtualKeyFromSdl(key, scan);
    if (vk == vkNone) return false;
    // Fill in whichever code the name did not give, from the key table.
    int32_t tk = 0, ts = 0;
    // Example: a window-system name that gives only a key code gets its scan code from the first
    // table row with the same virtual key, so the keyboard buffer still sees a set-1 code.
    if (SdlFromVirtualKey(vk, tk, ts)) {
        if (key == 0) key = tk;
        if (scan == 0) scan = ts;
    }
    const uint16_t set1 = ScanCodeFromSdl(scan);
    // heldMods_ changes at push time, not at translation: pushing LeftShift down, then A down,
    // gives A with ssShift, and releasing one Shift while the other is held keeps ssShift.
    uint8_t held = heldMods_;
    for (const TModKey& m : kModKeys)
        if (m.scan == set1) {
            held = down ? uint8_t(held | m.bit) : uint8_t(held & ~m.bit);
            heldMods_ = held;
        }
    TRaw r;
    r.kind = TRawKind::key;
    r.down = down;
    r.sdlKey = key;
    r.sdlScan = scan;
    r.mods = ShiftOfHeld(held);
    r.timeUs = timeUs;
    return Push(r);
}

bool TNullWindow::PushText(const std::string& utf8) {
    // Invalid UTF-8 is refused as a whole and NUL code points are skipped; all characters of one
    // string go in under one lock, so no other push lands between them.
    if (!open_ || utf8.empty() || !NxIsValidUtf8(utf8)) return false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        for (char32_t c : NxUtf8ToUtf32(utf8)) {
            if (c == 0) continue;
            TRaw r;
            r.kind = TRawKind::text;
            r.ch = c;
            queue_.push_back(r);
        }
    }
    queueCv_.notify_all();
    return true;
}

bool TNullWindow::PushClose() {
    TRaw r;
    r.kind = TRawKind::quit;
    return Push(r);
}

bool TNullWindow::PushFocus(bool gained) {
    TRaw r;
    r.kind = TRawKind::focus;
    r.down = gained;
    return Push(r);
}

// --- Game controller -------------------------------------------------------------------------

bool TNullWindow::PushControllerAttach(bool attached) {
    TRaw r;
    r.kind = TRawKind::padAttach;
    r.down = attached;
    return Push(r);
}

bool TNullWindow::PushControllerButton(int number, bool down) {
    if (number < 0 || number >= 32) return false;
    TRaw r;
    r.kind = TRawKind::padButton;
    r.button = number;
    r.down = down;
    return Push(r);
}

bool TNullWindow::ReadController(uint32_t& buttons) {
    std::lock_guard<std::mutex> lock(padMutex_);
    // The mask holds the buttons now held plus those pressed since the last read; after a detach
    // both are 0, and the return value says whether a controller is attached.
    buttons = padHeld_ | padPressed_;
    padPressed_ = 0;
    return padAttached_;
}

// --- Keyboard ------------------------------------------------------------------------------------

void TNullWindow::KeyboardEvent(uint16_t scan, bool down, int64_t timeUs) {
    // Pushed keys are never repeats, so every press and release is eligible for the buffer.
    keys_.Event(scan, down, false, timeUs);
}

bool TNullWindow::KeyIsDown(uint16_t scan) const { return keys_.IsDown(scan); }
void TNullWindow::SetKeyBuffer(size_t capacity) { keys_.SetCapacity(capacity); }
size_t TNullWindow::ReadKeyEvents(TKeyEvent* out, size_t max, bool* overflow) {
    return keys_.Read(out, max, overflow);
}
void TNullWindow::FlushKeyEvents() { keys_.Flush(); }

// --- Presentation buffers ------------------------------------------------------------------

int TNullWindow::CreateChain(const TChainFormat& format, int buffers) {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    // Creating a chain clears any loss, whether it has happened or is still scheduled.
    lost_ = false;
    lossAfter_ = -1;
    // At most 3 buffers, sized to the picture rather than the output; on failure any partial chain
    // is released and 0 is returned.
    if (!open_ || buffers < 1 || !chain_.Create(format, std::min(buffers, 3), options_.width, options_.height)) {
        chain_.Release();
        return 0;
    }
    repaint_ = true;
    Wake();
    return chain_.Length();
}

void TNullWindow::ReleaseChain() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    chain_.Release();
    lost_ = false;
}

bool TNullWindow::ReadFront(uint8_t* dst, int dstPitch) const {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    return !lost_ && chain_.ReadFront(dst, dstPitch);
}

void TNullWindow::LoseBuffers() {
    for (int i = 0; i < chain_.Length(); ++i)
        std::memset(chain_.Bits(i), 0xCD, size_t(chain_.Pitch()) * size_t(chain_.Height()));
    lost_ = true;
}

void TNullWindow::SimulateLoss() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    LoseBuffers();
}

void TNullWindow::SimulateLossAfter(int copies) {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    lossAfter_ = copies;
}

bool TNullWindow::Restore() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    if (chain_.Empty()) return false;
    lost_ = false;
    // Restore keeps the filled contents; marking everything changed makes the next pending present
    // cover whole buffers.
    chain_.MarkAllChanged();
    return true;
}

bool TNullWindow::CopyToBuffer(int index, const uint8_t* src, int srcPitch, const TNxRect& r) {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    if (lost_ || index < 0 || index >= chain_.Length() || !src) return false;
    // lossAfter_ counts the copies still allowed: with 2, two copies succeed and the third loses
    // every buffer and fails; -1 means no loss is scheduled.
    if (lossAfter_ >= 0) {
        if (lossAfter_ == 0) {
            lossAfter_ = -1;
            LoseBuffers();
            return false;
        }
        --lossAfter_;
    }
    return chain_.Copy(index, src, srcPitch, r);
}

void TNullWindow::MarkChanged(const TNxRect& r) {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    chain_.MarkChanged(r);
}

bool TNullWindow::Present() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    if (lost_ || chain_.Empty()) return false;
    // Wake is called only when chain_.Present returns true; the call succeeds either way.
    if (chain_.Present()) Wake();
    return true;
}

bool TNullWindow::PresentPending() {
    if (!open_) return false;
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    // Lost buffers hold no picture: what changed waits for Restore.
    std::vector<TNxRect> rects;
    return chain_.TakePending(repaint_.exchange(false), rects, !lost_);
}

TNullWindow::TStats TNullWindow::Stats() const {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    return chain_.stats;
}

void TNullWindow::ResetStats() {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    chain_.stats = TStats{};
}

// The list is returned by value under the lock, so the caller may keep it while the chain changes.
std::vector<TNxRect> TNullWindow::LastUploads() const {
    std::lock_guard<std::recursive_mutex> lock(chainMutex_);
    return chain_.LastUploads();
}
