// Feeds arbitrary bytes to the scripted-input parser; every accepted script
// must hold only commands within the stated limits, in order of their time.
#include "platform/sdl/sdl_input_script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInputScript s;
    std::string err;
    if (!s.Parse(std::string_view(reinterpret_cast<const char*>(data), size), err)) {
        if (err.empty() || !s.Commands().empty()) std::abort();
        return 0;
    }
    int64_t last = 0, lastAt = 0;
    for (const TScriptCommand& c : s.Commands()) {
        if (c.tick < last || c.tick > TInputScript::kMaxTick) std::abort();
        last = c.tick;
        // Exact times in order; fed with the whole tick at or after them.
        if (c.at < lastAt || c.tick != (c.at + kScriptTickParts - 1) / kScriptTickParts) std::abort();
        lastAt = c.at;
        if ((c.kind == sckPadDown || c.kind == sckPadUp) && (c.number < 0 || c.number > 31)) std::abort();
        if (c.x < -TInputScript::kMaxCoord || c.x > TInputScript::kMaxCoord) std::abort();
        if (c.kind == sckCapture && !IsPlainCaptureName(c.text)) std::abort();
    }
    return 0;
}
