// The SDL audio device as the game's sound output: 44100 Hz, signed 16-bit,
// stereo, with a device buffer of at most 512 frames (about 11.6 ms). The
// SDL callback only runs the source's Render; a recording goes through a
// ring buffer to a writer thread, so the callback never touches the file.
#pragma once

#include "platform/audio_out.h"

// deviceFrames: the device buffer in frames (clamped to 64..512).
std::unique_ptr<TAudioOut> NewSdlAudioOut(int deviceFrames = 512);
