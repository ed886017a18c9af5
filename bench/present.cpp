// Presenting a frame into the headless presentation buffers (the memory
// target): a whole changed frame, a whole unchanged frame (a full redraw of
// the same picture), a few small changed rectangles (cursor, frame counter,
// a button, a text line), and an idle frame. Each benchmark also times a
// plain copy of one whole 640x480 frame in the same run and reports
// x_memcpy = present time / copy time, so figures compare across machines
// (both in thread CPU time). Painting the changed pixels into the drawing
// target is timed apart and left out of the present time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/bench_support.h"
#include "engine/devices/ddraw.h"
#include "platform/window.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;

enum TCase { kFullChanged, kFullSame, kSmallRects, kIdle };

void Run(benchmark::State& state, TCase c, bool fullScreenTriple) {
    TWindowOptions o;
    o.headless = true;
    std::unique_ptr<TWindow> window = NewWindow(o);
    TWindow& win = *window;
    if (!win.Open(o)) {
        state.SkipWithError("headless window");
        return;
    }
    TDDraw dd(&win);
    dd.SetBitDepth(bd32);
    dd.SetBackType(btSystem);
    dd.SetFullScreen(fullScreenTriple);
    dd.SetTripleBuffer(true);
    if (!dd.SetEnabled(true)) {
        state.SkipWithError("presenter");
        return;
    }
    TNxRGBBits* t = dd.Target();
    const TNxRect small[] = {{300, 200, 332, 232}, {544, 0, 640, 26}, {40, 400, 160, 440}, {40, 300, 440, 324}};
    TNxRectSet frame;
    for (const TNxRect& r : small) frame.UnionRect(r);
    for (int i = 0; i < 3; ++i) dd.Flip();
    win.PresentPending();

    const double copy = FrameCopyMicros();
    uint32_t colour = 0x101010;
    const double t0 = CpuMicros();
    double paint = 0;
    int64_t n = 0;
    for (auto _ : state) {
        colour ^= 0x0F0F0F;
        if (c == kFullChanged || c == kSmallRects) {
            const double p0 = CpuMicros();
            if (c == kFullChanged) t->BoxFill(0, 0, 639, 479, t->TNxRGBtoPixel(colour));
            else
                for (const TNxRect& r : small)
                    t->BoxFill(r.left, r.top, r.right - 1, r.bottom - 1, t->TNxRGBtoPixel(colour));
            paint += CpuMicros() - p0;
        }
        switch (c) {
            case kFullChanged:
                dd.Flip();
                break;
            case kFullSame:
                dd.Flip();
                break;
            case kSmallRects:
                dd.FlipModifyRect(frame);
                break;
            case kIdle:
                dd.FlipModifyRect(TNxRectSet{});
                break;
        }
        win.PresentPending();
        benchmark::ClobberMemory();
        ++n;
    }
    const double us = (CpuMicros() - t0 - paint) / std::max<int64_t>(n, 1);
    state.counters["us_per_present"] = us;
    state.counters["x_memcpy"] = us / copy;
}

void BM_Window_FullFrameChanged(benchmark::State& s) { Run(s, kFullChanged, false); }
void BM_Window_FullFrameSame(benchmark::State& s) { Run(s, kFullSame, false); }
void BM_Window_FourSmallRects(benchmark::State& s) { Run(s, kSmallRects, false); }
void BM_Window_Idle(benchmark::State& s) { Run(s, kIdle, false); }
void BM_Triple_FullFrameChanged(benchmark::State& s) { Run(s, kFullChanged, true); }
void BM_Triple_FourSmallRects(benchmark::State& s) { Run(s, kSmallRects, true); }

}  // namespace

BENCHMARK(BM_Window_FullFrameChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Window_FullFrameSame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Window_FourSmallRects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Window_Idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Triple_FullFrameChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Triple_FourSmallRects)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
