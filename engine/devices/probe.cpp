/*
 * On x86 builds, reads the processor identification instruction once to fill a CPUID record; other
 * builds keep every field empty or false. The vendor string decides which feature word is used and
 * which named bits are read from it. SSE2, SSSE3 and AVX2 come from the compiler's feature
 * builtins instead. NxCPUID keeps one function-local static probe, built on first call.
 */
#include "engine/devices/probe.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

CPUID::CPUID() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    // Zero leaves the record in its defaults, with Available false.
    if (maxLeaf == 0) return;
    FAvailable = true;
    __cpuid(0, a, b, c, d);
    char vendor[13];
    // The vendor string is the register bytes in the order b, d, c, giving twelve characters.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;
    FVendor = vendor;

    uint32_t standard = 0, signature = 0;
    if (maxLeaf >= 1) {
        __cpuid(1, a, b, c, d);
        signature = a;
        standard = d;
    }
    // Only the four-bit base stepping, model and family fields and the two type bits are kept.
    FStepping = signature & 0xF;
    FModel = (signature >> 4) & 0xF;
    FFamily = (signature >> 8) & 0xF;
    FType = (signature >> 12) & 0x3;

    const bool amd = FVendor == "AuthenticAMD", cyrix = FVendor == "CyrixInstead";
    const bool centaur = FVendor == "CentaurHauls", rise = FVendor == "RiseRiseRise";
    const bool intel = FVendor == "GenuineIntel";
    if (amd || cyrix) {
        const unsigned maxExt = __get_cpuid_max(0x80000000u, nullptr);
        if (maxExt >= 0x80000001u) {
            __cpuid(0x80000001u, a, b, c, d);
            FFeatures = d;
        } else {
            FFeatures = standard;
        }
    } else if (centaur || rise || intel) {
        FFeatures = standard;
    }
    // An unrecognised vendor leaves FeatureWord 0 and every named flag false.
    if (amd || cyrix || centaur || rise || intel) {
        FFpu = FFeatures & (1u << 0);
        FTsc = FFeatures & (1u << 4);
        FCmpxchg8b = FFeatures & (1u << 8);
        FCmov = FFeatures & (1u << 15);
        FMmx = FFeatures & (1u << 23);
        if (intel) {
            FFxsave = FFeatures & (1u << 24);
            FSse = FFeatures & (1u << 25);
            FPsn = FFeatures & (1u << 18);
        }
        if (amd || centaur) F3dnow = FFeatures & (1u << 31);
        if (amd) FEx3dnow = FFeatures & (1u << 30);
    }
    // Fills the processor data that the __builtin_cpu_supports calls below read.
    __builtin_cpu_init();
    FSse2 = __builtin_cpu_supports("sse2");
    FSsse3 = __builtin_cpu_supports("ssse3");
    FAvx2 = __builtin_cpu_supports("avx2");
#endif
}

const CPUID& NxCPUID() {
    // Function-local static initialisation runs once and is thread-safe in C++11 and later.
    static const CPUID probe;
    return probe;
}
