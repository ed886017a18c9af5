/*
 * Implements the persistent system record: the story and picture flag bit arrays, the free-play
 * bytes, the song table whose row numbers index the three ranking arrays, the player name, and the
 * process-wide instance. Every ranking accessor finds its row through FindSong, so a song's first
 * recorded ranking also inserts its identifier and keeps the table ordered by the installed
 * comparison. That comparison and the clock that stamps rankings are process-wide atomic function
 * pointers, which can be replaced at any time.
 */
#include "persist/system_record.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/util/sjis.h"

namespace {

// Reading past the end yields 0, so a shorter view compares as if zero-padded.
unsigned char At(std::string_view s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

// Own songs (first two bytes "AL") sort before all others; otherwise up to four bytes compare as
// unsigned, stopping once both hold zero. "AL02" against "AL10" differs at byte 2, '0' < '1',
// giving -1; "AL99" against "BB01" gives -1 from the prefix alone.
int DefaultOrder(std::string_view a, std::string_view b) {
    const bool ownA = At(a, 0) == 'A' && At(a, 1) == 'L';
    const bool ownB = At(b, 0) == 'A' && At(b, 1) == 'L';
    if (ownA != ownB) return ownA ? -1 : 1;
    for (size_t i = 0; i < 4; ++i) {
        const unsigned char ca = At(a, i), cb = At(b, i);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) break;
    }
    return 0;
}

// Steady-clock milliseconds truncated to 32 bits, so the value wraps about every 49.7 days.
uint32_t SystemTicks() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Atomic so a replacement installed on one thread is seen whole by FindSong or RecordRanking on
// another.
std::atomic<TSongIdOrder> gOrder{&DefaultOrder};
std::atomic<TRankingClock> gClock{&SystemTicks};

std::string_view View(const uint8_t (&id)[4]) {
    return std::string_view(reinterpret_cast<const char*>(id), 4);
}

}  // namespace

// A null order falls back to DefaultOrder.
void SetSongIdOrder(TSongIdOrder order) { gOrder.store(order ? order : &DefaultOrder); }
void SetRankingClock(TRankingClock clock) { gClock.store(clock ? clock : &SystemTicks); }

TSongID TSongID::FromText(std::string_view text) {
    TSongID id;
    // Bytes past the text stay zero and text beyond four bytes is dropped; only ASCII a-z change,
    // bytes above 127 pass unchanged.
    for (size_t i = 0; i < 4 && i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        id.b[i] = c;
    }
    return id;
}

TSongID TSongID::OwnSong(int n) {
    char text[16];
    // n = 7 gives "AL07"; a number above 99 prints more digits, of which FromText keeps the first
    // four characters.
    std::snprintf(text, sizeof text, "AL%02d", n);
    return FromText(text);
}

// Byte 0 lands in the low 8 bits, so "AL01" reads as 0x31304C41.
uint32_t TSongID::Value() const { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

void TSystemRecord::Reset() {
    std::memset(this, 0, sizeof(*this));
    for (auto& level : ranking)
        for (auto& entry : level) std::memcpy(entry.name, "    ", 4);
    // Index 0 is song 1.
    freePlay[0] = 1;
}

void TSystemRecord::SetStoryFlag(int n, bool on) {
    if (n < 0 || n > 63) return;
    // n = 10 works on bit 2 of byte 1.
    const uint8_t bit = uint8_t(1u << (n % 8));
    if (on)
        storyFlags[n / 8] |= bit;
    else
        storyFlags[n / 8] &= uint8_t(~bit);
}

bool TSystemRecord::StoryFlag(int n) const {
    if (n < 0 || n > 63) return false;
    return (storyFlags[n / 8] >> (n % 8)) & 1;
}

void TSystemRecord::SetPictureFlag(int n) {
    if (n < 0 || n > 127) return;
    pictureFlags[n / 8] |= uint8_t(1u << (n % 8));
}

bool TSystemRecord::PictureFlag(int n) const {
    if (n < 0 || n > 127) return false;
    return (pictureFlags[n / 8] >> (n % 8)) & 1;
}

void TSystemRecord::SetFreePlayUnlocked(int n, bool on) {
    if (n < 1 || n > 20) return;
    freePlay[n - 1] = on ? 1 : 0;
}

bool TSystemRecord::FreePlayUnlocked(int n) const {
    if (n < 1 || n > 20) return false;
    return freePlay[n - 1] != 0;
}

int TSystemRecord::FindSong(const TSongID& id, bool create) {
    // An empty identifier has the free-slot marker as its first byte, so it is refused before the
    // scan.
    if (id.Empty()) return -1;
    int free = -1;
    // The scan stops at the first free slot: entries are only added at that slot and never removed
    // here, so used rows form one run from 0.
    for (int i = 0; i < 256; ++i) {
        if (songIds[i][0] == 0) {
            free = i;
            break;
        }
        if (std::memcmp(songIds[i], id.b, 4) == 0) return i;
    }
    if (free < 0 || !create) return -1;
    std::memcpy(songIds[free], id.b, 4);
    // The new row's rankings are cleared in all three difficulties so the song starts with zero
    // scores and blank names.
    for (auto& level : ranking) {
        level[free] = TRankingData{};
        std::memcpy(level[free].name, "    ", 4);
    }
    // Insertion sort of the used entries, moving each song's rankings along.
    const TSongIdOrder order = gOrder.load();
    // at follows the new song through the swaps. Rows before it are normally already ordered, so
    // only it moves; after SetSongIdOrder the whole run is re-sorted. Example: "AL01","AL03" plus
    // "AL02" at 2 swaps once, at becomes 1.
    int at = free;
    for (int i = 1; i <= free; ++i) {
        for (int j = i; j > 0 && order(View(songIds[j - 1]), View(songIds[j])) > 0; --j) {
            std::swap_ranges(songIds[j - 1], songIds[j - 1] + 4, songIds[j]);
            for (auto& level : ranking) std::swap(level[j - 1], level[j]);
            if (at == j) at = j - 1;
            else if (at == j - 1) at = j;
        }
    }
    return at;
}

uint32_t TSystemRecord::SongAt(int index) const { return SongIdAt(index).Value(); }

TSongID TSystemRecord::SongIdAt(int index) const {
    TSongID id;
    if (index >= 0 && index < 256) std::memcpy(id.b, songIds[index], 4);
    return id;
}

void TSystemRecord::RecordRanking(int difficulty, int32_t score, std::string_view name, uint32_t check,
                                  const TSongID& id) {
    if (difficulty < 0 || difficulty > 2) return;
    const int index = FindSong(id, true);
    if (index < 0 || index > 255) return;
    // A reading of 0 becomes 1, so written entries always carry a nonzero stamp while cleared ones
    // keep 0.
    uint32_t stamp = gClock.load()();
    if (stamp == 0) stamp = 1;
    TRankingData& e = ranking[difficulty][index];
    e.score = score;
    e.stamp = stamp;
    // RankingCheck XORs with the stamp again and gets the caller's check back.
    e.check = check ^ stamp;
    // Clearing first pads a shorter name with zero bytes instead of the spaces of a fresh entry.
    std::memset(e.name, 0, 4);
    std::memcpy(e.name, name.data(), std::min<size_t>(name.size(), 4));
}

int32_t TSystemRecord::RankingScore(int difficulty, const TSongID& id) {
    if (difficulty < 0 || difficulty > 2) return 0;
    const int index = FindSong(id, false);
    return index < 0 ? 0 : ranking[difficulty][index].score;
}

int64_t TSystemRecord::RankingCheck(int difficulty, const TSongID& id) {
    if (difficulty < 0 || difficulty > 2) return -1;
    const int index = FindSong(id, false);
    if (index < 0) return -1;
    const TRankingData& e = ranking[difficulty][index];
    // int64 keeps every 32-bit check value apart from the -1 for a bad difficulty or unknown song.
    return int64_t(e.check ^ e.stamp);
}

std::string TSystemRecord::RankingEntryName(int difficulty, const TSongID& id) {
    if (difficulty < 0 || difficulty > 2) return {};
    const int index = FindSong(id, false);
    if (index < 0) return {};
    return std::string(ranking[difficulty][index].name, 4);
}

void TSystemRecord::SetPlayerName(std::string_view text) {
    size_t n = text.size();
    // Names of at most 64 bytes are copied whole and byte 64 stays the terminator.
    if (n > 64) {
        // Walk the characters: if one of two bytes starts at byte 63, the
        // 65th byte is its second half and the cut comes before it.
        size_t i = 0;
        while (i < 64) i += NxIsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        // A two-byte character starting at 62 ends at 64, so all 64 bytes stay.
        n = i == 65 ? 63 : 64;
    }
    std::memset(playerName, 0, sizeof playerName);
    std::memcpy(playerName, text.data(), n);
}

std::string TSystemRecord::PlayerName() const {
    // strnlen caps the length at the buffer size even without a terminator.
    return std::string(playerName, strnlen(playerName, sizeof playerName));
}

TSystemRecord& SystemRecord() {
    // Built once, even with concurrent first calls, and reset before first use.
    static TSystemRecord record = [] {
        TSystemRecord r;
        r.Reset();
        return r;
    }();
    return record;
}
