// Values of 1 to 8 bits written to and read from a byte buffer, least
// significant bit first; bit p of the stream is bit (p mod 8) of byte p / 8.
// Neither class owns its buffer.
#pragma once

#include <cstdint>

class BitVectorWriter {
public:
    BitVectorWriter(uint8_t* buffer, uint64_t capacityBits) : _buffer(buffer), _size(capacityBits) {}

    // val must fit in number_of_bits (1..8) and the bits must fit the capacity.
    void WriteBits(uint8_t val, int number_of_bits);
    void WriteBit(bool bit) { WriteBits(bit ? 1 : 0, 1); }
    void Write2(uint8_t val) { WriteBits(val, 2); }
    void Write4(uint8_t val) { WriteBits(val, 4); }
    void Write8(uint8_t val) { WriteBits(val, 8); }

    uint32_t Offset() const { return _offset; }
    uint64_t Capacity() const { return _size; }

private:
    uint8_t* _buffer;
    uint64_t _size;
    uint32_t _offset = 0;
};

class BitVectorReader {
public:
    BitVectorReader(const uint8_t* buffer, uint32_t totalBits) : _buffer(buffer), _total_number_of_bits(totalBits) {}

    // number_of_bits 0..8 that must all be there; zero bits read as 0.
    uint8_t ReadBits(int number_of_bits);
    bool ReadBit() { return ReadBits(1) != 0; }
    uint8_t Read2() { return ReadBits(2); }
    uint8_t Read4() { return ReadBits(4); }
    uint8_t Read8() { return ReadBits(8); }

    // For data from outside: false (and nothing read) when the bits are not there.
    bool TryReadBits(int number_of_bits, uint8_t& out);

    uint32_t Offset() const { return _offset; }
    uint32_t Remaining() const { return _total_number_of_bits - _offset; }

private:
    const uint8_t* _buffer;
    uint32_t _total_number_of_bits;
    uint32_t _offset = 0;
};
