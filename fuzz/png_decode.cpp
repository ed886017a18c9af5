// PNG loader through our stream adapter on arbitrary bytes: channel check,
// plain, with alpha plane and white-matte forms. Pictures above 4 million
// pixels are only sized, which keeps runs fast without hiding any path.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/raster/decoders.h"
#include "engine/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    {
        TMemoryStream s(bytes);
        ChkChannelPng(s);
    }
    int w = 0, h = 0;
    {
        TMemoryStream s(bytes);
        if (!LoadPng(s, nullptr, w, h, pf24_888)) return 0;
        if (int64_t(w) * h > 4 * 1024 * 1024) return 0;
    }
    for (int form = 0; form < 3; ++form) {
        TMemoryStream s(bytes);
        uint8_t *px = nullptr, *al = nullptr;
        bool ok = form == 0   ? LoadPng(s, &px, w, h, pf16_565)
                  : form == 1 ? LoadPng(s, &px, &al, w, h, pf32_8888)
                              : LoadPngWhiteMat(s, &px, &al, w, h, pf24_888);
        if (ok && (!px || (form && !al))) std::abort();
        std::free(px);
        std::free(al);
    }
    return 0;
}
