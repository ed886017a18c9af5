#include "engine/util/random.h"

TRandom::TRandom() {
    // Word i holds the Fibonacci number F(33 - i) in 16 bits: word 31 = F(2)
    // = 1, word 30 = F(3) = 2, ... word 0 = F(33).
    uint16_t a = 1, b = 1;   // F(1), F(2)
    for (int i = 31; i >= 0; --i) {
        words_[i] = b;
        const uint16_t next = static_cast<uint16_t>(a + b);
        a = b;
        b = next;
    }
}

int16_t TRandom::Rnd() {
    words_[j_] = static_cast<uint16_t>(words_[j_] + words_[k_]);
    const auto r = static_cast<int16_t>(words_[j_]);
    j_ = (j_ + 31) & 31;
    k_ = (k_ + 31) & 31;
    return r;
}

int TRandom::Random(int n) {
    if (n <= 0) return -1;
    uint32_t mask = 0;
    while (mask < static_cast<uint32_t>(n - 1)) mask = (mask << 1) | 1;
    for (;;) {
        const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(Rnd())) & mask;
        if (r < static_cast<uint32_t>(n)) return static_cast<int>(r);
    }
}

int TRandom::NormalDistribution(int n) {
    if (n <= 0 || n > 65536) return 0;
    const int a = 2 * n / 3 + 1;
    const int b = 2 * n - 2 * (2 * n / 3) + 1;
    // Drawn one after another: the order of the draws is part of the sequence.
    const int x = Random(a);
    const int y = Random(a);
    const int z = Random(b);
    return x + y + z - n;
}
