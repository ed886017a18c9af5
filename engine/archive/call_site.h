// Call-site identifiers for the managers' reports: the return address of the
// managed call, taken relative to a fixed function of this program so the
// same call site prints the same eight hex digits in every run (the image is
// moved as a whole when it is loaded). `addr2line -e <binary>` takes the value
// plus the address of NxCallSiteAnchor.
#pragma once

#include <cstdint>
#include <string>

void NxCallSiteAnchor();

inline uint32_t NxCallSite(const void* returnAddress) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(returnAddress) -
                                 reinterpret_cast<uintptr_t>(&NxCallSiteAnchor));
}

// printf-style "%08x" formatting of a 32-bit value.
std::string NxHex8(uint32_t v);
// The low 32 bits of a pointer, for messages that name an object.
inline uint32_t NxPtr32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

#define AL_CALL_SITE() NxCallSite(__builtin_extract_return_addr(__builtin_return_address(0)))
