/*
 * Tests the read-text record, which keeps, for each registered script, the inclusive ranges of
 * text numbers marked as read, all inside one byte image that is also the saved format. Marks
 * merge into sorted ranges; the image holds a used length and an entry count, then per entry its
 * range byte count, script and stamp followed by 4-byte ranges. Restore takes an image only when
 * it is self-consistent, and the error log keeps its newest thousand lines.
 */
#include "persist/error_log.h"
#include "persist/read_mes_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Ranges = std::vector<std::pair<uint16_t, uint16_t>>;

// Script goes in the high 16 bits and text number in the low 16, so Id(7, 5) is 0x00070005.
uint32_t Id(int script, int text) { return static_cast<uint32_t>(script) << 16 | static_cast<uint32_t>(text); }

// Marks are applied in the order listed; expected holds the merged inclusive ranges in ascending
// order.
struct MarkCase {
    const char* what;
    std::vector<int> marks;
    Ranges expected;
};

TEST(ReadMesTable, MarkSequencesGiveMergedRanges) {
    const MarkCase cases[] = {
        {"fill the gap", {5, 7, 6}, {{5, 7}}},
        {"upwards from zero", {0, 1}, {{0, 1}}},
        {"downwards to zero", {1, 0}, {{0, 1}}},
        {"disjoint stay apart", {10, 3, 20}, {{3, 3}, {10, 10}, {20, 20}}},
        {"insert before first", {10, 3}, {{3, 3}, {10, 10}}},
        {"extend down", {10, 9}, {{9, 10}}},
        {"repeat is a no-op", {4, 4, 4}, {{4, 4}}},
        {"bridge two ranges", {1, 2, 4, 5, 3}, {{1, 5}}},
        {"top of range", {65534, 65535}, {{65534, 65535}}},
    };
    for (const auto& c : cases) {
        TReadMesTable t;
        t.RegisterScript(7, 100);
        // Order matters: for {1, 2, 4, 5, 3} the first four marks give {1,2} and {4,5}, and 3 then
        // joins them into {1,5}.
        for (int m : c.marks) t.MarkRead(Id(7, m));
        EXPECT_EQ(t.Ranges(7), c.expected) << c.what;
        for (int m : c.marks) EXPECT_TRUE(t.IsRead(Id(7, m))) << c.what;
        // Exact byte length: header, one entry header, 4 bytes per range.
        EXPECT_EQ(t.UsedLength(), 8 + 12 + 4 * static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST(ReadMesTable, ByteLayoutIsTheSavedFormat) {
    TReadMesTable t;
    EXPECT_EQ(t.UsedLength(), 8);
    t.RegisterScript(3, 0xAABBCCDD);
    t.MarkRead(Id(3, 0x0102));
    t.MarkRead(Id(3, 0x0103));
    // Used length 24 is 8 for the header, 12 for the entry header and 4 for the single range that
    // the adjacent marks 0x102 and 0x103 merge into; n counts range bytes, and every field is
    // little-endian.
    const std::vector<uint8_t> expected = {
        24, 0, 0, 0,  1, 0, 0, 0,                             // used length, entry count
        4, 0, 0, 0,   3, 0, 0, 0,   0xDD, 0xCC, 0xBB, 0xAA,   // n, script, stamp
        0x02, 0x01, 0x03, 0x01,                               // range 0x102..0x103
    };
    EXPECT_EQ(std::vector<uint8_t>(t.Bytes(), t.Bytes() + t.UsedLength()), expected);
}

TEST(ReadMesTable, ScriptsAreSeparateAndUnknownScriptsIgnored) {
    TReadMesTable t;
    // Marks for a script not yet registered are discarded, not kept for later.
    t.MarkRead(Id(1, 5));  // not registered: dropped
    EXPECT_FALSE(t.IsRead(Id(1, 5)));
    t.RegisterScript(1, 1);
    t.RegisterScript(2, 1);
    t.MarkRead(Id(1, 5));
    t.MarkRead(Id(2, 6));
    EXPECT_TRUE(t.IsRead(Id(1, 5)));
    EXPECT_FALSE(t.IsRead(Id(1, 6)));
    EXPECT_TRUE(t.IsRead(Id(2, 6)));
    EXPECT_FALSE(t.IsRead(Id(2, 5)));
}

TEST(ReadMesTable, NewStampForgetsMarksAndKeepsPosition) {
    TReadMesTable t;
    t.RegisterScript(1, 10);
    t.RegisterScript(2, 10);
    t.MarkRead(Id(1, 1));
    t.MarkRead(Id(1, 3));
    t.MarkRead(Id(2, 9));
    t.RegisterScript(1, 10);  // same stamp: nothing changes
    EXPECT_TRUE(t.IsRead(Id(1, 3)));
    // A different stamp empties script 1's ranges: 4 bytes leave its entry and script 2's entry
    // shifts down by 4.
    t.RegisterScript(1, 11);
    EXPECT_FALSE(t.IsRead(Id(1, 1)));
    EXPECT_FALSE(t.IsRead(Id(1, 3)));
    EXPECT_TRUE(t.IsRead(Id(2, 9)));  // the following entry moved down intact
    // Script 1 now has a bare 12-byte entry; script 2 has 12 plus one 4-byte range.
    EXPECT_EQ(t.UsedLength(), 8 + 12 + 12 + 4);
    // Script 1 is still the first entry.
    EXPECT_EQ(t.Bytes()[12], 1);
    // Offsets 12 and 16 are the script and stamp fields of the first entry, right after its n
    // field at 8.
    EXPECT_EQ(t.Bytes()[16], 11);
}

TEST(ReadMesTable, FullBufferDropsMarksSilently) {
    TReadMesTable t;
    t.RegisterScript(0, 1);
    // Every even text number is its own range: 4 bytes each.
    for (int i = 0; i <= 65534 && t.UsedLength() + 4 <= TReadMesTable::kMaxUsed; i += 2)
        t.MarkRead(Id(0, i));
    // Registering another script needs 12 more bytes that may no longer fit; the test only checks
    // that the limit holds and that earlier marks survive.
    t.RegisterScript(1, 1);
    t.MarkRead(Id(1, 0));
    EXPECT_LE(t.UsedLength(), TReadMesTable::kMaxUsed);
    EXPECT_TRUE(t.IsRead(Id(0, 0)));
}

TEST(ReadMesTable, RestoreTakesConsistentImagesOnly) {
    TReadMesTable a;
    a.RegisterScript(4, 1);
    a.MarkRead(Id(4, 8));
    std::vector<uint8_t> image(a.Bytes(), a.Bytes() + a.UsedLength());

    TReadMesTable b;
    b.RegisterScript(9, 9);
    ASSERT_TRUE(b.Restore(image.data(), static_cast<int>(image.size())));
    EXPECT_TRUE(b.IsRead(Id(4, 8)));
    EXPECT_FALSE(b.IsRead(Id(9, 0)));

    // An entry whose range length runs past the used length is refused and
    // the record keeps what it had.
    std::vector<uint8_t> bad = image;
    // Offset 8 is the entry's range byte count; 0xF0 claims 240 bytes in a 24-byte image.
    bad[8] = 0xF0;
    EXPECT_FALSE(b.Restore(bad.data(), static_cast<int>(bad.size())));
    EXPECT_TRUE(b.IsRead(Id(4, 8)));
    // Too long for the buffer, so it is refused whatever its content.
    std::vector<uint8_t> huge(TReadMesTable::kMaxUsed + 1, 0);
    EXPECT_FALSE(b.Restore(huge.data(), static_cast<int>(huge.size())));
    bad = image;
    bad[4] = 2;  // a second entry that is not there
    EXPECT_FALSE(b.Restore(bad.data(), static_cast<int>(bad.size())));
    EXPECT_TRUE(b.IsRead(Id(4, 8)));
}

TEST(ErrLog, KeepsTheLastThousandLines) {
    TErrLog log;
    for (int i = 0; i < 1001; ++i) log.AddErrorLine("line " + std::to_string(i));
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line 1000");
}

}  // namespace
