/*
 * String table with a fixed number of slots. Each slot holds the offset of a record packed into
 * one byte pool, and records are chained per bucket by a byte-sum hash so they can be found by
 * text. A record holds its slot, the next slot in its chain, a 32-bit param and the string length,
 * followed by the string and a terminating zero, all little-endian. New records are appended at
 * used_, and clearing a slot slides later records down and corrects every stored offset, so the
 * pool stays gap-free. A failure to grow or a damaged chain throws ENxHushTable.
 */
#include "engine/util/hush_table.h"

#include <algorithm>
#include <cstring>

#include "engine/util/guard.h"

namespace {

// The explicit byte order keeps the pool layout independent of the host's endianness.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); }
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr size_t kPoolStep = 256;
// slots_ stores offsets as int32_t with -1 meaning an empty slot, so the pool cannot grow past the
// largest positive int32_t.
constexpr size_t kPoolLimit = 0x7FFFFFFF;   // offsets are signed 32-bit

}  // namespace

TNxHushTable::TNxHushTable() {
    // kEnd marks both an empty bucket and the end of a chain.
    std::fill(std::begin(buckets_), std::end(buckets_), kEnd);
    // The table's failures are ENxHushTable with the step that failed.
    if (!NxGuard([&] { pool_.resize(kPoolStep); })) throw ENxHushTable("TNxHushTable Create Error");
}

TNxHushTable::TNxHushTable(int size) : TNxHushTable() {
    // Delegating to the default constructor first ensures the buckets and the pool exist before
    // Alloc runs.
    if (!NxGuard([&] { Alloc(size); })) throw ENxHushTable("TNxHushTable Create Error");
}

void TNxHushTable::Alloc(int n) {
    // The table only grows, up to kMaxSlots; a request for fewer slots than exist is ignored.
    n = std::min(n, kMaxSlots);
    if (n <= GetSize()) return;
    if (!NxGuard([&] { slots_.resize(static_cast<size_t>(n), -1); })) throw ENxHushTable("TNxHushTable Alloc Error");
}

// The low eight bits of the byte sum give a bucket in 0..255; for example "AB" is 65 + 66 = 131.
int TNxHushTable::CalcHush(std::string_view s) {
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    return static_cast<int>(sum & 0xFF);
}

size_t TNxHushTable::RecordSize(int32_t offset) const {
    // The record size is the header, the string length and one byte for the terminating zero.
    return kHeader + Get16(&pool_[static_cast<size_t>(offset) + 8]) + 1;
}

uint16_t TNxHushTable::Next(int32_t offset) const { return Get16(&pool_[static_cast<size_t>(offset) + 2]); }

void TNxHushTable::SetNext(int32_t offset, uint16_t next) { Put16(&pool_[static_cast<size_t>(offset) + 2], next); }

std::string_view TNxHushTable::StringAt(int32_t offset) const {
    const uint8_t* p = &pool_[static_cast<size_t>(offset)];
    return std::string_view(reinterpret_cast<const char*>(p + kHeader), Get16(p + 8));
}

void TNxHushTable::Reserve(size_t needed) {
    if (needed <= pool_.size()) return;
    if (needed > kPoolLimit) throw ENxHushTable("TNxHushTable SetData Error");
    // Rounds up to a whole step, so a need of 300 bytes gives 512.
    const size_t cap = (needed + kPoolStep - 1) / kPoolStep * kPoolStep;
    if (!NxGuard([&] { pool_.resize(cap); })) throw ENxHushTable("TNxHushTable SetData Error");
}

int TNxHushTable::AddData(std::string_view s, uint32_t param) {
    // The scan starts at firstFree_, the lowest slot that may be free. When no slot is free,
    // firstFree_ moves to the end so later calls skip the scan until ClrData lowers it again. The
    // result is -1 when the table is full or SetData fails.
    for (int i = firstFree_; i < GetSize(); ++i) {
        if (slots_[static_cast<size_t>(i)] < 0) {
            firstFree_ = i;
            return SetData(i, s, param) ? i : -1;
        }
    }
    firstFree_ = GetSize();
    return -1;
}

bool TNxHushTable::SetData(int slot, std::string_view s, uint32_t param) {
    // The limit of 0xFFFF comes from the 16-bit length field of a record.
    if (slot < 0 || slot >= GetSize() || s.size() > 0xFFFF) return false;
    // Clearing first removes any old record, so rewriting a slot moves its record to the pool end
    // and links it into the bucket of the new string. ClrData can lower used_, so the space is
    // reserved only afterwards.
    ClrData(slot);
    const size_t size = kHeader + s.size() + 1;
    // Reserve may reallocate pool_, so the pointer p is taken only after it.
    Reserve(used_ + size);

    const auto offset = static_cast<int32_t>(used_);
    uint8_t* p = &pool_[used_];
    Put16(p, static_cast<uint16_t>(slot));
    Put16(p + 2, kEnd);
    Put32(p + 4, param);
    Put16(p + 8, static_cast<uint16_t>(s.size()));
    if (!s.empty()) std::memcpy(p + kHeader, s.data(), s.size());
    p[kHeader + s.size()] = 0;
    used_ += size;
    slots_[static_cast<size_t>(slot)] = offset;

    // Link at the tail of the bucket's chain.
    uint16_t& head = buckets_[CalcHush(s)];
    if (head == kEnd) {
        head = static_cast<uint16_t>(slot);
    } else {
        uint16_t cur = head;
        for (;;) {
            // Meeting the new slot itself, a slot out of range or an empty slot means the chain is
            // damaged.
            if (cur == slot || cur >= slots_.size() || slots_[cur] < 0)
                throw ENxHushTable("TNxHushTable Data Incorrect");
            const uint16_t next = Next(slots_[cur]);
            if (next == kEnd) break;
            cur = next;
        }
        SetNext(slots_[cur], static_cast<uint16_t>(slot));
    }
    return true;
}

void TNxHushTable::ClrData(int slot) {
    if (!IsValid(slot)) return;
    const int32_t offset = slots_[static_cast<size_t>(slot)];
    // The next link is read before the memmove below shifts the records.
    const uint16_t next = Next(offset);

    // Unlink from the bucket chain.
    uint16_t& head = buckets_[CalcHush(StringAt(offset))];
    if (head == slot) {
        head = next;
    } else {
        // The walk stops at kEnd, at a slot out of range or at an empty slot; a slot that is not
        // found leaves the chain as it was.
        for (uint16_t cur = head; cur != kEnd && cur < slots_.size() && slots_[cur] >= 0;) {
            const uint16_t n = Next(slots_[cur]);
            if (n == slot) {
                SetNext(slots_[cur], next);
                break;
            }
            cur = n;
        }
    }

    // Close the gap in the pool.
    const size_t size = RecordSize(offset);
    const size_t end = static_cast<size_t>(offset) + size;
    // memmove is used because the source and destination overlap when later records slide down
    // over the removed one.
    std::memmove(&pool_[static_cast<size_t>(offset)], &pool_[end], used_ - end);
    used_ -= size;
    // For example, removing a 20-byte record at offset 40 moves the record that was at 60 down to
    // 40. The cleared slot's own offset is not greater than 40, and -1 entries are smaller still,
    // so neither is shifted.
    for (int32_t& o : slots_)
        if (o > offset) o -= static_cast<int32_t>(size);
    slots_[static_cast<size_t>(slot)] = -1;
    // Lowering firstFree_ lets AddData reuse this slot.
    firstFree_ = std::min(firstFree_, slot);
}

void TNxHushTable::AllClear() {
    std::fill(slots_.begin(), slots_.end(), -1);
    std::fill(std::begin(buckets_), std::end(buckets_), kEnd);
    // The slot count is kept, but the pool shrinks back to one step.
    pool_.assign(kPoolStep, 0);
    pool_.shrink_to_fit();
    used_ = 0;
    firstFree_ = 0;
}

int TNxHushTable::Search(std::string_view s) const {
    // The walk is bounded by the slot count so a damaged chain cannot loop.
    uint16_t cur = buckets_[CalcHush(s)];
    // Allowing one step more than the slot count lets a chain through every slot finish, while a
    // cycle still ends.
    for (size_t steps = 0; cur != kEnd && steps <= slots_.size(); ++steps) {
        if (cur >= slots_.size() || slots_[cur] < 0) return -1;
        if (StringAt(slots_[cur]) == s) return cur;
        cur = Next(slots_[cur]);
    }
    return -1;
}

const char* TNxHushTable::GetString(int slot) const {
    if (!IsValid(slot)) return nullptr;
    // The pointer points into pool_, so any later SetData, ClrData or AllClear may move the string
    // or free its memory.
    return reinterpret_cast<const char*>(&pool_[static_cast<size_t>(slots_[static_cast<size_t>(slot)]) + kHeader]);
}

uint32_t TNxHushTable::GetParam(int slot) const {
    if (!IsValid(slot)) return 0;
    return Get32(&pool_[static_cast<size_t>(slots_[static_cast<size_t>(slot)]) + 4]);
}

bool TNxHushTable::SetParam(int slot, uint32_t param) {
    if (!IsValid(slot)) return false;
    Put32(&pool_[static_cast<size_t>(slots_[static_cast<size_t>(slot)]) + 4], param);
    return true;
}

bool TNxHushTable::IsValid(int slot) const {
    return slot >= 0 && slot < GetSize() && slots_[static_cast<size_t>(slot)] >= 0;
}
