// Decoding speed of the sound formats through TNxAcm, in MB of PCM output per
// second, against PCM pass-through (a plain copy out of the stream) in the
// same run. The sound is ten seconds of a chord, 44100 Hz 16-bit stereo,
// encoded here as PCM WAVE, ".adp", MS-ADPCM WAVE and MP3; each benchmark
// decodes the whole file in one-second pieces, as a sound stream refills.
//
// After the benchmarks a table lists MB/s per format and its ratio to
// pass-through, and the real-time factor (seconds of sound per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <time.h>
#include <string>
#include <vector>

#include "engine/devices/acm.h"
#include "engine/devices/adp.h"
#include "engine/util/stream.h"
#include "platform/audio_codec.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int kChannels = 2;
constexpr size_t kFrames = kRate * 10;
constexpr double kBytesPerSecond = kRate * kChannels * 2;

std::vector<int16_t> MakeChord() {
    std::vector<int16_t> s(kFrames * kChannels);
    const double f[4] = {130.81, 261.63, 329.63, 392.0};
    for (size_t n = 0; n < kFrames; ++n) {
        const double t = double(n) / kRate;
        double v = 0;
        for (int k = 0; k < 4; ++k) v += std::sin(2 * std::numbers::pi * f[k] * t) * std::exp(-0.3 * std::fmod(t, 2.0));
        s[2 * n] = int16_t(std::lround(v * 6000));
        s[2 * n + 1] = int16_t(std::lround(v * 5000));
    }
    return s;
}

std::vector<uint8_t> PcmWave(const std::vector<int16_t>& s) {
    return NxEncodeSoundFile(s.data(), kFrames, kChannels, kRate, sfkWavePcm16);
}

enum TKind { kPcm, kAdp, kMsAdpcm, kMp3 };
const char* const kNames[] = {"PCM pass-through", "ADP", "MS-ADPCM", "MP3"};

const std::vector<uint8_t>& File(TKind k) {
    static std::map<TKind, std::vector<uint8_t>> files;
    auto it = files.find(k);
    if (it != files.end()) return it->second;
    static const std::vector<int16_t> chord = MakeChord();
    std::vector<uint8_t> bytes;
    switch (k) {
    case kPcm: bytes = PcmWave(chord); break;
    case kAdp: bytes = NxEncodeAdp(chord.data(), kFrames, kChannels, kRate); break;
    case kMsAdpcm: bytes = NxEncodeSoundFile(chord.data(), kFrames, kChannels, kRate, sfkWaveMsAdpcm); break;
    case kMp3: bytes = NxEncodeSoundFile(chord.data(), kFrames, kChannels, kRate, sfkMp3, 0.6); break;
    }
    return files[k] = std::move(bytes);
}

bool Open(TNxAcm& acm, TStream& s, TKind k) {
    switch (k) {
    case kAdp: return acm.OpenAdp(&s, 0, 0, 0);
    case kMp3: return acm.OpenMp3(&s, false, 0, 0, 0);
    default: return acm.OpenWave(&s, false, 0, 0, 0);
    }
}

std::map<TKind, double> gMBps;

void BM_Decode(benchmark::State& state, TKind k) {
    TMemoryStream s(File(k));
    TNxAcm acm;
    if (!Open(acm, s, k)) {
        state.SkipWithError("cannot open");
        return;
    }
    std::vector<uint8_t> piece(static_cast<size_t>(kBytesPerSecond));
    uint64_t bytes = 0;
    for (auto _ : state) {
        acm.ReStart();
        while (!acm.IsFinish()) {
            if (!acm.Convert(piece.data(), uint32_t(piece.size())) || acm.GetLastSize() == 0) break;
            bytes += acm.GetLastSize();
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// Wall time per iteration is not visible after the run; each benchmark is
// timed again here, briefly, for the summary table.
double MeasureMBps(TKind k) {
    TMemoryStream s(File(k));
    TNxAcm acm;
    if (!Open(acm, s, k)) return 0;
    std::vector<uint8_t> piece(static_cast<size_t>(kBytesPerSecond));
    uint64_t bytes = 0;
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    double elapsed = 0;
    while (elapsed < 0.5) {
        acm.ReStart();
        while (!acm.IsFinish()) {
            if (!acm.Convert(piece.data(), uint32_t(piece.size())) || acm.GetLastSize() == 0) break;
            bytes += acm.GetLastSize();
        }
        clock_gettime(CLOCK_MONOTONIC, &b);
        elapsed = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
    }
    return double(bytes) / 1e6 / elapsed;
}

void PrintTable() {
    std::printf("\n%-18s %10s %14s %12s %10s\n", "format", "file KB", "PCM MB/s", "vs PCM", "x realtime");
    const double base = MeasureMBps(kPcm);
    for (TKind k : {kPcm, kAdp, kMsAdpcm, kMp3}) {
        const double mbps = k == kPcm ? base : MeasureMBps(k);
        std::printf("%-18s %10.1f %14.1f %11.4fx %10.0f\n", kNames[k], File(k).size() / 1024.0, mbps,
                    base > 0 ? mbps / base : 0.0, mbps * 1e6 / kBytesPerSecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (TKind k : {kPcm, kAdp, kMsAdpcm, kMp3})
        benchmark::RegisterBenchmark((std::string("Decode/") + kNames[k]).c_str(), BM_Decode, k)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
