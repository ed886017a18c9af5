// Start-up probe of the platform layers the game draws and sounds through:
// can the video layer start and does it offer a display the 640x480 game
// fits on, and can the audio layer start. Call it on the main thread before
// the window is opened.
#pragma once

#include <string>

struct TVideoProbe {
    bool Video = false;    // the video layer starts
    bool Display = false;  // ... and offers a display of at least 640 x 480
    bool Audio = false;    // the audio layer starts
    std::string VideoDriver, AudioDriver;
    std::string Reason;    // why the first check that failed did (empty when all passed)
};

TVideoProbe NxProbePlatform();

// The probe as a generation number: 0x700 when video, display and audio are
// all usable (the main window's minimum), 0x600 when only the audio layer is
// missing, 0 when the video layer or its display is unusable.
int GetDXVersion();
