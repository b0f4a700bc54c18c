/*
 * Exercises ByteStream, a growable buffer whose reads and writes share one position, and
 * ZDecompressStream, which unpacks zlib data held in such a stream. Capacity is both the room for
 * writing and the end for reading, and growth can leave it beyond the last byte written. A test
 * that reads back what it wrote therefore trims and rewinds the stream, or opens a second one over
 * the written bytes. Text from ReadString and ToHex is released with MemoryManager::Free, a
 * decompressed stream with delete.
 */
#include "core/byte_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"

namespace {

// Copies up to capacity, not position, so a comparison also shows that the result has exactly the
// right size.
std::vector<uint8_t> Contents(const ByteStream& s) { return std::vector<uint8_t>(s.data, s.data + s.capacity); }

std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw) {
    // compressBound gives the worst case; compress2 then replaces `size` with the bytes really
    // used, and the buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// Text that compresses, but not to nothing, and spans several 16 KB pieces.
std::vector<uint8_t> SampleBytes(size_t n) {
    std::vector<uint8_t> raw(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        // The low bits of this generator repeat after a few steps, so bits 16 to 18 pick the
        // letter. Eight letters carry 3 bits each, which keeps 100000 bytes from packing much
        // below 37500, more than two 16 KB pieces.
        x = x * 1103515245u + 12345u;
        raw[i] = static_cast<uint8_t>('a' + (x >> 16) % 8);
    }
    return raw;
}

}  // namespace

TEST(ByteStream, WritesGrowByDoublingAndReadBack) {
    ByteStream s(4);
    EXPECT_EQ(s.capacity, 4);
    EXPECT_EQ(s.Write("abc", 3), 3);
    EXPECT_EQ(s.Write("def", 3), 3);
    // Six bytes do not fit in 4, so capacity doubles to 8; ten more make 16, which one further
    // doubling holds exactly.
    EXPECT_EQ(s.capacity, 8);
    EXPECT_EQ(s.Write("0123456789", 10), 10);
    EXPECT_EQ(s.capacity, 16);
    EXPECT_EQ(s.Write(nullptr, 3), 0);
    EXPECT_EQ(s.Write("x", 0), 0);

    ByteStream w(0);
    w.WriteInt32(0xCAFEBABEu);
    w.WriteInt64(0x0102030405060708ull);
    double d = -2.5;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    w.WriteInt64(bits);
    w.WriteInt32(5);
    w.Write("hello", 5);
    // 4 + 8 + 8 + 4 + 5 bytes. A string is stored as a 32-bit length and its characters without a
    // terminator, which ReadString adds.
    ASSERT_EQ(w.position, 29);

    ByteStream r(w.data, w.position);
    EXPECT_EQ(static_cast<uint32_t>(r.ReadInt32()), 0xCAFEBABEu);
    EXPECT_EQ(r.ReadInt64(), 0x0102030405060708ll);
    EXPECT_EQ(r.ReadReal(), -2.5);
    char* text = r.ReadString();
    EXPECT_STREQ(text, "hello");
    MemoryManager::Free(text);
    EXPECT_EQ(r.position, r.capacity);
    EXPECT_EQ(r.ReadInt32(), 0);
    EXPECT_EQ(r.ReadString(), nullptr);
}

TEST(ByteStream, ReadsPastTheEndGiveZeroWithoutMoving) {
    const uint8_t two[2] = {1, 2};
    ByteStream s(two, 2);
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.ReadInt64(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.position, 0);

    // Stored length 10, only 4 bytes left.
    const uint8_t shortText[8] = {10, 0, 0, 0, 'a', 'b', 'c', 'd'};
    ByteStream t(shortText, 8);
    char* text = t.ReadString();
    EXPECT_STREQ(text, "abcd");
    EXPECT_EQ(t.position, 8);
    MemoryManager::Free(text);

    // A huge stored length allocates only what is there.
    const uint8_t hugeLength[6] = {0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y'};
    ByteStream h(hugeLength, 6);
    text = h.ReadString();
    EXPECT_STREQ(text, "xy");
    MemoryManager::Free(text);

    const uint8_t zeroLength[4] = {0, 0, 0, 0};
    ByteStream z(zeroLength, 4);
    // A zero length gives null yet its four bytes are consumed, unlike a number read that fails
    // for want of data.
    EXPECT_EQ(z.ReadString(), nullptr);
    EXPECT_EQ(z.position, 4);
}

TEST(ByteStream, HexTextRoundTrip) {
    ByteStream s(0);
    char* hex = nullptr;
    EXPECT_EQ(s.ToHex(&hex), nullptr);
    EXPECT_EQ(hex, nullptr);
    s.WriteInt32(1);
    EXPECT_EQ(s.ToHex(&hex), hex);
    EXPECT_STREQ(hex, "01000000");
    MemoryManager::Free(hex);

    // Digits of either case are taken in pairs. A lone last digit is dropped, and the first
    // character that is no hex digit ends the reading but keeps the pairs before it.
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0aFf1", {0x0A, 0xFF}},
        {"00ff7F80", {0x00, 0xFF, 0x7F, 0x80}},
        {"x0aff", {}},
        {"0a g0", {0x0A}},
        {"0aG0", {0x0A}},
    };
    for (const Case& c : cases) {
        ByteStream r(0);
        // Old contents that must be gone afterwards, even when no pair is read.
        r.WriteInt32(0xFFFFFFFFu);
        r.FromHex(c.text);
        EXPECT_EQ(Contents(r), c.bytes) << c.text;
        EXPECT_EQ(r.position, 0);
    }
    ByteStream unchanged(0);
    unchanged.WriteInt32(7);
    unchanged.FromHex("");
    EXPECT_EQ(unchanged.position, 4);
}

TEST(ByteStream, WritingToAViewCopiesInsteadOfTouchingTheOwner) {
    uint8_t owner[4] = {1, 2, 3, 4};
    ByteStream view(owner, 4);
    view.position = 4;
    EXPECT_EQ(view.Write("\x05", 1), 1);
    EXPECT_EQ(view.external, 0);
    EXPECT_NE(view.data, owner);
    EXPECT_EQ(view.data[0], 1);
    EXPECT_EQ(view.data[4], 5);
    view.FromHex("zz");
    EXPECT_EQ(view.capacity, 0);
    EXPECT_EQ(owner[3], 4);

    // Room left inside the view does not make it writable.
    ByteStream roomy(owner, 4);
    // Only two bytes are written at position 0, but the whole view is copied first, so byte 2
    // still reads 3.
    EXPECT_EQ(roomy.Write("\x09\x09", 2), 2);
    EXPECT_NE(roomy.data, owner);
    EXPECT_EQ(roomy.data[0], 9);
    EXPECT_EQ(roomy.data[2], 3);
    EXPECT_EQ(owner[0], 1);
    EXPECT_EQ(owner[1], 2);
}

TEST(ByteStream, ZDecompressStream) {
    const std::vector<uint8_t> raw = SampleBytes(100000);
    const std::vector<uint8_t> packed = Compress(raw);
    ASSERT_GT(packed.size(), 0x4000u);  // several input pieces

    // Length-prefixed, followed by more data that stays unread.
    ByteStream source(0);
    source.WriteInt32(static_cast<uint32_t>(packed.size()));
    source.Write(packed.data(), static_cast<int32_t>(packed.size()));
    source.WriteInt32(77);
    // Cuts off spare room left by growth. This has to come before the rewind, since position still
    // marks the end of the contents here.
    source.capacity = source.position;
    source.position = 0;
    ByteStream* out = ZDecompressStream(&source);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->position, 0);
    EXPECT_EQ(Contents(*out), raw);
    // Finding 77 next shows that the source was left right after the packed bytes, although they
    // were read in pieces.
    EXPECT_EQ(source.ReadInt32(), 77);
    delete out;

    // Length 0: the whole source, prefix included, is taken as the stream.
    ByteStream zeroOnly(0);
    zeroOnly.WriteInt32(0);
    zeroOnly.capacity = zeroOnly.position;
    zeroOnly.position = 0;
    // Four zero bytes are no valid zlib header, so nothing is returned.
    EXPECT_EQ(ZDecompressStream(&zeroOnly), nullptr);
    EXPECT_EQ(zeroOnly.position, 4);

    // A source read to its end gives L 0: the whole source is the stream.
    ByteStream whole(packed.data(), static_cast<int64_t>(packed.size()));
    // Reading the length here gives 0 without moving, just like a stored 0, so decompression goes
    // back to the start.
    whole.position = whole.capacity;
    out = ZDecompressStream(&whole);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Contents(*out), raw);
    delete out;

    // A length beyond the contents takes only what is there.
    ByteStream overlong(0);
    overlong.WriteInt32(static_cast<uint32_t>(packed.size() + 100));
    overlong.Write(packed.data(), static_cast<int32_t>(packed.size()));
    overlong.capacity = overlong.position;
    overlong.position = 0;
    out = ZDecompressStream(&overlong);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Contents(*out), raw);
    EXPECT_EQ(overlong.position, overlong.capacity);
    delete out;

    // A `prefix` of 0 stands for the real size of `bytes`. The corrupt entry has a valid zlib
    // header, 78 9C, followed by a block of the reserved type, so it fails only once inflating has
    // begun.
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t prefix;
    } bad[] = {
        {"truncated", std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2), 0},
        {"length beyond a truncated stream", std::vector<uint8_t>(packed.begin(), packed.end() - 10),
         static_cast<uint32_t>(packed.size())},
        {"corrupt", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0},
    };
    for (Bad& b : bad) {
        ByteStream s(0);
        s.WriteInt32(b.prefix ? b.prefix : static_cast<uint32_t>(b.bytes.size()));
        s.Write(b.bytes.data(), static_cast<int32_t>(b.bytes.size()));
        s.capacity = s.position;
        s.position = 0;
        EXPECT_EQ(ZDecompressStream(&s), nullptr) << b.what;
    }
}
