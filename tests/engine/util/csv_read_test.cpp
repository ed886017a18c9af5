#include "engine/util/csv_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
TMemoryStream Text(const std::string& s) { return TMemoryStream(std::vector<uint8_t>(s.begin(), s.end())); }
}  // namespace

TEST(NxCsvRead, HeaderAndRowMarkers) {
    // Columns: marker, #, x, #, !, # -> two data columns (cells 1 and 3).
    const std::string text =
        "name,#,skip,#,!,#\r\n"
        "comment line,1,2,3\r\n"
        "\r\n"
        "#,10,ignored,20,30,40\r\n"
        "#a,-5,,7abc,\n"
        "#short,1\n"
        "!end\n"
        "#,99,,99\n";
    TMemoryStream s = Text(text);
    TNxCsvRead csv;
    ASSERT_TRUE(csv.Read(s));
    EXPECT_EQ(csv.GetSizeX(), 2);
    EXPECT_EQ(csv.GetSizeY(), 3);

    EXPECT_EQ(csv.GetValue(0, 0), 10);
    EXPECT_EQ(csv.GetValue(1, 0), 20);
    EXPECT_EQ(csv.GetValue(0, 1), -5);
    EXPECT_EQ(csv.GetValue(1, 1), 7);          // leading digits only
    EXPECT_EQ(csv.GetAnsiString(1, 1), "7abc"); // the trailing comma is not part of it
    EXPECT_EQ(csv.GetValue(0, 2), 1);
    EXPECT_EQ(csv.GetAnsiString(1, 2), "");    // the row has no such cell
    EXPECT_EQ(csv.GetValue(1, 2), 0);
    EXPECT_EQ(csv.GetValue(2, 0), 0);          // outside the table
    EXPECT_EQ(csv.GetValue(0, 3), 0);
    EXPECT_EQ(csv.GetAnsiString(-1, 0), "");

    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(csv.GetText(1, 1, 8, buf), 4);
    EXPECT_STREQ(buf, "7abc");
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(csv.GetText(1, 1, 2, buf), 2);   // fills the buffer: no terminator
    EXPECT_EQ(std::string(buf, 3), "7aZ");

    csv.SetPos(0, 1);
    EXPECT_EQ(csv.GetValue(), -5);
    EXPECT_EQ(csv.GetAnsiString(), "7abc");
    EXPECT_EQ(csv.GetAnsiString(), "");        // ran off the row
}

TEST(NxCsvRead, DoubleByteCommasAndTrailingComma) {
    // 0x81 0x2C is not a real character, but a lead byte shields the next byte.
    TNxCsvRead a, b;
    ASSERT_TRUE(a.ReadText("h,#,#\n#,\x83\x41\x81,x,5,\n"));
    ASSERT_TRUE(b.ReadText("h,#,#\n#,\x83\x41\x81,x,5\n"));
    EXPECT_EQ(a.GetAnsiString(0, 0), "\x83\x41\x81,x");
    EXPECT_EQ(a.GetAnsiString(1, 0), "5");
    EXPECT_EQ(b.GetAnsiString(1, 0), "5");
}

TEST(NxCsvRead, RejectsTablesWithoutDataOrShape) {
    struct Case { const char* text; const char* why; } cases[] = {
        {"", "empty"},
        {"h,#,#", "one line"},
        {"h,x,y\n#,1,2\n", "no data column"},
        {"h,!,#\n#,1,2\n", "column after the end marker"},
        {"h,#\ncomment\n\n", "no data row"},
        {"h,#\n!\n#,1\n", "rows only after the end"},
    };
    for (const Case& c : cases) {
        TNxCsvRead csv;
        EXPECT_FALSE(csv.ReadText(c.text)) << c.why;
        EXPECT_EQ(csv.GetSizeX() * csv.GetSizeY(), 0) << c.why;
    }
}
