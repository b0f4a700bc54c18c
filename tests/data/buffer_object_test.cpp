// The buffer object: typed round trips by kind and alignment, the end rules
// of each kind, seeking, peek/poke, fill, raw copies and the fast buffer.
#include <climits>
#include <cmath>

#include "buffer_test_util.h"
#include "core/memory_manager.h"

namespace {

// A value written with a type and what reading it back gives.
struct TypedCase {
    // The same type goes to Write and to the read back, so a row tests one type against itself.
    int32_t type;
    Val input;
    // The kind the read must produce, which need not be the kind of the input: BUFFER_U32 comes
    // back as VALUE_INT64, since 4000000000 does not fit an int32.
    uint32_t readKind;
    double number;  // number, int32 or int64 results
    const char* text;
};

std::vector<TypedCase> TypedCases()
{
    // Integer rows include values outside the type's range to pin the wrapping: 300 in one byte is
    // 300 - 256 = 44, and -1 in two unsigned bytes is 65535. The fractions 1.5 and 0.25 are exact
    // in half and single precision, so they can be compared without a tolerance; 1/3 is not, and
    // is only tried as BUFFER_F64.
    return {
        {BUFFER_U8, Val(300), VALUE_INT32, 44, nullptr},
        {BUFFER_S8, Val(-2), VALUE_INT32, -2, nullptr},
        {BUFFER_U16, Val(-1), VALUE_INT32, 65535, nullptr},
        {BUFFER_S16, Val(-300), VALUE_INT32, -300, nullptr},
        {BUFFER_U32, Val(4000000000.0), VALUE_INT64, 4000000000.0, nullptr},
        {BUFFER_S32, Val(-70000), VALUE_INT32, -70000, nullptr},
        {BUFFER_F16, Val(1.5), VALUE_REAL, 1.5, nullptr},
        {BUFFER_F32, Val(0.25), VALUE_REAL, 0.25, nullptr},
        {BUFFER_F64, Val(1.0 / 3.0), VALUE_REAL, 1.0 / 3.0, nullptr},
        {BUFFER_BOOL, Val::Bool(true), VALUE_INT32, 1, nullptr},
        {BUFFER_STRING, Val("héllo"), VALUE_STRING, 0, "héllo"},
        {BUFFER_U64, Val::Int64(-5), VALUE_INT64, -5, nullptr},
        {BUFFER_TEXT, Val("abc"), VALUE_STRING, 0, "abc"},
    };
}

// Checks the kind before choosing which field to compare, because a value of the wrong kind would
// make that field meaningless. The ASSERT leaves only this helper, so the caller's loops go on to
// the next combination.
void ExpectRead(const Val& got, const TypedCase& c, const std::string& where)
{
    ASSERT_EQ(got.kind(), c.readKind) << where;
    const RValue& r = *got.raw();
    switch (c.readKind) {
    case VALUE_STRING: EXPECT_EQ(got.str(), c.text) << where; break;
    case VALUE_INT32: EXPECT_EQ(r.v32, static_cast<int32_t>(c.number)) << where; break;
    case VALUE_INT64: EXPECT_EQ(r.v64, static_cast<int64_t>(c.number)) << where; break;
    default: EXPECT_EQ(r.val, c.number) << where; break;
    }
}

TEST(BufferObject, TypedValuesRoundTripInEveryKindAndAlignment)
{
    for (int32_t kind : {buffer_fixed, buffer_grow, buffer_wrap, buffer_vbuffer}) {
        for (int32_t alignment : {1, 2, 4, 8}) {
            for (const TypedCase& c : TypedCases()) {
                const std::string where = "kind " + std::to_string(kind) + " alignment " +
                                          std::to_string(alignment) + " type " + std::to_string(c.type);
                // A grow buffer starts with no bytes, so these writes also test its growth. The
                // other kinds get 64, more than the longest row needs even at alignment 8, which
                // keeps their end rules out of this test.
                StandardBuffer b(kind == buffer_grow ? 0 : 64, kind, alignment);
                // A byte first, so that the value lands on an aligned position after it.
                Val one(1);
                ASSERT_EQ(b.Write(BUFFER_U8, one.raw()), 0) << where;
                ASSERT_EQ(b.Write(c.type, c.input.raw()), 0) << where;
                if (c.type != BUFFER_STRING && c.type != BUFFER_TEXT) {
                    // The first byte leaves the position at 1, and the second write rounds it up
                    // to the alignment. With alignment 4 and BUFFER_U32 the value starts at 4 and
                    // the position ends at 4 + 4 = 8. Strings are left out because their length is
                    // not fixed by the type.
                    EXPECT_EQ(b.position, alignment + ValueTypeSize(c.type)) << where;
                }
                // Reading must start from the same place as writing, so that both make the same
                // alignment jumps.
                b.Seek(buffer_seek_start, 0);
                EXPECT_EQ(ReadBack(b, BUFFER_U8).raw()->v32, 1) << where;
                ExpectRead(ReadBack(b, c.type), c, where);
            }
        }
    }
}

TEST(BufferObject, ValueTypeSizesAndBadTypes)
{
    // Indexed by type number. Types 0 and 14 lie just outside the valid range, which is why the
    // writes below use them. A size of 0 does not by itself mean a bad type: 11 and 13 also have
    // no fixed size.
    const int32_t expected[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0, 0};
    for (int32_t t = 0; t <= 14; ++t) EXPECT_EQ(ValueTypeSize(t), expected[t]) << t;
    EXPECT_EQ(ValueTypeSize(-1), 0);

    StandardBuffer b(16, buffer_fixed, 1);
    Val v(1);
    // The buffer has room, so -1 can only come from the type; a lack of space gives -2 in the
    // tests below.
    EXPECT_EQ(b.Write(0, v.raw()), -1);
    EXPECT_EQ(b.Write(14, v.raw()), -1);
    int32_t code = 0;
    Val r = ReadBack(b, 14, &code);
    EXPECT_EQ(code, -1);
    // A failed read still fills in its result: here the number 0, next to the code -1.
    EXPECT_TRUE(r.isNum(0));
}

TEST(BufferObject, AlignmentPlacesBytesAndRaisesUsedSize)
{
    StandardBuffer b(16, buffer_fixed, 4);
    Val a(7), c(9);
    b.Write(BUFFER_U8, a.raw());
    b.Write(BUFFER_U8, c.raw());
    // The first write leaves the position at 1, and the second moves on to 4. The three skipped
    // bytes stay 0 but count towards usedSize, which is the end of the last byte written and not
    // the number of bytes stored.
    EXPECT_EQ(Bytes(b, 5), (std::vector<uint8_t>{7, 0, 0, 0, 9}));
    EXPECT_EQ(b.usedSize, 5);
    // Alignment requests round up to a power of two, at most 1024.
    EXPECT_EQ(StandardBuffer(1, buffer_fixed, 3).alignment, 4);
    EXPECT_EQ(StandardBuffer(1, buffer_fixed, 0).alignment, 1);
    EXPECT_EQ(StandardBuffer(1, buffer_fixed, 5000).alignment, 1024);
    StandardBuffer big(8, buffer_fixed, 1024);
    // The alignment also applies to the address of the memory itself, not only to positions within
    // it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.data) % 1024, 0u);
}

TEST(BufferObject, GrowBufferDoublesForTypedWrites)
{
    StandardBuffer b(0, buffer_grow, 1);
    Val v(1);
    b.Write(BUFFER_U32, v.raw());
    // Doubling from 0 would never get anywhere, so the first write has to set a size of its own,
    // here the 4 bytes it needs.
    EXPECT_EQ(b.size, 4);
    b.Write(BUFFER_U8, v.raw());
    // The byte goes to position 4 and needs 5 bytes, so 4 doubles to 8.
    EXPECT_EQ(b.size, 8);
    b.Seek(buffer_seek_start, 8);
    b.Write(BUFFER_U8, v.raw());
    EXPECT_EQ(b.size, 16);
    // The capacity is 16, but usedSize is only 9: the byte written at position 8 is the last one.
    EXPECT_EQ(b.usedSize, 9);
    // A write far past the end grows by doubling until it fits.
    b.Seek(buffer_seek_start, 100);
    // The value needs 100 + 8 = 108 bytes, so the size goes 16, 32, 64, 128.
    b.Write(BUFFER_F64, v.raw());
    EXPECT_EQ(b.size, 128);
    // A position that no buffer can reach is refused, not grown.
    b.Seek(buffer_seek_start, INT32_MAX - 2);
    // Position plus 8 would overflow an int32, so the sum must be checked before it is used as a
    // size. The refusal leaves the buffer as it was.
    EXPECT_EQ(b.Write(BUFFER_F64, v.raw()), -2);
    EXPECT_EQ(b.size, 128);
}

TEST(BufferObject, WrapBufferStraddlesTheEndAndCarriesTheAlignmentPhase)
{
    // The size is not a multiple of the alignment, so a pass round the end shifts which positions
    // count as aligned.
    StandardBuffer b(6, buffer_wrap, 4);
    Val x(0x04030201), y(0x08070605), z(0x0C0B0A09);
    ASSERT_EQ(b.Write(BUFFER_U32, x.raw()), 0);
    ASSERT_EQ(b.Write(BUFFER_U32, y.raw()), 0);
    // The second value starts at 4: bytes 5 and 6 fill the end, and 7 and 8 go on over positions 0
    // and 1.
    EXPECT_EQ(Bytes(b, 6), (std::vector<uint8_t>{7, 8, 3, 4, 5, 6}));
    EXPECT_EQ(b.wrapOffset, 2);
    EXPECT_EQ(b.position, 2);
    // Counted without wrapping, this write starts at 6 + 2 = 8, a multiple of 4, so it needs no
    // padding. Looking at position 2 alone would round up to 4 and leave a gap; wrapOffset carries
    // the difference.
    ASSERT_EQ(b.Write(BUFFER_U32, z.raw()), 0);
    EXPECT_EQ(Bytes(b, 6), (std::vector<uint8_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(b.usedSize, 6);
    // Reading follows the same path round the end.
    b.Seek(buffer_seek_start, 4);
    // The bytes come from positions 4, 5, 0 and 1, which hold 0B 0C 07 08; with the lowest byte
    // first that is 0x08070C0B.
    EXPECT_EQ(ReadBack(b, BUFFER_U32).raw()->v64, 0x08070C0B);
}

TEST(BufferObject, WrapPositionsFarPastTheEndComeBackAtOnce)
{
    StandardBuffer b(1, buffer_wrap, 1);
    // The worst case for coming back into range: taking off the size one step at a time would need
    // about two billion steps in a buffer of one byte.
    b.Seek(buffer_seek_start, INT32_MAX);
    Val v(5);
    EXPECT_EQ(b.Write(BUFFER_U8, v.raw()), 0);
    EXPECT_EQ(b.data[0], 5);
    // INT32_MIN has no positive counterpart in an int32, so moving back by it must not rely on
    // negating it.
    EXPECT_EQ(b.Seek(buffer_seek_relative, INT32_MIN), 0);
    // A text longer than the buffer leaves its last bytes.
    StandardBuffer t(3, buffer_wrap, 1);
    Val s("abcdefg");
    t.Write(BUFFER_TEXT, s.raw());
    // "abc" fills the buffer, "def" overwrites it and "g" lands on position 0, giving "gef". No
    // terminator is written for BUFFER_TEXT.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.data), 3), "gef");
    // A wrap buffer of no bytes refuses instead of looping.
    StandardBuffer empty(0, buffer_wrap, 1);
    EXPECT_EQ(empty.Write(BUFFER_U8, v.raw()), -2);
    int32_t code = 0;
    EXPECT_TRUE(ReadBack(empty, BUFFER_U8, &code).isNum(-3));
    EXPECT_EQ(code, -1);
}

TEST(BufferObject, FixedBufferRefusesAtTheEnd)
{
    StandardBuffer b(3, buffer_fixed, 1);
    Val v(1);
    // Four bytes do not fit in three. Nothing is written in part and the position stays where it
    // was.
    EXPECT_EQ(b.Write(BUFFER_U32, v.raw()), -2);
    EXPECT_EQ(b.position, 0);
    b.Seek(buffer_seek_start, 3);
    int32_t code = 0;
    // A read past the end reports twice: the result is the number -3, while the returned code is
    // -1.
    EXPECT_TRUE(ReadBack(b, BUFFER_U8, &code).isNum(-3));
    EXPECT_EQ(code, -1);
    b.Seek(buffer_seek_start, 1);
    // Two bytes are left, but a four-byte read does not return a shortened value.
    EXPECT_TRUE(ReadBack(b, BUFFER_U32, &code).isNum(-3));
    EXPECT_EQ(code, -1);
}

TEST(BufferObject, TextReadsStopAtZeroOrAtTheEnd)
{
    StandardBuffer b(8, buffer_fixed, 1);
    std::memcpy(b.data, "ab\0cdefg", 8);
    EXPECT_TRUE(ReadBack(b, BUFFER_STRING).isStr("ab"));
    // The position moves past the zero byte as well, so the next read starts at "c".
    EXPECT_EQ(b.position, 3);
    EXPECT_TRUE(ReadBack(b, BUFFER_TEXT).isStr("cdefg"));
    // The text ends at the buffer's end without a zero, yet the position moves by one more than
    // its 5 characters: 3 + 5 + 1 = 9, one past the size.
    EXPECT_EQ(b.position, 9);
    // WriteString of no text writes the text "\x04"; ReadString copies it back.
    StandardBuffer s(0, buffer_grow, 1);
    EXPECT_EQ(s.WriteString(nullptr), 0);
    EXPECT_EQ(s.WriteString("hi"), 0);
    s.Seek(buffer_seek_start, 0);
    // ReadString returns a block that belongs to the caller, so both must go back through
    // MemoryManager::Free.
    char* first = s.ReadString();
    char* second = s.ReadString();
    EXPECT_STREQ(first, "\x04");
    EXPECT_STREQ(second, "hi");
    s.Seek(buffer_seek_end, 0);
    // With the position at the end there is nothing to read, and the result is null, not an empty
    // string.
    EXPECT_EQ(s.ReadString(), nullptr);
    MemoryManager::Free(first);
    MemoryManager::Free(second);
    EXPECT_EQ(KindOf(s.scratch), VALUE_UNDEFINED);
}

TEST(BufferObject, SeekByBase)
{
    StandardBuffer b(10, buffer_fixed, 1);
    // From the end, the offset counts backwards: 10 - 2 = 8. The result is held between 0 and the
    // size, as the next two lines show.
    EXPECT_EQ(b.Seek(buffer_seek_end, 2), 8);
    EXPECT_EQ(b.Seek(buffer_seek_end, 50), 0);
    EXPECT_EQ(b.Seek(buffer_seek_end, -5), 10);
    // From the start, a fixed buffer accepts a position past its end; only negative ones are
    // raised to 0.
    EXPECT_EQ(b.Seek(buffer_seek_start, 20), 20);
    EXPECT_EQ(b.Seek(buffer_seek_start, -3), 0);
    EXPECT_EQ(b.Seek(buffer_seek_relative, -4), 0);
    EXPECT_EQ(b.Seek(buffer_seek_relative, 14), 14);
    // An unknown base leaves the position alone and returns it.
    EXPECT_EQ(b.Seek(7, 3), 14);
    // 14 + INT32_MAX would overflow, so the sum stops at INT32_MAX.
    EXPECT_EQ(b.Seek(buffer_seek_relative, INT32_MAX), INT32_MAX);

    StandardBuffer w(6, buffer_wrap, 4);
    // 8 wraps to 8 - 6 = 2 and wrapOffset records the shift. Going back 4 crosses the start again,
    // to 4, and undoes it.
    EXPECT_EQ(w.Seek(buffer_seek_relative, 8), 2);
    EXPECT_EQ(w.wrapOffset, 2);
    EXPECT_EQ(w.Seek(buffer_seek_relative, -4), 4);
    EXPECT_EQ(w.wrapOffset, 0);
}

TEST(BufferObject, HalfPrecisionEncoding)
{
    // The rows sit on the edges of the format. 1.00048828125 is exactly halfway between two halves
    // and must round up to 0x3C01, where rounding ties to even would give 0x3C00. 65504 is the
    // largest finite half, and 65520 is halfway to the next step, so it becomes infinity. 1e-10 is
    // too small even for the smallest subnormal, 2 to the power -24, and becomes 0.
    const struct {
        double value;
        uint16_t half;
    } cases[] = {
        {1.0, 0x3C00},      {1.00048828125, 0x3C01}, {65504.0, 0x7BFF}, {65520.0, 0x7C00},
        {100000.0, 0x7C00}, {1e-10, 0x0000},         {-2.0, 0xC000},    {std::ldexp(1.0, -24), 0x0001},
        {-0.0, 0x8000},     {NAN, 0x7E00},           {-INFINITY, 0xFC00},
    };
    for (const auto& c : cases) EXPECT_EQ(HalfFromReal(c.value), c.half) << c.value;
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(HalfToFloat(0xFC00), -INFINITY);
    // NaN never equals anything, itself included, so it needs isnan.
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7C01)));
}

TEST(BufferObject, PeekAndPokeLeaveThePositionAndStayInRange)
{
    StandardBuffer b(8, buffer_fixed, 4);
    Val v(0x1234);
    // Offset 6 is used as it stands, though the buffer has alignment 4: poke and peek do not
    // align.
    b.Poke(6, BUFFER_U16, v.raw());
    EXPECT_EQ(b.usedSize, 8);
    EXPECT_EQ(b.position, 0);
    b.Poke(7, BUFFER_U16, v.raw());  // does not fit: nothing written
    b.Poke(-1, BUFFER_U8, v.raw());
    // The first poke put 0x34 at 6 and 0x12 at 7, so an unchanged byte 7 shows that the second one
    // wrote nothing.
    EXPECT_EQ(b.data[7], 0x12);
    RValue out;
    // Sets a known kind, so that a peek which leaves its result untouched can be told from one
    // that fills it.
    InitUndefined(out);
    b.Peek(7, BUFFER_U16, &out);
    EXPECT_EQ(out.kind, VALUE_UNDEFINED);
    b.Peek(6, BUFFER_U16, &out);
    EXPECT_EQ(out.v32, 0x1234);
    // At the very end a string peek gives an empty string where a number would give nothing. It is
    // a real string value and has to be freed.
    b.Peek(8, BUFFER_STRING, &out);
    EXPECT_EQ(KindOf(out), VALUE_STRING);
    EXPECT_STREQ(GetStringOrEmpty(&out), "");
    FreeRValue(&out);
    b.Peek(0, 99, &out);
    EXPECT_EQ(out.kind, VALUE_REAL);
    EXPECT_EQ(b.position, 0);

    StandardBuffer w(4, buffer_wrap, 1);
    Val u(0x44332211);
    // Offset 6 wraps to 2, so 11 and 22 go to positions 2 and 3, and 33 and 44 to 0 and 1. The
    // peek at 10 wraps to the same place.
    w.Poke(6, BUFFER_U32, u.raw());
    EXPECT_EQ(Bytes(w, 4), (std::vector<uint8_t>{0x33, 0x44, 0x11, 0x22}));
    w.Peek(10, BUFFER_U32, &out);
    EXPECT_EQ(out.v64, 0x44332211);
}

TEST(BufferObject, FillPlacesValuesAtAlignmentStepsOrStrides)
{
    StandardBuffer a(6, buffer_fixed, 1);
    std::memset(a.data, 0xEE, 6);
    Val v(0x0201);
    // Values go to 0 and 2. The fifth byte has no room for a whole value and is set to 0 instead
    // of taking half of one; byte 5 is outside the range and keeps 0xEE.
    a.Fill(0, 5, BUFFER_U16, v.raw(), -1, true);
    EXPECT_EQ(Bytes(a, 6), (std::vector<uint8_t>{1, 2, 1, 2, 0, 0xEE}));
    EXPECT_EQ(a.usedSize, 5);

    StandardBuffer b(8, buffer_fixed, 4);
    std::memset(b.data, 0xEE, 8);
    Val one(7);
    // A size of -1 runs to the end. With no stride given, values are 4 bytes apart, as the
    // alignment asks, and the gaps are cleared.
    b.Fill(0, -1, BUFFER_U8, one.raw(), -1, true);
    EXPECT_EQ(Bytes(b, 8), (std::vector<uint8_t>{7, 0, 0, 0, 7, 0, 0, 0}));

    StandardBuffer c(8, buffer_fixed, 1);
    std::memset(c.data, 0xEE, 8);
    Val w(0x04030201);
    c.Fill(1, 7, BUFFER_U32, w.raw(), 3, false);  // values cut to 3 bytes every 3 bytes
    // The range covers bytes 1 to 7. Values start at 1 and 4; the one byte left at 7 is too short
    // for a third, and with the last argument false it is left alone.
    EXPECT_EQ(Bytes(c, 8), (std::vector<uint8_t>{0xEE, 1, 2, 3, 1, 2, 3, 0xEE}));

    StandardBuffer d(4, buffer_wrap, 1);
    d.Fill(3, 3, BUFFER_U8, one.raw(), -1, true);
    // Three bytes from position 3 are 3, 0 and 1, so only position 2 keeps its old 0.
    EXPECT_EQ(Bytes(d, 4), (std::vector<uint8_t>{7, 7, 0, 7}));
    // A text of no bytes places nothing and still ends.
    Val empty("");
    d.Fill(0, -1, BUFFER_TEXT, empty.raw(), -1, true);
    EXPECT_EQ(Bytes(d, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Offsets outside a non-wrapping buffer do nothing.
    c.Fill(8, 1, BUFFER_U8, one.raw(), -1, true);
    c.Fill(-1, 1, BUFFER_U8, one.raw(), -1, true);
    EXPECT_EQ(c.data[7], 0xEE);
}

TEST(BufferObject, RawBytesClipGrowAndWrap)
{
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    StandardBuffer f(4, buffer_fixed, 4);
    f.Seek(buffer_seek_start, 1);
    // Raw writes ignore the alignment of 4 and start at position 1. Three of the six bytes fit,
    // and the count written is returned instead of an error.
    EXPECT_EQ(f.WriteBytes(src, 1, 6), 3);
    EXPECT_EQ(f.position, 4);
    EXPECT_EQ(f.WriteBytes(src, 1, 1), 0);

    StandardBuffer g(2, buffer_grow, 1);
    g.Seek(buffer_seek_start, 1);
    EXPECT_EQ(g.WriteBytes(src, 2, 3), 6);
    // A raw write grows to exactly what it needs, 1 + 6 = 7, where a typed write would double.
    EXPECT_EQ(g.size, 7);

    StandardBuffer w(4, buffer_wrap, 1);
    w.Seek(buffer_seek_start, 3);
    EXPECT_EQ(w.WriteBytes(src, 1, 6), 6);
    // Byte 1 goes to position 3, 2 to 5 fill positions 0 to 3, and 6 overwrites position 0.
    EXPECT_EQ(Bytes(w, 4), (std::vector<uint8_t>{6, 3, 4, 5}));
    EXPECT_EQ(w.position, 1);
    uint8_t out[6] = {};
    w.Seek(buffer_seek_start, 2);
    EXPECT_EQ(w.ReadBytes(out, 6), 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{4, 5, 6, 3, 4, 5}));

    // WriteArray takes BUFFER_U8 only. The next call has the right type but f is full, so it gets
    // -2.
    EXPECT_EQ(f.WriteArray(BUFFER_S8, src, 1), -4);
    EXPECT_EQ(f.WriteArray(BUFFER_U8, src, 1), -2);
    StandardBuffer h(4, buffer_grow, 1);
    h.Seek(buffer_seek_start, 2);
    EXPECT_EQ(h.WriteArray(BUFFER_U8, src, 3), 0);
    // 2 + 3 = 5 bytes do not fit in 4, and this path doubles to 8, unlike WriteBytes above.
    EXPECT_EQ(h.size, 8);
    EXPECT_EQ(h.position, 5);
}

TEST(BufferObject, CopyFromMemoryAndCopyBetweenBuffers)
{
    const uint8_t src[4] = {1, 2, 3, 4};
    StandardBuffer f(4, buffer_fixed, 1);
    // The result is the end position in the destination, not the count: bytes 2 and 3 go to offset
    // 2, and 2 + 2 = 4.
    EXPECT_EQ(CopyFromMemory(&f, src, 4, 1, -1, 2, false, false, false), 4);
    EXPECT_EQ(Bytes(f, 4), (std::vector<uint8_t>{0, 0, 2, 3}));
    EXPECT_EQ(CopyFromMemory(&f, src, 4, 0, 1, 4, false, false, false), -1);
    EXPECT_EQ(CopyFromMemory(&f, src, 0, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(CopyFromMemory(nullptr, src, 4, 0, 1, 0, false, false, false), -1);

    StandardBuffer w(3, buffer_wrap, 1);
    // Destination -1 means position 2. The source wraps too and supplies 4, 1, 2, 3, 4, whose last
    // two overwrite positions 2 and 0. The end is (2 + 5) % 3 = 1.
    EXPECT_EQ(CopyFromMemory(&w, src, 4, 3, 5, -1, false, true, true), 1);
    EXPECT_EQ(Bytes(w, 3), (std::vector<uint8_t>{4, 2, 3}));
    // A huge count over tiny wrapping buffers ends at once.
    const uint8_t one = 9;
    EXPECT_EQ(CopyFromMemory(&w, &one, 1, 0, INT32_MAX, 0, false, true, true), INT32_MAX % 3);

    StandardBuffer g(0, buffer_grow, 1);
    EXPECT_EQ(CopyFromMemory(&g, src, 4, 0, 4, -3, true, false, false), 4);
    EXPECT_EQ(g.size, 4);
    // The end would pass INT32_MAX, so the copy is refused.
    EXPECT_EQ(CopyFromMemory(&g, src, 4, 0, 4, INT32_MAX - 2, true, false, false), -1);

    uint8_t out[8] = {};
    EXPECT_EQ(CopyToMemory(out, 8, src, 4, 2, 5, true), 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{3, 4, 1, 2, 3}));
    EXPECT_EQ(CopyToMemory(out, 2, src, 4, 0, -1, false), 2);
    EXPECT_EQ(CopyToMemory(out, 0, src, 4, 0, -1, false), -1);

    // Copy reads up to the capacity but needs used bytes at the offset.
    StandardBuffer a(4, buffer_fixed, 1), d(0, buffer_grow, 1);
    // Writing through data does not change usedSize, which is still 0, so the first Copy finds no
    // used byte and does nothing.
    std::memcpy(a.data, src, 4);
    a.Copy(0, 4, &d, 0);
    EXPECT_EQ(d.size, 0);
    a.usedSize = 1;
    a.Copy(0, 4, &d, 2);
    EXPECT_EQ(d.size, 6);
    // Offset 2 in an empty grow buffer leaves two zero bytes in front of the copied ones.
    EXPECT_EQ(Bytes(d, 6), (std::vector<uint8_t>{0, 0, 1, 2, 3, 4}));
}

TEST(BufferObject, ResizeKeepsBytesAndResetsAPositionOutside)
{
    StandardBuffer b(8, buffer_fixed, 1);
    std::memcpy(b.data, "abcdefgh", 8);
    b.Seek(buffer_seek_start, 6);
    b.Resize(4);
    EXPECT_EQ(b.size, 4);
    // Position 6 no longer exists, and it goes back to 0, not to the new end.
    EXPECT_EQ(b.position, 0);
    b.Resize(6);
    // The bytes cut off by the shrink are gone: growing again adds zeros, not "ef".
    EXPECT_EQ(Bytes(b, 6), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 0, 0}));
    b.Resize(-1);
    EXPECT_EQ(b.size, 6);
    // A buffer over memory it does not own takes its own block on resize.
    uint8_t outside[4] = {1, 2, 3, 4};
    StandardBuffer over(outside, 4, buffer_fixed, 1, false);
    // The array is on the stack and cannot be resized, so the bytes must be copied to a new block,
    // which the buffer then owns and frees.
    over.Resize(8);
    EXPECT_NE(over.data, outside);
    EXPECT_TRUE(over.ownsMemory);
    EXPECT_EQ(over.data[3], 4);
}

TEST(BufferObject, FastBufferHoldsBytesOnly)
{
    FastBuffer b(2, buffer_fast, 8);
    Val v(258), s(1);
    // Any type but BUFFER_U8 is refused with -4, before the value matters.
    EXPECT_EQ(b.Write(BUFFER_S8, v.raw()), -4);
    EXPECT_EQ(b.Write(BUFFER_U8, v.raw()), 0);
    // The second byte goes to position 1 although alignment 8 was asked for, so two writes fill
    // the buffer.
    EXPECT_EQ(b.Write(BUFFER_U8, s.raw()), 0);
    EXPECT_EQ(b.Write(BUFFER_U8, s.raw()), -2);
    EXPECT_EQ(b.usedSize, 2);
    b.Seek(buffer_seek_start, 0);
    Val r = ReadBack(b, BUFFER_U8);
    EXPECT_TRUE(r.isNum(2));
    EXPECT_EQ(b.position, 1);
    int32_t code = 0;
    EXPECT_TRUE(ReadBack(b, BUFFER_U16, &code).isNum(0));
    EXPECT_EQ(code, -4);
    b.Seek(buffer_seek_start, 2);
    ReadBack(b, BUFFER_U8, &code);
    // At the end the code is -2, where the standard buffer's read returns -1.
    EXPECT_EQ(code, -2);
    RValue out;
    b.Peek(1, BUFFER_U8, &out);
    EXPECT_TRUE(out.kind == VALUE_REAL && out.val == 1);
    // Out of range, this peek gives a real 0; the standard buffer leaves the result untouched.
    b.Peek(2, BUFFER_U8, &out);
    EXPECT_TRUE(out.kind == VALUE_REAL && out.val == 0);
    b.Poke(0, BUFFER_U8, s.raw());
    b.Poke(5, BUFFER_U8, v.raw());
    EXPECT_EQ(Bytes(b, 2), (std::vector<uint8_t>{1, 1}));
}

TEST(BufferObject, ServesValueSerialisation)
{
    StandardBuffer b(0, buffer_grow, 1);
    ITypedBuffer& items = b;
    Val n(12.5), t("text");
    items.WriteItem(BUFFER_F64, n.raw());
    items.WriteItem(BUFFER_STRING, t.raw());
    b.Seek(buffer_seek_start, 0);
    // Counted from the position, hence the seek first: 8 bytes for the number and 5 for "text"
    // with its zero.
    EXPECT_EQ(items.BytesLeft(), 13);
    RValue out;
    items.ReadItem(BUFFER_F64, &out);
    EXPECT_EQ(out.val, 12.5);
    items.ReadItem(BUFFER_STRING, &out);
    EXPECT_STREQ(GetStringOrEmpty(&out), "text");
    FreeRValue(&out);
    EXPECT_EQ(items.BytesLeft(), 0);
}

} // namespace
