// Feeds arbitrary bytes to the scripted-input parser; every accepted script
// must hold only commands within the stated limits, in tick order.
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
    int64_t last = 0;
    for (const TScriptCommand& c : s.Commands()) {
        if (c.tick < last || c.tick > TInputScript::kMaxTick) std::abort();
        last = c.tick;
        if (c.x < -TInputScript::kMaxCoord || c.x > TInputScript::kMaxCoord) std::abort();
        if (c.kind == sckCapture && !IsPlainCaptureName(c.text)) std::abort();
    }
    return 0;
}
