// The system record: what outlives a play-through (story flags, picture
// flags, the song table with its rankings, the player name for the internet
// ranking and the free-play unlocks). It is saved byte for byte as the first
// part of the system save, so the layout below is a file format
// (little-endian, 13424 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
