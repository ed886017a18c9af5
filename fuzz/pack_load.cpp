// Pack loader from untrusted bytes: header and table checks, every member's
// open (with decoding), reads, seeks and CRC checks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/archive/pack.h"
#include "engine/util/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        NxSetReportHandler([](const std::string&, const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    // The first byte picks the CRC mode; the rest is the pack.
    TMemoryStream s(std::vector<uint8_t>(data + 1, data + size));
    TNxPack pack;
    pack.SetCrcMode(static_cast<TCrcMode>(data[0] % 3));
    if (!pack.LoadPackStream(&s)) return 0;
    uint8_t buf[4096];
    for (int i = 0; i < pack.GetFileNum(); ++i) {
        const std::string name = pack.GetFileName(i);
        pack.GetFileSize(i);
        pack.VerifyFileCrc(i);
        if (name.empty()) continue;
        for (bool decode : {true, false}) {
            NxFILE* f = pack.NxfopenComp(name, decode);
            if (!f) continue;
            pack.Nxfseek(f, pack.Nxfsize(f) / 2, 0);
            pack.Nxfread(buf, 3, sizeof buf / 3, f);
            pack.Nxfseek(f, -7, 2);
            pack.Nxfread(buf, 1, sizeof buf, f);
            pack.Nxfclose(f);
        }
        auto ms = pack.NxMakeStream(name);
        TMemoryStream out;
        pack.NxfopenToStream(out, name, true);
    }
    return 0;
}
