/*
 * Probes the video subsystem and then the audio subsystem, starting each and quitting it again,
 * and records in a TVideoProbe what worked and which drivers SDL chose. Reason keeps only the
 * first failure, so a video failure is never overwritten by a later audio one. GetDXVersion
 * reduces the same probe to a single number.
 */
#include "platform/sdl/sdl_video_probe.h"

#include <SDL.h>

TVideoProbe NxProbePlatform() {
    TVideoProbe r;
    // The subsystems are reference-counted: starting them here and quitting
    // afterwards leaves any earlier start in place.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        r.Video = true;
        if (const char* d = SDL_GetCurrentVideoDriver()) r.VideoDriver = d;
        SDL_DisplayMode mode;
        // Only display 0's desktop mode counts: 1024x768 passes, while 800x400 fails on its
        // height.
        if (SDL_GetNumVideoDisplays() > 0 && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w >= 640 &&
            mode.h >= 480) {
            r.Display = true;
        } else {
            r.Reason = "Couldn't find a usable display";
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    } else {
        r.Reason = std::string("Couldn't start the video layer: ") + SDL_GetError();
    }
    // Audio is probed even after video failed, so Audio and AudioDriver are filled in either way.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        r.Audio = true;
        if (const char* d = SDL_GetCurrentAudioDriver()) r.AudioDriver = d;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if (r.Reason.empty()) {
        r.Reason = std::string("Couldn't start the audio layer: ") + SDL_GetError();
    }
    return r;
}

int GetDXVersion() {
    const TVideoProbe r = NxProbePlatform();
    if (!r.Video || !r.Display) return 0;
    if (!r.Audio) return 0x600;
    return 0x700;
}
