// Blend kernels on a 640x480 frame: throughput of the plain and the vector
// member of each heavy family, next to memcpy of the same bytes measured in
// the same run. Counters: MB/s, x_memcpy (share of memcpy's throughput) and,
// for vector members, x_plain (speed-up over the plain member). Also the
// decode time of a 640x480 PNG and JPEG.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "engine/raster/decoders.h"
#include "engine/raster/kernels.h"
#include "engine/util/stream.h"

namespace {

constexpr int kW = 640, kH = 480, kPixels = kW * kH;

// Four same-sized buffers per frame: a and b are sources, d is the destination, and w holds one
// byte per pixel, whatever the depth, for the out-channel kernels.
struct TFrame {
    std::vector<uint8_t> a, b, d, w;
    explicit TFrame(int bpp) : a(size_t(kPixels) * bpp), b(a.size()), d(a.size()), w(kPixels) {
        // The fixed seed gives every benchmark the same frame contents, so runs at one depth blend
        // identical data.
        std::mt19937 rng(42);
        for (auto* v : {&a, &b, &d, &w})
            for (auto& x : *v) x = static_cast<uint8_t>(rng());
    }
};

// These rates are shared across benchmarks within one run. Lookups in Measure only succeed if the
// memcpy and plain members ran earlier, which the registration order in Register arranges.
std::map<std::string, double> gRate;  // MB/s by name

// Runs body once per iteration over a whole frame, timing it ourselves so
// that the rate can be compared with the baselines of this run.
template <class Body>
void Measure(benchmark::State& state, const std::string& name, const std::string& plainName, int bpp, Body body) {
    // The code keeps its own total of the measured time and also reports each iteration through
    // SetIterationTime, because Register marks these benchmarks UseManualTime.
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        body();
        auto t1 = std::chrono::steady_clock::now();
        double s = std::chrono::duration<double>(t1 - t0).count();
        seconds += s;
        state.SetIterationTime(s);
    }
    // Bytes are counted per frame. For example, 640*480*3 is 921600 bytes per iteration at 24
    // bits, multiplied by the iteration count.
    const double bytes = double(kPixels) * bpp * double(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // The rate is in units of 1e6 bytes per second. It stays 0 when no time was measured, and the
    // two ratio counters skip a zero denominator.
    const double rate = seconds > 0 ? bytes / seconds / 1e6 : 0;
    gRate[name] = rate;
    state.counters["MB/s"] = rate;
    // This name must match the one BM_Memcpy records, "memcpy24" or "memcpy32".
    const std::string base = "memcpy" + std::to_string(bpp * 8);
    // For example, a kernel at 460.8 MB/s against memcpy at 9216 MB/s gives x_memcpy 0.05.
    if (gRate.count(base) && gRate[base] > 0) state.counters["x_memcpy"] = rate / gRate[base];
    // Only vector members pass a plainName, so only they get x_plain.
    if (!plainName.empty() && gRate.count(plainName) && gRate[plainName] > 0)
        state.counters["x_plain"] = rate / gRate[plainName];
}

void BM_Memcpy(benchmark::State& state, int bpp) {
    TFrame f(bpp);
    Measure(state, "memcpy" + std::to_string(bpp * 8), "", bpp, [&] {
        std::memcpy(f.d.data(), f.a.data(), f.a.size());
        benchmark::DoNotOptimize(f.d.data());
    });
}

// The enum values index kFamily, and Register loops from fAlpha to fTone, so fTone must stay the
// last member.
enum TFamily { fAlpha, fHalf, fAdd, fSub, fOut, fTone };
const char* kFamily[] = {"RGBAlpha", "RGBHalf", "RGBAdd", "RGBSub", "RGBAlphaOutChannel", "RGBTone"};

void BM_Kernel(benchmark::State& state, TFamily fam, int bpp, bool vector) {
    TFrame f(bpp);
    // The plain table is always nvPlain. The vector run uses whatever level NxVectorLevel reports.
    const TNxVectorKernels& k = NxKernelsFor(vector ? NxVectorLevel() : nvPlain);
    const bool b32 = bpp == 4;
    // Set before Measure, so the call stays outside the timed body.
    SetAlphaParam(100);
    // base is something like "RGBAlpha24". The plain name built from it is the key the vector run
    // looks up for x_plain.
    const std::string base = std::string(kFamily[fam]) + std::to_string(bpp * 8);
    const std::string name = base + (vector ? "_vector" : "_plain");
    Measure(state, name, vector ? base + "_plain" : "", bpp, [&] {
        // Row by row, as the buffers call them.
        for (int y = 0; y < kH; ++y) {
            // Each row starts at y*kW*bpp bytes, for example 1920 for row 1 at 24 bits. w advances
            // by y*kW because it has one byte per pixel.
            const size_t o = size_t(y) * kW * bpp;
            uint8_t* d = f.d.data() + o;
            const uint8_t *a = f.a.data() + o, *b = f.b.data() + o, *w = f.w.data() + size_t(y) * kW;
            switch (fam) {
            case fAlpha: (b32 ? k.RGBAlpha32_888 : k.RGBAlpha24_888)(d, a, b, kW); break;
            case fHalf: (b32 ? k.RGBHalf32_888 : k.RGBHalf24_888)(d, a, b, kW); break;
            case fAdd: (b32 ? k.RGBAdd32_888 : k.RGBAdd24_888)(d, a, kW); break;
            case fSub: (b32 ? k.RGBSub32_888 : k.RGBSub24_888)(d, a, kW); break;
            case fOut: (b32 ? k.RGBAlphaOutChannel32 : k.RGBAlphaOutChannel)(d, a, w, kW); break;
            case fTone: (b32 ? k.RGBTone32 : k.RGBTone24)(d, a, 0x00C08040, kW); break;
            }
        }
        // This keeps the kernel writes to d from being optimised away.
        benchmark::DoNotOptimize(f.d.data());
    });
}

// The image is a gradient plus low-bit noise from a fixed seed, so each benchmark encodes the same
// file. Channel values wrap modulo 256, because x runs up to 639.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgb(size_t(kPixels) * 3);
    std::mt19937 rng(5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
            p[0] = uint8_t(x + (rng() & 15));
            p[1] = uint8_t(y + (rng() & 15));
            p[2] = uint8_t((x ^ y) + (rng() & 15));
        }
    return rgb;
}

void BM_DecodePng(benchmark::State& state) {
    auto rgb = Picture();
    // Encoding happens once, before the loop, so only decoding is timed.
    TMemoryStream file;
    SavePng(file, rgb.data(), kW, kH, pf24_888);
    std::vector<uint8_t> out(size_t(kPixels) * 4);
    for (auto _ : state) {
        // A fresh stream over the same bytes is built each iteration, so every decode reads the
        // file from its start.
        TMemoryStream s(file.Bytes());
        uint8_t* px = out.data();
        int w, h;
        if (!LoadPng(s, &px, w, h, pf32_888)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(px);
    }
    state.counters["file_KB"] = double(file.Size()) / 1024;
}

void BM_DecodeJpeg(benchmark::State& state) {
    auto rgb = Picture();
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer into mem and reports its length in size. The
    // caller frees it with free.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Rows are fed one at a time. jpeg_write_scanlines advances next_scanline until it reaches the
    // height.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = rgb.data() + size_t(c.next_scanline) * kW * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The bytes are copied out before the buffer is freed two lines below.
    std::vector<uint8_t> file(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    std::vector<uint8_t> out(size_t(kPixels) * 4);
    for (auto _ : state) {
        TMemoryStream s(file);
        uint8_t* px = out.data();
        int w, h;
        if (!LoadJpeg(s, &px, w, h, pf32_888)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(px);
    }
    state.counters["file_KB"] = double(file.size()) / 1024;
}

// The registration order is: for each depth, memcpy first, then each family's plain member before
// its vector member. Measure's baseline lookups depend on this order.
int Register() {
    for (int bpp : {3, 4}) {
        benchmark::RegisterBenchmark(("memcpy/" + std::to_string(bpp * 8)).c_str(), BM_Memcpy, bpp)->UseManualTime();
        for (int fam = fAlpha; fam <= fTone; ++fam)
            for (bool vec : {false, true})
                benchmark::RegisterBenchmark(
                    (std::string(kFamily[fam]) + "/" + std::to_string(bpp * 8) + (vec ? "/vector" : "/plain")).c_str(),
                    BM_Kernel, TFamily(fam), bpp, vec)
                    ->UseManualTime();
    }
    benchmark::RegisterBenchmark("DecodePng/640x480", BM_DecodePng)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DecodeJpeg/640x480", BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
    return 0;
}
// Calling Register from a static initialiser registers everything before BENCHMARK_MAIN runs the
// benchmarks.
const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
