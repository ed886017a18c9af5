// The opcode table against everything built from it: the engine's dispatch,
// instruction lengths, and compiler and disassembler round trips.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "script/opcodes.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"

namespace {

// Slots -1 and kOpSlots, one below and one past the table, are included, so OpInfo must answer for
// them and Handles must agree with whether each slot has a name. Every named slot needs a unique
// mnemonic and a length of 6 with an immediate or 2 without.
TEST(OpcodeTableTest, EveryDefinedSlotIsHandledAndHasItsLength) {
    std::set<std::string> names;
    for (int op = -1; op <= kOpSlots; ++op) {
        SCOPED_TRACE(op);
        const TOpInfo& info = OpInfo(op);
        EXPECT_EQ(TScriptEngine::Handles(op), info.name != nullptr);
        if (!info.name) continue;
        EXPECT_TRUE(names.insert(info.name).second) << "mnemonic used twice: " << info.name;
        EXPECT_EQ(OpLength(op), info.imm ? 6 : 2);
        EXPECT_EQ(info.imm, op == opPush || (op >= opJmp && op <= opCall));  // the only 6-byte instructions
        // strMask has one bit per stack operand that is a string, so it must stay below 1 << args.
        // For example, args 2 allows masks 0 to 3.
        EXPECT_LT(info.strMask, 1 << info.args);  // string operands are among the stack operands
    }
}

TEST(OpcodeTableTest, EveryMnemonicCompilesAndListsBackAtItsLength) {
    std::vector<int> ops;
    std::string src = "script 1\nhere:\n";
    for (int op = 0; op < kOpSlots; ++op) {
        const TOpInfo& info = OpInfo(op);
        if (!info.name) continue;
        ops.push_back(op);
        // Push gets the literal 7 and the other immediate ops get the label here, which sits at
        // offset 0, so each instruction has an operand the compiler accepts.
        src += std::string(info.name) + (op == opPush ? " 7" : info.imm ? " here" : "") + "\n";
    }
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> errors;
    // Source script 1 is looked up below as scr0001.anx.
    ASSERT_TRUE(CompileScripts({{"all.als", src}}, files, errors)) << errors[0];
    std::string listing;
    ASSERT_TRUE(DisassembleScript(files["scr0001.anx"], listing));

    std::istringstream lines(listing);
    std::string line;
    size_t next = 0;
    unsigned expectAt = 0;
    while (std::getline(lines, line)) {
        unsigned at;
        char name[32];
        // Only lines shaped as a hex offset followed by a mnemonic are counted, and any other
        // listing line is skipped. The %31s bound fits the name buffer.
        if (std::sscanf(line.c_str(), "  %6x  %31s", &at, name) != 2) continue;
        ASSERT_LT(next, ops.size()) << line;
        EXPECT_EQ(at, expectAt) << line;
        EXPECT_STREQ(name, OpInfo(ops[next]).name) << line;
        // Offsets are the running sum of lengths; for example, push followed by a two-byte op puts
        // them at 0 and 6.
        expectAt += unsigned(OpLength(ops[next]));
        ++next;
    }
    // Every compiled op must have been listed.
    EXPECT_EQ(next, ops.size());
}

}  // namespace
