// JSON lines describing a performance, one object per line, for tests and
// tools that check a play from outside:
//
//   {"frame":F,"tick":T,"clock":C,"ms":M,"ticks":N,"keys":[...],"buttons":[...],"esc":E}
//       one per play step of the Perform phase: the frame number, the timer
//       tick, the song clock and milliseconds of the step, the ticks it
//       covered, the key-down scan codes read, the controller buttons that
//       went down in the step (held now, up at the previous step) and
//       whether Esc was down
//   {"frame":F,"kind":"hit|miss|stray|auto","note":I,"grade":G,"score":S,"gauge":G,"combo":C}
//       one per judgement ("note" is null for a stray)
//   {"result":R,"gauge":G,"score":S,"combo":C,"check":K,"key_sounds":N}
//       the last line
#pragma once

#include <cstdint>
#include <string>

#include "performance/music_play.h"

struct TPerformStep {
    int64_t frame = 0;
    int64_t tick = 0;
    uint32_t clock = 0;
    int32_t ms = 0;
    int ticks = 0;
    uint32_t buttonDowns = 0;  // bit n: controller button n went down in the step
};

std::string PerformStepLine(const TPerformStep& step, const TFrameInput& input);
std::string PerformJudgementLine(int64_t frame, const TJudgement& j);
std::string PerformResultLine(int result, int gauge, int32_t score, int combo, uint32_t check, int64_t keySounds);
