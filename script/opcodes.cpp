/*
 * Builds, at compile time, one descriptor per opcode slot from the AL_SCRIPT_OPCODES rows, leaving
 * unused slots with a null name. Lookups by number and by mnemonic are then served from that fixed
 * table.
 */
#include "script/opcodes.h"

#include <array>

namespace {

constexpr TOpInfo kEmpty = {nullptr, 0, 0, false};

constexpr std::array<TOpInfo, kOpSlots> BuildInfo() {
    std::array<TOpInfo, kOpSlots> t{};
    for (auto& e : t) e = kEmpty;
#define AL_OP_INFO(num, id, mnemonic, args, strMask, imm) \
    static_assert((num) >= 0 && (num) < kOpSlots);         \
    t[num] = {mnemonic, args, strMask, imm};
    AL_SCRIPT_OPCODES(AL_OP_INFO)
#undef AL_OP_INFO
    return t;
}

constexpr std::array<TOpInfo, kOpSlots> kInfo = BuildInfo();

// A number given to two rows would leave one of them unreachable.
#define AL_OP_COUNT(...) +1
constexpr int kRows = 0 AL_SCRIPT_OPCODES(AL_OP_COUNT);
#undef AL_OP_COUNT
constexpr int CountUsed() {
    int n = 0;
    // Counts the filled slots. When two rows share a number, the later row overwrites the earlier
    // one in BuildInfo, so this count falls below kRows.
    for (const auto& e : kInfo) n += e.name ? 1 : 0;
    return n;
}
static_assert(CountUsed() == kRows, "two opcode rows share a number");

}  // namespace

const TOpInfo& OpInfo(int op) {
    // Numbers outside 0..kOpSlots-1 get the shared empty entry, so callers only need to test for a
    // null name.
    if (op < 0 || op >= kOpSlots) return kEmpty;
    return kInfo[size_t(op)];
}

// Linear scan over every slot. Empty slots are skipped because their name is null, and the first
// slot whose mnemonic matches wins.
int OpByName(std::string_view name) {
    for (int i = 0; i < kOpSlots; ++i)
        if (kInfo[size_t(i)].name && name == kInfo[size_t(i)].name) return i;
    return -1;
}
