// The null sound output: no device, no thread. Each Tick mixes exactly
// kAudioOutFramesPerTick frames (44100 / 30) from the source on the calling
// thread and, when recording, writes them to the WAVE file. Headless runs
// tick it from the game's timer, so sound follows the (virtual) clock.
#pragma once

#include "platform/audio_out.h"

std::unique_ptr<TAudioOut> NewNullAudioOut();
