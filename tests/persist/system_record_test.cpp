// The system record's song table and rankings, player name and unlocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "adventure/support_text.h"
#include "persist/system_record.h"

namespace {

// Gives the ranking stamps a known tick count, so the tests can compute the stored check word, for
// example 0xABCD ^ 5000.
uint32_t FixedClock() { return 5000; }
// A tick count of 0 must still produce a nonzero stamp; the test below expects it stored as 1.
uint32_t ZeroClock() { return 0; }

class SystemRecordRankings : public ::testing::Test {
protected:
    void SetUp() override {
        r_->Reset();
        SetRankingClock(&FixedClock);
    }
    // The clock, song order and prefix setters are free functions, so whatever one test installs
    // would otherwise carry over into the next.
    void TearDown() override {
        SetRankingClock(nullptr);
        SetSongIdOrder(nullptr);
        SetSongSourcePrefixes({});
    }
    std::unique_ptr<TSystemRecord> r_ = std::make_unique<TSystemRecord>();
};

// s1 and s5 are recorded first, so s5 sits at index 1. Adding s3 sorts it into index 1 and pushes
// s5 to index 2. All three difficulty rows must shift with it, or s5's scores would be read under
// s3.
TEST_F(SystemRecordRankings, NewSongIsSortedInAndRankingsMoveWithTheirSongs) {
    const TSongID s1 = TSongID::OwnSong(1), s3 = TSongID::OwnSong(3), s5 = TSongID::OwnSong(5);
    for (int d = 0; d < 3; ++d) {
        r_->RecordRanking(d, 100 + d, "ONE", 7, s1);
        r_->RecordRanking(d, 500 + d, "FIVE", 9, s5);
    }
    ASSERT_EQ(r_->FindSong(s5, false), 1);
    r_->RecordRanking(0, 300, "AB", 3, s3);

    EXPECT_EQ(r_->FindSong(s1, false), 0);
    EXPECT_EQ(r_->FindSong(s3, false), 1);
    EXPECT_EQ(r_->FindSong(s5, false), 2);
    EXPECT_EQ(r_->SongAt(2), s5.Value());
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(r_->ranking[d][2].score, 500 + d) << d;
        EXPECT_EQ(r_->RankingScore(d, s5), 500 + d) << d;
        EXPECT_EQ(r_->RankingScore(d, s1), 100 + d) << d;
    }
    // The new song's untouched difficulties hold the blank entry.
    EXPECT_EQ(r_->RankingScore(1, s3), 0);
    EXPECT_EQ(r_->RankingEntryName(1, s3), "    ");
    // A 2-byte name is padded with zero bytes.
    EXPECT_EQ(r_->RankingEntryName(0, s3), std::string("AB\0\0", 4));
    // The table stays packed: entry 3 on is free.
    EXPECT_EQ(r_->SongAt(3), 0u);
}

// The record stores the check word xor the stamp, and RankingCheck undoes the xor. With the fixed
// clock the stored value is 0xABCD ^ 5000, and 0xABCD comes back.
TEST_F(SystemRecordRankings, StampAndCheckWord) {
    const TSongID s = TSongID::FromText("al07");
    r_->RecordRanking(2, 1234, "NAME", 0xABCD, s);
    const int i = r_->FindSong(s, false);
    ASSERT_GE(i, 0);
    EXPECT_EQ(std::memcmp(r_->songIds[i], "AL07", 4), 0);  // stored in upper case
    EXPECT_EQ(r_->ranking[2][i].stamp, 5000u);
    EXPECT_EQ(r_->ranking[2][i].check, 0xABCDu ^ 5000u);
    EXPECT_EQ(r_->RankingCheck(2, s), 0xABCD);

    // The zero tick is stored as stamp 1. The xor is then taken with 1, so RankingCheck still
    // returns 0xABCD.
    SetRankingClock(&ZeroClock);  // a zero tick count still gives a stamp
    r_->RecordRanking(2, 1300, "NAME", 0xABCD, s);
    EXPECT_EQ(r_->ranking[2][i].stamp, 1u);
    EXPECT_EQ(r_->RankingCheck(2, s), 0xABCD);
}

// Difficulties run from 0 to 2. Out-of-range difficulties and unknown songs give neutral answers:
// score 0, check -1 and name "". SongAt outside 0..255 gives 0.
TEST_F(SystemRecordRankings, NeutralResultsOutsideTheRules) {
    const TSongID s = TSongID::OwnSong(1);
    r_->RecordRanking(0, 10, "X", 1, s);
    r_->RecordRanking(3, 99, "X", 1, s);   // ignored
    r_->RecordRanking(-1, 99, "X", 1, s);  // ignored
    EXPECT_EQ(r_->RankingScore(3, s), 0);
    EXPECT_EQ(r_->RankingCheck(3, s), -1);
    EXPECT_EQ(r_->RankingCheck(0, TSongID::OwnSong(9)), -1);
    EXPECT_EQ(r_->RankingScore(0, TSongID::OwnSong(9)), 0);
    EXPECT_EQ(r_->RankingEntryName(0, TSongID::OwnSong(9)), "");
    EXPECT_FALSE(r_->HasSong(TSongID::OwnSong(9)));
    EXPECT_EQ(r_->FindSong(TSongID{}, true), -1);  // no song
    EXPECT_EQ(r_->SongAt(256), 0u);
    EXPECT_EQ(r_->SongAt(-1), 0u);
}

// Builds 256 distinct ids: i=0 gives "ZAA0" and i=255 gives "ZJV0". They fill the table, so a
// 257th song gets -1 and its result is dropped.
TEST_F(SystemRecordRankings, FullTableRefusesNewSongs) {
    for (int i = 0; i < 256; ++i) {
        const char id[5] = {'Z', char('A' + i / 26 % 26), char('A' + i % 26), char('0' + i / 676), 0};
        ASSERT_GE(r_->FindSong(TSongID::FromText(id), true), 0) << i;
    }
    EXPECT_EQ(r_->FindSong(TSongID::OwnSong(1), true), -1);
    r_->RecordRanking(0, 10, "X", 1, TSongID::OwnSong(1));
    EXPECT_EQ(r_->RankingScore(0, TSongID::OwnSong(1)), 0);
    // Known songs are still found.
    EXPECT_GE(r_->FindSong(TSongID::FromText("ZAA0"), false), 0);
}

// The ids are registered out of order and must come out in the listed order once the prefixes and
// comparison are installed.
TEST_F(SystemRecordRankings, CollectionPrefixesOrderTheTable) {
    SetSongSourcePrefixes({"KZ", "MB"});
    SetSongIdOrder(&CompareSongID);
    for (const char* id : {"ZZ01", "MB01", "AL02", "KZ09", "AL01"}) r_->FindSong(TSongID::FromText(id), true);
    const char* expected[] = {"AL01", "AL02", "KZ09", "MB01", "ZZ01"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r_->SongAt(i), TSongID::FromText(expected[i]).Value()) << i;
}

// The name keeps at most 64 bytes. A Shift-JIS pair (lead byte 0x82) that would cross byte 64 is
// dropped whole, and byte 64 stays the terminating zero.
TEST(SystemRecordName, CutWithoutSplittingADoubleByteCharacter) {
    auto r = std::make_unique<TSystemRecord>();
    r->Reset();
    struct Case {
        std::string text;
        size_t kept;
    } cases[] = {
        {std::string(64, 'a'), 64},
        {std::string(65, 'a'), 64},
        {std::string(63, 'a') + "\x82\xa0", 63},         // bytes 64 and 65 are one character
        {std::string(62, 'a') + "\x82\xa0" + "b", 64},    // the character ends at byte 64
        {std::string(61, 'a') + "\x82\xa0\x82\xa0", 63},  // second character straddles the cut
        {"", 0},
    };
    // One record serves every case, so each SetPlayerName must clear the longer name left by the
    // case before it. The final "" case checks this.
    for (const Case& c : cases) {
        r->SetPlayerName(c.text);
        EXPECT_EQ(r->PlayerName(), c.text.substr(0, c.kept)) << c.text.size();
        EXPECT_EQ(r->playerName[64], 0);
    }
}

// Free-play unlock n is the byte at 13400 + n, and only songs 1 to 20 are accepted. Picture flags
// 0 to 127 are bits in 16 bytes, so flag 127 is bit 7 of byte 15, which reads as 0x80.
TEST(SystemRecordFlags, InitialUnlocksAndBounds) {
    auto r = std::make_unique<TSystemRecord>();
    r->Reset();
    EXPECT_TRUE(r->FreePlayUnlocked(1));
    EXPECT_FALSE(r->FreePlayUnlocked(2));
    EXPECT_EQ(r->Bytes()[13401], 1);  // byte 13400 + n for song 1
    r->SetFreePlayUnlocked(20, true);
    EXPECT_EQ(r->Bytes()[13420], 1);
    // Song 21 is out of range, so it must leave reserved[0] untouched.
    r->SetFreePlayUnlocked(21, true);  // ignored
    EXPECT_EQ(r->reserved[0], 0);
    r->SetPictureFlag(127);
    r->SetPictureFlag(128);  // ignored
    EXPECT_TRUE(r->PictureFlag(127));
    EXPECT_FALSE(r->PictureFlag(128));
    EXPECT_EQ(r->pictureFlags[15], 0x80);
    // Reset leaves the song table empty, so the first id starts with a zero byte.
    EXPECT_EQ(r->songIds[0][0], 0);
}

}  // namespace
