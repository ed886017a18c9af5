// Zarnith: the block-sorting codec of the pack archive. Each input block goes
// through a Burrows-Wheeler transform, a move-to-front transform and the
// adaptive range coder; the move-to-front list and the coder's model carry
// over from block to block within one run.
//
// Stream: blocks of [u16 S = block size incl. this header][u16 L = original
// bytes, 1..32768][S - 4 payload bytes]. The payload is the range-coded image
// of the L + 2 transformed bytes (S < L + 6) or those bytes themselves
// (stored block, S = L + 6). Transformed bytes = move-to-front of
// [u16 primary index][L bytes of the transform].
#pragma once

#include <cstdint>
#include <vector>

#include "engine/archive/codec_io.h"
#include "engine/archive/range_coder.h"

// Forward transform: sorts the L rotations of a block (ascending unsigned
// bytes; equal rotations by ascending start) and emits the sorted position of
// rotation 0 as a u16 followed by the last byte of each sorted rotation.
class TBWTEncode {
public:
    static constexpr int kMaxBlock = 65536;
    bool Alloc();
    void Free();
    // out receives L + 2 bytes. 1 <= L <= 65536.
    bool Encode(const uint8_t* block, uint8_t* out, int L);

private:
    std::vector<int> text_;
    std::vector<int> sa_;
    std::vector<int> work_;
    std::vector<int> fail_;
};

// Inverse transform of [u16 index][L bytes] (inLen = L + 2, 3..65538).
class TBWTDecode {
public:
    bool Alloc();
    void Free();
    bool Decode(const uint8_t* in, uint8_t* out, int inLen);

private:
    std::vector<uint32_t> next_;
};

// Move-to-front over a 256-entry list that starts as 0..255 and persists
// between calls.
class TMTFEncode {
public:
    TMTFEncode() { Reset(); }
    void Reset();
    void Encode(uint8_t* buf, int n);

private:
    uint8_t list_[256];
};

class TMTFDecode {
public:
    TMTFDecode() { Reset(); }
    void Reset();
    void Decode(uint8_t* buf, int n);

private:
    uint8_t list_[256];
};

class TZarnithEncode {
public:
    TZarnithEncode() : TZarnithEncode(32768) {}
    virtual ~TZarnithEncode() = default;

    // Encodes srcSize bytes from read; fails (writing nothing more) once the
    // output would pass outLimit bytes.
    bool Encode(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
                const NxProgressFn& progress = {});
    int OutSize() const { return outSize_; }
    int BlockLength() const { return blockLen_; }

protected:
    explicit TZarnithEncode(int blockLen) : blockLen_(blockLen) {}

private:
    bool Run(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
             const NxProgressFn& progress);

    int blockLen_;
    bool busy_ = false;
    int outSize_ = 0;
};

class TZarnithLEEncode : public TZarnithEncode {
public:
    TZarnithLEEncode() : TZarnithEncode(8192) {}
};

class TZarnithMiniEncode : public TZarnithEncode {
public:
    TZarnithMiniEncode() : TZarnithEncode(1024) {}
};

class TZarnithDecode {
public:
    // Reads blocks until storedSize bytes are consumed or size bytes produced.
    bool Decode(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
                const NxProgressFn& progress = {});

private:
    bool Run(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
             const NxProgressFn& progress);

    bool busy_ = false;
};
