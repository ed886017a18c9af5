// Alpha-bitmap loader on arbitrary bytes, directly and into an alpha plane.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/raster/alpha.h"
#include "engine/raster/decoders.h"
#include "engine/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    {
        TMemoryStream s(bytes);
        uint8_t* a = nullptr;
        int w = 0, h = 0;
        // A successful load must give positive width and height and a pixel buffer; the buffer is
        // freed whether or not the load worked, so it starts null.
        if (LoadAlpha(s, &a, w, h) && (w <= 0 || h <= 0 || !a)) std::abort();
        std::free(a);
    }
    // A fresh stream over the same bytes, because the first load has already read the first one;
    // the result is ignored, so only crashes and memory faults count here.
    TMemoryStream s(bytes);
    TNxAlpha plane;
    plane.LoadAlphaStream(s, 3, 2);
    return 0;
}
