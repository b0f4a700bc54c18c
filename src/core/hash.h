// String hash and the engine's CRC-32.
//
// HashString is MurmurHash3 (x86, 32-bit, seed 0) over the bytes of a
// zero-terminated text; the name-keyed hash maps and name tables use it.
// The CRC-32 uses the reflected polynomial 0xEDB88320 with the register
// starting at 0xFFFFFFFF and no final inversion, so its result is the
// bitwise complement of the standard CRC-32 ("abc" gives 0xCADBBE3D).
// Buffers, ds_map keys and network packets depend on that exact value.
// The CRC table is computed at compile time, so no start-up step is needed.
#pragma once

#include <cstdint>
#include <cstring>

uint32_t HashString(const char* text);

// Inline so that name lookups, which know the length already, hash without a call.
inline uint32_t MurmurHash3_32(const void* data, int32_t length, uint32_t seed) {
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int32_t blocks = length / 4;
    const uint32_t c1 = 0xCC9E2D51;
    const uint32_t c2 = 0x1B873593;
    uint32_t h = seed;

    for (int32_t i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, bytes + i * 4, 4);
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xE6546B64;
    }

    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    switch (length & 3) {
        case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
        case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
        case 1:
            k ^= tail[0];
            k *= c1;
            k = rotl(k, 15);
            k *= c2;
            h ^= k;
    }

    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85EBCA6B;
    h ^= h >> 13;
    h *= 0xC2B2AE35;
    h ^= h >> 16;
    return h;
}

uint32_t CRC32_Text(const char* text);
uint32_t CRC32_Block(const void* bytes, int32_t count);
uint32_t CRC32_Value32(uint32_t value);
uint32_t CRC32_Value64(uint64_t value);
