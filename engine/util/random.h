// Small additive (lagged Fibonacci) random generator with a fixed initial
// state, so a fresh generator always yields the same sequence. The state is
// per object; copying a generator copies the whole state.
#pragma once

#include <cstdint>

class TRandom {
public:
    TRandom();

    // Next signed 16-bit value.
    int16_t Rnd();
    // A value in 0 .. n-1; -1 when n <= 0.
    int Random(int n);
    // A bell-shaped value in -n .. n; 0 when n <= 0 or n > 65536.
    int NormalDistribution(int n);

private:
    uint16_t words_[32];
    int j_ = 0;
    int k_ = 7;
};
