/*
 * Moves small values in and out of a byte buffer one bit at a time, each class advancing its own
 * offset. A reader must ask for the same widths in the same order as the writer used, because no
 * widths are stored.
 */
#include "rollback/bitvector.h"

#include "rollback/rollback_log.h"

void BitVectorWriter::WriteBits(uint8_t val, int number_of_bits) {
    ROLLBACK_ASSERT(number_of_bits >= 1 && number_of_bits <= 8);
    ROLLBACK_ASSERT(val < (1 << number_of_bits));
    ROLLBACK_ASSERT((_offset + number_of_bits) <= _size);
    for (int k = 0; k < number_of_bits; ++k) {
        const uint32_t p = _offset + static_cast<uint32_t>(k);
        // Writing 5 in three bits at offset 6 sets bit 6 of byte 0, clears bit 7 and sets bit 0 of
        // byte 1.
        const uint8_t mask = static_cast<uint8_t>(1u << (p % 8));
        if ((val >> k) & 1) {
            _buffer[p / 8] |= mask;
        } else {
            // Zeros are written too, so the buffer need not be cleared beforehand.
            _buffer[p / 8] &= static_cast<uint8_t>(~mask);
        }
    }
    _offset += static_cast<uint32_t>(number_of_bits);
}

uint8_t BitVectorReader::ReadBits(int number_of_bits) {
    ROLLBACK_ASSERT(number_of_bits >= 0 && number_of_bits <= 8);
    ROLLBACK_ASSERT((static_cast<uint64_t>(_offset) + number_of_bits) <= _total_number_of_bits);
    uint8_t val = 0;
    for (int k = 0; k < number_of_bits; ++k) {
        const uint32_t p = _offset + static_cast<uint32_t>(k);
        if ((_buffer[p / 8] >> (p % 8)) & 1) {
            val |= static_cast<uint8_t>(1u << k);
        }
    }
    _offset += static_cast<uint32_t>(number_of_bits);
    return val;
}

bool BitVectorReader::TryReadBits(int number_of_bits, uint8_t& out) {
    if (static_cast<uint64_t>(_offset) + static_cast<uint32_t>(number_of_bits) > _total_number_of_bits) {
        return false;
    }
    out = ReadBits(number_of_bits);
    return true;
}
