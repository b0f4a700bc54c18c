/*
 * Computes table-driven CRCs and forwards text hashing to MurmurHash3_32. The CRC entry points for
 * text and integers all reduce their input to bytes for CRC32_Block, which supplies the starting
 * register to CrcUpdate.
 */
#include "core/hash.h"

#include <array>
#include <cstring>

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 4>;

// Table 0 advances the register by one byte; table k by a byte followed by k
// zero bytes, so four bytes are taken in one step.
constexpr CrcTables BuildCrcTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        tables[0][i] = c;
    }
    // Each table is derived from the one before it, so k must rise from 1 after table 0 is
    // complete.
    for (size_t k = 1; k < tables.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}

constexpr CrcTables Crc = BuildCrcTables();

uint32_t CrcUpdate(uint32_t reg, const uint8_t* bytes, int32_t count) {
    for (; count >= 4; bytes += 4, count -= 4) {
        reg ^= uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
        // The lowest byte came first and has three more bytes to pass through, hence table 3; the
        // last byte takes table 0.
        reg = Crc[3][reg & 0xFF] ^ Crc[2][(reg >> 8) & 0xFF] ^ Crc[1][(reg >> 16) & 0xFF] ^ Crc[0][reg >> 24];
    }
    // Takes the 0 to 3 bytes left over, one at a time.
    for (int32_t i = 0; i < count; ++i) reg = (reg >> 8) ^ Crc[0][(reg ^ bytes[i]) & 0xFF];
    return reg;
}

}  // namespace

uint32_t HashString(const char* text) {
    if (text == nullptr) return 0;
    return MurmurHash3_32(text, static_cast<int32_t>(std::strlen(text)), 0);
}

uint32_t CRC32_Text(const char* text) {
    if (text == nullptr) return 0xFFFFFFFFu;
    return CRC32_Block(text, static_cast<int32_t>(std::strlen(text)));
}

uint32_t CRC32_Block(const void* bytes, int32_t count) {
    // No input leaves the register at its start value, so null and empty text give the same
    // result.
    if (bytes == nullptr || count <= 0) return 0xFFFFFFFFu;
    return CrcUpdate(0xFFFFFFFFu, static_cast<const uint8_t*>(bytes), count);
}

uint32_t CRC32_Value32(uint32_t value) {
    uint8_t le[4];
    // Low byte first on any host: 0x01020304 is hashed as 04 03 02 01.
    for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    return CRC32_Block(le, 4);
}

uint32_t CRC32_Value64(uint64_t value) {
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    return CRC32_Block(le, 8);
}
