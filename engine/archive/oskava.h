// Oskava: the fast dictionary codec of the pack archive. A byte-oriented LZ77
// scheme with a 1535-byte window: groups of up to 32 items, each group led by
// a 32-bit little-endian flag word whose bits (most significant first) mark
// matches (1) and literals (0). Matches are found through a hash table keyed
// on the next two bytes.
//
// Match item: token byte (length code in bits 7-4, distance code in bits
// 3-0), then 0, 1 or 2 length bytes, then 0 or 1 distance byte.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/archive/codec_io.h"

// Hash table over the last positions inserted: 65536 exact buckets (the two
// bytes at a position, first byte in the low half) and a ring of nodes; each
// bucket's chain runs from the newest node to the oldest.
class TOskavaHush {
public:
    struct Node {
        int key;   // -1 while unused
        int pos;
        int newer; // neighbours in the bucket chain, -1 at the ends
        int older;
    };

    bool Init(int nodeCount);
    void Clear();
    void Insert(int key, int pos);
    int First(int key) const { return heads_[key]; }   // newest node or -1
    int Next(int node) const { return nodes_[node].older; }
    const Node& At(int node) const { return nodes_[node]; }

private:
    std::vector<int> heads_;
    std::vector<Node> nodes_;
    int next_ = 0;
};

class TOskavaEncode {
public:
    // Encodes srcSize bytes taken through read. Fails once the output would
    // pass outLimit bytes; what was written before stays written.
    bool Encode(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
                const NxProgressFn& progress = {});
    int OutSize() const { return outSize_; }

    // Longest match at the current position (nearest among equal lengths).
    // Length 0 when there is none.
    void HushSearch(int& bestLen, int& bestDist) const;

private:
    bool Run(int srcSize, int outLimit, const NxReadFn& read, const NxWriteFn& write,
             const NxProgressFn& progress);
    bool Flush(const NxWriteFn& write, int upTo);

    bool busy_ = false;
    int outSize_ = 0;
    int srcSize_ = 0;
    std::vector<uint8_t> window_;  // history followed by look-ahead
    std::vector<uint8_t> out_;
    int cur_ = 0;        // current position in window_
    int pos_ = 0;        // bytes consumed
    int produced_ = 0;   // output bytes produced (written + buffered)
    int flushed_ = 0;    // output bytes handed to write
    TOskavaHush hush_;
};

class TOskavaDecode {
public:
    // Decodes until size bytes are produced, reading at most storedSize bytes.
    bool Decode(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
                const NxProgressFn& progress = {});

private:
    bool Run(int storedSize, int size, const NxReadFn& read, const NxWriteFn& write,
             const NxProgressFn& progress);

    bool busy_ = false;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
};
