/*
 * Holds the input record's set-up, comparison, text form and delta coding. EncodeDelta and
 * DecodeDelta mirror each other: both derive the index widths from the input's size, which is not
 * in the stream, so the two ends must already agree on the size and on the reference input.
 * Changing a width, a mode number or a closing flag on one side alone breaks the other.
 */
#include "rollback/game_input.h"

#include "rollback/bitvector.h"
#include "rollback/rollback_log.h"

#include <cstdio>
#include <cstring>

namespace {

// Inputs of 1 or 2 bytes have at most 16 bits, so an index fits in 4 bits; the largest, 30 bytes,
// has 240 and fits in 8.
int BitIndexWidth(int32_t size) { return 8 * size <= 16 ? 4 : 8; }
int ByteIndexWidth(int32_t size) { return size <= 16 ? 4 : 8; }

void WriteIndex(BitVectorWriter& writer, int value, int width) {
    writer.WriteBits(static_cast<uint8_t>(value), width);
}

}  // namespace

void GameInput::Init(const uint8_t* data, int32_t new_size) {
    ROLLBACK_ASSERT(new_size);
    ROLLBACK_ASSERT(new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS);
    generation = -1;
    frame = NullFrame;
    size = new_size;
    // The whole array is cleared, not just new_size bytes, which keeps the bytes beyond size zero.
    // The frame and generation stay -1 until the caller stamps them.
    std::memset(bits, 0, sizeof bits);
    if (data != nullptr) {
        std::memcpy(bits, data, static_cast<size_t>(new_size));
    }
}

bool GameInput::Equal(const GameInput& other) const {
    ROLLBACK_ASSERT(size && other.size);
    if (size != other.size) {
        RollbackLog("sizes don't match: %d, %d\n", size, other.size);
    }
    const bool bitsEqual = std::memcmp(bits, other.bits, static_cast<size_t>(size)) == 0;
    if (!bitsEqual) {
        RollbackLog("bits don't match\n");
    }
    // Only size and bits count; inputs from different frames or generations can be equal, which
    // lets a prediction be checked against a later arrival.
    return size == other.size && bitsEqual;
}

void GameInput::Describe(char* buf, int capacity) const {
    ROLLBACK_ASSERT(buf);
    ROLLBACK_ASSERT(size);
    int used = std::snprintf(buf, static_cast<size_t>(capacity), "(gen: %d, frame: %d, size: %d, bits:",
                             generation, frame, size);
    for (int i = 0; i < 8 * size && used + 3 < capacity; ++i) {
        if (i % 8 == 0) {
            buf[used++] = ' ';
        }
        buf[used++] = Value(i) ? '1' : '0';
    }
    if (used + 1 < capacity) {
        buf[used++] = ')';
    }
    buf[used] = '\0';
}

void GameInput::EncodeDelta(const GameInput& reference, BitVectorWriter& writer) const {
    const int32_t n = size;
    if (std::memcmp(bits, reference.bits, static_cast<size_t>(n)) == 0) {
        writer.WriteBit(false);
        return;
    }
    writer.WriteBit(true);
    uint32_t diffBits = 0;
    uint32_t diffBytes = 0;
    for (int32_t b = 0; b < n; ++b) {
        const uint8_t x = bits[b] ^ reference.bits[b];
        diffBits += static_cast<uint32_t>(__builtin_popcount(x));
        diffBytes += x != 0 ? 1 : 0;
    }
    const int bitWidth = BitIndexWidth(n);
    const int byteWidth = ByteIndexWidth(n);
    // For a 1-byte input, one changed bit costs 1 * 5 = 5 against 12 for bytes and 8 raw, so mode
    // 0 is taken. Two changed bits cost 10, and as 12 is also not below 8, mode 2 is taken. The
    // decoder follows the mode written, so it need not repeat this choice.
    const uint32_t bitCost = diffBits * static_cast<uint32_t>(bitWidth + 1);
    const uint32_t byteCost = diffBytes * static_cast<uint32_t>(byteWidth + 8);
    const uint32_t rawCost = 8u * static_cast<uint32_t>(n);

    if (bitCost < rawCost && bitCost < byteCost) {
        writer.Write2(0);
        for (int i = 0; i < 8 * n; ++i) {
            if (Value(i) != reference.Value(i)) {
                writer.WriteBit(true);
                WriteIndex(writer, i, bitWidth);
                writer.WriteBit(Value(i));
            }
        }
        // No count is sent: a 1 precedes each entry and this 0 ends the list.
        writer.WriteBit(false);
    } else if (byteCost >= rawCost) {
        writer.Write2(2);
        for (int32_t b = 0; b < n; ++b) {
            writer.Write8(bits[b]);
        }
    } else {
        writer.Write2(1);
        for (int32_t b = 0; b < n; ++b) {
            if (bits[b] != reference.bits[b]) {
                writer.WriteBit(true);
                WriteIndex(writer, b, byteWidth);
                writer.Write8(bits[b]);
            }
        }
        writer.WriteBit(false);
    }
}

// The size must be set before the call. With apply false the bits are still read and checked, so
// the reader ends up past this input just as it would with apply true.
bool GameInput::DecodeDelta(BitVectorReader& reader, bool apply) {
    const int32_t n = size;
    uint8_t changed = 0;
    if (!reader.TryReadBits(1, changed)) {
        return false;
    }
    if (changed == 0) {
        return true;
    }
    uint8_t mode = 0;
    if (!reader.TryReadBits(2, mode)) {
        return false;
    }
    uint8_t more = 0;
    switch (mode) {
    case 0: {
        const int width = BitIndexWidth(n);
        while (true) {
            if (!reader.TryReadBits(1, more)) return false;
            if (more == 0) break;
            uint8_t index = 0;
            uint8_t value = 0;
            if (!reader.TryReadBits(width, index) || !reader.TryReadBits(1, value)) return false;
            // The index field can name more than the input holds: with size 1 its 4 bits reach 15,
            // but only bits 0 to 7 exist. The test must come before Set or Clear.
            if (index >= 8 * n) return false;
            if (apply) {
                value != 0 ? Set(index) : Clear(index);
            }
        }
        return true;
    }
    case 1: {
        const int width = ByteIndexWidth(n);
        while (true) {
            if (!reader.TryReadBits(1, more)) return false;
            if (more == 0) break;
            uint8_t index = 0;
            uint8_t value = 0;
            if (!reader.TryReadBits(width, index) || !reader.TryReadBits(8, value)) return false;
            if (index >= n) return false;
            if (apply) {
                bits[index] = value;
            }
        }
        return true;
    }
    case 2:
        for (int32_t b = 0; b < n; ++b) {
            uint8_t value = 0;
            if (!reader.TryReadBits(8, value)) return false;
            if (apply) {
                bits[b] = value;
            }
        }
        return true;
    default:
        return true;
    }
}
