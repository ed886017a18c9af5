// Scripted input for headless runs: a text file of timed commands, one a
// line, "TICK COMMAND ARGS":
//
//   move X Y                      pointer to picture position (X, Y)
//   down left|right|middle X Y    button pressed at (X, Y)
//   up left|right|middle X Y      button released at (X, Y)
//   click X Y / rclick X Y        left / right press and release at (X, Y)
//   wheel N                       N notches, positive away from the user
//   key NAME                      key pressed and released (the game's key names, e.g. "Enter",
//                                 "LeftShift", "A", "F5" (see ScanCodeFromKeyName); the window
//                                 system's names are accepted as aliases)
//   keydown NAME / keyup NAME
//   char TEXT                     characters typed (UTF-8, the rest of the line)
//   pad attach / pad detach       a game controller plugged in / pulled out
//   paddown N / padup N           its button number N (0..31, the controller table's numbers,
//                                 platform/pad_map.h; lanes 0..7 are 6 8 10 11 17 18 21 23)
//   capture FILE.png              save the screen (a plain file name; carried out by the game)
//   quit                          close the window, as the close box does
//
// A tick may have a fraction of up to six decimals ("120.5 keydown D"): the
// command happens that far between two ticks. It is fed with the next whole
// tick, and on a virtual clock its key events carry the exact time, which is
// what a performance that judges presses by their event time sees.
//
// Blank lines and lines starting with '#' are ignored. Commands keep their
// order within a moment; ticks need not be sorted. Input commands are pushed
// as window-system events, so they travel the same path as real input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TWindow;

enum TScriptCommandKind : uint8_t {
    sckMove,
    sckDown,
    sckUp,
    sckClick,
    sckRClick,
    sckWheel,
    sckKey,
    sckKeyDown,
    sckKeyUp,
    sckChar,
    sckCapture,
    sckQuit,
    sckPadAttach,
    sckPadDetach,
    sckPadDown,
    sckPadUp,
};

// Millionths of a tick: the unit of a command's exact time.
constexpr int64_t kScriptTickParts = 1000000;

struct TScriptCommand {
    int64_t tick = 0;   // the whole tick it is fed with (its time rounded up)
    int64_t at = 0;     // its exact time, in kScriptTickParts per tick
    TScriptCommandKind kind = sckMove;
    int x = 0;
    int y = 0;
    int button = 0;     // TMouseButton (down, up)
    int notches = 0;    // wheel
    int number = 0;     // controller button (paddown, padup)
    std::string text;   // key name, typed text or capture file name
    int line = 0;       // 1-based line in the script
};

class TInputScript {
public:
    // Limits on what a script may hold.
    static constexpr size_t kMaxBytes = 16u << 20;
    static constexpr size_t kMaxLine = 4096;
    static constexpr int64_t kMaxTick = int64_t(1) << 40;
    static constexpr int kMaxCoord = 1 << 16;
    static constexpr int kMaxNotches = 1000;

    // Replaces the commands with those of text. All or nothing: on an error
    // the script is left empty and error names the line and the fault.
    bool Parse(std::string_view text, std::string& error);
    // Reads and parses a file (a host path).
    bool Load(const std::string& path, std::string& error);

    const std::vector<TScriptCommand>& Commands() const { return commands_; }
    bool Finished() const { return next_ >= commands_.size(); }
    // Appends, in order, the commands due at or before tick that were not
    // taken yet; returns how many.
    size_t TakeDue(int64_t tick, std::vector<TScriptCommand>& out);
    void Rewind() { next_ = 0; }

private:
    std::vector<TScriptCommand> commands_;
    size_t next_ = 0;
};

// Whether name is a plain file name a capture may be written under: no
// folders, not hidden, ending in ".png" (any case).
bool IsPlainCaptureName(std::string_view name);

// Pushes an input command into the window's event queue (a move precedes a
// button event at another position). False for commands that are not input
// (capture) or that the window cannot queue.
class TScriptInjector {
public:
    explicit TScriptInjector(TWindow& window) : window_(window) {}
    bool Inject(const TScriptCommand& command);
    // With the window's input clock counting ticks (tick T at T x 1,000,000
    // / 30 microseconds, a virtual clock), key events are stamped with
    // their command's exact time instead of the moment they are pushed.
    void SetTickClock(bool on) { tickClock_ = on; }
    // The input-clock time of an exact script time on such a clock.
    static int64_t TickPartsToUs(int64_t at) { return (at + 15) / 30; }

private:
    bool MoveTo(int x, int y);
    bool Key(const TScriptCommand& c, bool down);
    TWindow& window_;
    bool tickClock_ = false;
    bool placed_ = false;
    int x_ = 0;
    int y_ = 0;
};
