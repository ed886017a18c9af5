// File times as the packs store them: 100-nanosecond intervals since
// 1601-01-01 UTC, split into a low and a high 32-bit half (low half first in
// the file). Helpers read and set a host file's last-write time in that form.
#pragma once

#include <cstdint>
#include <string>

struct NxFileTime {
    uint32_t low = 0;
    uint32_t high = 0;

    uint64_t Value() const { return uint64_t(high) << 32 | low; }
    static NxFileTime FromValue(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }
    // Seconds since 1970-01-01 UTC (negative before), truncated.
    int64_t ToUnixSeconds() const;
    static NxFileTime FromUnixNanoseconds(int64_t ns);
    bool operator==(const NxFileTime&) const = default;
};

// Last-write time of a host file; false when it cannot be read.
bool NxGetHostFileTime(const std::string& hostPath, NxFileTime& out);
// Sets the last-write time of a host file; false on failure.
bool NxSetHostFileTime(const std::string& hostPath, const NxFileTime& t);
