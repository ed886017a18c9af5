// Feeds arbitrary bytes to the answer line splitter, whole and cut into reads
// at places taken from the input: both must give the same lines, and no line
// may hold a CR or LF.
#include "netrank/https_client.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TLineSplitter whole;
    whole.Feed(text);
    whole.Finish();

    // Read sizes 1..16 from the bytes themselves, as a server's records might be.
    TLineSplitter pieces;
    size_t at = 0;
    size_t i = 0;
    while (at < text.size()) {
        const size_t n = 1 + (static_cast<unsigned char>(text[i++ % text.size()]) & 15);
        pieces.Feed(text.substr(at, n));
        at += n;
    }
    pieces.Finish();

    if (whole.Lines() != pieces.Lines()) __builtin_trap();
    for (const std::string& line : whole.Lines())
        if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    return 0;
}
