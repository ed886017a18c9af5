// The performance stage's per-frame background work, in microseconds of
// thread CPU time: one animation step (a plain copy of a decoded 640x300
// picture into the background panel's picture) and one fade step (a blend
// of two 640x300 pictures, averaged over whole fades of 16 levels, the last
// of which is a copy), at 24 and 32 bits. Each benchmark also times a
// plain copy of a whole 640x480 frame of the same depth in the same run and
// reports x_frame = step time / frame copy time; both steps touch 300 of the
// 480 rows, so a plain copy is near 0.6 and the blend a small multiple.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "engine/panels/panel.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"
#include "performance/music_stage.h"
#include "performance/song_data.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;

std::shared_ptr<const std::vector<uint8_t>> GradientPng(int seed) {
    std::vector<uint8_t> rgb(size_t(640) * 300 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + size_t(seed) * 91);
    TMemoryStream out;
    SavePng(out, rgb.data(), 640, 300, pf24_888);
    return std::make_shared<const std::vector<uint8_t>>(out.Bytes());
}

// A song with two pictures, shown one at a time (BGPIC 0 and 1) and as a
// two-picture animation of one frame each (BGANIM 0).
TSongData BenchSong() {
    TSongData song;
    song.id = "AL01";
    song.dataSetName = "song";
    song.pictures = {{"a.png", GradientPng(1)}, {"b.png", GradientPng(2)}};
    TAnimeDecl pic{};
    pic.kind = TAnimeDecl::dkBgPic;
    song.anime.decls.push_back(pic);
    pic.slot = 1;
    song.anime.decls.push_back(pic);
    TAnimeDecl anim{};
    anim.kind = TAnimeDecl::dkBgAnim;
    anim.durations = {1, 1};
    song.anime.decls.push_back(anim);
    song.declPictures = {{0}, {1}, {0, 1}};
    return song;
}

struct TBenchStage {
    TNxRGBBits image;
    TNxRGBPanel panel{nullptr};
    TMusicStage stage;
    explicit TBenchStage(TPixFormat format) {
        image.SetPixFormat(format);
        image.Resize(640, 300);
        image.Create();
        panel.SetAutoSize(false);
        panel.SetBounds(0, 0, 640, 300);
        panel.SetImage(&image);
        panel.Create();
        std::string error;
        if (!stage.Load(BenchSong(), TStageConfig{}, panel, error)) std::abort();
    }
    void Run(int32_t op, int32_t slot, int32_t fade) {
        const int32_t rec[5] = {5, 0, op, slot, fade};
        stage.RunCommand(rec);
    }
};

void Report(benchmark::State& state, double total, int64_t n, int bpp) {
    const double step = total / double(n);
    state.counters["us_step"] = step;
    state.counters["x_frame"] = step / FrameCopyMicros(bpp);
}

void AnimationStep(benchmark::State& state, TPixFormat format) {
    TBenchStage s(format);
    s.Run(aoBgAnim, 0, 0);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double t0 = CpuMicros();
        s.stage.StepBackground(1);  // the next picture, every frame
        total += CpuMicros() - t0;
        ++n;
        s.panel.ClrModify();
        benchmark::ClobberMemory();
    }
    Report(state, total, n, s.image.Bpp());
}

void FadeStep(benchmark::State& state, TPixFormat format) {
    TBenchStage s(format);
    s.Run(aoBgPic, 0, 0);
    int next = 1;
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        if (!s.stage.Fading()) {
            s.Run(aoBgPic, next, 1);  // fade step length 1: a new level every frame
            next ^= 1;
        }
        const double t0 = CpuMicros();
        s.stage.StepBackground(1);
        total += CpuMicros() - t0;
        ++n;
        s.panel.ClrModify();
        benchmark::ClobberMemory();
    }
    Report(state, total, n, s.image.Bpp());
}

void BM_StageAnimationStep24(benchmark::State& s) { AnimationStep(s, pf24_888); }
void BM_StageAnimationStep32(benchmark::State& s) { AnimationStep(s, pf32_888); }
void BM_StageFadeStep24(benchmark::State& s) { FadeStep(s, pf24_888); }
void BM_StageFadeStep32(benchmark::State& s) { FadeStep(s, pf32_888); }

}  // namespace

BENCHMARK(BM_StageAnimationStep24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageAnimationStep32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageFadeStep24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageFadeStep32)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
