// The compose table the X input method reads while the video layer starts.
//
// The input method opened by the video layer parses the locale's whole
// compose table (some six thousand lines) before the window can exist;
// on a typical machine that is the largest single cost of opening the
// window. The game's text entry takes single-byte characters only, and a
// composed accented letter would not survive as one (the game's text is
// Shift-JIS), so what the game can use from composing is the handful of
// sequences that give ASCII: dead keys followed by space or by themselves,
// which international keyboard layouts need for quotes, tilde, circumflex
// and grave. TComposeTable offers just those to the input method while it
// is opened, and only when the player has no compose table of their own
// (XCOMPOSEFILE set, or an XCompose file in the home or configuration
// folder): theirs is always used as it stands.
#pragma once

#include <string>

class TComposeTable {
public:
    // Points XCOMPOSEFILE at the game's table for the lifetime of the
    // object (see above); does nothing when the player has a table of their
    // own or the table cannot be made. Call it before other threads read
    // the environment concurrently (the video layer's start-up).
    TComposeTable();
    // Puts XCOMPOSEFILE back as it was.
    ~TComposeTable();
    TComposeTable(const TComposeTable&) = delete;
    TComposeTable& operator=(const TComposeTable&) = delete;

    // Whether the game's table is the one in use.
    bool Active() const { return fd_ >= 0; }

    // The table's text, in the X compose file format.
    static const char* Text();
    // Whether the player has a table of their own, from the environment
    // (XCOMPOSEFILE, XDG_CONFIG_HOME, HOME).
    static bool PlayerHasOwn();

private:
    int fd_ = -1;
    bool wasEmpty_ = false;  // XCOMPOSEFILE was set to nothing before
};
