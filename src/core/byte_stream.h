// Growable byte array with a position, for the engine's little-endian
// serialised records (data-structure texts, compressed shape data).
//
// Writing appends at `position` (the number of bytes written), doubling the
// block when it is full. Reading takes bytes at `position` up to `capacity`
// (the size of the contents); reads past the end give 0 or null and do not
// move. Strings are stored as a u32 length and that many bytes.
// A stream over `external` data never frees or resizes that data; growing
// such a stream first copies the data into a block of its own.
// Blocks, texts and streams handed out come from the memory manager; texts
// are released with MemoryManager::Free, streams with delete.
#pragma once

#include <cstdint>

class ByteStream {
public:
    explicit ByteStream(int32_t initialSize);
    // A read view over bytes owned by someone else.
    ByteStream(const uint8_t* bytes, int64_t size);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Makes room for n more bytes at position; n, or 0 when growing failed.
    int32_t Reserve(int32_t n);
    // Appends n bytes; n, or 0 for null bytes, n <= 0 or a failed growth.
    int32_t Write(const void* bytes, int32_t n);
    void WriteInt32(uint32_t value);
    void WriteInt64(uint64_t value);

    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadReal();
    // A new zero-terminated text of the stored bytes (as many as remain), or
    // null for length 0.
    char* ReadString();

    // Two uppercase hexadecimal digits per written byte; the new text is
    // also stored in *out. Null when nothing was written.
    char* ToHex(char** out);
    // Replaces the contents with the bytes of the leading hexadecimal pairs
    // of text (stopping at the first pair that is not one) and rewinds.
    void FromHex(const char* text);

    int64_t external = 0;
    int64_t capacity = 0;
    int64_t position = 0;
    uint8_t* data = nullptr;

private:
    bool Resize(int64_t newCapacity);
};

// Inflates one zlib stream read from source: a u32 length L at the source's
// position and the next L bytes, or, when L is 0, the whole source. Returns
// a new stream of the inflated bytes at position 0, or null when the data is
// not a complete, valid zlib stream.
ByteStream* ZDecompressStream(ByteStream* source);
