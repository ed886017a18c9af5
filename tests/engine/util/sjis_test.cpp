#include "engine/util/files.h"
#include "engine/util/sjis.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

TEST(SjisHelpers, DivideFrontAndRear) {
    struct Case { const char* s; int n; const char* front; const char* rear; } cases[] = {
        {"abcdef", 2, "ab", "bcdef"},
        {"abcdef", 0, "", "abcdef"},      // rear: from <= 0 counts as 1
        {"abcdef", -3, "", "abcdef"},
        {"abcdef", 6, "abcdef", "f"},
        {"abcdef", 7, "abcdef", ""},
        {"", 3, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DivideFront(c.s, c.n), c.front) << c.s << " " << c.n;
        EXPECT_EQ(DivideRear(c.s, c.n), c.rear) << c.s << " " << c.n;
    }
}

TEST(SjisHelpers, TrimKeepsDoubleByteSpaces) {
    // "\x81\x40" is the full-width space; "\x83\x41" the katakana A.
    EXPECT_EQ(NxTrim(" \t\r\nab c\x01 "), "ab c");
    EXPECT_EQ(NxTrim("\x81\x40x\x81\x40"), "\x81\x40x\x81\x40");
    EXPECT_EQ(NxTrim("  \x83\x41  "), "\x83\x41");
    EXPECT_EQ(NxTrimLeft("  a  "), "a  ");
    EXPECT_EQ(NxTrimRight("  a  "), "  a");
    EXPECT_EQ(NxTrim("   "), "");
    EXPECT_EQ(NxTrim("\xE0\x20"), "\xE0");   // high bytes are never blanks
}

TEST(SjisHelpers, IntToWideStr) {
    // Full-width digits are 0x82 0x4F.. 0x82 0x58, the minus 0x81 0x7C.
    EXPECT_EQ(IntToWideStr(-7, 3), "\x81\x7C\x82\x4F\x82\x4F\x82\x56");
    EXPECT_EQ(IntToWideStr(0, 0), "\x82\x4F");
    EXPECT_EQ(IntToWideStr(1234, 2), "\x82\x50\x82\x51\x82\x52\x82\x53");
    std::string tenDigits;                    // padding stops at ten digits
    for (int i = 0; i < 9; ++i) tenDigits += "\x82\x4F";
    EXPECT_EQ(IntToWideStr(5, 20), tenDigits + "\x82\x54");
    std::string minWide = "\x81\x7C";             // the lowest int keeps all ten digits
    for (char c : std::string("2147483648")) minWide += std::string("\x82") + static_cast<char>(0x4F + c - '0');
    EXPECT_EQ(IntToWideStr(-2147483647 - 1, 0), minWide);
}

TEST(SjisHelpers, HstrncpyNeverSplitsACharacter) {
    struct Case { const char* src; int len; bool comma; const char* want; } cases[] = {
        {"abcdef", 4, false, "abcd"},
        {"ab\x82\xA0" "cd", 3, false, "ab"},        // would split the double-byte char
        {"ab\x82\xA0" "cd", 4, false, "ab\x82\xA0"},
        {"ab\x82", 8, false, "ab"},                   // lead byte without its trail
        {"ab\rcd", 8, false, "ab"},
        {"ab,cd", 8, true, "ab"},
        {"ab,cd", 8, false, "ab,cd"},
        {"\xE5\x2C" "x", 8, true, "\xE5\x2C" "x"},   // 0xE5 is a lead byte here
        {"abc", 0, false, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, 'Z', sizeof buf);
        const int n = hstrncpy(buf, c.src, c.len, c.comma);
        EXPECT_STREQ(buf, c.want) << c.src;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.want)));
    }
}

TEST(SjisHelpers, WildCardCmp) {
    struct Case { const char* pat; const char* name; bool want; } cases[] = {
        {"SONG.*", "song.id", true},
        {"????", "abcde", false},
        {"????", "abcd", true},
        {"????", "ab", true},                 // "?" at the end of the name matches nothing
        {"????.pak", "ab.pak", true},         // "?" does not eat the dot
        {"????.pak", "abcde.pak", false},
        {"*", "", true},
        {"*", "anything", true},
        {"", "", true},
        {"", "a", false},
        {"a**b", "axxb", true},
        {"*.pak", "Voice.PAK", true},
        {"*.pak", "a.pak.bak", false},
        {"*.pak", "a.pak.pak", true},         // the last segment is anchored at the end
        {"ev*01.png", "EvBG01.png", true},
        {"ev*01.png", "EvBG02.png", false},
        {"a*b*c", "aXbYc", true},
        {"\x83\x61*", "\x83\x61xyz", true},   // double-byte character, exact trail byte
        {"\x83\x61", "\x83\x41", false},      // trail 0x61 ('a') must not match 'A'
        {"abc", "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(WildCardCmp(c.pat, c.name), c.want) << c.pat << " / " << c.name;
}

TEST(FileHelpers, FileAndFolderExistence) {
    namespace fs = std::filesystem;
    const altest::TTempDir tmp("al_files");
    const fs::path dir = tmp.Path();
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "f.txt") << "x";
    EXPECT_TRUE(FileIsExist((dir / "f.txt").string()));
    EXPECT_FALSE(FileIsExist((dir / "sub").string()));
    EXPECT_FALSE(FileIsExist((dir / "none").string()));
    EXPECT_TRUE(FolderIsExist((dir / "sub").string()));
    EXPECT_FALSE(FolderIsExist((dir / "f.txt").string()));
    EXPECT_FALSE(FolderIsExist(""));
}
