/*
 * Walks the length-prefixed text entries to record where each text starts.
 */
#include "script/script_format.h"

bool BuildTextIndex(const uint8_t* text, uint32_t size, uint32_t count, std::vector<uint32_t>& index) {
    index.clear();
    if (count > size / 2) return false;
    index.resize(count);
    uint64_t p = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (p + 2 > size) {
            index.clear();
            return false;
        }
        index[k] = uint32_t(p + 2);
        // Length 10 at p = 0: text at 2, next entry at 10.
        p += uint32_t(text[p] | text[p + 1] << 8);
    }
    return true;
}
