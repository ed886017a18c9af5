// Vector-backed callbacks and sample data for the codec tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/archive/codec_io.h"

using Bytes = std::vector<uint8_t>;

// Reads from a byte vector; fails rather than deliver fewer bytes.
struct VecReader {
    const Bytes& src;
    size_t pos = 0;
    NxReadFn Fn()
    {
        return [this](uint8_t* buf, int n) {
            if (n < 0 || pos + static_cast<size_t>(n) > src.size()) return false;
            std::memcpy(buf, src.data() + pos, n);
            pos += n;
            return true;
        };
    }
};

inline NxWriteFn AppendTo(Bytes& dst)
{
    return [&dst](const uint8_t* buf, int n) {
        dst.insert(dst.end(), buf, buf + n);
        return true;
    };
}

// Runs an encoder (Encode(size, limit, read, write)) over src.
template <class Enc>
bool EncodeAll(Enc& enc, const Bytes& src, Bytes& out, int limit = 0x7FFFFFFF)
{
    VecReader r{src};
    out.clear();
    return enc.Encode(static_cast<int>(src.size()), limit, r.Fn(), AppendTo(out));
}

template <class Dec>
bool DecodeAll(Dec& dec, const Bytes& packed, int size, Bytes& out)
{
    VecReader r{packed};
    out.clear();
    return dec.Decode(static_cast<int>(packed.size()), size, r.Fn(), AppendTo(out));
}

inline Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
    return b;
}

// English-like text with repeated words: compresses well with both codecs.
inline Bytes TextBytes(size_t n, uint32_t seed = 7)
{
    static const char* words[] = {"the ", "lantern ", "amber ", "song ", "night ", "river ",
                                  "and ", "of ", "light ", "a ", "quiet ", "stage ",
                                  "plays ", "\r\n", "score ", "she "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 16];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// Runs of bytes of random length and value, like flat picture areas.
inline Bytes RunBytes(size_t n, uint32_t seed = 3)
{
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) b.insert(b.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
    b.resize(n);
    return b;
}
