// Arbitrary source text through the scenario compiler; whatever compiles is
// listed by the disassembler.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/script_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> errors;
    if (!CompileScripts({{"fuzz.als", text}}, files, errors)) return 0;
    std::string listing;
    for (const auto& [name, bytes] : files)
        if (name != "Scene.tbl") DisassembleScript(bytes, listing);
    return 0;
}
