// Text output per frame: one 40-character line (30 full-width, 10 half-width
// characters) drawn with a warm glyph cache, the way the message window,
// the word line and the text panels redraw a changed line. Each benchmark
// also times clearing the same buffer in the same run and reports
// x_clear = text time / clear time, so figures compare across machines
// (both in thread CPU time).
#include "bench/bench_support.h"
#include "platform/font.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;

// "ゲームのデータを読み込んでいます。しばらくお待ちください" (28), two full-width
// spaces, then "(Ver 1.0)!" (10 half-width)
std::string Line40() {
    std::string s =
        "\x83\x51\x81\x5b\x83\x80\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xf1\x82\xc5"
        "\x82\xa2\x82\xdc\x82\xb7\x81\x42\x82\xb5\x82\xce\x82\xe7\x82\xad\x82\xa8\x91\xd2\x82\xbf\x82\xad\x82\xbe"
        "\x82\xb3\x82\xa2\x81\x40\x81\x40";  // 28 + 2 full-width spaces = 30 full-width
    s += "(Ver 1.0)!";
    return s;
}

// Thread CPU time: the machine is shared, and wall time would mostly
// measure the other processes.
double ClearMicros(std::vector<uint8_t>& buf) {
    constexpr int kReps = 2000;
    const double t0 = CpuMicros();
    for (int i = 0; i < kReps; ++i) {
        std::memset(buf.data(), i & 0xFF, buf.size());
        benchmark::ClobberMemory();
    }
    return (CpuMicros() - t0) / kReps;
}

void Run(benchmark::State& state, TNxFont& font, int w, int h, int bpp, bool reduce) {
    const std::string text = Line40();
    std::vector<uint8_t> buf(static_cast<size_t>(w) * h * bpp);
    std::vector<uint8_t> half(static_cast<size_t>(w / 2) * (h / 2));
    TNxTextSurface s{buf.data(), w, h, static_cast<std::ptrdiff_t>(w) * bpp, bpp};
    font.TextOut(s, 0, 0, text);  // warm the glyph cache
    const double clear = ClearMicros(buf);
    const double t0 = CpuMicros();
    int64_t n = 0;
    for (auto _ : state) {
        std::memset(buf.data(), 0, buf.size());
        font.TextOut(s, 0, 0, text, 0xFFFFFF);
        if (reduce) NxReduceCoverage2x2(buf.data(), w, half.data(), w / 2, w / 2, h / 2);
        benchmark::ClobberMemory();
        ++n;
    }
    const double us = (CpuMicros() - t0) / std::max<int64_t>(n, 1);
    state.counters["us_per_line"] = us;
    state.counters["x_clear"] = us / clear;
}

TNxFontDesc Gothic(int height) {
    TNxFontDesc d;
    d.Name = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // "ＭＳ ゴシック"
    d.Height = height;
    d.Pitch = fpFixed;
    return d;
}

void BM_Line40_Mono24_Rgb32(benchmark::State& state) {
    auto f = GetNonAntiAliasedFont(Gothic(-24));
    Run(state, *f, 1024, 24, 4, false);
}

void BM_Line40_Aa20_Plane(benchmark::State& state) {
    auto f = GetAntiAliasedFont(Gothic(-20));
    Run(state, *f, 1024, 20, 1, false);
}

// The anti-aliased text panel: a double-size one-bit line reduced 2x2.
void BM_Line40_Mono40_DoubleReduce(benchmark::State& state) {
    auto f = GetNonAntiAliasedFont(Gothic(-40));
    Run(state, *f, 2048, 40, 1, true);
}

void BM_Line40_Extent(benchmark::State& state) {
    auto f = GetNonAntiAliasedFont(Gothic(-24));
    const std::string text = Line40();
    for (auto _ : state) benchmark::DoNotOptimize(f->TextExtent(text));
}

}  // namespace

BENCHMARK(BM_Line40_Mono24_Rgb32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Line40_Aa20_Plane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Line40_Mono40_DoubleReduce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Line40_Extent)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
