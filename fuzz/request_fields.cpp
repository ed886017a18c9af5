// Feeds arbitrary bytes to the ranking server's request-field parser, then
// to the field checks an upload goes through, and to the song catalogue
// reader. Checks that a parse that succeeds gives fields without control
// bytes and that a failed one leaves nothing behind.
#include "server/catalogue_csv.h"
#include "server/form_fields.h"
#include "server/rank_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TFormFields f;
    TFormError e = ParseFormFields(text, f);
    if (e != TFormError::feNone && !f.values.empty()) std::abort();
    if (f.values.size() > kMaxFormFields) std::abort();
    for (const auto& [name, value] : f.values) {
        for (unsigned char c : name + value)
            if (c < 0x20 || c == 0x7F) std::abort();
        (void)LevelFromWord(value);
        (void)IsValidCredential(value);
        (void)IsValidSongId(value);
        if (auto s = ParseScore(value); s && (*s < 0 || *s > 999'999'999)) std::abort();
        (void)ParseCheckValue(value);
    }
    std::vector<TSongRecord> songs;
    std::string error;
    if (ParseCatalogueCsv(text, songs, error)) {
        for (const TSongRecord& s : songs)
            if (!IsValidSongId(s.song_id) || !IsValidTitle(s.title)) std::abort();
    } else if (!songs.empty()) {
        std::abort();
    }
    return 0;
}
