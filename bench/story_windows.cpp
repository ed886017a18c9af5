// The story windows' per-frame work, in microseconds of thread CPU time,
// each step being one TSubWinUnit::Frame and the redraw of what it changed
// into a 640 x 480 screen over a stage picture:
//  - typing a page: the message window types 26-character lines at one
//    character a frame, four lines a page (each line rendered once by the
//    font engine, then revealed column by column);
//  - backlog scroll: the backlog shows 16 lines; every frame it moves one
//    line and all 16 lines are laid out again, over the toned screen.
// Each benchmark reports x_frame = step time / the time of one plain copy of
// a whole frame, measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adventure/screen_module.h"
#include "adventure/subwin_unit.h"
#include "adventure/support_picture.h"
#include "bench/bench_support.h"
#include "engine/archive/file_man.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;
namespace fs = std::filesystem;

std::vector<uint8_t> Picture(int w, int h, int seed) {
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 5 / 3 + size_t(seed) * 37);
    TMemoryStream out;
    SavePng(out, rgb.data(), w, h, pf24_888);
    return out.Bytes();
}

// A line of 26 different kanji-range characters.
std::string Line(int seed) {
    std::string s;
    for (int c = 0; c < 26; ++c) {
        s += char(0x88 + (seed + c) % 8);
        s += char(0x9F + (seed * 7 + c * 3) % 90);
    }
    return s;
}

struct TBenchWindows {
    fs::path dir = fs::temp_directory_path() / ("al_bench_subwin_" + std::to_string(::getpid()));
    TFileMan sys;
    TScreenServices services;
    TSubWinUnit win;
    TNxRGBPanel root{nullptr};
    TNxRGBBits screen;

    explicit TBenchWindows(TBitDepth depth) {
        SetWorkBitDepth(depth);
        fs::create_directories(dir);
        const struct {
            const char* name;
            int w, h;
        } pictures[] = {
            {"MesBack.png", 540, 120},  {"MesFrame.png", 545, 120},  {"MesRain.png", 540, 4},
            {"MesHide.png", 17, 68},    {"MesAuto.png", 17, 119},    {"MesSkip.png", 17, 119},
            {"MesWait.png", 20, 140},   {"BacklogBar.png", 20, 340}, {"BacklogPos.png", 18, 18},
            {"BacklogUp.png", 20, 60},  {"BacklogDown.png", 20, 60}, {"SelWindow.png", 540, 120},
            {"SelCursor.png", 520, 20}, {"CalDateNum.png", 26, 240}, {"CalSlash.png", 19, 26},
            {"CalWeek.png", 80, 98},    {"CalTimeNum.png", 22, 260}, {"CalColon.png", 11, 21},
            {"Menu01.png", 180, 120},   {"Menu02.png", 180, 120},    {"Menu03.png", 180, 120},
            {"Menu04.png", 180, 120},   {"Menu05.png", 180, 120},    {"Menu06.png", 180, 120},
            {"Menu07.png", 180, 120},   {"Menu08.png", 180, 120},    {"Menu09.png", 180, 120},
            {"Stage.png", 640, 480},
        };
        int seed = 0;
        for (const auto& p : pictures) {
            const std::vector<uint8_t> bytes = Picture(p.w, p.h, ++seed);
            std::ofstream(dir / p.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        sys.InitDir(dir.string() + "/");
        std::string error;
        if (!win.Create(sys, services, error) || !SetPanelPicture(root, "Stage.png", sys)) std::abort();
        root.AllCreate();
        win.Attach(&root);
        screen.SetPixFormat(WorkPixFormat());
        screen.Resize(640, 480);
        screen.Create();
        root.Draw(&screen);
    }
    ~TBenchWindows() {
        win.Release();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void Report(benchmark::State& state, double total, int64_t n, TBitDepth depth) {
    const double step = total / double(n);
    state.counters["us_step"] = step;
    state.counters["x_frame"] = step / FrameCopyMicros(depth == bd32 ? 4 : 3);
}

void TypingPage(benchmark::State& state, TBitDepth depth) {
    TBenchWindows b(depth);
    b.win.ShowMessage(false);
    int line = 0;
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double t0 = CpuMicros();
        if (!b.win.MessageBusy()) {
            if (b.win.MessageLine() >= TSubWinUnit::kMessageLines - 1)
                b.win.ClearMessage();
            else if (b.win.MessageColumn() > 0)
                b.win.MessageNewLine();
            b.win.PrintMessage(Line(++line), 100);
        }
        b.win.Frame(1, false);
        b.root.Update(&b.screen);
        total += CpuMicros() - t0;
        ++n;
    }
    Report(state, total, n, depth);
}

void BacklogScroll(benchmark::State& state, TBitDepth depth) {
    TBenchWindows b(depth);
    b.win.ShowNovel(false);
    b.win.SetBacklogMode(true);
    b.win.SetBacklogMaximum(200);
    int position = 0;
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double t0 = CpuMicros();
        position = (position + 1) % 200;
        b.win.SetBacklogPosition(position);
        b.win.ClearNovel();
        for (int l = 0; l < TSubWinUnit::kNovelLines; ++l) {
            b.win.PrintNovel(Line(position + l), 0);
            b.win.NovelNewLine();
        }
        b.win.Frame(1, false);
        b.root.Update(&b.screen);
        total += CpuMicros() - t0;
        ++n;
    }
    Report(state, total, n, depth);
}

void BM_TypingPage24(benchmark::State& state) { TypingPage(state, bd24); }
void BM_TypingPage32(benchmark::State& state) { TypingPage(state, bd32); }
void BM_BacklogScroll24(benchmark::State& state) { BacklogScroll(state, bd24); }
void BM_BacklogScroll32(benchmark::State& state) { BacklogScroll(state, bd32); }

}  // namespace

BENCHMARK(BM_TypingPage24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypingPage32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BacklogScroll24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BacklogScroll32)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
