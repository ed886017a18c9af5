#include "persist/system_record.h"

#include <cstring>

void TSystemRecord::Reset() {
    std::memset(this, 0, sizeof(*this));
    for (auto& level : ranking)
        for (auto& entry : level) std::memcpy(entry.name, "    ", 4);
    freePlay[0] = 1;
}

void TSystemRecord::SetStoryFlag(int n, bool on) {
    if (n < 0 || n > 63) return;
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

TSystemRecord& SystemRecord() {
    static TSystemRecord record = [] {
        TSystemRecord r;
        r.Reset();
        return r;
    }();
    return record;
}
