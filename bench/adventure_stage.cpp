// The story stage's per-frame work, in microseconds of thread CPU time: one
// TStageUnit::Frame (weather particles moved and drawn, eyes stepped, the
// changed parts of the background tree composed into the stage picture)
// with rain at the heaviest stage and three blinking characters, and with
// snow. Each benchmark reports x_frame = step time / the time of one plain
// copy of a whole 640 x 480 frame, measured in the same run. Rain moves
// every second frame and redraws its whole layer then; snow moves every
// second frame too.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adventure/effect_assets.h"
#include "adventure/stage_unit.h"
#include "adventure/support_picture.h"
#include "bench/bench_support.h"
#include "engine/archive/file_man.h"
#include "engine/raster/decoders.h"
#include "engine/util/stream.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;
namespace fs = std::filesystem;

std::vector<uint8_t> Picture(int w, int h, int seed) {
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 / 3 + size_t(seed) * 91);
    TMemoryStream out;
    SavePng(out, rgb.data(), w, h, pf24_888);
    return out.Bytes();
}

void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Write(const fs::path& p, const std::string& text) { Write(p, std::vector<uint8_t>(text.begin(), text.end())); }

struct TBenchStage {
    fs::path dir = fs::temp_directory_path() / ("al_bench_stage_" + std::to_string(::getpid()));
    TFileMan sys, bg, chr;
    TStageUnit stage;

    explicit TBenchStage(TBitDepth depth) {
        SetWorkBitDepth(depth);
        fs::create_directories(dir / "sys");
        fs::create_directories(dir / "bg");
        fs::create_directories(dir / "chr");
        Write(dir / "sys" / "StageMaskT.png", Picture(640, 60, 1));
        Write(dir / "sys" / "StageMaskB.png", Picture(640, 60, 2));
        std::vector<uint8_t> flakes(size_t(44) * 14 * 3, 0x60);
        Write(dir / "sys" / "Snow.bmp", Encode24Bmp(flakes.data(), 44, 14));
        Write(dir / "bg" / "albg020.png", Picture(640, 480, 3));
        std::string eyes = "EyeAnime,#,#,#\n";
        for (int c = 1; c <= 3; ++c) {
            char name[32];
            std::snprintf(name, sizeof name, "alchr%03d.png", c);
            Write(dir / "chr" / name, Picture(180, 400, 4 + c));
            std::snprintf(name, sizeof name, "aleye%03d.png", c);
            Write(dir / "chr" / name, Picture(48, 48, 8 + c));
            eyes += "#," + std::to_string(c) + ",60,60\n";
        }
        Write(dir / "chr" / "EyeAnime.csv", eyes);
        sys.InitDir(dir.string() + "/sys/");
        bg.InitDir(dir.string() + "/bg/");
        chr.InitDir(dir.string() + "/chr/");
        std::string error;
        if (!stage.Create(sys, error, &bg, &chr)) std::abort();
    }
    ~TBenchStage() {
        stage.Release();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void StageFrame(benchmark::State& state, int sceneKind, TBitDepth depth) {
    TBenchStage s(depth);
    s.stage.SetBackground(20);
    s.stage.SetSceneKind(sceneKind);
    s.stage.SetRainStage(4);
    s.stage.SetCharacters(1, 2, 3, 0);
    s.stage.Apply(0);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double t0 = CpuMicros();
        s.stage.Frame(1, false);
        total += CpuMicros() - t0;
        ++n;
        s.stage.StagePanel()->ClrModify();
    }
    const double step = total / double(n);
    state.counters["us_step"] = step;
    state.counters["x_frame"] = step / FrameCopyMicros(depth == bd32 ? 4 : 3);
}

void BM_StageRain24(benchmark::State& state) { StageFrame(state, 2, bd24); }
void BM_StageRain32(benchmark::State& state) { StageFrame(state, 2, bd32); }
void BM_StageSnow24(benchmark::State& state) { StageFrame(state, 3, bd24); }
void BM_StageSnow32(benchmark::State& state) { StageFrame(state, 3, bd32); }

}  // namespace

BENCHMARK(BM_StageRain24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageRain32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageSnow24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageSnow32)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
