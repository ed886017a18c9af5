// Finding and reading members by name in a pack of 10,000 members: the
// indexed lookup against a walk of the table (the baseline), measured in the
// same run. After the benchmarks the speed ratio is printed.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/archive/pack.h"

namespace {

constexpr int kMembers = 10000;

std::string MemberName(int i) {
    char buf[32];
    // The %05d format pads i to five digits, so member 42 is "Member00042.png" and every name up
    // to 99999 has the same length.
    std::snprintf(buf, sizeof buf, "Member%05d.png", i);
    return buf;
}

// A version 3 pack of kMembers small plain members, built in memory.
std::vector<uint8_t> BuildPack() {
    // The data and table blocks are filled side by side, so entry i describes the i-th 16-byte run
    // of data.
    std::vector<uint8_t> data, table;
    for (int i = 0; i < kMembers; ++i) {
        TNxFileTable3 e{};
        TNxPack::MakeFTName(e, MemberName(i));
        // The offset counts from the start of the data block, not from the start of the output:
        // member i's bytes begin at 16 * i.
        e.offset = static_cast<int32_t>(data.size());
        e.size = e.compSize = 16;
        // Byte k of member i holds (i + k) truncated to 8 bits, so neighbouring members hold
        // different bytes.
        for (int k = 0; k < 16; ++k) data.push_back(uint8_t(i + k));
        // Each entry is appended as the raw bytes of the struct, so the table is kMembers *
        // sizeof(TNxFileTable3) bytes long.
        const auto* p = reinterpret_cast<const uint8_t*>(&e);
        table.insert(table.end(), p, p + sizeof e);
    }
    std::vector<uint8_t> out = {'N', 'x', 'P', 'a', 'c', 'k', 0x00, 0x03};
    auto put32 = [&](uint32_t v) {
        // Each 32-bit value is written low byte first.
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    };
    put32(static_cast<uint32_t>(data.size()));
    put32(kMembers);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), table.begin(), table.end());
    // The checksum covers the header, the data and the table, and is appended low byte first.
    uint16_t crc = TCrcCheck().Crc(out.data(), out.size());
    out.push_back(uint8_t(crc));
    out.push_back(uint8_t(crc >> 8));
    return out;
}

struct Fixture {
    TMemoryStream stream{BuildPack()};
    TNxPack pack;
    std::vector<std::string> queries;  // lower case, spread over the table
    Fixture() {
        pack.LoadPackStream(&stream);
        for (int i = 0; i < 1000; ++i) {
            // 7919 shares no factor with 10000, so the 1000 indices (0, 7919, 5838, ...) are
            // distinct and spread across the whole table.
            std::string q = MemberName((i * 7919) % kMembers);
            for (auto& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            queries.push_back(q);
        }
    }
};

Fixture& F() {
    // The fixture is built once, on the first call, and shared by every benchmark, so building and
    // loading the pack stay outside every timed loop.
    static Fixture f;
    return f;
}

// The library may call a benchmark several times with growing iteration counts, and each call
// overwrites its entry, so the last run's figure is the one printed.
std::map<std::string, double> gNsPerLookup;

template <bool Indexed>
void BM_Lookup(benchmark::State& state) {
    Fixture& f = F();
    size_t q = 0;
    int64_t n = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::string& name = f.queries[q++ % f.queries.size()];
        // Both branches query the same list in the same order, so the two figures differ only in
        // how the name is found.
        int index = Indexed ? f.pack.CheckFileName(name) : f.pack.CheckFileNameScan(name);
        benchmark::DoNotOptimize(index);
        ++n;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    gNsPerLookup[Indexed ? "indexed" : "scan"] = ns / double(n);
}

void BM_MakeStream(benchmark::State& state) {
    Fixture& f = F();
    size_t q = 0;
    for (auto _ : state) {
        auto ms = f.pack.NxMakeStream(f.queries[q++ % f.queries.size()]);
        benchmark::DoNotOptimize(ms.get());
    }
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Lookup, true)->Name("Lookup/indexed");
BENCHMARK_TEMPLATE(BM_Lookup, false)->Name("Lookup/scan (baseline)");
BENCHMARK(BM_MakeStream)->Name("NxMakeStream/indexed");

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // When a filter runs only one of the two lookups, no ratio is printed.
    if (gNsPerLookup.count("indexed") && gNsPerLookup.count("scan")) {
        std::printf("\nLookup by name in a pack of %d members:\n", kMembers);
        // For example, 50 ns indexed against 20000 ns scanned prints a ratio of 400.
        std::printf("  indexed %10.1f ns   scan %10.1f ns   scan / indexed = %.0f\n", gNsPerLookup["indexed"],
                    gNsPerLookup["scan"], gNsPerLookup["scan"] / gNsPerLookup["indexed"]);
    }
    return 0;
}
