// The story windows' text rules on random bytes: the line layout from every
// column, and the cut of a choice.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adventure/subwin_parts.h"
#include "engine/util/sjis.h"

namespace {

// Whole double-byte characters only.
bool WholeCharacters(const std::string& s) {
    for (size_t i = 0; i < s.size(); i += 2)
        if (!NxIsLeadByte(uint8_t(s[i])) || i + 1 >= s.size()) return false;
    return true;
}

// Single-byte characters count whole, double-byte ones never split.
bool EndsOnACharacter(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) i += NxIsLeadByte(uint8_t(s[i])) ? 2 : 1;
    return i == s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int column = -1; column <= kLineColumns + 1; ++column) {
        const TLaidPiece laid = LayoutPiece(text, column);
        const int start = column < 0 ? 0 : column > kLineColumns ? kLineColumns : column;
        if (!WholeCharacters(laid.bytes)) std::abort();
        if (laid.column != start + int(laid.bytes.size() / 2) || laid.column > kLineColumns) std::abort();
        // What a line takes, it takes again from the same column.
        if (LayoutPiece(laid.bytes, column).bytes != laid.bytes) std::abort();
    }
    const std::string cut = subwin::TChoiceRows::Cut(text);
    if (cut.size() > 52 || text.compare(0, cut.size(), cut) != 0 || !EndsOnACharacter(cut)) std::abort();
    return 0;
}
