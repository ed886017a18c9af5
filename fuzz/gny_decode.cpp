// GNY loader on arbitrary bytes with a fixed key table.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t key[256];
    // The key table is fixed so a crashing input replays the same way; the cast keeps only the low
    // byte, so key[1] is 10 and key[40] is 283 - 256 = 27.
    for (int i = 0; i < 256; ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> bytes(data, data + size);
    for (TPixFormat f : {pf24_888, pf32_8888}) {
        TMemoryStream s(bytes);
        uint8_t* px = nullptr;
        int w = 0, h = 0;
        // Each format reads a fresh stream, and a success must give positive dimensions and a
        // pixel buffer.
        if (LoadGny(s, &px, w, h, f, key) && (w <= 0 || h <= 0 || !px)) std::abort();
        std::free(px);
    }
    return 0;
}
