/*
 * Stores the read-text record in its saved byte layout. Each call finds the script's entry by
 * walking entry lengths from the header, with Find caching the last hit, and then edits that
 * entry's sorted range list in place, using Shift to open or close gaps and to update the used
 * length. A script must be registered before MarkRead records anything for it; MarkRead, IsRead
 * and Ranges treat an unknown script as having no marks. Shifts only move bytes behind the entry
 * being edited, so the cached offset stays right; Clear and Restore drop the cache.
 */
#include "persist/read_mes_table.h"

#include <cstring>

namespace {
// Table header: used length, then entry count.
constexpr int kHeader = 8;
// Entry header: n, script number, stamp.
constexpr int kEntryHeader = 12;
}  // namespace

TReadMesTable::TReadMesTable() : buf_(kBufferSize, 0) { Clear(); }

void TReadMesTable::Clear() {
    std::memset(buf_.data(), 0, buf_.size());
    Put32(0, kHeader);
    Put32(4, 0);
    cacheScript_ = -1;
    cacheOffset_ = 0;
}

uint32_t TReadMesTable::Get32(int off) const {
    const uint8_t* p = buf_.data() + off;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void TReadMesTable::Put32(int off, uint32_t v) {
    uint8_t* p = buf_.data() + off;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint16_t TReadMesTable::Get16(int off) const {
    return uint16_t(buf_[off] | buf_[off + 1] << 8);
}

void TReadMesTable::Put16(int off, uint16_t v) {
    buf_[off] = uint8_t(v);
    buf_[off + 1] = uint8_t(v >> 8);
}

int TReadMesTable::UsedLength() const { return static_cast<int>(Get32(0)); }

// Callers keep from within the used length and check beforehand that a positive delta stays within
// kMaxUsed. Example: with used 40, Shift(28, 4) moves bytes 28..39 to 32..43 and sets the used
// length to 44.
void TReadMesTable::Shift(int from, int delta) {
    int used = UsedLength();
    std::memmove(buf_.data() + from + delta, buf_.data() + from, static_cast<size_t>(used - from));
    Put32(0, static_cast<uint32_t>(used + delta));
}

int TReadMesTable::Find(int script) {
    // A lookup of -1 never hits the cache, since -1 marks the cache as empty.
    if (cacheScript_ == script && script >= 0) return cacheOffset_;
    cacheScript_ = -1;
    const int used = UsedLength();
    const uint32_t count = Get32(4);
    int off = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
        // Each stored length is checked against the used length, so a damaged entry ends the
        // search as not found instead of reading past the table.
        if (off + kEntryHeader > used) return -1;
        uint32_t n = Get32(off);
        if (n % 4 != 0 || n > static_cast<uint32_t>(used - off - kEntryHeader)) return -1;
        if (static_cast<int32_t>(Get32(off + 4)) == script) {
            cacheScript_ = script;
            cacheOffset_ = off;
            return off;
        }
        off += kEntryHeader + static_cast<int>(n);
    }
    return -1;
}

void TReadMesTable::RegisterScript(int script, uint32_t stamp) {
    int e = Find(script);
    if (e < 0) {
        int used = UsedLength();
        // When the 12 header bytes would pass kMaxUsed, the script stays unregistered and its
        // later marks are ignored.
        if (used + kEntryHeader > kMaxUsed) return;
        Put32(used, 0);
        Put32(used + 4, static_cast<uint32_t>(script));
        Put32(used + 8, stamp);
        Put32(0, static_cast<uint32_t>(used + kEntryHeader));
        Put32(4, Get32(4) + 1);
        return;
    }
    if (Get32(e + 8) == stamp) return;
    int n = static_cast<int>(Get32(e));
    // A changed stamp removes the range bytes by pulling the following entries back over them, and
    // then sets n to 0.
    if (n > 0) Shift(e + kEntryHeader + n, -n);
    Put32(e, 0);
    Put32(e + 8, stamp);
}

void TReadMesTable::MarkRead(uint32_t id) {
    const int script = static_cast<int>(id >> 16);
    const int t = static_cast<int>(id & 0xFFFF);
    int e = Find(script);
    if (e < 0) return;
    int n = static_cast<int>(Get32(e));
    const int list = e + kEntryHeader;
    bool extended = false;
    for (int pos = list; pos < list + n; pos += 4) {
        int first = Get16(pos);
        int last = Get16(pos + 2);
        if (first <= t && t <= last) return;
        if (t == last + 1) {
            Put16(pos + 2, static_cast<uint16_t>(t));
            extended = true;
            continue;
        }
        if (first != 0 && first == t + 1) {
            // Example: with ranges (1,3),(5,7) and t 4, the first range has grown to (1,4), so it
            // takes last 7 and (5,7) is removed, leaving (1,7). Here pos - 2 is the previous
            // range's last field.
            if (extended) {
                Put16(pos - 2, static_cast<uint16_t>(last));
                Shift(pos + 4, -4);
                Put32(e, static_cast<uint32_t>(n - 4));
            } else {
                Put16(pos, static_cast<uint16_t>(t));
            }
            return;
        }
        if (t > last) continue;
        // t falls in the gap before this range. If t was not already joined to the previous range,
        // a one-number range (t,t) is inserted in front, which keeps the list sorted; a full table
        // drops the mark.
        if (!extended && UsedLength() + 4 <= kMaxUsed) {
            Shift(pos, 4);
            Put16(pos, static_cast<uint16_t>(t));
            Put16(pos + 2, static_cast<uint16_t>(t));
            Put32(e, static_cast<uint32_t>(n + 4));
        }
        return;
    }
    // t is above every range, so (t,t) is appended unless it was joined to the last range or the
    // table is full. Example: (1,3) with t 9 gives (1,3),(9,9).
    if (extended || UsedLength() + 4 > kMaxUsed) return;
    const int end = list + n;
    Shift(end, 4);
    Put16(end, static_cast<uint16_t>(t));
    Put16(end + 2, static_cast<uint16_t>(t));
    Put32(e, static_cast<uint32_t>(n + 4));
}

bool TReadMesTable::IsRead(uint32_t id) {
    const int t = static_cast<int>(id & 0xFFFF);
    int e = Find(static_cast<int>(id >> 16));
    if (e < 0) return false;
    const int n = static_cast<int>(Get32(e));
    for (int pos = e + kEntryHeader; pos < e + kEntryHeader + n; pos += 4) {
        // Because ranges ascend, the walk stops at the first range that starts above t. Example:
        // with (1,4),(9,9), t 6 returns false at (9,9).
        if (t < Get16(pos)) return false;
        if (t <= Get16(pos + 2)) return true;
    }
    return false;
}

std::vector<std::pair<uint16_t, uint16_t>> TReadMesTable::Ranges(int script) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    int e = Find(script);
    if (e < 0) return out;
    const int n = static_cast<int>(Get32(e));
    for (int pos = e + kEntryHeader; pos < e + kEntryHeader + n; pos += 4)
        out.emplace_back(Get16(pos), Get16(pos + 2));
    return out;
}

bool TReadMesTable::Restore(const uint8_t* bytes, int length) {
    if (!bytes || length < kHeader || length > kMaxUsed) return false;
    // Check the image before taking it: every later operation walks the
    // entries by their stored lengths.
    auto get32 = [&](int off) {
        return uint32_t(bytes[off]) | uint32_t(bytes[off + 1]) << 8 | uint32_t(bytes[off + 2]) << 16 |
               uint32_t(bytes[off + 3]) << 24;
    };
    uint32_t used = get32(0);
    // The used length must cover at least the header and lie within the given bytes.
    if (used < kHeader || used > static_cast<uint32_t>(length)) return false;
    uint32_t count = get32(4);
    uint32_t off = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
        // Each bound is tested before the subtraction that follows it, so the unsigned arithmetic
        // never wraps.
        if (off + kEntryHeader > used) return false;
        uint32_t n = get32(static_cast<int>(off));
        if (n % 4 != 0 || n > used - off - kEntryHeader) return false;
        off += kEntryHeader + n;
    }
    std::memcpy(buf_.data(), bytes, static_cast<size_t>(length));
    cacheScript_ = -1;
    cacheOffset_ = 0;
    return true;
}

TReadMesTable& ReadMesTable() {
    static TReadMesTable table;
    return table;
}
