// One frame of input as the rollback library stores, predicts, compares and
// sends it: up to 30 bytes stamped with the frame and the generation (named
// by the frame at which it begins) that they belong to. Input bit i is bit
// (i mod 8) of byte i / 8; bytes at and beyond `size` are zero.
//
// EncodeDelta writes the input as its difference from a reference: one bit
// 0 when equal, else 1, a 2-bit mode and the changed bits (mode 0), the
// changed bytes (mode 1) or every byte (mode 2), whichever the cost
// estimates make smallest.
#pragma once

#include <cstdint>

class BitVectorReader;
class BitVectorWriter;

constexpr int GAMEINPUT_MAX_BYTES = 10;
constexpr int GAMEINPUT_MAX_PLAYERS = 3;
constexpr int kGameInputCapacity = GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS;

struct GameInput {
    static constexpr int32_t NullFrame = -1;

    int32_t generation;
    int32_t frame;
    int32_t size;
    uint8_t bits[kGameInputCapacity];

    // generation and frame -1, all bytes zero, then `size` bytes of `data`
    // when given. size must be 1..30.
    void Init(const uint8_t* data, int32_t size);

    bool Value(int i) const { return (bits[i / 8] & (1u << (i % 8))) != 0; }
    void Set(int i) { bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8)); }
    void Clear(int i) { bits[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8))); }

    bool Equal(const GameInput& other) const;
    // "(gen: g, frame: f, size: n, bits: 01.. ..)" into a buffer of `capacity`.
    void Describe(char* buf, int capacity) const;

    void EncodeDelta(const GameInput& reference, BitVectorWriter& writer) const;
    // Reads one encoded input; when apply, turns this input (the reference on
    // entry) into it. False when the bits end early or name a bit or byte
    // outside the input, in which case the input may be partly changed and
    // the message that carried it must be dropped.
    bool DecodeDelta(BitVectorReader& reader, bool apply);
};

static_assert(sizeof(GameInput) == 44, "GameInput is a 44-byte plain value");
