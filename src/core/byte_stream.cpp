/*
 * Stores bytes in a block that grows on demand, reads them back as integers, reals and strings,
 * and inflates zlib data into such a stream. One position serves both directions: Write goes
 * through Reserve, which calls Resize when the block is full or borrowed, and reads advance the
 * same position. Written contents can therefore be read back only after capacity is cut to
 * position and position is set to 0, as ZDecompressStream does with its result. Integers are built
 * byte by byte, lowest first, so the host's byte order does not matter.
 */
#include "core/byte_stream.h"

#include <zlib.h>

#include <cstring>

#include "core/debug_console.h"
#include "core/memory_manager.h"

namespace {

constexpr uInt kZlibPiece = 0x4000;

// The low four bits of '7' (0x37) are 7; 'A' (0x41) and 'a' (0x61) both have 1 there, and adding 9
// gives 10. The terminator gives -1, which FromHex relies on to stop.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c & 0xF;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) return (c & 0xF) + 9;
    return -1;
}

voidpf ZAlloc(voidpf, uInt items, uInt size) {
    // Widened before multiplying, so the product of two 32-bit counts cannot wrap.
    return MemoryManager::Alloc(static_cast<uint64_t>(items) * size, false);
}

void ZFree(voidpf, voidpf address) { MemoryManager::Free(address); }

}  // namespace

ByteStream::ByteStream(int32_t initialSize) {
    if (initialSize > 0) {
        data = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(initialSize), true));
        if (data != nullptr) capacity = initialSize;
    }
}

// The const is dropped only to fit the member: Reserve and Resize give the stream a block of its
// own before bytes are stored.
ByteStream::ByteStream(const uint8_t* bytes, int64_t size)
    : external(1), capacity(size), data(const_cast<uint8_t*>(bytes)) {}

ByteStream::~ByteStream() {
    if (!external) MemoryManager::Free(data);
    data = nullptr;
    capacity = 0;
}

// On failure data, capacity and external keep their values, so the stream stays usable. Position
// is not adjusted here; callers that shrink the block must set it themselves.
bool ByteStream::Resize(int64_t newCapacity) {
    if (external) {
        uint8_t* own = nullptr;
        if (newCapacity > 0) {
            own = static_cast<uint8_t*>(MemoryManager::Alloc(static_cast<uint64_t>(newCapacity), true));
            if (own == nullptr) return false;
            const int64_t kept = capacity < newCapacity ? capacity : newCapacity;
            if (data != nullptr && kept > 0) std::memcpy(own, data, static_cast<size_t>(kept));
        }
        data = own;
        external = 0;
    } else {
        auto* grown = static_cast<uint8_t*>(MemoryManager::Realloc(data, static_cast<uint64_t>(newCapacity)));
        // Null is a failure only when bytes were asked for; a request for 0 bytes may leave no
        // block at all.
        if (grown == nullptr && newCapacity != 0) return false;
        data = grown;
    }
    capacity = newCapacity;
    return true;
}

int32_t ByteStream::Reserve(int32_t n) {
    if (n <= 0) return 0;
    const bool fits = capacity - position >= n;
    if (fits && !external) return n;
    const int64_t wanted = position + n;
    // Doubling keeps repeated small writes from reallocating each time, while wanted covers a
    // large write or an empty stream. With capacity 16, position 14 and n 4, wanted is 18 and the
    // block grows to 32; with capacity 0 and n 10 it becomes 10.
    const int64_t doubled = 2 * capacity;
    // A view is copied into a block of its own before anything is written.
    const int64_t newCapacity = fits ? capacity : (doubled > wanted ? doubled : wanted);
    return Resize(newCapacity) ? n : 0;
}

int32_t ByteStream::Write(const void* bytes, int32_t n) {
    if (bytes == nullptr || n <= 0) return 0;
    if (Reserve(n) == 0) return 0;
    std::memcpy(data + position, bytes, static_cast<size_t>(n));
    position += n;
    return n;
}

void ByteStream::WriteInt32(uint32_t value) {
    uint8_t le[4];
    for (int i = 0; i < 4; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    Write(le, 4);
}

void ByteStream::WriteInt64(uint64_t value) {
    uint8_t le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<uint8_t>(value >> (8 * i));
    Write(le, 8);
}

int32_t ByteStream::ReadInt32() {
    if (position < 0 || position + 4 > capacity) return 0;
    uint32_t v = 0;
    // Each byte is made unsigned before the shift, so the fourth one can reach bit 31 without
    // touching a sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[position + i]) << (8 * i);
    position += 4;
    return static_cast<int32_t>(v);
}

int64_t ByteStream::ReadInt64() {
    if (position < 0 || position + 8 > capacity) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data[position + i]) << (8 * i);
    position += 8;
    return static_cast<int64_t>(v);
}

double ByteStream::ReadReal() {
    const int64_t bits = ReadInt64();
    double value;
    // Copies the bit pattern instead of converting the number; a read past the end yields zero
    // bits, which is 0.0.
    std::memcpy(&value, &bits, 8);
    return value;
}

char* ByteStream::ReadString() {
    if (position < 0 || position >= capacity) return nullptr;
    uint32_t length = 0;
    // Stops at the end of the contents, so a cut-off length is built from the bytes there are.
    // With only 05 00 left, length is 5, nothing remains to copy and the result is an empty text,
    // not null.
    for (int i = 0; i < 4 && position < capacity; ++i, ++position)
        length |= static_cast<uint32_t>(data[position]) << (8 * i);
    if (length == 0) return nullptr;
    const int64_t remaining = capacity - position;
    const int64_t copied = static_cast<int64_t>(length) < remaining ? static_cast<int64_t>(length) : remaining;
    // The extra byte is the terminator. No line here writes it, so the text relies on Alloc
    // handing it over as zero.
    char* text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(copied) + 1, true));
    if (text == nullptr) return nullptr;
    if (copied > 0) std::memcpy(text, data + position, static_cast<size_t>(copied));
    position += copied;
    return text;
}

char* ByteStream::ToHex(char** out) {
    static const char digits[] = "0123456789ABCDEF";
    char* text = nullptr;
    if (position > 0) {
        text = static_cast<char*>(MemoryManager::Alloc(static_cast<uint64_t>(2 * position + 1), true));
        if (text != nullptr) {
            for (int64_t i = 0; i < position; ++i) {
                text[2 * i] = digits[data[i] >> 4];
                text[2 * i + 1] = digits[data[i] & 15];
            }
        }
    }
    if (out != nullptr) *out = text;
    return text;
}

void ByteStream::FromHex(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    int64_t pairs = 0;
    // The tests run left to right, so nothing after the terminator is read. "4A7" counts one pair:
    // the '7' is followed by the terminator, which is not a digit.
    while (text[2 * pairs] != '\0' && HexDigitValue(text[2 * pairs]) >= 0 && HexDigitValue(text[2 * pairs + 1]) >= 0)
        ++pairs;
    // Sets capacity to exactly the decoded length, so later reads end at the last decoded byte.
    if (!Resize(pairs)) return;
    position = 0;
    for (int64_t i = 0; i < pairs; ++i)
        data[i] = static_cast<uint8_t>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
}

ByteStream* ZDecompressStream(ByteStream* source) {
    if (source == nullptr) return nullptr;
    uint32_t length = 0;
    // A source at its end, or with fewer than four bytes left, also leaves length 0 and takes the
    // whole-source path below.
    if (source->position < source->capacity) length = static_cast<uint32_t>(source->ReadInt32());

    ByteStream* input;
    if (length != 0) {
        // A view of the next bytes; a length beyond the contents is cut to
        // what remains, which then fails to inflate as a truncated stream.
        const int64_t remaining = source->capacity - source->position;
        const int64_t size = static_cast<int64_t>(length) < remaining ? static_cast<int64_t>(length) : remaining;
        input = new ByteStream(source->data + source->position, size > 0 ? size : 0);
        source->position += size > 0 ? size : 0;
    } else {
        input = new ByteStream(0);
        // Copies from the first byte, not from position, so bytes already read are included.
        input->Write(source->data, static_cast<int32_t>(source->capacity));
        // Growth may leave the block larger than what was written; the feeding loop below must see
        // only real bytes.
        input->capacity = input->position;
        input->position = 0;
        source->position = source->capacity;
    }

    MainConsole->Output("ZDecompressStream %d\n", static_cast<int32_t>(length));

    auto* result = new ByteStream(0);
    z_stream z{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    // 15 selects the largest window, 32 KB, and expects the zlib header and checksum around the
    // data.
    bool ok = inflateInit2(&z, 15) == Z_OK;
    if (ok) {
        uint8_t piece[kZlibPiece];
        int64_t fed = 0;
        int status = Z_OK;
        while (ok && status != Z_STREAM_END) {
            const int64_t left = input->capacity - fed;
            if (left <= 0) {
                ok = false;  // the input ended before the stream did
                break;
            }
            z.next_in = input->data + fed;
            // Input goes in pieces of at most 16384 bytes: 40000 bytes are fed as 16384, 16384 and
            // 7232.
            z.avail_in = left < kZlibPiece ? static_cast<uInt>(left) : kZlibPiece;
            fed += z.avail_in;
            do {
                z.next_out = piece;
                z.avail_out = kZlibPiece;
                status = inflate(&z, Z_NO_FLUSH);
                // Z_BUF_ERROR is not listed because it only means no progress was possible. It
                // occurs when the previous call filled the output piece exactly and had nothing
                // left; avail_out then stays at its full size and the inner loop ends.
                if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR ||
                    status == Z_STREAM_ERROR) {
                    ok = false;
                    break;
                }
                const int32_t produced = static_cast<int32_t>(kZlibPiece - z.avail_out);
                if (produced > 0 && result->Write(piece, produced) != produced) {
                    ok = false;
                    break;
                }
            } while (z.avail_out == 0 && status != Z_STREAM_END);
        }
        inflateEnd(&z);
    }

    MainConsole->Output("Done ZDecompressStream\n");
    delete input;
    if (!ok) {
        delete result;
        return nullptr;
    }
    // Trims the slack left by doubling, so readers stop at the last inflated byte.
    result->capacity = result->position;
    result->position = 0;
    return result;
}
