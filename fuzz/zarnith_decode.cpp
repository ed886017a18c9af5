// Zarnith decoder on arbitrary input: the first two bytes give the expected
// size (up to 256 KB); the rest is the stored stream. The same bytes are
// then encoded (the variant picked by the first byte) and decoded again, and
// must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/archive/zarnith.h"

static volatile uint8_t sink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int expected = (data[0] | (data[1] << 8)) * 4;
    std::vector<uint8_t> stored(data + 2, data + size);
    size_t pos = 0;
    auto read = [&](uint8_t* buf, int n) {
        if (n < 0 || pos + static_cast<size_t>(n) > stored.size()) return false;
        if (n) std::memcpy(buf, stored.data() + pos, n);
        pos += n;
        return true;
    };
    size_t written = 0;
    auto write = [&](const uint8_t* buf, int n) {
        if (n < 0) std::abort();
        uint8_t sum = 0;
        for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum ^ buf[i]);  // touch every byte
        sink = sum;
        written += n;
        return true;
    };
    TZarnithDecode dec;
    bool ok = dec.Decode(static_cast<int>(stored.size()), expected, read, write);
    if (written > static_cast<size_t>(expected)) std::abort();
    if (ok && !stored.empty() && written != static_cast<size_t>(expected)) std::abort();

    std::vector<uint8_t> packed, back;
    pos = 0;
    TZarnithEncode normal;
    TZarnithLEEncode le;
    TZarnithMiniEncode mini;
    TZarnithEncode* encoders[] = {&normal, &le, &mini};
    TZarnithEncode& enc = *encoders[data[0] % 3];
    auto append = [](std::vector<uint8_t>& v) {
        return [&v](const uint8_t* buf, int n) {
            v.insert(v.end(), buf, buf + n);
            return true;
        };
    };
    if (!enc.Encode(static_cast<int>(stored.size()), 0x7FFFFFFF, read, append(packed))) std::abort();
    size_t ppos = 0;
    auto readPacked = [&](uint8_t* buf, int n) {
        if (n < 0 || ppos + static_cast<size_t>(n) > packed.size()) return false;
        if (n) std::memcpy(buf, packed.data() + ppos, n);
        ppos += n;
        return true;
    };
    if (!dec.Decode(static_cast<int>(packed.size()), static_cast<int>(stored.size()), readPacked,
                    append(back)) ||
        back != stored)
        std::abort();
    return 0;
}
