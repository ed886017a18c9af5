#include "app/game_globals.h"

ScriptState GameScriptState;
ScriptState SceneStartState;
TRandom GameRandom;

namespace {

// Runs during static initialisation, after the records above (same file).
struct TResetAtLoad {
    TResetAtLoad() {
        GameScriptState.ResetNewGame();
        SceneStartState.ResetNewGame();
    }
} gResetAtLoad;

}  // namespace

void WarmUpRandom(uint32_t tickCount) {
    const uint32_t n = (tickCount & 0xFFFu) + 1;
    for (uint32_t i = 0; i < n; ++i) GameRandom.Rnd();
}
