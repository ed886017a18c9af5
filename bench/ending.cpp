// The ending's frame step, in microseconds of thread CPU time, with one tick
// a frame: the sky scene (the sky copied with its scroll, the character,
// a ring of 480 live sparkles) and the credits roll over it (two pages in
// white through their alpha planes), both at the 32-bit work depth. Each
// reports x_frame = step time / the time of one plain copy of a whole
// 640 x 480 frame, measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adventure/effect_assets.h"
#include "adventure/support_picture.h"
#include "bench/bench_support.h"
#include "engine/archive/file_man.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/rect.h"
#include "engine/util/stream.h"
#include "menus/ending_unit.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;
namespace fs = std::filesystem;

void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A picture with some texture; with alpha, a disc in the middle is opaque.
std::vector<uint8_t> Picture(int w, int h, bool withAlpha) {
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3), alpha(size_t(w) * size_t(h));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 / 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x % 64 - 32, dy = y % 48 - 24;
            alpha[size_t(y) * size_t(w) + size_t(x)] = dx * dx + dy * dy < 400 ? 255 : 0;
        }
    TMemoryStream out;
    if (withAlpha)
        SavePng(out, rgb.data(), alpha.data(), w, h, pf24_888);
    else
        SavePng(out, rgb.data(), w, h, pf24_888);
    return out.Bytes();
}

struct TBenchEnding : TScreenServices {
    fs::path dir = fs::temp_directory_path() / ("al_bench_ending_" + std::to_string(::getpid()));
    TFileMan fm;
    TNxRGBBits screen;
    int ticks = 0;
    TEndingUnit unit{TScreenContext{*this}};

    TBenchEnding() {
        SetWorkBitDepth(bd32);
        fs::create_directories(dir);
        Write(dir / "ED_Night.png", Picture(640, 8 * 480, false));
        Write(dir / "ED_Lirelle.png", Picture(192, 192, true));
        Write(dir / "ED_Shot.png", Picture(48, 16, true));
        std::vector<uint8_t> plane(size_t(640) * 480);
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = (i / 640) % 40 < 24 && i % 7 < 4 ? 255 : 0;
        for (int k = 1; k <= kEndingPages; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", k);
            Write(dir / name, EncodeGreyBmp(plane.data(), 640, 480));
        }
        std::vector<uint8_t> logo(size_t(640) * 480 * 3, 0x40);
        Write(dir / "ED_Logo.bmp", Encode24Bmp(logo.data(), 640, 480));
        fm.InitDir(dir.string() + "/");
        screen.SetBitDepth(bd32);
        screen.SetPixFormat(pf32_888);
        if (!screen.Resize(640, 480) || !screen.Create()) std::abort();
    }
    ~TBenchEnding() {
        unit.Release();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    TFileMan* DataFiles() override { return &fm; }
    int TicksDue() override { return ticks; }
    void Frame(int n) {
        ticks += n;
        TNxRectSet dirty;
        unit.FrameStep(screen, dirty);
    }
    // Ending 0 loaded afresh; in the credits at tick credits when asked.
    void Start(int credits) {
        ticks = 0;
        if (!unit.Load(TEndingArgs{0})) std::abort();
        Frame(400);  // the sparkle ring full
        if (credits < 0) return;
        Frame(EndingSkyTicks(0));
        unit.NextPage();
        Frame(credits);
    }
};

// Frames until the scene is near its end, then a fresh start (not timed).
void EndingFrames(benchmark::State& state, int credits, int until) {
    TBenchEnding b;
    b.Start(credits);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        if (b.unit.SceneTicks() >= until) {
            state.PauseTiming();
            b.Start(credits);
            state.ResumeTiming();
        }
        const double t0 = CpuMicros();
        b.Frame(1);
        total += CpuMicros() - t0;
        ++n;
    }
    const double step = total / double(n);
    state.counters["us_step"] = step;
    state.counters["x_frame"] = step / FrameCopyMicros(4);
}

void BM_EndingSky(benchmark::State& state) { EndingFrames(state, -1, EndingSkyTicks(0) - 10); }
void BM_EndingCredits(benchmark::State& state) { EndingFrames(state, 1000, 5500); }

BENCHMARK(BM_EndingSky)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EndingCredits)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
