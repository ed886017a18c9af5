/*
 * Produces a text listing of one compiled script without trusting its header. The areas are
 * bounds-checked against the file size, and the texts are indexed with the same BuildTextIndex the
 * engine uses. Block headers are collected first, so the walk over the code can skip them and name
 * jump targets. Instructions are then decoded, and pushes that feed string operands get the text
 * they name as a note. Everything is printed in offset order, followed by the numbered text list.
 */
#include "script/script_disasm.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "script/opcodes.h"
#include "script/script_format.h"
#include "script/text_codec.h"

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

bool DisassembleScript(const std::vector<uint8_t>& file, std::string& out) {
    out.clear();
    ScriptHeader head;
    if (file.size() < sizeof(head)) {
        out = "file shorter than the 52-byte header";
        return false;
    }
    std::memcpy(&head, file.data(), sizeof(head));
    const uint8_t* h = file.data();
    const uint32_t codeOff = head.codeOffset, codeSize = head.codeSize, blockCount = head.blockCount,
                   textOff = head.textOffset, textSize = head.textSize, textCount = head.textCount;
    // Checked as size minus offset, so a huge offset plus size cannot wrap around.
    if (codeOff > file.size() || codeSize > file.size() - codeOff) {
        out = "code area outside the file";
        return false;
    }
    // An empty text area is accepted whatever its offset says.
    if (textSize != 0 && (textOff > file.size() || textSize > file.size() - textOff)) {
        out = "text area outside the file";
        return false;
    }
    const uint8_t* code = h + codeOff;
    // The texts exactly as the engine indexes them.
    std::vector<std::string> texts;
    bool textsUsable = true;
    if (textSize != 0) {
        const uint8_t* t = h + textOff;
        std::vector<uint32_t> index;
        // The listing continues when this fails: it shows whatever entries index received and
        // prints a warning below.
        textsUsable = BuildTextIndex(t, textSize, textCount, index);
        for (uint32_t at : index) {
            const char* s = reinterpret_cast<const char*>(t + at);
            // An entry at or past the end of the area yields an empty text instead of reading
            // outside it.
            texts.push_back(SjisToUtf8(std::string_view(s, at < textSize ? strnlen(s, textSize - at) : 0)));
        }
    }
    char buf[256];
    std::snprintf(buf, sizeof(buf), "; script %d  stamp 0x%08x  code %u bytes  blocks %u  texts %u\n", head.script, head.stamp,
                  codeSize, blockCount, textCount);
    out += buf;
    if (!textsUsable) out += "; the text area does not hold that many texts: the game refuses this script\n";

    struct Block {
        uint32_t at, code, end;
        std::string name;
    };
    std::vector<Block> blocks;
    std::map<uint32_t, std::string> blockAt;  // code offset of a block's first instruction -> name
    {
        uint32_t off = 0;
        // Blocks are chained by their size field from offset 0. The walk stops at blockCount, at a
        // header that would run past the code, or after a block whose size is not positive.
        for (uint32_t i = 0; i < blockCount && uint64_t(off) + kBlockHeader <= codeSize; ++i) {
            FunctionBlockHeader bh;
            std::memcpy(&bh, code + off, sizeof(bh));
            const int32_t total = bh.size;
            const uint32_t area = bh.nameArea;
            const char* p = reinterpret_cast<const char*>(code + off + kBlockHeader);
            // The name is read only inside both its name area and the code, so it may lack a
            // terminator.
            const std::string name =
                SjisToUtf8(std::string_view(p, strnlen(p, std::min<size_t>(area, codeSize - off - kBlockHeader))));
            // A block's instructions begin after its header and its name area. This is the offset
            // that a call by name reaches.
            const uint32_t first = off + uint32_t(kBlockHeader) + area;
            // A non-positive size gives an end equal to the start, which keeps the trailing-code
            // header below from being added.
            blocks.push_back({off, first, total > 0 ? off + uint32_t(total) : off, name});
            blockAt[first] = name;
            if (total <= 0) break;
            off += uint32_t(total);
        }
    }

    struct Insn {
        uint32_t at;
        int op;
        int32_t imm;
        bool hasImm;
        std::string note;
    };
    std::vector<Insn> insns;
    std::map<uint32_t, std::string> headers;  // offset -> "block NAME" line
    size_t nextBlock = 0;
    uint32_t pc = 0;
    while (pc < codeSize) {
        // When pc reaches a block's start, its header line is recorded and decoding jumps past the
        // header and name, so those bytes are never read as opcodes.
        if (nextBlock < blocks.size() && blocks[nextBlock].at == pc && blocks[nextBlock].code <= codeSize) {
            headers[pc] = "\nblock " + blocks[nextBlock].name + ":";
            pc = blocks[nextBlock].code;
            ++nextBlock;
            // After the last block, any code that lies beyond its end but before codeSize is
            // flagged as being outside every block.
            if (nextBlock == blocks.size() && blocks.back().end > pc && blocks.back().end < codeSize)
                headers[blocks.back().end] = "\n; code outside the blocks";
            continue;
        }
        if (pc + 2 > codeSize) {
            insns.push_back({pc, -1, 0, false, "truncated opcode"});
            break;
        }
        Insn in{pc, Get16(code + pc), 0, false, ""};
        // Undefined opcodes get length 2 from OpLength, so decoding carries on past them.
        if (OpLength(in.op) == 6) {
            if (pc + 6 > codeSize) {
                in.note = "truncated operand";
                insns.push_back(in);
                break;
            }
            in.imm = int32_t(Get32(code + pc + 2));
            in.hasImm = true;
        }
        insns.push_back(in);
        pc += uint32_t(OpLength(in.op));
    }
    // Texts behind the pushes that feed string operands.
    for (size_t i = 0; i < insns.size(); ++i) {
        // For operand j of an opcode with args operands, the feeding push sits args - j
        // instructions back, provided every instruction in between is also a push. For example,
        // for choice at index i, operand 0 comes from i-4 and operand 3 from i-1.
        const TOpInfo& info = OpInfo(insns[i].op);
        if (!info.name || info.strMask == 0) continue;
        for (int j = 0; j < info.args; ++j) {
            if (!((info.strMask >> j) & 1)) continue;
            const size_t back = size_t(info.args - j);
            if (back > i) continue;
            Insn& p = insns[i - back];
            bool allPush = true;
            for (size_t k = i - back; k < i; ++k) allPush = allPush && insns[k].op == opPush;
            if (!allPush) continue;
            // Follows the engine's Text. Positive values are 1-based text numbers, negative values
            // name a string variable by their low 31 bits, and 0 is the empty string.
            if (p.imm > 0 && uint32_t(p.imm) <= texts.size())
                p.note = JsonQuote(texts[size_t(p.imm - 1)]);
            else if (p.imm < 0)
                p.note = "s" + std::to_string(uint32_t(p.imm) & 0x7FFFFFFFu);
            else if (p.imm == 0)
                p.note = "\"\"";
        }
    }
    for (const Insn& in : insns) {
        // headers is ordered by offset, so every header at or before this instruction is printed
        // once and then removed.
        for (auto it = headers.begin(); it != headers.end();) {
            if (it->first <= in.at) {
                out += it->second + "\n";
                it = headers.erase(it);
            } else {
                break;
            }
        }
        const TOpInfo& info = OpInfo(in.op);
        std::string line;
        std::snprintf(buf, sizeof(buf), "  %06x  ", in.at);
        line = buf;
        // An op of -1 marks a truncated opcode, and its note holds the reason.
        if (in.op < 0) {
            line += "; " + in.note;
        } else if (!info.name) {
            std::snprintf(buf, sizeof(buf), "op %d", in.op);
            line += buf;
            line += "    ; undefined opcode";
        } else {
            line += info.name;
            if (in.hasImm) {
                if (in.op == opPush) {
                    line += " " + std::to_string(in.imm);
                } else {
                    // Targets are relative to the instruction's own offset, as in the engine's
                    // Jump. A target that is a block's first instruction also gets that block's
                    // name.
                    const int64_t target = int64_t(in.at) + in.imm;
                    std::snprintf(buf, sizeof(buf), " %+d    ; -> %06llx", in.imm, (long long)target);
                    line += buf;
                    if (target >= 0 && blockAt.count(uint32_t(target))) line += " " + blockAt[uint32_t(target)];
                }
            } else if (!in.note.empty()) {
                line += "    ; " + in.note;
            }
            // Push notes are added here, because the immediate branch above leaves notes out.
            if (in.op == opPush && !in.note.empty()) line += "    ; " + in.note;
        }
        out += line + "\n";
    }
    if (!texts.empty()) {
        out += "\ntexts:\n";
        for (size_t k = 0; k < texts.size(); ++k) out += "  " + std::to_string(k + 1) + "  " + JsonQuote(texts[k]) + "\n";
    }
    return true;
}
