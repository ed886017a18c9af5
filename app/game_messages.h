// The game's own messages: Shift-JIS texts (as the data and the original
// settings carry them) shown through one function, which converts them for
// the host's message box.
#pragma once

#include <string>

enum TGameMessage {
    gmAppTitle,          // the application title, the caption of questions
    gmInitFailed,        // initialisation failed
    gmDisplayFailed,     // the display could not be set up
    gmSoundFailed,       // the sound device could not be set up
    gmNeedsDisplayMode,  // needs 640x480 with 16-bit colour or more
    gmAskFullScreen,     // window mode could not be set up: full screen instead?
    gmAskQuit,           // quit the game?
    gmCdDataRefused,     // cannot run with the CD edition's data
    gmDvdDataRefused,    // cannot run with the DVD edition's data
};

// The message's Shift-JIS text.
const std::string& GameMessage(TGameMessage m);

// Shows an OK message box; caption and text are Shift-JIS.
void ShowGameMessage(const std::string& caption, const std::string& text);

// A line for the error log (plain text): kept in the game's error log and
// written to standard error as "amberlantern: LINE".
void LogGameLine(const std::string& line);

// The game's ends of the error channel (engine/util/report.h): NxReport
// shows a message box (ShowGameMessage), NxLog writes a line (LogGameLine).
void InstallGameReportHandlers();
