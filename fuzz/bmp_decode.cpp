// Bitmap loader on arbitrary bytes: pixels into two target formats, and the
// palette-and-indices form.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    // Each target format gets its own stream, because a load reads its stream forward and would
    // leave nothing for the next format.
    for (TPixFormat f : {pf24_888, pf16_565}) {
        TMemoryStream s(bytes);
        uint8_t* px = nullptr;
        int w = 0, h = 0;
        // Success must mean positive dimensions and a pixel buffer.
        if (LoadBmp(s, &px, w, h, f) && (w <= 0 || h <= 0 || !px)) std::abort();
        std::free(px);
    }
    TMemoryStream s(bytes);
    TNxRGBQuad* pal = nullptr;
    uint8_t* idx = nullptr;
    int count = 0, w = 0, h = 0;
    // A palette load that succeeds must give between 1 and 256 entries and an index buffer; w and
    // h are not checked in this form.
    if (LoadPalette(s, &pal, count, &idx, w, h) && (count <= 0 || count > 256 || !idx)) std::abort();
    // Both buffers are freed even after a failed load, which is why they start null.
    std::free(pal);
    std::free(idx);
    return 0;
}
