#include "core/hash.h"

#include <array>
#include <cstring>

namespace {

uint32_t Rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

constexpr std::array<uint32_t, 256> BuildCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CrcTable = BuildCrcTable();

uint32_t CrcUpdate(uint32_t reg, const uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) reg = (reg >> 8) ^ CrcTable[(reg ^ bytes[i]) & 0xFF];
    return reg;
}

}  // namespace

uint32_t MurmurHash3_32(const void* data, int32_t length, uint32_t seed) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int32_t blocks = length / 4;
    const uint32_t c1 = 0xCC9E2D51;
    const uint32_t c2 = 0x1B873593;
    uint32_t h = seed;

    for (int32_t i = 0; i < blocks; ++i) {
        uint32_t k;
        std::memcpy(&k, bytes + i * 4, 4);
        k *= c1;
        k = Rotl32(k, 15);
        k *= c2;
        h ^= k;
        h = Rotl32(h, 13);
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
            k = Rotl32(k, 15);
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

uint32_t HashString(const char* text) {
    if (text == nullptr) return 0;
    return MurmurHash3_32(text, static_cast<int32_t>(std::strlen(text)), 0);
}

uint32_t CRC32_Text(const char* text) {
    if (text == nullptr) return 0xFFFFFFFFu;
    return CRC32_Block(text, static_cast<int32_t>(std::strlen(text)));
}

uint32_t CRC32_Block(const void* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0) return 0xFFFFFFFFu;
    return CrcUpdate(0xFFFFFFFFu, static_cast<const uint8_t*>(bytes), count);
}

uint32_t CRC32_Value32(uint32_t value) {
    uint8_t le[4];
    for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    return CRC32_Block(le, 4);
}

uint32_t CRC32_Value64(uint64_t value) {
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    return CRC32_Block(le, 8);
}
