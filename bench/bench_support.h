// What the benchmarks share: the calling thread's CPU time, and the
// baseline most of them report against, one plain copy of a whole
// 640 x 480 frame.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace albench {

// CPU time of the calling thread in microseconds.
inline double CpuMicros() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Microseconds of CPU time for one memcpy of a 640 x 480 frame of bpp bytes
// a pixel (averaged over 500 copies).
inline double FrameCopyMicros(int bpp = 4) {
    std::vector<uint8_t> a(size_t(640) * 480 * size_t(bpp), 1), b(a.size());
    constexpr int kReps = 500;
    const double t0 = CpuMicros();
    for (int i = 0; i < kReps; ++i) {
        a[size_t(i)] = uint8_t(i);
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    return (CpuMicros() - t0) / kReps;
}

}  // namespace albench
