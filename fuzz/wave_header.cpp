// WAVE header analysis on arbitrary bytes: whatever it accepts must describe
// a non-empty data chunk inside the input and a format chunk that fitted the
// given capacity.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/devices/acm.h"
#include "engine/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t capacity : {size_t(18), kWaveFormatArea}) {
        TMemoryStream s(bytes);
        std::vector<uint8_t> fmt(capacity);
        uint32_t dataSize = 0, dataOffset = 0;
        size_t fmtSize = 0;
        if (WaveHeaderAnalysis(s, fmt.data(), capacity, dataSize, dataOffset, &fmtSize)) {
            if (dataSize == 0 || uint64_t(dataOffset) + dataSize > size) std::abort();
            if (fmtSize < 14 || fmtSize > capacity) std::abort();
        }
    }
    return 0;
}
