// Feeds arbitrary bytes to the SONG.ID check and the note-sheet reader. The
// first byte picks the data version, the level and auto mode; every accepted
// sheet must keep its notes inside the lanes, its word offsets inside the
// pool, and warn (boundedly) of each note out of time order.
#include "performance/song_data.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    int version = 0;
    std::string error;
    (void)CheckSongIdText(text, "AL01", version, error);

    TSongSheetConfig c;
    c.version = (data[0] & 1) ? 111 : 110;
    c.level = static_cast<TSongLevel>((data[0] >> 1) % 3);
    c.autoMode = (data[0] & 8) != 0;
    c.keyNames = {"A.ADP", "B.WAV", "C.WAV"};
    TSongSheet s;
    if (!ParseSongSheet(text, c, s, error)) {
        if (error.find("Song.txt") == std::string::npos) std::abort();
        return 0;
    }
    uint32_t last = 0;
    size_t early = 0;  // notes earlier than one before them: each warned of
    for (const TMusicNote& n : s.notes) {
        if (n.time == 0 || n.lane >= kLaneCount || (n.lane < 0) != (n.sound < 0)) std::abort();
        if (n.time < last) ++early;
        if (n.sound >= 3) std::abort();
        if (n.textOffset >= 0 && (n.textOffset > kWordPoolLimit ||
                                  std::memchr(s.words.data() + n.textOffset, 0, kWordPoolSize - n.textOffset) == nullptr))
            std::abort();
        last = std::max(last, n.time);
    }
    if (s.warnings.size() != (early <= kMaxSongWarnings ? early : kMaxSongWarnings + 1)) std::abort();
    if (s.notes.size() > static_cast<size_t>(kMaxSongNotes)) std::abort();
    return 0;
}
