// The screens the game flow runs besides the title (menus/title_menu.h) and
// the performance (app/perform_module.h), each
// with its own arguments, result and the few calls the flow makes on it.
// A screen that lands implements its interface here and is entered in the
// flow's module table (app/module_table.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "adventure/screen_module.h"
#include "persist/system_record.h"

class TNxRGBBits;

// ---- configuration menu (shown above the title or the story) ----
// Every change takes effect at once; the owner writes the settings file
// after the menu has closed.
class TConfigScreen : public TTypedScreen<TNoArgs, TNoResult> {
public:
    // Called when the player closes the menu; without one the menu posts -1.
    virtual void SetCloseTarget(std::function<void()> target) = 0;
    // Whether it can be shown over the story (which takes the close itself).
    virtual bool HasCloseTarget() const { return true; }
};

// ---- save and load menu ----
struct TSaveMenuResult {
    int slot = -1;  // the chosen slot, -1 none
};
enum TSaveMenuMode : int { smSave = 0, smLoad = 1 };
class TSaveScreen : public TTypedScreen<TNoArgs, TSaveMenuResult> {
public:
    // Called when the player confirms or closes the menu (the result then
    // holds the chosen slot, or -1 after the close button); none when empty.
    virtual void SetCloseTarget(std::function<void()> target) = 0;
    // Before each showing: the mode and a fresh listing of the slot files.
    virtual void Open(TSaveMenuMode mode) = 0;
    // After each showing: frees what the showing needed.
    virtual void Close() = 0;
};

// ---- the adventure (story) ----
// Where the story starts or resumes.
enum class TStoryStart : int {
    NewStory = 0,       // scene "a01"
    SecondOpening = 1,  // scene "t01"
    Loaded = 2,         // the loaded script state
    AfterEvent = 3,     // after a performance, the movie or an ending
};
// The result is the exit value: the ending number (exit Ending) or the
// chosen slot (exit LoadSlot).
class TAdventureScreen : public TTypedScreen<TNoArgs, int> {
public:
    // Starts the story (the engine's start and the presentation rebuilt
    // from the script state); nothing shows before the flow attaches it.
    virtual void Start(TStoryStart how) = 0;
    // A new story at the named scene instead of "a01" (authors trying a
    // scene); false when the scene table does not name it.
    virtual bool StartAtScene(const std::string& scene) = 0;
    // Runs the controller's start step; true when it then runs until it
    // posts, false when it has already posted its exit code.
    virtual bool StartStep() = 0;
    // The per-tick update while it shows (the main window's update hook).
    virtual void Step(int ticks) = 0;
    // The save and load menu and the configuration menu the story's system
    // menu opens over the story (null: that button stays disabled).
    virtual void SetMenus(TSaveScreen* save, TConfigScreen* config) = 0;
};

// ---- the movie ----
struct TMovieArgs {
    std::string file;        // "ALOP.mpg"
    bool panelMode = false;  // drawn into its panel, not straight to the screen
};
// Posts 0 when the movie ends or the player skips it.
class TMovieScreen : public TTypedScreen<TMovieArgs, TNoResult> {
public:
    // Opens the file after Load; false (the movie is skipped) when it is
    // missing or cannot be decoded.
    virtual bool Open() = 0;
    // Starts the sound and the clock, right before the flow waits.
    virtual void Play() = 0;
    // The main window's per-tick update while it shows: the picture of the
    // moment, the end.
    virtual void Step(int ticks) = 0;
    // Direct mode: copies the current picture over the whole target when it
    // is new since the last call, or always when whole; true when it drew.
    virtual bool DrawFrame(TNxRGBBits& target, bool whole) = 0;
};

// ---- an ending ----
struct TEndingArgs {
    int ending = 0;  // 0..3
};
class TEndingScreen : public TTypedScreen<TEndingArgs, TNoResult> {
public:
    // Turns to the next page once the current one has posted; false after the last.
    virtual bool NextPage() = 0;
};

// ---- free play's song select ----
// Posts 0 when a song was chosen (the result), anything else to leave.
class TSongSelectScreen : public TTypedScreen<TNoArgs, TSongID> {};

// ---- name entry after a ranked free play ----
// The result is the entered name (4 bytes, zeros when none).
class TNameEntryScreen : public TTypedScreen<TNoArgs, std::string> {
public:
    // Prepares the entry for a score; false when the menu declines it.
    virtual bool OfferScore(int32_t score) = 0;
};

// ---- the local song ranking ----
class TSongRankingScreen : public TTypedScreen<TNoArgs, TNoResult> {
public:
    // Shows the table of a difficulty; false when it declines.
    virtual bool ShowDifficulty(int difficulty) = 0;
};

// ---- the internet ranking ----
// The three network exchanges; the menu posts 1 or 2 to ask for the later ones.
enum TNetExchange : int { neSongList = 0, neSecond = 1, neThird = 2 };
class TNetRankingScreen : public TTypedScreen<TNoArgs, TNoResult> {
public:
    virtual void SetDifficulty(int difficulty) = 0;
    // Runs one exchange while the flow shows the busy cursor; false when it failed.
    virtual bool Exchange(TNetExchange which) = 0;
};

// ---- the music room ----
class TMusicRoomScreen : public TTypedScreen<TNoArgs, TNoResult> {};

// ---- the album ----
class TAlbumScreen : public TTypedScreen<TNoArgs, TNoResult> {
public:
    // Before the showing: which pictures are open.
    virtual void Prepare() = 0;
    // The main window's per-tick update while it shows (the page fade).
    virtual void Step(int ticks) = 0;
};
