// Range decoder on arbitrary input. The first byte picks the capacity; the
// decoder must stay inside it and inside the input, and a stream it accepts
// must survive a second run after Reset with the same result.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/archive/range_coder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int capacity = (data[0] & 0x7F) * 64;
    std::vector<uint8_t> src(data + 1, data + size);  // exact-size copy: overreads are caught
    std::vector<uint8_t> out(capacity + 1, 0);
    TRangeDecode dec;
    if (!dec.Initialize()) return 0;
    const int len = static_cast<int>(src.size());
    bool ok = dec.Decode(src.data(), out.data(), capacity, len);
    if (dec.OutSize() > capacity || out[capacity] != 0) std::abort();
    if (!ok) return 0;
    std::vector<uint8_t> again(capacity + 1, 0);
    int first = dec.OutSize();
    dec.Reset();
    if (!dec.Decode(src.data(), again.data(), capacity, len) || dec.OutSize() != first ||
        std::memcmp(out.data(), again.data(), capacity) != 0)
        std::abort();
    return 0;
}
