// The bounded input of the binary skeleton reader: big-endian primitives,
// variable-length integers and strings. A read past the end marks the input
// failed and yields zeros, so a reader checks `failed` where it matters and
// never runs off the data.
#pragma once

#include <cstdint>
#include <cstring>

#include "skeleton/extension.h"

struct spSkeletonData;

struct SkeletonBinaryInput {
    const unsigned char* cursor;
    const unsigned char* end;
    bool failed = false;

    int Remaining() const { return static_cast<int>(end - cursor); }

    unsigned char Byte()
    {
        if (cursor >= end) {
            failed = true;
            return 0;
        }
        return *cursor++;
    }
    signed char SByte() { return static_cast<signed char>(Byte()); }
    bool Bool() { return Byte() != 0; }
    int Int()
    {
        uint32_t value = static_cast<uint32_t>(Byte()) << 24;
        value |= static_cast<uint32_t>(Byte()) << 16;
        value |= static_cast<uint32_t>(Byte()) << 8;
        value |= Byte();
        return static_cast<int>(value);
    }
    float Float()
    {
        const int bits = Int();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // varint+ (optimisePositive) or varint± (zig-zag).
    int Varint(bool optimisePositive)
    {
        uint32_t value = 0;
        for (int shift = 0; shift < 28; shift += 7) {
            const unsigned char b = Byte();
            value |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return Decode(value, optimisePositive);
        }
        value |= static_cast<uint32_t>(Byte()) << 28;
        return Decode(value, optimisePositive);
    }
    // A count of items that each take at least one byte: more than the bytes
    // left (or negative) fails the input.
    int Count()
    {
        const int n = Varint(true);
        if (n < 0 || n > Remaining()) {
            failed = true;
            return 0;
        }
        return n;
    }
    // A varint+ index below `count`; one outside fails the input.
    int Index(int count)
    {
        const int i = Varint(true);
        if (i < 0 || i >= count) {
            failed = true;
            return 0;
        }
        return i;
    }
    // An owned copy of a string, null when absent.
    char* String()
    {
        const int n = Varint(true);
        if (n == 0)
            return nullptr;
        if (n < 0 || n - 1 > Remaining()) {
            failed = true;
            return nullptr;
        }
        char* text = SP_MALLOC(char, n);
        std::memcpy(text, cursor, static_cast<size_t>(n - 1));
        text[n - 1] = 0;
        cursor += n - 1;
        return text;
    }
    // An entry of the string table, null when absent; an index outside the
    // table fails the input.
    const char* StringRef(const spSkeletonData* data);
    void Color(spColor* color)
    {
        color->r = Byte() / 255.0f;
        color->g = Byte() / 255.0f;
        color->b = Byte() / 255.0f;
        color->a = Byte() / 255.0f;
    }

private:
    static int Decode(uint32_t value, bool optimisePositive)
    {
        if (!optimisePositive)
            value = (value >> 1) ^ (0u - (value & 1));
        return static_cast<int>(value);
    }
};

struct spSkeletonBinary;
struct spAnimation;
// Reads one animation; null with the reader's error set when it fails.
spAnimation* spSkeletonBinary_readAnimation(spSkeletonBinary* self, const char* name, SkeletonBinaryInput* input,
                                            spSkeletonData* skeletonData);
void spSkeletonBinary_setError(spSkeletonBinary* self, const char* value1, const char* value2);
