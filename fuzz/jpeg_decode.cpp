// JPEG loader through our stream adapter on arbitrary bytes. Pictures above
// 4 million pixels are only sized, which keeps runs fast.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    int w = 0, h = 0;
    {
        TMemoryStream s(bytes);
        if (!LoadJpeg(s, nullptr, w, h, pf24_888)) return 0;
        if (int64_t(w) * h > 4 * 1024 * 1024) return 0;
    }
    TMemoryStream s(bytes);
    uint8_t* px = nullptr;
    if (LoadJpeg(s, &px, w, h, pf16_565) && !px) std::abort();
    std::free(px);
    return 0;
}
