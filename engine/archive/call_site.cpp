/*
 * Defines the call-site anchor and zero-padded eight-digit hex formatting.
 */
#include "engine/archive/call_site.h"

#include <cstdio>

void NxCallSiteAnchor() {}

std::string NxHex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}
