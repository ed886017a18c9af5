// Frame-step CPU time of the main window (update, incremental draw, present
// to the headless presentation buffers) for a 640x480 panel tree with one
// changing button, for an idle frame, and for running transitions (kind 0,
// the cross-fade, and kind 5, a push, both through the effect manager); the
// baseline is one copy of a whole 32-bit frame, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "adventure/effect_assets.h"
#include "adventure/support_picture.h"
#include "app/game_form.h"
#include "engine/panels/panel.h"
#include "engine/raster/decoders.h"
#include "engine/raster/rgb_bits.h"
#include "engine/util/stream.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "platform/window.h"

namespace {

// The pictures the main window loads at start, plain, in a scratch folder
// that becomes the current directory while the form lives.
struct TBenchData {
    std::filesystem::path dir, old;
    TBenchData() {
        namespace fs = std::filesystem;
        // The process id in the folder name keeps simultaneous benchmark runs from sharing or
        // deleting each other's files.
        dir = fs::temp_directory_path() / ("al_bench_frame_" + std::to_string(::getpid()));
        fs::create_directories(dir / "AL_Pak");
        auto png = [&](const char* name, int w, int h) {
            // Every picture is uniform grey 0x80 and fully opaque, so what is timed is the drawing
            // work, not the picture content.
            std::vector<uint8_t> rgb(size_t(w * h * 3), 0x80), alpha(size_t(w * h), 255);
            // When Open yields nothing, that picture is skipped without an error.
            if (auto out = TFileStream::Open((dir / "AL_Pak" / name).string(), fmCreate))
                SavePng(*out, rgb.data(), alpha.data(), w, h, pf24_888);
        };
        png("Cursor.png", 256, 32);
        png("Cap_Logo.png", 16, 8);
        png("Cap_Copy.png", 16, 8);
        std::vector<uint8_t> grey(240 * 352, 0);
        const std::vector<uint8_t> bmp = EncodeGreyBmp(grey.data(), 240, 352);
        std::ofstream(dir / "AL_Pak" / "Wait.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
        // The previous directory is kept so the destructor can return to it; the form finds AL_Pak
        // relative to dir.
        old = fs::current_path();
        fs::current_path(dir);
    }
    ~TBenchData() {
        // The error_code overloads keep the destructor from throwing when the old directory or the
        // folder has gone.
        std::error_code ec;
        std::filesystem::current_path(old, ec);
        std::filesystem::remove_all(dir, ec);
    }
};

TWindowOptions HeadlessOptions() {
    TWindowOptions wo;
    wo.headless = true;
    return wo;
}

// Member order matters: data is built first, so the scratch folder is current before the window
// and form load pictures, and it is destroyed last, which restores the directory.
struct TBenchForm {
    TBenchData data;
    std::unique_ptr<TWindow> windowObject = NewWindow(HeadlessOptions());
    // windowObject is declared just above, so it already holds the window when this reference
    // binds.
    TWindow& window = *windowObject;
    std::unique_ptr<TGameForm> form;
    std::vector<std::unique_ptr<TNxRGBPanel>> panels;

    TBenchForm() {
        window.Open(HeadlessOptions());
        TGameFormOptions o;
        o.virtualClock = true;
        form = std::make_unique<TGameForm>(window, false, "AL", o);
        form->FormCreate();
        form->FormShow(nullptr);
        // The background covers the whole frame; its eight 70x40 children sit at y 400 and x = 20
        // + i * 76, so the last spans x 552 to 621.
        auto back = std::make_unique<TNxRGBPanel>(nullptr);
        back->SetAutoSize(false);
        back->SetBounds(0, 0, 640, 480);
        CreatePanelBuffer(*back, false);
        back->Image()->BoxFill(0, 0, 639, 479, back->Image()->TNxRGBtoPixel(0x203060));
        for (int i = 0; i < 8; ++i) {
            auto b = std::make_unique<TNxRGBPanel>(nullptr, back.get());
            b->SetAutoSize(false);
            b->SetBounds(20 + i * 76, 400, 70, 40);
            CreatePanelBuffer(*b, false);
            // Each button gets a slightly different red: for i = 7, 0xC04040 + 0x70 gives
            // 0xC040B0.
            b->Image()->BoxFill(0, 0, 69, 39, b->Image()->TNxRGBtoPixel(0xC04040 + uint32_t(i) * 0x10));
            panels.push_back(std::move(b));
        }
        back->AllCreate();
        form->AttachPanel(back.get());
        // Putting the background first leaves the buttons at indices 1 to 8, which
        // BM_FrameStepButton relies on.
        panels.insert(panels.begin(), std::move(back));
        form->EnterInteractive();
    }
    ~TBenchForm() {
        // The form is hidden and destroyed before the window closes; the panels and then data are
        // destroyed after this body.
        form->FormHide();
        form.reset();
        window.Close();
    }
};

void BM_FrameCopyBaseline(benchmark::State& state) {
    // The copy is one whole 32-bit 640x480 frame, 1,228,800 bytes.
    std::vector<uint8_t> a(640 * 480 * 4, 1), b(640 * 480 * 4);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMicrosecond);

void BM_FrameStepButton(benchmark::State& state) {
    TBenchForm f;
    TNxRGBPanel* button = f.panels[1].get();
    for (auto _ : state) {
        // The first button is marked changed every iteration, so each step has exactly one changed
        // panel to draw.
        button->SetModify();
        f.form->FrameStep();
    }
}
BENCHMARK(BM_FrameStepButton)->Unit(benchmark::kMicrosecond);

void BM_FrameStepIdle(benchmark::State& state) {
    TBenchForm f;
    // Nothing is marked changed here.
    for (auto _ : state) f.form->FrameStep();
}
BENCHMARK(BM_FrameStepIdle)->Unit(benchmark::kMicrosecond);

void BM_FrameStepTransition(benchmark::State& state) {
    const int kind = int(state.range(0));
    TBenchForm f;
    TNxRGBBits from, to;
    for (TNxRGBBits* b : {&from, &to}) {
        b->SetBitDepth(bd32);
        b->SetPixFormat(pf32_888);
        b->Resize(640, 480);
        b->Create();
    }
    // Only to is filled, white; from keeps whatever Create gives it.
    to.BoxFill(0, 0, 639, 479, to.TNxRGBtoPixel(0xFFFFFF));
    f.form->StartTransition(kind, from, to);
    for (auto _ : state) {
        // When a transition ends the form leaves rsTransition; restarting with timing paused keeps
        // setup out of the figure, so each timed step draws a transition frame.
        if (f.form->RunState() != rsTransition) {
            state.PauseTiming();
            f.form->StartTransition(kind, from, to);
            state.ResumeTiming();
        }
        f.form->FrameStep();
    }
}
// Arguments 0 and 5 are the transition kinds given to StartTransition.
BENCHMARK(BM_FrameStepTransition)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
