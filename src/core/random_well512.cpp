/*
 * Produces random numbers from one shared state that every draw advances. Next does the mixing,
 * and the other draws reshape its result, so they all consume the same sequence. SaveState and
 * RestoreState copy the whole state, after which the sequence continues from the saved point.
 */
#include "core/random_well512.h"

namespace {

struct Well512State {
    uint32_t words[16];
    uint32_t index;
    uint32_t seed;
};

Well512State State = {
    {38, 162, 567, 1890, 6210, 20317, 849, 2811, 9218, 30140, 32927, 42028, 6212, 20324, 872, 2886}, 0, 0};

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t RandomWell512::SetSeed(uint32_t seed) {
    State.seed = seed;
    uint32_t v = seed;
    // Seed 0 gives 2531011 >> 16 = 38, then (38 x 214013 + 2531011) >> 16 = 162. A zero word is
    // followed by 38, so the words are never all zero, a state Next could not leave.
    for (uint32_t& word : State.words) {
        v = (v * 214013u + 2531011u) >> 16;
        word = v;
    }
    State.index = 0;
    return seed;
}

uint32_t RandomWell512::GetSeed() { return State.seed; }

uint32_t RandomWell512::Next() {
    uint32_t* s = State.words;
    const uint32_t i = State.index & 15;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    s[i] = a;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D20u);
    // The index steps backwards: a draw at index 0 rewrites words 0 and 15 and leaves the index at
    // 15.
    State.index = (i + 15) & 15;
    const uint32_t e = s[State.index];
    s[State.index] = e ^ b ^ d ^ (e << 2) ^ (b << 18) ^ (c << 28);
    return s[State.index];
}

double RandomWell512::NextReal(double x) {
    const double r = static_cast<double>(Next()) * (1.0 / 4294967296.0);
    return x == 1.0 ? r : r * x;
}

uint32_t RandomWell512::Next31() { return Next() & 0x7FFFFFFFu; }

uint32_t RandomWell512::NextBelow(int32_t n) {
    // Zero returns without a draw, so the sequence does not advance. Negating in unsigned
    // arithmetic keeps the lowest int32_t from overflowing.
    if (n == 0) return 0;
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return Next() % magnitude;
}

void RandomWell512::SaveState(uint8_t out[kStateSize]) {
    for (int i = 0; i < 16; ++i) PutLE32(out + 4 * i, State.words[i]);
    PutLE32(out + 64, State.index);
    PutLE32(out + 68, State.seed);
}

void RandomWell512::RestoreState(const uint8_t in[kStateSize]) {
    for (int i = 0; i < 16; ++i) State.words[i] = GetLE32(in + 4 * i);
    State.index = GetLE32(in + 64) & 15;
    State.seed = GetLE32(in + 68);
}
