/*
 * Formats one performance step, one judgement or the final result as a single-line JSON object,
 * built by string concatenation with no escaping.
 */
#include "performance/perform_log.h"

std::string PerformStepLine(const TPerformStep& s, const TFrameInput& in) {
    std::string t = "{\"frame\":" + std::to_string(s.frame) + ",\"tick\":" + std::to_string(s.tick) +
                    ",\"clock\":" + std::to_string(s.clock) + ",\"ms\":" + std::to_string(s.ms) +
                    ",\"ticks\":" + std::to_string(s.ticks) + ",\"keys\":[";
    // Scan codes are written in the order they were read, with repeats kept.
    for (size_t i = 0; i < in.keyDowns.size(); ++i) t += (i ? "," : "") + std::to_string(in.keyDowns[i]);
    t += "],\"buttons\":[";
    bool first = true;
    // Each set bit of buttonDowns is listed by its index, lowest first; for example 0x5 gives
    // [0,2].
    for (int b = 0; b < 32; ++b)
        if (s.buttonDowns >> b & 1u) {
            t += (first ? "" : ",") + std::to_string(b);
            first = false;
        }
    t += "],\"esc\":";
    t += in.escDown ? "true}" : "false}";
    return t;
}

std::string PerformJudgementLine(int64_t frame, const TJudgement& j) {
    // j.kind indexes this table directly, so it must be 0..3, in the order hit, miss, stray, auto.
    static const char* const kinds[] = {"hit", "miss", "stray", "auto"};
    return "{\"frame\":" + std::to_string(frame) + ",\"kind\":\"" + kinds[j.kind] + "\",\"note\":" +
           (j.kind == TJudgement::jkStray ? std::string("null") : std::to_string(j.note)) +
           ",\"grade\":" + std::to_string(j.grade) + ",\"score\":" + std::to_string(j.score) +
           ",\"gauge\":" + std::to_string(j.gauge) + ",\"combo\":" + std::to_string(j.combo) + "}";
}

std::string PerformResultLine(int result, int gauge, int32_t score, int combo, uint32_t check, int64_t keySounds) {
    return "{\"result\":" + std::to_string(result) + ",\"gauge\":" + std::to_string(gauge) +
           ",\"score\":" + std::to_string(score) + ",\"combo\":" + std::to_string(combo) +
           ",\"check\":" + std::to_string(check) + ",\"key_sounds\":" + std::to_string(keySounds) + "}";
}
