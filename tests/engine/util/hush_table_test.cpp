/*
 * Tests TNxHushTable, a fixed set of numbered slots, each holding a string and a parameter, with
 * slots found by string through buckets chosen by CalcHush. The tests force several strings into
 * one bucket, remove entries from the head, tail and middle of a chain, and check slot reuse,
 * in-place replacement and clearing. They also probe the limits on capacity, index and string
 * length, and how the table handles repeated or empty input.
 */
#include "engine/util/hush_table.h"

#include <gtest/gtest.h>

#include <string>

TEST(NxHushTable, SameBucketStringsStayFindable) {
    TNxHushTable t(8);
    // "ab", "ba" and "\x60\x63" all have the byte sum 0xC3.
    ASSERT_EQ(TNxHushTable::CalcHush("ab"), TNxHushTable::CalcHush("ba"));
    ASSERT_EQ(TNxHushTable::CalcHush("ab"), TNxHushTable::CalcHush("\x60\x63"));
    // Slots are handed out in ascending order from 0.
    EXPECT_EQ(t.AddData("ab", 1), 0);
    EXPECT_EQ(t.AddData("ba", 2), 1);
    EXPECT_EQ(t.AddData("\x60\x63", 3), 2);
    EXPECT_EQ(t.Search("ab"), 0);
    EXPECT_EQ(t.Search("ba"), 1);
    EXPECT_EQ(t.Search("\x60\x63"), 2);
    EXPECT_EQ(t.Search("AB"), -1);          // case-sensitive
    EXPECT_EQ(t.Search("a"), -1);

    t.ClrData(0);                           // head of the chain
    EXPECT_EQ(t.Search("ab"), -1);
    EXPECT_EQ(t.Search("ba"), 1);
    EXPECT_EQ(t.Search("\x60\x63"), 2);
    t.ClrData(2);                           // tail of the chain
    EXPECT_EQ(t.Search("ba"), 1);
    EXPECT_EQ(t.AddData("ab", 9), 0);       // lowest free slot is reused
    EXPECT_EQ(t.Search("ab"), 0);
    EXPECT_EQ(t.GetParam(0), 9u);
}

TEST(NxHushTable, ClearingInTheMiddleKeepsOtherRecords) {
    TNxHushTable t(100);
    // Capacity 100 is filled exactly, one slot per string.
    for (int i = 0; i < 100; ++i) {
        // Long enough strings that the pool grows several times.
        ASSERT_EQ(t.AddData("name" + std::to_string(i) + std::string(i % 7, 'x'), 1000u + i), i);
    }
    // Clears slots 10, 13 and so on up to 97, every third from 10.
    for (int i = 10; i < 100; i += 3) t.ClrData(i);
    for (int i = 0; i < 100; ++i) {
        const std::string want = "name" + std::to_string(i) + std::string(i % 7, 'x');
        if (i >= 10 && (i - 10) % 3 == 0) {
            // A cleared slot reads as invalid, with a null string and parameter 0.
            EXPECT_FALSE(t.IsValid(i));
            EXPECT_EQ(t.GetString(i), nullptr);
            EXPECT_EQ(t.GetParam(i), 0u);
            EXPECT_EQ(t.Search(want), -1);
        } else {
            ASSERT_TRUE(t.IsValid(i)) << i;
            EXPECT_STREQ(t.GetString(i), want.c_str());
            EXPECT_EQ(t.GetParam(i), 1000u + i);
            EXPECT_EQ(t.Search(want), i);
        }
    }
    // Replacing a slot in place rewires its bucket.
    EXPECT_TRUE(t.SetData(5, "other", 7));
    EXPECT_EQ(t.Search("name5"), -1);
    EXPECT_EQ(t.Search("other"), 5);
    EXPECT_TRUE(t.SetParam(5, 8));
    EXPECT_EQ(t.GetParam(5), 8u);

    // AllClear empties every slot but keeps capacity 100, so the next add takes slot 0.
    t.AllClear();
    EXPECT_EQ(t.GetSize(), 100);
    EXPECT_EQ(t.Search("other"), -1);
    EXPECT_EQ(t.AddData("again"), 0);
}

TEST(NxHushTable, CapacityAndRangeLimits) {
    TNxHushTable t;
    EXPECT_EQ(t.GetSize(), 0);
    // A default table has capacity 0, so any add returns -1.
    EXPECT_EQ(t.AddData("x"), -1);
    // Alloc is capped at 65535 slots.
    t.Alloc(100000);
    EXPECT_EQ(t.GetSize(), 65535);
    t.Alloc(3);                             // never shrinks
    EXPECT_EQ(t.GetSize(), 65535);

    TNxHushTable small(2);
    EXPECT_EQ(small.AddData("a"), 0);
    EXPECT_EQ(small.AddData("b"), 1);
    EXPECT_EQ(small.AddData("c"), -1);
    // Index 2 equals the capacity and is out of range. A 70000-byte string is rejected below.
    EXPECT_FALSE(small.SetData(2, "c"));
    EXPECT_FALSE(small.SetData(-1, "c"));
    EXPECT_FALSE(small.SetData(0, std::string(70000, 'z')));
    EXPECT_FALSE(small.SetParam(7, 1));
    small.ClrData(7);                       // out of range: nothing happens
    small.ClrData(1);
    small.ClrData(1);                       // already free: nothing happens
    EXPECT_STREQ(small.GetString(0), "a");
    EXPECT_EQ(small.AddData(""), 1);        // empty strings are valid entries
    EXPECT_EQ(small.Search(""), 1);
}
