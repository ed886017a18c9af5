// Song-data text helpers on random text: times, song numbers, fields,
// identifier order and bracket patterns.
#include "adventure/support_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// Runs random bytes through the song-data text helpers and aborts on any broken rule: times never
// negative, song numbers within 0..999, each of up to 64 TakeField calls shortening the rest,
// CompareSongID on the two halves antisymmetric, within -1..1 and zero on equal text, and
// ExpandBrackets with limit 64 giving 1 to 64 items.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (TextToTime(text) < 0) std::abort();
    const int n = TextToSongNumber(text);
    if (n < 0 || n > 999) std::abort();

    std::string rest = text;
    for (int i = 0; i < 64 && !rest.empty(); ++i) {
        const size_t before = rest.size();
        (void)TakeField(rest);
        if (rest.size() >= before) std::abort();
    }

    const size_t half = size / 2;
    const std::string a = text.substr(0, half), b = text.substr(half);
    const int ab = CompareSongID(a, b), ba = CompareSongID(b, a);
    if (ab != -ba || ab < -1 || ab > 1 || CompareSongID(a, a) != 0) std::abort();

    const auto items = ExpandBrackets(text, 64);
    if (items.empty() || items.size() > 64) std::abort();
    return 0;
}
