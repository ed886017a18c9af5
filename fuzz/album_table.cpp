// Feeds arbitrary text to the album table reader and checks what it keeps:
// only entries 0 to 44, only event picture numbers, at most eight counting
// pictures per entry.
#include "menus/album_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TAlbumTable t = ReadAlbumTable(text);
    for (const auto& list : t.pictures) {
        for (int p : list)
            if (p < kAlbumFirstPicture || p >= kAlbumFirstPicture + kAlbumPictureCount) std::abort();
        if (CountingPictures(list, [](int flag) { return flag % 3 != 0; }).size() > size_t(kAlbumPicturesPerEntry))
            std::abort();
    }
    return 0;
}
