// The instruction set of the script machine: 160 opcode slots, 130 in use.
// Shared by the engine (lengths, validity), the compiler (mnemonics and
// operand counts) and the disassembler.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int kOpSlots = 160;

struct TOpInfo {
    const char* name;   // mnemonic, null for an empty slot
    int8_t args;        // values taken from the stack
    uint8_t strMask;    // bit i: stack operand i (in push order) is a string operand
    bool imm;           // carries an i32 behind the opcode
};

// The description of opcode op, or one with a null name for an empty slot or
// a number outside the table.
const TOpInfo& OpInfo(int op);
// Opcode by mnemonic (exact, lower case), or -1.
int OpByName(std::string_view name);
// 6 for the opcodes that carry an i32, otherwise 2.
inline int OpLength(int op) { return op == 1 || (op >= 3 && op <= 6) ? 6 : 2; }

// Opcodes the engine and tools refer to by name.
enum : int {
    opNop = 0, opPush = 1, opDrop = 2, opJmp = 3, opJz = 4, opJnz = 5, opCall = 6, opCallName = 7,
    opRet = 14, opEnd = 15, opGetVar = 39, opGetFlag = 33, opGetR = 43,
    opText = 64, opChoice = 120, opPerform = 124, opMap = 128,
};
