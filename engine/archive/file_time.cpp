/*
 * Converts pack file times to and from Unix time, and reads or sets a host file's last-write time
 * through std::filesystem.
 */
#include "engine/archive/file_time.h"

#include <chrono>
#include <filesystem>

namespace {
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpoch = 116444736000000000LL;
}  // namespace

int64_t NxFileTime::ToUnixSeconds() const {
    // The top bit is masked so the value fits a non-negative int64 before the epoch shift.
    int64_t v = static_cast<int64_t>(Value() & 0x7FFFFFFFFFFFFFFFULL) - kUnixEpoch;
    // Negative offsets round down: 100 ns before 1970 gives -1.
    return v >= 0 ? v / 10000000 : -((-v + 9999999) / 10000000);
}

NxFileTime NxFileTime::FromUnixNanoseconds(int64_t ns) {
    // Times before 1601 are clamped to zero rather than wrapping.
    int64_t v = ns / 100 + kUnixEpoch;
    return FromValue(v < 0 ? 0 : static_cast<uint64_t>(v));
}

bool NxGetHostFileTime(const std::string& hostPath, NxFileTime& out) {
    std::error_code ec;
    auto ft = std::filesystem::last_write_time(hostPath, ec);
    if (ec) return false;
    // The file clock's epoch is implementation-defined, so it goes through system time first.
    auto sys = std::chrono::file_clock::to_sys(ft);
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    out = NxFileTime::FromUnixNanoseconds(ns);
    return true;
}

bool NxSetHostFileTime(const std::string& hostPath, const NxFileTime& t) {
    // Work in 100 ns units from the Unix epoch, clamped to 1900..2400 so the
    // conversion to the host's nanosecond file clock cannot overflow.
    int64_t v = static_cast<int64_t>(t.Value() & 0x7FFFFFFFFFFFFFFFULL) - kUnixEpoch;
    constexpr int64_t kLow = -2208988800LL * 10000000;   // 1900-01-01
    constexpr int64_t kHigh = 13569465600LL * 10000000;  // 2400-01-01
    if (v > kHigh) v = kHigh;
    if (v < kLow) v = kLow;
    std::chrono::sys_time<std::chrono::nanoseconds> sys{std::chrono::nanoseconds(v * 100)};
    std::error_code ec;
    std::filesystem::last_write_time(hostPath, std::chrono::file_clock::from_sys(sys), ec);
    return !ec;
}
