/*
 * Parses a text script of timed input commands into TScriptCommand records, checking every field,
 * and hands them out by tick. TScriptInjector turns each record into window events. Parse reads
 * line by line, fails the whole script at the first bad line, and stable-sorts the commands by
 * exact time, so commands at the same moment keep their file order. TakeDue moves a cursor through
 * that sorted list and returns each command once until Rewind. The injector remembers the last
 * pointer position so it does not repeat moves. With a tick clock, it stamps key events with each
 * command's exact time.
 */
#include "platform/sdl/sdl_input_script.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/input_map.h"
#include "platform/window.h"

namespace {

// Only space and tab separate tokens; a trailing '\r' is removed by Parse instead.
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the next whitespace-separated token.
std::string_view NextToken(std::string_view& s) {
    s = TrimLeft(s);
    size_t n = 0;
    while (n < s.size() && !IsSpace(s[n])) ++n;
    // The token ends at the first space or the end of the string; rest keeps the separator that
    // follows it.
    std::string_view t = s.substr(0, n);
    s.remove_prefix(n);
    return t;
}

bool ParseInt(std::string_view t, int64_t lo, int64_t hi, int64_t& v) {
    if (t.empty()) return false;
    bool neg = false;
    if (t.front() == '-' || t.front() == '+') {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    // At most 18 digits, so r stays below 10^18 and cannot overflow int64. A lone sign is
    // rejected.
    if (t.empty() || t.size() > 18) return false;
    int64_t r = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        r = r * 10 + (c - '0');
    }
    v = neg ? -r : r;
    // v is set even when the range check fails, but the result is false then.
    return v >= lo && v <= hi;
}

// A tick with an optional fraction of up to six decimals, as whole ticks
// (rounded up) and millionths of a tick.
bool ParseTick(std::string_view t, int64_t maxTick, int64_t& tick, int64_t& at) {
    // For example, "120.5" gives whole 120, fraction padded to 500000, at 120500000 and tick 121,
    // while "120" gives at 120000000 and tick 120. "120." fails because its fraction is empty.
    const size_t dot = t.find('.');
    int64_t whole;
    if (!ParseInt(t.substr(0, dot), 0, maxTick, whole)) return false;
    int64_t part = 0;
    if (dot != std::string_view::npos) {
        // Signs are refused with a fraction. Without one, "+5" passes and "-5" fails only through
        // the lower bound of 0.
        if (t.front() == '+' || t.front() == '-') return false;
        std::string_view f = t.substr(dot + 1);
        if (f.empty() || f.size() > 6) return false;
        for (size_t i = 0; i < 6; ++i) {
            const char c = i < f.size() ? f[i] : '0';
            if (c < '0' || c > '9') return false;
            part = part * 10 + (c - '0');
        }
    }
    at = whole * kScriptTickParts + part;
    tick = whole + (part > 0 ? 1 : 0);
    // Rounding up can pass maxTick even when whole does not, so the check is repeated on tick.
    return tick <= maxTick;
}

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte fixes the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4. Any other lead byte, or continuation bytes that are not 10xxxxxx, makes the check
        // fail.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + size_t(len) > s.size()) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
        i += size_t(len);
    }
    return true;
}

// The game's own key names, or the window system's as aliases.
bool KnownKeyName(const std::string& name) {
    if (ScanCodeFromKeyName(name) != 0) return true;
    SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    SDL_Scancode scan = SDL_GetScancodeFromName(name.c_str());
    // Failed SDL name lookups set an error that would otherwise linger for later checks.
    SDL_ClearError();
    return VirtualKeyFromSdl(key, scan) != vkNone;
}

bool ParseButton(std::string_view t, int& b) {
    if (t == "left") b = mbLeft;
    else if (t == "right") b = mbRight;
    else if (t == "middle") b = mbMiddle;
    else return false;
    return true;
}

}  // namespace

bool IsPlainCaptureName(std::string_view name) {
    // At least five characters, so something comes before ".png"; a bare ".png" fails here.
    if (name.size() < 5 || name.size() > 255 || name.front() == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    std::string_view ext = name.substr(name.size() - 4);
    // OR with 0x20 lowercases ASCII letters, e.g. 'P' (0x50) becomes 'p' (0x70), so ".PNG"
    // matches.
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'n' &&
           (ext[3] | 0x20) == 'g';
}

bool TInputScript::Parse(std::string_view text, std::string& error) {
    commands_.clear();
    next_ = 0;
    error.clear();
    // Every error path clears commands_, so a failed parse leaves the script empty.
    auto fail = [&](int line, const std::string& what) {
        commands_.clear();
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    if (text.size() > kMaxBytes) return fail(0, "script too large");
    std::vector<TScriptCommand> out;
    int lineNo = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Drops the line and its '\n'; a last line without a newline takes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        // Accepts CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLine) return fail(lineNo, "line too long");
        std::string_view rest = TrimLeft(line);
        if (rest.empty() || rest.front() == '#') continue;

        TScriptCommand c;
        c.line = lineNo;
        if (!ParseTick(NextToken(rest), kMaxTick, c.tick, c.at)) return fail(lineNo, "bad tick");
        std::string_view cmd = NextToken(rest);
        // Both coordinates must lie within ±kMaxCoord before they are narrowed to int.
        auto point = [&](TScriptCommand& k) {
            int64_t x, y;
            if (!ParseInt(NextToken(rest), -kMaxCoord, kMaxCoord, x) ||
                !ParseInt(NextToken(rest), -kMaxCoord, kMaxCoord, y))
                return false;
            k.x = static_cast<int>(x);
            k.y = static_cast<int>(y);
            return true;
        };
        if (cmd == "move" || cmd == "click" || cmd == "rclick") {
            c.kind = cmd == "move" ? sckMove : cmd == "click" ? sckClick : sckRClick;
            if (!point(c)) return fail(lineNo, "expected X Y");
        } else if (cmd == "down" || cmd == "up") {
            c.kind = cmd == "down" ? sckDown : sckUp;
            if (!ParseButton(NextToken(rest), c.button)) return fail(lineNo, "expected left, right or middle");
            if (!point(c)) return fail(lineNo, "expected X Y");
        } else if (cmd == "wheel") {
            c.kind = sckWheel;
            int64_t n;
            if (!ParseInt(NextToken(rest), -kMaxNotches, kMaxNotches, n) || n == 0)
                return fail(lineNo, "expected a non-zero number of notches");
            c.notches = static_cast<int>(n);
        } else if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
            c.kind = cmd == "key" ? sckKey : cmd == "keydown" ? sckKeyDown : sckKeyUp;
            // The name is the rest of the line, trimmed, so names containing spaces can be given.
            c.text = std::string(Trim(rest));
            rest = {};
            if (c.text.empty() || !KnownKeyName(c.text)) return fail(lineNo, "unknown key name");
        } else if (cmd == "char") {
            c.kind = sckChar;
            // Everything after the one separator, spaces included.
            if (!rest.empty()) rest.remove_prefix(1);
            c.text = std::string(rest);
            rest = {};
            if (c.text.empty() || !ValidUtf8(c.text)) return fail(lineNo, "expected UTF-8 text");
        } else if (cmd == "capture") {
            c.kind = sckCapture;
            c.text = std::string(Trim(rest));
            rest = {};
            if (!IsPlainCaptureName(c.text)) return fail(lineNo, "capture needs a plain file name ending in .png");
        } else if (cmd == "quit") {
            c.kind = sckQuit;
        } else if (cmd == "pad") {
            const std::string_view what = NextToken(rest);
            if (what == "attach") c.kind = sckPadAttach;
            else if (what == "detach") c.kind = sckPadDetach;
            else return fail(lineNo, "expected pad attach or pad detach");
        } else if (cmd == "paddown" || cmd == "padup") {
            c.kind = cmd == "paddown" ? sckPadDown : sckPadUp;
            int64_t n;
            // 0..31 matches the bits of the controller's 32-bit button mask.
            if (!ParseInt(NextToken(rest), 0, 31, n)) return fail(lineNo, "expected a controller button number 0..31");
            c.number = static_cast<int>(n);
        } else {
            return fail(lineNo, "unknown command");
        }
        // Every branch consumes only its own arguments, so leftover text means extra arguments.
        if (!Trim(rest).empty()) return fail(lineNo, "unexpected text after the command");
        out.push_back(std::move(c));
    }
    // Sorting by at rather than tick orders fractional times within the same fed tick.
    std::stable_sort(out.begin(), out.end(),
                     [](const TScriptCommand& a, const TScriptCommand& b) { return a.at < b.at; });
    commands_ = std::move(out);
    return true;
}

bool TInputScript::Load(const std::string& path, std::string& error) {
    commands_.clear();
    next_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string text;
    char buf[65536];
    // The last partial chunk makes read fail, but its bytes are still appended through gcount. The
    // size limit is checked as the text grows, so huge files stop early.
    while (in.read(buf, sizeof(buf)) || in.gcount() > 0) {
        text.append(buf, size_t(in.gcount()));
        if (text.size() > kMaxBytes) {
            error = path + ": script too large";
            return false;
        }
    }
    return Parse(text, error);
}

size_t TInputScript::TakeDue(int64_t tick, std::vector<TScriptCommand>& out) {
    size_t n = 0;
    // Commands are sorted, so the scan stops at the first later one. A tick lower than an earlier
    // call simply returns nothing.
    while (next_ < commands_.size() && commands_[next_].tick <= tick) {
        out.push_back(commands_[next_++]);
        ++n;
    }
    return n;
}

bool TScriptInjector::MoveTo(int x, int y) {
    // A move to the current position is skipped. The first move always goes out because placed_
    // starts false.
    if (placed_ && x == x_ && y == y_) return true;
    placed_ = true;
    x_ = x;
    y_ = y;
    return window_.PushMouseMove(x, y);
}

bool TScriptInjector::Key(const TScriptCommand& c, bool down) {
    // The exact time is converted to the input clock's microseconds, e.g. at 120500000 becomes
    // (120500000 + 15) / 30 = 4016667.
    if (tickClock_) return window_.PushKeyAt(c.text, down, TickPartsToUs(c.at));
    return window_.PushKey(c.text, down);
}

bool TScriptInjector::Inject(const TScriptCommand& c) {
    switch (c.kind) {
        case sckMove:
            return MoveTo(c.x, c.y);
        case sckDown:
        case sckUp:
            // The pointer is moved first, so the button event happens where the command says; &&
            // stops at the first push that fails.
            return MoveTo(c.x, c.y) && window_.PushMouseButton(c.button, c.kind == sckDown, c.x, c.y);
        case sckClick:
        case sckRClick: {
            int b = c.kind == sckClick ? mbLeft : mbRight;
            // Move, press and release are pushed in that order, and the chain stops at the first
            // failure.
            return MoveTo(c.x, c.y) && window_.PushMouseButton(b, true, c.x, c.y) &&
                   window_.PushMouseButton(b, false, c.x, c.y);
        }
        case sckWheel:
            return window_.PushWheel(c.notches);
        case sckKey:
            return Key(c, true) && Key(c, false);
        case sckKeyDown:
            return Key(c, true);
        case sckKeyUp:
            return Key(c, false);
        case sckPadAttach:
        case sckPadDetach:
            return window_.PushControllerAttach(c.kind == sckPadAttach);
        case sckPadDown:
        case sckPadUp:
            return window_.PushControllerButton(c.number, c.kind == sckPadDown);
        case sckChar:
            return window_.PushText(c.text);
        case sckQuit:
            return window_.PushClose();
        case sckCapture:
            // Capture is carried out by the caller, not by the window's input queue.
            return false;
    }
    // Reached only for a kind value outside the enum.
    return false;
}
