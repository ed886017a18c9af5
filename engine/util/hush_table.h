// String table with stable integer slots: up to 65535 slots, each free or
// holding one string and one 32-bit parameter. Strings are chained into 256
// buckets by the sum of their bytes, and stored one after another in a single
// byte pool without gaps, so a slot's string pointer stays valid only until
// the next change of the table. Memory running out and a damaged chain throw
// ENxHushTable, whose text names the operation.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

class ENxHushTable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TNxHushTable {
public:
    static constexpr int kMaxSlots = 65535;

    TNxHushTable();
    explicit TNxHushTable(int size);

    // Grows the table to n slots (at most 65535); never shrinks it.
    void Alloc(int n);
    int GetSize() const { return static_cast<int>(slots_.size()); }

    // Stores s in the lowest free slot; returns the slot or -1 when full.
    int AddData(std::string_view s, uint32_t param = 0);
    // Replaces whatever slot holds; false when slot is out of range or the
    // string is longer than 65535 bytes.
    bool SetData(int slot, std::string_view s, uint32_t param = 0);
    void ClrData(int slot);
    void AllClear();

    // Slot holding exactly s (byte-wise, case-sensitive), or -1.
    int Search(std::string_view s) const;

    // Zero-terminated string of an occupied slot, null otherwise.
    const char* GetString(int slot) const;
    uint32_t GetParam(int slot) const;
    bool SetParam(int slot, uint32_t param);
    bool IsValid(int slot) const;

    static int CalcHush(std::string_view s);

private:
    // Record layout in the pool: u16 slot, u16 next, u32 param, u16 length,
    // the bytes and a zero byte.
    static constexpr size_t kHeader = 10;
    static constexpr uint16_t kEnd = 0xFFFF;

    size_t RecordSize(int32_t offset) const;
    uint16_t Next(int32_t offset) const;
    void SetNext(int32_t offset, uint16_t next);
    std::string_view StringAt(int32_t offset) const;
    void Reserve(size_t needed);

    std::vector<int32_t> slots_;     // pool offset per slot, -1 = free
    uint16_t buckets_[256];
    std::vector<uint8_t> pool_;      // capacity grows in steps of 256 bytes
    size_t used_ = 0;
    int firstFree_ = 0;              // no free slot lies below this index
};
