// CPU time of the sound mixer: one second of 44100 Hz stereo output mixed
// from 16 playing voices with every control in use (volume, pan, frequency
// change, 3D placement; 16-bit and 8-bit, mono and stereo sources), rendered
// in device-sized blocks of 512 frames. The baseline is memcpy of the same
// output (176400 bytes) in the same run.
//
// Counters: "cpu_pct" is the share of one core that mixing takes per second
// of audio (target: under 1 %); "x_memcpy" the mixing time over the baseline.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "engine/devices/mixer.h"

namespace {

using albench::CpuMicros;
using albench::FrameCopyMicros;

constexpr int kSecond = 44100;
constexpr int kBlock = 512;

// This thread's CPU time in microseconds (the machine may be shared: wall
// time would count other processes).
double MemcpyMicros() {
    static const double us = [] {
        std::vector<int16_t> src(size_t(kSecond) * 2, 1), dst(size_t(kSecond) * 2);
        double best = 1e30;
        for (int r = 0; r < 200; ++r) {
            const double t0 = CpuMicros();
            for (int k = 0; k < 10; ++k) {
                std::memcpy(dst.data(), src.data(), src.size() * sizeof(int16_t));
                benchmark::DoNotOptimize(dst.data());
                benchmark::ClobberMemory();
            }
            best = std::min(best, (CpuMicros() - t0) / 10);
        }
        return best;
    }();
    return us;
}

struct TVoices {
    std::shared_ptr<TNxMixer> mixer = TNxMixer::New(false);
    std::vector<std::shared_ptr<TNxPlatformBuffer>> voices;

    TVoices() {
        for (int i = 0; i < 16; ++i) {
            TNxBufferDesc d;
            d.channels = uint16_t(1 + i % 2);
            d.bitsPerSample = i % 4 == 3 ? 8 : 16;
            d.samplesPerSec = i % 3 == 0 ? 22050 : 44100;
            d.length = d.channels * d.bitsPerSample / 8 * d.samplesPerSec * 2;
            d.flags = kNxCapsCtrlVolume | kNxCapsCtrlFrequency | (i % 2 ? kNxCapsCtrlPan : kNxCapsCtrl3D);
            auto v = mixer->CreateBuffer(d);
            std::vector<uint8_t> noise(d.length);
            for (size_t k = 0; k < noise.size(); ++k) noise[k] = uint8_t(k * 131 + i * 7);
            v->Write(0, noise.data(), d.length);
            v->SetVolume(-100 * i);
            if (i % 2)
                v->SetPan(i * 500 - 4000);
            else
                v->Set3DPosition({float(i) / 8 - 1, 0, -1});
            v->SetFrequency(d.samplesPerSec + 1000 * uint32_t(i));
            v->Play(true);
            voices.push_back(std::move(v));
        }
    }
};

void BM_MemcpyOneSecond(benchmark::State& state) {
    std::vector<int16_t> src(size_t(kSecond) * 2, 1), dst(size_t(kSecond) * 2);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(int16_t));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_MixOneSecond16Voices(benchmark::State& state) {
    TVoices v;
    std::vector<int16_t> out(size_t(kBlock) * 2);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double t0 = CpuMicros();
        for (int done = 0; done < kSecond; done += kBlock) v.mixer->Render(out.data(), std::min(kBlock, kSecond - done));
        benchmark::DoNotOptimize(out.data());
        total += CpuMicros() - t0;
        ++n;
    }
    const double us = total / double(n);
    state.counters["cpu_pct"] = us / 1e6 * 100.0;
    state.counters["x_memcpy"] = us / MemcpyMicros();
}

}  // namespace

BENCHMARK(BM_MemcpyOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixOneSecond16Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
