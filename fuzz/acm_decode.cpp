// The decoder front end on arbitrary WAVE or MPEG files: the first input byte
// picks the opener (WAVE or MP3) and the wanted output format; the rest is the
// file. Opening may fail; an open decoder never delivers more than its
// expected size and always comes to an end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/devices/acm.h"
#include "engine/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    TMemoryStream s(std::vector<uint8_t>(data + 1, data + size));
    static const uint32_t rates[4] = {0, 22050, 44100, 8000};
    const uint16_t channels = (mode >> 1) & 3;  // 0..3; 3 must be refused
    const uint16_t bits = (mode & 0x08) ? 8 : ((mode & 0x10) ? 16 : 0);
    const uint32_t rate = rates[(mode >> 5) & 3];
    TNxAcm acm;
    const bool ok = (mode & 1) ? acm.OpenMp3(&s, false, channels, bits, rate)
                               : acm.OpenWave(&s, false, channels, bits, rate);
    if (!ok) {
        if (acm.IsOpen()) std::abort();
        return 0;
    }
    if (channels == 3) std::abort();
    TWaveFormatEx f;
    if (!acm.GetFormat(f)) std::abort();
    std::vector<uint8_t> buf(8192);
    for (int round = 0; round < 2; ++round) {
        uint64_t total = 0;
        for (int guard = 0; !acm.IsFinish(); ++guard) {
            if (guard > 200000) std::abort();
            if (!acm.Convert(buf.data(), uint32_t(buf.size()))) break;
            total += acm.GetLastSize();
            if (acm.GetLastSize() == 0 && !acm.IsFinish()) std::abort();
        }
        if (total > acm.GetSize()) std::abort();
        if (!acm.ReStart()) break;
    }
    return 0;
}
