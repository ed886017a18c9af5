// Feeds arbitrary bytes to the stage-script reader and the cel description
// reader. Every accepted script must have well-formed records that tile each
// run exactly and a table within its limit; warnings stay bounded.
#include "performance/song_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    TCelDescription desc;
    (void)ParseCelDescription(text, 120, desc, error, "clip.txt");
    if (desc.steps.size() > 24) std::abort();

    TAnimeScript a;
    const bool ok = ParseAnimeScript(text, a, error);
    // Warnings are bounded in number, each names the file.
    if (a.warnings.size() > kMaxSongWarnings + 1) std::abort();
    for (const std::string& w : a.warnings)
        if (w.rfind("Anime.txt", 0) != 0) std::abort();
    if (!ok) {
        if (error.rfind("Anime.txt", 0) != 0) std::abort();
        return 0;
    }
    if (a.table.size() > static_cast<size_t>(kAnimeTableWords)) std::abort();
    for (int run = 0; run < 4; ++run) {
        int pos = a.runStart[run];
        if (run > 0 && pos != a.runEnd[run - 1]) std::abort();
        while (pos < a.runEnd[run]) {
            const int32_t words = a.table[pos];
            if (words < 3 || words > 7 || pos + words > a.runEnd[run]) std::abort();
            if (a.table[pos + 2] < aoBgPic || a.table[pos + 2] > aoEnd) std::abort();
            pos += words;
        }
    }
    for (const TAnimeDecl& d : a.decls)
        if (d.file.empty() || d.durations.size() > 24) std::abort();
    return 0;
}
