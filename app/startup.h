// The program's outermost frame: one instance per session, the start-up
// settings and the command line, the check that the installed data set is of
// this edition, then the main window; at the end the window mode is written
// back to the settings file.
#pragma once

#include "persist/settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Which data set this executable accepts: the DVD edition's music tracks are
// PCM WAVE files, the CD edition's MS-ADPCM WAVE files.
enum DataEdition : uint8_t { EditionDvd = 0, EditionCd = 1 };

// Process-wide values fixed during start-up, before any other thread exists,
// and only read afterwards (the window mode is also toggled by the window).
struct TStartupValues : TStartupSettings {
    DataEdition Edition = EditionDvd;
};
extern TStartupValues StartupValues;

// Name of the single-instance lock.
inline constexpr const char* kInstanceName = "AMBERLANTERNS";

// Shift-JIS texts of the start-up messages.
const std::string& AppTitle();
const std::string& EditionMessage(DataEdition edition);

// Command-line parameters (without the program name): "WINDOW" and "FPS"
// after "-" or "/", in any case, turn the window-mode and show-FPS flags on.
// Anything else is ignored; nothing turns a flag off.
void ParseCommandLine(const std::vector<std::string>& params, TStartupSettings& flags);

// True when "BGM\Track01.bgm" under baseDir is a WAVE file of the edition's
// format (the 16-bit format tag at byte 20: 1 for the DVD edition, 2 for the
// CD edition). A missing, unreadable or short file fails.
bool ValidateDataSet(const std::string& baseDir, DataEdition edition);

// What a start-up run works on. The game fills it from the executable's
// directory; tests point it at a folder of their own.
struct TStartupEnv {
    std::string baseDir;                 // where the data set lives
    std::string iniPath;                 // the settings file
    std::vector<std::string> params;     // command-line parameters
    // Shows an OK message box (Shift-JIS caption and text).
    std::function<void(const std::string& caption, const std::string& text)> message;
    // Runs the main window once the data set is validated; returns when the
    // window has gone. Empty: the start ends at once.
    std::function<void()> mainWindow;
};

// Settings, command line, data validation, main window, settings written
// back. Exceptions that escape the main window are swallowed (the settings
// are then not written). Returns the process exit code, always 0.
int RunStartup(TStartupValues& values, const TStartupEnv& env);

// Installs the main window for AmberLanternMain (a later stage of the
// program sets it); without one a validated start ends cleanly.
void SetMainWindowRunner(std::function<void()> runner);

// The entry point: edition, the game's report handlers, current directory =
// the executable's directory, single instance, then RunStartup. A second instance returns 0 at once
// without showing anything.
int AmberLanternMain(int argc, char** argv);
