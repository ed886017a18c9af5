// Process-wide game records made before the entry point runs: the story's
// two state records and the shared random generator. They are written by
// the start-up and the game thread only (under the game lock once the game
// runs).
#pragma once

#include <cstdint>

#include "engine/util/random.h"
#include "script/script_state.h"

// The story's state, and the copy taken when the current scene began; both
// start reset to a new game.
extern ScriptState GameScriptState;
extern ScriptState SceneStartState;

// The random generator every module draws from.
extern TRandom GameRandom;

// Skips (tickCount AND 0xFFF) + 1 numbers of the shared generator, so that
// runs started at different moments draw different numbers.
void WarmUpRandom(uint32_t tickCount);
