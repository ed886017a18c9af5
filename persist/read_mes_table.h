// The read-text record: per script, the message texts the player has already
// seen, as sorted lists of inclusive ranges of text numbers. Its buffer is
// saved byte for byte inside the system save, so the layout below is a file
// format (little-endian):
//   0  u32  used length in bytes, header included (8 when empty)
//   4  u32  number of script entries
//   8  ...  entries back to back: u32 n (bytes of ranges), u32 script number,
//           u32 stamp, then n/4 ranges of two u16 (first, last), ascending,
//           disjoint and never adjacent.
// The used length never exceeds kMaxUsed; marks that do not fit are dropped.
#pragma once

#include <cstdint>
#include <vector>

class TReadMesTable {
public:
    static constexpr int kBufferSize = 0x40000;
    static constexpr int kMaxUsed = 0x3FFFF;

    TReadMesTable();

    // Makes sure the script has an entry carrying the current stamp; a
    // changed stamp forgets every mark of the script (the entry stays where
    // it is).
    void RegisterScript(int script, uint32_t stamp);
    // id = script number * 65536 + text number.
    void MarkRead(uint32_t id);
    bool IsRead(uint32_t id);

    int UsedLength() const;
    const uint8_t* Bytes() const { return buf_.data(); }
    // Takes a saved image. Images longer than kMaxUsed, or whose header and
    // entries do not describe a consistent table, are refused (false) and the
    // current contents stay.
    bool Restore(const uint8_t* bytes, int length);
    // Back to the empty table.
    void Clear();

    // The ranges recorded for a script, for inspection; empty when the script
    // has no entry.
    std::vector<std::pair<uint16_t, uint16_t>> Ranges(int script);

private:
    int Find(int script);
    uint32_t Get32(int off) const;
    void Put32(int off, uint32_t v);
    uint16_t Get16(int off) const;
    void Put16(int off, uint16_t v);
    // Moves the bytes from `from` up to the used length by delta (positive:
    // opens a gap; negative: closes one) and adjusts the used length.
    void Shift(int from, int delta);

    std::vector<uint8_t> buf_;
    int cacheScript_ = -1;
    int cacheOffset_ = 0;
};

// The process-wide record.
TReadMesTable& ReadMesTable();
