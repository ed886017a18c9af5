// Processor probe: whether the processor offers the instruction-set features
// the rest of the system asks about. The vector kernels of the raster layer
// are chosen from the same answers (SSE2, AVX2).
#pragma once

#include <cstdint>
#include <string>

class CPUID {
public:
    CPUID();

    // Whether the identification instruction exists.
    bool Available() const { return FAvailable; }
    const std::string& Vendor() const { return FVendor; }  // 12 characters, or empty
    int Stepping() const { return FStepping; }
    int Model() const { return FModel; }
    int Family() const { return FFamily; }
    int Type() const { return FType; }
    uint32_t FeatureWord() const { return FFeatures; }  // of the leaf the vendor rule picked

    bool IsMmxSupport() const { return FMmx; }
    bool IsSseSupport() const { return FSse; }
    bool IsFxsaveSupport() const { return FFxsave; }
    bool IsCmovSupport() const { return FCmov; }
    bool IsCmpxchg8bSupport() const { return FCmpxchg8b; }
    bool IsTimeStampCounterSupport() const { return FTsc; }
    bool IsFPUSupport() const { return FFpu; }
    bool Is3dnowSupport() const { return F3dnow; }
    bool IsEx3dnowSupport() const { return FEx3dnow; }
    bool IsPsnEnable() const { return FPsn; }
    // What the vector kernels need, from the compiler's feature detection.
    bool IsSse2Support() const { return FSse2; }
    bool IsSsse3Support() const { return FSsse3; }
    bool IsAvx2Support() const { return FAvx2; }

private:
    bool FAvailable = false;
    std::string FVendor;
    int FStepping = 0, FModel = 0, FFamily = 0, FType = 0;
    uint32_t FFeatures = 0;
    bool FMmx = false, FSse = false, FFxsave = false, FCmov = false, FCmpxchg8b = false, FTsc = false,
         FFpu = false, F3dnow = false, FEx3dnow = false, FPsn = false;
    bool FSse2 = false, FSsse3 = false, FAvx2 = false;
};

// The one probe of the process, made on first use.
const CPUID& NxCPUID();
