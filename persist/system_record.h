// The system record: what outlives a play-through (story flags, picture
// flags, the song table with its rankings, the player name for the internet
// ranking and the free-play unlocks). It is saved byte for byte as the first
// part of the system save, so the layout below is a file format
// (little-endian, 13424 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A song identifier: a two-letter collection prefix and two more characters
// ("AL" and two digits for the game's own songs), upper case, all zero for
// no song.
struct TSongID {
    uint8_t b[4] = {};
    // The first 4 bytes of text, upper-cased, padded with zero bytes.
    static TSongID FromText(std::string_view text);
    // "AL%02d" of the game's own song n.
    static TSongID OwnSong(int n);
    // The 4 bytes as a little-endian 32-bit value.
    uint32_t Value() const;
    bool Empty() const { return b[0] == 0; }
    bool operator==(const TSongID&) const = default;
};

// The order of song identifiers: negative, 0 or positive like strcmp.
// The default knows only the game's own prefix "AL"; the game installs the
// order with the configured collection prefixes (CompareSongID).
using TSongIdOrder = int (*)(std::string_view a, std::string_view b);
void SetSongIdOrder(TSongIdOrder order);
// The millisecond tick count that stamps rankings (tests replace it; null
// restores the system's).
using TRankingClock = uint32_t (*)();
void SetRankingClock(TRankingClock clock);

// One best result of one song at one difficulty.
struct TRankingData {
    int32_t score;
    uint32_t stamp;   // millisecond tick count when written, never 0
    uint32_t check;   // score check value XOR stamp
    char name[4];     // not terminated, padded as entered
};
static_assert(sizeof(TRankingData) == 16);

struct TSystemRecord {
    uint8_t storyFlags[8];           // 64 flags, bit n%8 of byte n/8
    uint8_t pictureFlags[16];        // 128 flags
    uint8_t songIds[256][4];         // TSongID table; first byte 0 = free
    TRankingData ranking[3][256];    // difficulty 0 normal, 1 hard, 2 easy
    char playerName[65];             // Shift-JIS, zero-terminated
    uint8_t freePlay[20];            // byte 13400 + n: song n (1..20) unlocked
    uint8_t reserved[3];

    // Initial contents: everything clear, ranking names four spaces, song 1
    // unlocked for free play.
    void Reset();

    void SetStoryFlag(int n, bool on);
    bool StoryFlag(int n) const;
    // Picture flags are only ever set.
    void SetPictureFlag(int n);
    bool PictureFlag(int n) const;
    // Free-play unlock of song n (1..20); other numbers are ignored / false.
    void SetFreePlayUnlocked(int n, bool on);
    bool FreePlayUnlocked(int n) const;

    // The entry of a song, 0..255; with create, a new song takes the first
    // free entry and the table is re-sorted (its rankings move with it).
    // -1 when unknown (or the table is full).
    int FindSong(const TSongID& id, bool create);
    bool HasSong(const TSongID& id) { return FindSong(id, false) >= 0; }
    // The identifier at an entry as a 32-bit value; 0 for a free entry or
    // an index outside 0..255.
    uint32_t SongAt(int index) const;
    TSongID SongIdAt(int index) const;
    // Stores a result (the caller decides that it is a new best): the stamp
    // is the tick count (1 when it reads 0), the check word check XOR stamp,
    // the name its first 4 bytes padded with zero bytes. Nothing for a
    // difficulty outside 0..2 or when the song cannot be added.
    void RecordRanking(int difficulty, int32_t score, std::string_view name, uint32_t check, const TSongID& id);
    // 0 / -1 / "" for a difficulty outside 0..2 or an unknown song.
    int32_t RankingScore(int difficulty, const TSongID& id);
    int64_t RankingCheck(int difficulty, const TSongID& id);
    std::string RankingEntryName(int difficulty, const TSongID& id);
    // Longer than 64 bytes: cut to 64, or 63 where the 64th and 65th bytes
    // are one Shift-JIS character.
    void SetPlayerName(std::string_view text);
    std::string PlayerName() const;

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};
static_assert(sizeof(TSystemRecord) == 13424);
static_assert(offsetof(TSystemRecord, pictureFlags) == 8);
static_assert(offsetof(TSystemRecord, songIds) == 24);
static_assert(offsetof(TSystemRecord, ranking) == 1048);
static_assert(offsetof(TSystemRecord, playerName) == 13336);
static_assert(offsetof(TSystemRecord, freePlay) == 13401);

// The process-wide record (reset at first use).
TSystemRecord& SystemRecord();
