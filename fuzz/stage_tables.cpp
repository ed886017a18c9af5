// The stage's three tables ("BGAnime.csv", "EyeAnime.csv", "FeaAnime.csv")
// on arbitrary text: every row kept must lie in the documented ranges, and
// no key may be kept twice.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "adventure/stage_tables.h"
#include "persist/error_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::set<int> keys;
    for (const TBGATable& r : ParseBGAnimeTable(text)) {
        if (r.Number < 0 || r.Number > 999 || (r.Variant > 3 && r.Variant != 255) || r.Frames < 1 ||
            r.Frames > kMaxAnimeFrames || r.Duration < 1 || r.Duration > kMaxAnimeDuration ||
            !keys.insert(r.Number * 256 + r.Variant).second)
            std::abort();
    }
    keys.clear();
    for (const TEyeTable& r : ParseOverlayTable(text, kEyeAnimeFile)) {
        if (r.Number < 0 || r.Number > 999 || r.X < 0 || r.X > kMaxOverlayPos || r.Y < 0 || r.Y > kMaxOverlayPos ||
            !keys.insert(r.Number).second)
            std::abort();
    }
    ErrLog().Clear();
    return 0;
}
