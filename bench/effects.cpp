// One drawing of a running screen effect into a 640x480 target, in
// microseconds of thread CPU time: the cross-fade (the common case) at 24
// and 32 bits, the mask wipe, and the per-drawing effects, of which the
// water ripple and the zoom through are the heaviest. Each benchmark also
// times a plain copy of one 640x480 frame of the same depth in the same run
// and reports x_memcpy = step time / copy time, so figures compare across
// machines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "bench/bench_support.h"
#include "adventure/effect_assets.h"
#include "adventure/effect_man.h"
#include "engine/util/stream.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;

struct TPic : TNxRGBBits {
    explicit TPic(TPixFormat f) {
        SetPixFormat(f);
        Resize(640, 480);
        Create();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) PSet(x, y, TNxRGBtoPixel(uint32_t(x * 0x010203 + y * 0x030201)));
    }
};

void Run(benchmark::State& state, int type, TPixFormat format) {
    TPic a(format), b(format), out(format);
    TEffectMan fx;
    if (type == etWater) {
        const auto d = MakeWaterDistTable(), s = MakeWaterSinTable(), m = MakeWaterMultiTable();
        fx.WaterTable().LoadFromBytes(d.data(), d.size(), s.data(), s.size(), m.data(), m.size());
    }
    if (type == etMaskWipe) {
        const std::vector<uint8_t> px = MakeFadeMaskPixels(16);
        TMemoryStream bmp(EncodeGreyBmp(px.data(), 640, 480));
        fx.FadeMask().LoadFromStream(bmp);
    }
    auto start = [&] {
        fx.Start(type, &a, &b);
        fx.Draw(out, nullptr);  // step 0
        if (!TEffectMan::PerDrawing(type)) fx.Advance(TEffectMan::Length(type) / 2);
    };
    start();
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        // Per-drawing effects advance one step per drawing; the others are
        // timed at their midpoint, which every drawing rebuilds whole.
        if (TEffectMan::PerDrawing(type)) fx.Advance(1);
        const double t0 = CpuMicros();
        fx.Draw(out, nullptr);
        total += CpuMicros() - t0;
        ++n;
        benchmark::ClobberMemory();
        if (fx.Finished()) start();
    }
    const double step = total / double(n);
    state.counters["us_step"] = step;
    state.counters["x_memcpy"] = step / FrameCopyMicros(a.Bpp());
}

void BM_CrossFade24(benchmark::State& s) { Run(s, etCrossFade, pf24_888); }
void BM_CrossFade32(benchmark::State& s) { Run(s, etCrossFade, pf32_888); }
void BM_PushLeft24(benchmark::State& s) { Run(s, etPushLeft, pf24_888); }
void BM_MaskWipe24(benchmark::State& s) { Run(s, etMaskWipe, pf24_888); }
void BM_ZoomIn24(benchmark::State& s) { Run(s, etZoomIn, pf24_888); }
void BM_ZoomThrough24(benchmark::State& s) { Run(s, etZoomThrough, pf24_888); }
void BM_Water24(benchmark::State& s) { Run(s, etWater, pf24_888); }
void BM_Water32(benchmark::State& s) { Run(s, etWater, pf32_888); }
void BM_Halo24(benchmark::State& s) { Run(s, etHalo, pf24_888); }

}  // namespace

BENCHMARK(BM_CrossFade24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossFade32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushLeft24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskWipe24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoomIn24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoomThrough24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Water24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Water32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Halo24)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
