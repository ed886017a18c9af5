// ".adp" files on arbitrary bytes: opening either fails or gives a decoder
// that delivers exactly its expected size, finishes, and gives the same
// samples again after a restart.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/devices/acm.h"
#include "engine/util/stream.h"

namespace {
std::vector<uint8_t> DecodeAll(TNxAcm& acm, uint32_t piece) {
    std::vector<uint8_t> out, buf(piece);
    for (int guard = 0; !acm.IsFinish(); ++guard) {
        if (guard > 100000) std::abort();  // no progress
        if (!acm.Convert(buf.data(), piece)) break;
        out.insert(out.end(), buf.begin(), buf.begin() + acm.GetLastSize());
        if (acm.GetLastSize() == 0 && !acm.IsFinish()) std::abort();
    }
    if (out.size() != acm.GetSize() || acm.GetConvSize() != out.size()) std::abort();
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream s(std::vector<uint8_t>(data, data + size));
    TNxAcm acm;
    if (!acm.OpenAdp(&s, 0, 0, 0)) {
        if (acm.IsOpen()) std::abort();
        return 0;
    }
    // Every byte of data decodes to four output bytes.
    if (acm.GetSize() > uint64_t(size) * 4 + 4) std::abort();
    const std::vector<uint8_t> first = DecodeAll(acm, 1000);
    if (!acm.ReStart()) std::abort();
    if (DecodeAll(acm, 4093) != first) std::abort();
    return 0;
}
