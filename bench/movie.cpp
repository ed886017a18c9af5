// The opening movie's frame work: one picture decoded, scaled to 640 x 480
// at the work depth and copied over the screen, as the movie player does it
// in each frame step (TMovieUnit::Step, then DrawFrame). Reported per
// picture in milliseconds of CPU time, as a share of the picture period
// (40 ms at 25 pictures a second) and against one plain copy of a whole
// frame. Needs the generated data set beside the benchmarks (build/game).
//
// The whole program's CPU share while the movie plays on the real clock is
// measured by bench/movie_cpu.sh.
#include <filesystem>

#include "adventure/support_picture.h"
#include "bench/bench_support.h"
#include "engine/raster/rgb_bits.h"
#include "menus/movie_unit.h"

namespace fs = std::filesystem;

namespace {

void BM_MoviePicture(benchmark::State& state) {
    const fs::path movie = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "game" / "ALOP.mpg";
    if (!fs::exists(movie)) {
        state.SkipWithError("build/game/ALOP.mpg is missing (build the target game_data)");
        return;
    }
    SetWorkBitDepth(state.range(0) == 32 ? bd32 : bd24);
    TNxRGBBits screen;
    screen.SetBitDepth(WorkBitDepth());
    screen.SetPixFormat(WorkPixFormat());
    screen.Resize(640, 480);
    screen.Create();
    TScreenRecorder services;
    auto unit = std::make_unique<TMovieUnit>(TScreenContext{services});
    const auto start = [&] {
        services.millis = 0;
        return unit->Load(TMovieArgs{movie.string(), false}) && unit->Open();
    };
    if (!start()) {
        state.SkipWithError("the movie cannot be opened");
        return;
    }
    unit->Play();
    unit->DrawFrame(screen, true);
    int64_t pictures = 0;
    const double t0 = albench::CpuMicros();
    for (auto _ : state) {
        services.millis += 40;
        unit->Step(1);
        if (!unit->DrawFrame(screen, false) || !unit->Playing()) {
            state.PauseTiming();
            if (!unit->Playing() && start()) unit->Play();
            state.ResumeTiming();
            continue;
        }
        ++pictures;
        benchmark::ClobberMemory();
    }
    const double ms = pictures ? (albench::CpuMicros() - t0) / 1000.0 / double(pictures) : 0;
    state.counters["ms_per_picture"] = ms;
    state.counters["pct_of_period"] = ms / 40.0 * 100.0;
    state.counters["x_frame_copy"] = ms * 1000.0 / albench::FrameCopyMicros(state.range(0) / 8);
    SetWorkBitDepth(bd24);
}
BENCHMARK(BM_MoviePicture)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
