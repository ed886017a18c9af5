/*
 * Tests the script compiler and disassembler through their public entry points. CompileScripts
 * turns named source texts into a map of output files plus a list of error strings, and
 * DisassembleScript turns one compiled file back into a text listing. The error tests compile a
 * single file named f.als and check only the first error reported. The layout test reads
 * little-endian header words of scr0012.anx and the first Scene.tbl record at fixed byte offsets.
 */
#include <gtest/gtest.h>

#include "script/opcodes.h"
#include "script/script_compiler.h"

namespace {

// Compiles one source under the name f.als and returns only the errors. The compiled files are
// dropped, so a caller can only tell success, an empty result, from failure.
std::vector<std::string> Errors(const std::string& src) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> errors;
    CompileScripts({{"f.als", src}}, files, errors);
    return errors;
}

TEST(CompilerTest, ErrorsNameFileAndLine) {
    struct Case {
        std::string src;
        std::string error;
    } const cases[] = {
        {"push 1\n", "f.als:1: the first statement must be 'script N'"},
        {"script 1\nadd 1\n", "f.als:2: expected 2 operand(s), got 1"},
        {"script 1\n\njmp nowhere\n", "f.als:3: unknown label 'nowhere'"},
        {"script 1\nx:\nx:\n", "f.als:3: label 'x' defined twice"},
        {"script 1\nblock a\nret\n", "block not closed by endblock"},
        {"script 1\nscene s date 1340\n", "f.als:2: bad date (MMDD)"},
        {"script 1\nscene s time 1000\n", "a scene time needs a date"},
        {"script 1\ntext \"open\n", "f.als:2: unterminated string"},
        {"script 1\nadd 1, _\n", "'_' (the value already on the stack) can only be the first operand"},
        {"script 1\nset q = 1\n", "cannot set 'q'"},
        {"script 10000\n", "script number must be 0..9999"},
        {"script 1\nscene a\nscene a\n", "f.als:3: scene 'a' already defined at f.als:2"},
        {"script 1\nset v0 = " + std::string(5000, '(') + "1", "f.als:2: expression nested too deeply"},
        {"script 1\nset v0 = " + std::string(5000, '-') + "1", "f.als:2: expression nested too deeply"},
    };
    // Matching a substring lets each case give just the part that matters, such as a file and line
    // prefix or a message with no location.
    for (const auto& c : cases) {
        const auto errors = Errors(c.src);
        ASSERT_FALSE(errors.empty()) << c.src;
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
}

TEST(CompilerTest, SceneCountStopsWhereTheGameStopsIndexing) {
    auto source = [](int scenes) {
        std::string src = "script 1\n";
        for (int i = 0; i < scenes; ++i) src += "scene s" + std::to_string(i) + "\n";
        return src + "end\n";
    };
    EXPECT_TRUE(Errors(source(1024)).empty());
    const auto errors = Errors(source(1025));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("f.als:1026: scene 's1024': more than 1024 scenes"), std::string::npos) << errors[0];
}

// Checks every opcode slot: each named slot must map back to its own number through OpByName,
// exactly 130 slots are named, and the listed numbers must stay unnamed.
TEST(CompilerTest, EveryOpcodeHasAName) {
    int named = 0;
    for (int op = 0; op < kOpSlots; ++op) {
        if (!OpInfo(op).name) continue;
        ++named;
        EXPECT_EQ(OpByName(OpInfo(op).name), op);
    }
    EXPECT_EQ(named, 130);
    for (int op : {12, 13, 17, 18, 44, 45, 46, 47, 49, 63, 153, 159}) EXPECT_EQ(OpInfo(op).name, nullptr) << op;
}

TEST(CompilerTest, LayoutOfBlocksTextsAndScenes) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> errors;
    ASSERT_TRUE(CompileScripts({{"a.als", "script 12\nscene top date 1101 time 0930 limit 1130 2359\n"
                                          "text \"hi\"\ntext \"hi\"\nend\nblock fn\nret\nendblock\n"}},
                               files, errors));
    const auto& f = files["scr0012.anx"];
    // Reads the little-endian 32-bit word that starts at byte offset at of the compiled script.
    auto u32 = [&](size_t at) { return uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24); };
    EXPECT_EQ(u32(8), 12u);
    EXPECT_EQ(u32(36), 1u);   // one block
    EXPECT_EQ(u32(48), 1u);   // identical texts share one entry
    // the block comes first in the code area, whatever the source order
    const size_t code = u32(28);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[code + 12])), "fn");
    const auto& t = files["Scene.tbl"];
    // Byte 4 of Scene.tbl is the entry count, and the first record begins after the 8-byte table
    // header.
    EXPECT_EQ(t[4], 1);
    const uint32_t start = uint32_t(t[16] | t[17] << 8 | t[18] << 16 | t[19] << 24);
    EXPECT_EQ(start, u32(code));  // the scene begins right after the block
    EXPECT_EQ(t[20] | t[21] << 8, 1101);
    EXPECT_EQ(t[22] | t[23] << 8, 930);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&t[28])), "top");

    std::string listing;
    ASSERT_TRUE(DisassembleScript(f, listing));
    EXPECT_NE(listing.find("block fn:"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"hi\""), std::string::npos);
    // A file cut to its first 20 bytes must be rejected rather than listed.
    EXPECT_FALSE(DisassembleScript(std::vector<uint8_t>(f.begin(), f.begin() + 20), listing));
}

}  // namespace
