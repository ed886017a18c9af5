/*
 * Table-driven checks of the text helpers: time strings read as thousandths, song identifiers
 * turned into numbers, the prefix ranking that orders song identifiers, comma-separated field
 * taking and bracket expansion of file-name patterns. CompareSongID reads a prefix list that
 * SetSongSourcePrefixes sets outside any call. The SongOrder fixture therefore installs its list
 * before each of its tests and clears it afterwards. Each table row runs under SCOPED_TRACE so a
 * failure names its input.
 */
#include "adventure/support_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

TEST(SupportText, TextToTime) {
    struct Case {
        std::string in;
        int want;
    };
    // Digits before the point count as seconds and at most three after it as thousandths, cut
    // rather than rounded ("1.2345" gives 1234). An upper-case T is skipped, so "1T2.T3" reads as
    // 12 and 3 and gives 12300. A lower-case t, a second point, a space or a minus sign ends the
    // number. A value too large for int stops at INT_MAX.
    const Case cases[] = {
        {"T1.5", 1500},     {"12", 12000},      {"1.2345", 1234},     {"0.001", 1},
        {"1.", 1000},       {".5", 500},        {"1T2.T3", 12300},    {"t1", 0},
        {"1.2.3", 1200},    {"3 4", 3000},      {"", 0},              {"-5", 0},
        {"2\x82\x50", 2000},  // "2" then a full-width digit ends the number
        {"99999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(TextToTime(c.in), c.want);
    }
}

TEST(SupportText, TextToSongNumber) {
    struct Case {
        std::string in;
        int want;
    };
    // Only seven-character input counts, with digits at positions 3, 5 and 6: "abc9x99" gives
    // 9*100 + 99 = 999. A shorter or longer string, or a non-digit in one of those places, gives
    // 0.
    const Case cases[] = {
        {"SNG1_05", 105}, {"abc9x99", 999}, {"abc0x07", 7},  {"SNG1_5", 0},
        {"SNG1_055", 0},  {"SNGx_05", 0},   {"SNG1_0a", 0},  {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(TextToSongNumber(c.in), c.want);
    }
}

// The prefix list is shared state, so TearDown empties it again; otherwise later tests would still
// see KZ and MB ranked.
class SongOrder : public ::testing::Test {
protected:
    void SetUp() override { SetSongSourcePrefixes({"KZ", "MB"}); }
    void TearDown() override { SetSongSourcePrefixes({}); }
};

TEST_F(SongOrder, ComparesByPrefixRankThenBytes) {
    struct Case {
        std::string a, b;
        int want;
    };
    // "AL" always ranks first, then the listed prefixes in the order they were given, then every
    // unlisted prefix. Only within one rank do the bytes decide.
    const Case cases[] = {
        {"AL05", "AL05", 0},  {"AL05", "AL12", -1}, {"AL12", "AL05", 1},
        {"AL99", "KZ01", -1},  // "AL" ranks first whatever follows
        {"KZ01", "MB00", -1},  {"MB00", "ZZ00", -1},  // listed before unlisted
        {"ZZ00", "AB00", 1},   // both unlisted: bytes decide
        {"AB00", "al01", -1},  // prefixes are case-sensitive: "al" is unlisted
        {std::string("AL\0\x05", 4), std::string("AL\0\x01", 4), 0},  // a zero byte ends the comparison
        {"AL1", "AL10", -1},   // shorter reads as padded with zeros
        {"AL\xff" "1", "AL11", 1},  // bytes compare unsigned
        {"", "AL01", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(CompareSongID(c.a, c.b), c.want);
        // Swapping the arguments must negate the result, so each row checks both orders.
        EXPECT_EQ(CompareSongID(c.b, c.a), -c.want);
    }
}

TEST_F(SongOrder, SortsAListOfIdentifiers) {
    std::vector<std::string> ids = {"ZZ01", "MB02", "AL20", "KZ10", "AA01", "AL01", "MB01"};
    // A result below zero serves as a strict weak ordering. The expected order puts AL first, then
    // KZ and MB in list order, then the unlisted AA and ZZ by their bytes.
    std::stable_sort(ids.begin(), ids.end(), [](auto& a, auto& b) { return CompareSongID(a, b) < 0; });
    EXPECT_EQ(ids, (std::vector<std::string>{"AL01", "AL20", "KZ10", "MB01", "MB02", "AA01", "ZZ01"}));
}

TEST_F(SongOrder, PrefixListKeepsAlFirstAndEightEntries) {
    // An entry is kept only when it is exactly two characters, so "toolong" and "C" are dropped.
    // "AL" is put in front and the list is cut to eight slots, which pushes J1 out.
    SetSongSourcePrefixes({"B1", "toolong", "C", "D1", "E1", "F1", "G1", "H1", "I1", "J1"});
    EXPECT_EQ(GetSongSourcePrefixes(),
              (std::vector<std::string>{"AL", "B1", "D1", "E1", "F1", "G1", "H1", "I1"}));
    EXPECT_EQ(CompareSongID("J100", "I100"), 1);  // J1 fell off the list
    SetSongSourcePrefixes({});
    // With an empty list, AL stays in the first slot and the other seven slots are empty strings.
    EXPECT_EQ(GetSongSourcePrefixes(), (std::vector<std::string>{"AL", "", "", "", "", "", "", ""}));
    // AL still ranks first here, although "AA" is smaller by bytes.
    EXPECT_EQ(CompareSongID("AL02", "AA01"), -1);
}

TEST(SupportText, TakeField) {
    // Leading blanks are skipped, the field ends at the comma with trailing blanks and tabs
    // trimmed, and the comma is removed from t. A missing field gives "" and leaves t empty.
    std::string t = "  12 ,abc , x\t,";
    EXPECT_EQ(TakeField(t), "12");
    EXPECT_EQ(t, "abc , x\t,");
    EXPECT_EQ(TakeField(t), "abc");
    EXPECT_EQ(TakeField(t), "x");
    EXPECT_EQ(t, "");
    EXPECT_EQ(TakeField(t), "");
    EXPECT_EQ(t, "");

    // Double-byte characters pass unchanged; a full-width space is not trimmed.
    t = "\x81\x40\x82\xa0 ,rest";  // "　あ "
    EXPECT_EQ(TakeField(t), "\x81\x40\x82\xa0");
    EXPECT_EQ(t, "rest");
}

TEST(SupportText, ExpandBrackets) {
    using L = std::vector<std::string>;
    struct Case {
        std::string in;
        L want;
    };
    // Inside one bracket pair each character gives a name, and "-" fills a range from the previous
    // character. After a range the next character extends it again: in "p[1-35]", 3 to 5 adds 4
    // and 5. A range with no start ("[-2]") gives only its end. Empty, unclosed or reversed
    // brackets leave the input as the single result.
    const Case cases[] = {
        {"s[1-3]x", {"s1x", "s2x", "s3x"}},
        {"bg[a-d].png", {"bga.png", "bgb.png", "bgc.png", "bgd.png"}},
        {"p[135]", {"p1", "p3", "p5"}},
        {"p[13-5]", {"p1", "p3", "p4", "p5"}},
        {"p[1-35]", {"p1", "p2", "p3", "p4", "p5"}},  // range mode stays on
        {"p[5-3]q", {"p5q"}},                          // a backward range adds nothing
        {"[-2]", {"2"}},
        {"[0]", {"0"}},
        {"plain.png", {"plain.png"}},
        {"a[]b", {"a[]b"}},
        {"a]b[c", {"a]b[c"}},
        {"a[bc", {"a[bc"}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ExpandBrackets(c.in), c.want);
    }
}

TEST(SupportText, ExpandBracketsStaysBoundedOnHostilePatterns) {
    // Ranges that climb, fall back and climb again would give 254 names
    // per two bytes of pattern.
    std::string p = "x[\x01-";
    for (int i = 0; i < 1000; ++i) p += "\x01\xff";
    p += "]";
    // Without a second argument the result stops at 256 names. The second argument sets a lower
    // cap, and the first names in order are the ones kept.
    EXPECT_EQ(ExpandBrackets(p).size(), 256u);
    EXPECT_EQ(ExpandBrackets(p, 8).size(), 8u);
    EXPECT_EQ(ExpandBrackets("a[1-9]", 3), (std::vector<std::string>{"a1", "a2", "a3"}));
}

}  // namespace
