// The engine's single pseudo-random generator: WELL512a with one global
// state of 16 words, an index and the last seed. Seeding fills the words by
// the linear congruence v = ((v * 214013 + 2531011) mod 2^32) >> 16.
// Before any seeding the state is the one seed 0 gives. Main thread only.
// The saved state is 72 bytes, little-endian: 16 words, index, seed.
#pragma once

#include <cstdint>

struct RandomWell512 {
    static constexpr int kStateSize = 72;

    static uint32_t SetSeed(uint32_t seed);
    static uint32_t GetSeed();
    static uint32_t Next();
    // Next() * 2^-32 * x, in [0, x).
    static double NextReal(double x);
    // Next() with bit 31 cleared.
    static uint32_t Next31();
    // Next() modulo |n| in unsigned arithmetic; 0 for n == 0.
    static uint32_t NextBelow(int32_t n);
    static void SaveState(uint8_t out[kStateSize]);
    static void RestoreState(const uint8_t in[kStateSize]);
};
