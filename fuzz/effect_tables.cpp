// The effect manager's data files on arbitrary bytes. The first byte picks
// what the rest is:
//   0: a wipe-mask file, loaded as the mask loader reads it;
//   1: the water tables (256 wave bytes, 8160 displacement bytes, then the
//      distance table, its bytes repeated to full size), then two ripple
//      steps drawn with them;
//   2: a small grey picture tiled into a 640x480 mask, then wipe drawings of
//      both kinds at levels taken from the input.
// Loading may refuse; nothing may read or write outside its buffers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "adventure/effect_assets.h"
#include "adventure/effect_man.h"
#include "engine/util/stream.h"

namespace {

struct TPic : TNxRGBBits {
    TPic(uint32_t colour) {
        Resize(640, 480);
        Create();
        BoxFill(0, 0, 639, 479, TNxRGBtoPixel(colour));
        PSet(0, 0, 0xFFFFFF);
        PSet(639, 479, 0x123456);
    }
};

TPic& A() { static TPic p(0x804020); return p; }
TPic& B() { static TPic p(0x102040); return p; }
TPic& Out() { static TPic p(0); return p; }

void FuzzMaskFile(const uint8_t* data, size_t size) {
    TMemoryStream s(std::vector<uint8_t>(data, data + size));
    TNXFadeAlphaMask m;
    if (m.LoadFromStream(s) && (m.Mask().Width() != 640 || m.Mask().Height() != 480 || !m.Work().Created()))
        std::abort();
}

void FuzzWater(const uint8_t* data, size_t size) {
    constexpr size_t kHead = TNXWaterTable::kSinBytes + TNXWaterTable::kMultiBytes;
    if (size < kHead) return;
    std::vector<uint8_t> dist(TNXWaterTable::kDistBytes, 0);
    const size_t rest = size - kHead;
    if (rest > 0)
        for (size_t i = 0; i < dist.size(); ++i) dist[i] = data[kHead + i % rest];
    TEffectMan fx;
    if (!fx.WaterTable().LoadFromBytes(dist.data(), dist.size(), data, TNXWaterTable::kSinBytes,
                                       data + TNXWaterTable::kSinBytes, TNXWaterTable::kMultiBytes))
        return;
    if (!fx.Start(etWater, &A(), &B())) std::abort();
    // Step 0 is A as it is; steps 1 and 2 ripple it through the tables.
    for (int k = 0; k <= 2; ++k) {
        fx.Advance(1);
        fx.Draw(Out(), nullptr);
    }
}

void FuzzMaskWipe(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const int w = 1 + data[0] % 32, levels = data[1];
    data += 2;
    size -= 2;
    std::vector<uint8_t> px(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) px[size_t(y) * 640 + size_t(x)] = data[(size_t(y) * size_t(w) + size_t(x % w)) % size];
    TMemoryStream bmp(EncodeGreyBmp(px.data(), 640, 480));
    TEffectMan fx;
    if (!fx.FadeMask().LoadFromStream(bmp)) std::abort();  // a well-formed mask must load
    for (int type : {13, 14}) {
        if (!fx.Start(type, &A(), &B())) std::abort();
        fx.Advance(levels % 33);
        fx.Draw(Out(), nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0: FuzzMaskFile(data + 1, size - 1); break;
        case 1: FuzzWater(data + 1, size - 1); break;
        default: FuzzMaskWipe(data + 1, size - 1); break;
    }
    return 0;
}
