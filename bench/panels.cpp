// Drawing of a 640x480 screen of about 60 panels: a background, four
// windows with alpha, 36 buttons, 12 text lines and 4 number strips (the
// size of the busier menus), at the 32-bit work depth.
//  - FullRedraw: the whole tree (a screen switch, a window-mode change);
//  - ButtonState: one button changes its picture, then Update;
//  - TextLine: one text line gets a new text, then Update;
//  - Idle: Update with nothing changed.
// Each reports us_per_frame and x_copy = that time / the time of one plain
// 640x480 screen copy measured in the same run (thread CPU time), so the
// figures compare across machines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/panels/button.h"
#include "engine/panels/num.h"
#include "engine/panels/text.h"
#include "engine/raster/alpha.h"
#include "engine/raster/rgb_bits.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;

// The pixel format is set before Resize and Create. Each row y gets colour + y * 0x010203, cut to
// 24 bits, so the rows differ: for colour 0x203040, row 1 is 0x213243.
std::unique_ptr<TNxRGBBits> Bits(int w, int h, uint32_t colour) {
    auto b = std::make_unique<TNxRGBBits>();
    b->SetPixFormat(pf32_888);
    b->Resize(w, h);
    b->Create();
    for (int y = 0; y < h; ++y)
        b->BoxFill(0, y, w - 1, y, b->TNxRGBtoPixel((colour + uint32_t(y) * 0x010203u) & 0xFFFFFF));
    return b;
}

struct TScreen {
    std::vector<std::unique_ptr<TNxRGBBits>> pictures;
    std::vector<std::unique_ptr<TNxAlpha>> alphas;
    // These members are declared after pictures and alphas, so the panels are destroyed before the
    // pictures and alpha maps they point to.
    std::vector<std::unique_ptr<TNxRGBPanel>> panels;
    TNxRGBPanel root{nullptr};
    // These point to the first button and the first text line built, the only panels the timed
    // changes touch.
    TNxRGBBtn* button = nullptr;
    TNxRGBText* text = nullptr;
    // The count starts at 1 for the root, and Add adds one per panel. Four windows of 1 + 9 + 3 +
    // 1 panels each give 57.
    int count = 1;

    template <class T>
    T* Add(TNxRGBPanel* parent) {
        auto p = std::make_unique<T>(nullptr, parent);
        T* raw = p.get();
        panels.push_back(std::move(p));
        ++count;
        return raw;
    }

    TScreen() {
        pictures.push_back(Bits(640, 480, 0x203040));
        root.SetImage(pictures.back().get());
        // The strip is 98 wide, like a button, and three 31-high button rows tall.
        pictures.push_back(Bits(98, 31 * 3, 0x600000));
        TNxRGBBits* btnStrip = pictures.back().get();
        pictures.push_back(Bits(12, 200, 0x00A000));
        TNxRGBBits* digits = pictures.back().get();
        for (int w = 0; w < 4; ++w) {
            pictures.push_back(Bits(300, 220, 0x101010 * uint32_t(w + 1)));
            auto a = std::make_unique<TNxAlpha>();
            a->Resize(300, 220);
            a->Create();
            // The window keeps alpha 200 except in its top 10 rows, which are set to 0.
            a->Fill(200);
            a->BoxFill(0, 0, 299, 9, 0);
            TNxRGBPanel* win = Add<TNxRGBPanel>(&root);
            win->SetImage(pictures.back().get());
            win->SetAlpha(a.get());
            win->SetMaskMode(mmAlpha);
            // The windows form a 2x2 grid. Window 3 sits at (330, 245), and its far corner at
            // (630, 465) stays inside 640x480.
            win->SetBounds(10 + 320 * (w % 2), 10 + 235 * (w / 2), 300, 220);
            alphas.push_back(std::move(a));
            for (int b = 0; b < 9; ++b) {
                TNxRGBBtn* btn = Add<TNxRGBBtn>(win);
                btn->SetPatFocus(1);
                btn->SetPatDown(1);
                btn->SetImage(btnStrip);
                // The buttons form a 3x3 grid. Button 8 sits at (210, 90), and the three rows end
                // at y 121, above the text lines.
                btn->SetBounds(10 + 100 * (b % 3), 20 + 35 * (b / 3), 98, 31);
                if (!button) button = btn;
            }
            for (int t = 0; t < 3; ++t) {
                TNxRGBText* line = Add<TNxRGBText>(win);
                line->SetBounds(10, 130 + 26 * t, 280, 24);
                line->SetText("Line " + std::to_string(t));
                // The callback is installed before root.AllCreate runs at the end of the
                // constructor.
                line->OnCreate = [](TNxRGBPanel* s) { static_cast<TNxRGBText*>(s)->MakeBuffer(pf32_888); };
                if (!text) text = line;
            }
            TNxRGBNum* num = Add<TNxRGBNum>(win);
            num->SetImage(digits);
            num->SetColumn(8);
            num->SetNumber(12345678);
            num->SetBounds(190, 200, 100, 20);
        }
        root.AllCreate();
    }
};

double CopyMicros(TNxRGBBits& dest, TNxRGBBits& src) {
    // The copy time is averaged over 300 copies. ClobberMemory keeps each copy from being dropped.
    constexpr int kReps = 300;
    const double t0 = CpuMicros();
    for (int i = 0; i < kReps; ++i) {
        dest.Draw(0, 0, src, 0, 0, 640, 480);
        benchmark::ClobberMemory();
    }
    return (CpuMicros() - t0) / kReps;
}

template <class Change>
void Run(benchmark::State& state, bool full, Change&& change) {
    TScreen screen;
    auto dest = Bits(640, 480, 0);
    // The first full draw comes before any timing, so Update in the timed loop starts from a drawn
    // frame.
    screen.root.Draw(dest.get());
    const double copy = CopyMicros(*dest, *screen.pictures.front());
    int64_t n = 0;
    const double t0 = CpuMicros();
    for (auto _ : state) {
        change(screen, n);
        if (full) screen.root.Draw(dest.get());
        else screen.root.Update(dest.get());
        benchmark::ClobberMemory();
        ++n;
    }
    // The change callback runs inside the timed loop, so its cost is part of the frame time.
    // max(n, 1) keeps a zero-iteration run from dividing by zero.
    const double us = (CpuMicros() - t0) / double(std::max<int64_t>(n, 1));
    state.counters["panels"] = screen.count;
    state.counters["us_per_frame"] = us;
    // For example, 300 us per frame against a 100 us copy gives x_copy = 3.
    state.counters["x_copy"] = us / copy;
}

void BM_FullRedraw(benchmark::State& state) {
    Run(state, true, [](TScreen&, int64_t) {});
}

void BM_ButtonState(benchmark::State& state) {
    // n % 3 cycles 0, 1, 2, so every frame sets a block index different from the one before.
    Run(state, false, [](TScreen& s, int64_t n) { s.button->SetBlockIndex(int(n % 3)); });
}

void BM_TextLine(benchmark::State& state) {
    // The two texts alternate and are of equal length, so every frame has a changed line of the
    // same width.
    Run(state, false, [](TScreen& s, int64_t n) { s.text->SetText(n % 2 ? "Score 1234567" : "Score 7654321"); });
}

void BM_Idle(benchmark::State& state) {
    // This differs from BM_TextLine only by the missing change, so it measures Update's cost when
    // nothing needs redrawing.
    Run(state, false, [](TScreen&, int64_t) {});
}

BENCHMARK(BM_FullRedraw);
BENCHMARK(BM_ButtonState);
BENCHMARK(BM_TextLine);
BENCHMARK(BM_Idle);

}  // namespace

BENCHMARK_MAIN();
