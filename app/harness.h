// The process's main thread while the game runs: the window, its event
// pump, presentation of the frames the game threads hand over, and the
// options of headless runs:
//
//   --headless        no window; sound goes to the null output
//   --virtual-clock   one timer tick per frame step, no waiting: a run is
//                     deterministic and as fast as the machine allows
//   --input FILE      scripted input (platform/sdl/sdl_input_script.h)
//   --capture-dir DIR where scripted captures and Print Screen write
//   --run-ticks N     close after N ticks
//   --audio-out FILE  every frame sent to the sound output into a WAVE file
//   --song ID [--level 0|1|2] [--auto] [--event N] [--perform-log FILE]
//                     straight into a performance of that song (free play,
//                     a story performance with --event), then quit
//   --ending N        straight into ending N (0..3), then quit
//   --scene NAME      a new story at scene NAME in place of the opening
//                     movie and the title (the title follows)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/game_form.h"

class TWindow;

struct THarnessOptions {
    bool headless = false;
    bool virtualClock = false;
    std::string inputFile;
    std::string captureDir;
    int64_t runTicks = -1;
    std::string audioOut;
    // A performance run from the command line (song empty: the normal game).
    std::string song;
    int level = 0;
    bool autoPlay = false;
    int eventNumber = -1;  // -1: free play
    std::string performLog;
    // An ending run from the command line (-1: the normal game).
    int ending = -1;
    // A story started at this scene ("" the normal game).
    std::string scene;
};

// Takes the harness options out of params (the rest stays for the start-up's
// own single-dash words, "-window" and "-fps"). False with a message for a
// malformed option and for any other word beginning with "--".
bool ParseHarnessOptions(std::vector<std::string>& params, THarnessOptions& out, std::string& error);

// What a run of the main window works with.
struct TGameRun {
    THarnessOptions harness;
    bool windowMode = true;
    bool showFps = false;
    bool capEnable = true;
    std::string iniPath;  // "" = settings not written
    std::string baseName = "AL";
    TGameThreadFactory factory;
};

// Result of a run, for tests.
struct TGameRunResult {
    bool started = false;     // the window came up and the threads ran
    int64_t ticks = 0;        // ticks counted
    int captures = 0;         // scripted captures written
    int failedCaptures = 0;   // scripted captures that could not be written
    bool windowMode = false;  // window mode at the end (Alt+Enter may change it)
    std::string error;        // set-up or script failure
};

// Opens the window, runs the main window until it closes and tears it down.
// File names are relative to the current directory. A termination request
// (platform/process.h) ends the game the orderly way without asking.
// The window is the in-memory one (platform/null/null_window.h) for a
// headless run, the SDL window otherwise.
TGameRunResult RunGameWindow(const TGameRun& run);
// The same on a window of the caller's (not yet opened; closed at the end).
TGameRunResult RunGameWindow(const TGameRun& run, TWindow& window);
