/*
 * Checks how one input is written as a difference from another, and the bit reader and writer
 * underneath. The delta tests encode into a local buffer, then decode starting from a copy of the
 * reference, because the bits hold just the change. Reader and writer must stop at the same
 * offset, since several deltas are packed back to back with no length between them. Other tests
 * feed cut or invalid bits, and check the text form, bit access and buffer limits.
 */
#include "rollback/bitvector.h"
#include "rollback/game_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

GameInput MakeInput(std::vector<uint8_t> bytes) {
    GameInput input;
    input.Init(bytes.data(), static_cast<int32_t>(bytes.size()));
    return input;
}

struct DeltaCase {
    const char* name;
    std::vector<uint8_t> reference;
    std::vector<uint8_t> current;
    uint32_t expectedBits;
    int expectedMode;  // -1: unchanged
};

TEST(GameInputDelta, ChoosesTheCheapestFormAndRoundTrips) {
    std::vector<uint8_t> big(30, 0);
    std::vector<uint8_t> bigChanged = big;
    // Three changed bits within one byte, placed so that naming the byte costs less than naming
    // each bit. Sending all thirty bytes would take 3 + 240 = 243 bits against the expected 21.
    bigChanged[17] = 0x07;
    // Expected sizes include the header. Equal inputs cost a single flag bit with no mode after
    // it. A change costs the flag plus two mode bits, so four raw bytes in mode 2 make 3 + 32 =
    // 35.
    const DeltaCase cases[] = {
        {"equal", {1, 2}, {1, 2}, 1, -1},
        {"one bit of two bytes", {0, 0}, {0, 0x10}, 10, 0},
        {"every bit of four bytes", {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 35, 2},
        {"three bits of one byte in thirty", big, bigChanged, 21, 1},
    };
    for (const DeltaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GameInput reference = MakeInput(c.reference);
        const GameInput current = MakeInput(c.current);
        uint8_t buffer[64] = {};
        BitVectorWriter writer(buffer, sizeof buffer * 8);
        current.EncodeDelta(reference, writer);
        EXPECT_EQ(writer.Offset(), c.expectedBits);
        if (c.expectedMode >= 0) {
            // A separate reader looks at the flag and mode, so the decoding below still starts at
            // bit 0.
            BitVectorReader peek(buffer, writer.Offset());
            EXPECT_TRUE(peek.ReadBit());
            EXPECT_EQ(peek.Read2(), c.expectedMode);
        }

        GameInput decoded = reference;
        BitVectorReader reader(buffer, writer.Offset());
        ASSERT_TRUE(decoded.DecodeDelta(reader, true));
        EXPECT_EQ(reader.Offset(), writer.Offset());
        EXPECT_TRUE(decoded.Equal(current));

        // With false the decoder walks over the delta without applying it. It must advance just as
        // far as a real decode, or the next delta in a packet would be read from the wrong bit.
        GameInput untouched = reference;
        BitVectorReader skipper(buffer, writer.Offset());
        ASSERT_TRUE(untouched.DecodeDelta(skipper, false));
        EXPECT_EQ(skipper.Offset(), writer.Offset());
        // Compares the whole storage array, so a stray write past the input's size would show too.
        EXPECT_EQ(std::memcmp(untouched.bits, reference.bits, sizeof reference.bits), 0);
    }
}

TEST(GameInputDelta, RunsOfInputsDecodeEachAgainstThePrevious) {
    std::vector<GameInput> run;
    for (uint8_t i = 0; i < 20; ++i) {
        // The first byte changes each time and wraps (7 * 37 = 259 is stored as 3), the second
        // changes every third input, and the third differs just from the all-zero start. The run
        // therefore mixes small and larger deltas.
        run.push_back(MakeInput({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i / 3), 0x80}));
    }
    uint8_t buffer[512] = {};
    BitVectorWriter writer(buffer, sizeof buffer * 8);
    GameInput last = MakeInput({0, 0, 0});
    for (const GameInput& input : run) {
        input.EncodeDelta(last, writer);
        last = input;
    }
    BitVectorReader reader(buffer, writer.Offset());
    GameInput decoded = MakeInput({0, 0, 0});
    // decoded is never reset: after each round it holds the previous input, which is the reference
    // the writer used for the next delta.
    for (const GameInput& input : run) {
        ASSERT_TRUE(decoded.DecodeDelta(reader, true));
        EXPECT_TRUE(decoded.Equal(input));
    }
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(GameInputDelta, MalformedBitsAreRefusedNotTrusted) {
    // Cut short: a changed input whose body is missing.
    const GameInput reference = MakeInput({0, 0, 0, 0});
    const GameInput current = MakeInput({0xFF, 0x01, 0x02, 0x03});
    uint8_t buffer[16] = {};
    BitVectorWriter writer(buffer, sizeof buffer * 8);
    current.EncodeDelta(reference, writer);
    // Tries every shorter length, from no bits at all to one bit missing. Each round starts from a
    // new copy, so one failed decode cannot influence the next.
    for (uint32_t cut = 0; cut < writer.Offset(); ++cut) {
        GameInput target = reference;
        BitVectorReader reader(buffer, cut);
        EXPECT_FALSE(target.DecodeDelta(reader, true)) << cut;
    }

    // A byte index past the input's size (mode 1, index 9 of a 2-byte input).
    uint8_t forged[8] = {};
    BitVectorWriter forger(forged, sizeof forged * 8);
    // The message is complete, with 1 + 2 + 1 + 4 + 8 + 1 = 17 bits, so running out of bits cannot
    // be the reason for the refusal. Index 9 fits the 4-bit field but not a 2-byte input.
    forger.WriteBit(true);
    forger.Write2(1);
    forger.WriteBit(true);
    forger.Write4(9);
    forger.Write8(0xAA);
    forger.WriteBit(false);
    GameInput small = MakeInput({1, 2});
    BitVectorReader reader(forged, forger.Offset());
    EXPECT_FALSE(small.DecodeDelta(reader, true));
    // bits[9] exists in the storage although the input has two bytes, so this shows that the value
    // 0xAA was not written before the refusal.
    EXPECT_EQ(small.bits[9], 0);
}

TEST(GameInput, DescribeEqualAndBitAccess) {
    GameInput input = MakeInput({5});
    input.generation = 3;
    input.frame = 7;
    char text[1024];
    input.Describe(text, sizeof text);
    // Bits are printed lowest first: 5 is 1 + 4, so positions 0 and 2 are set.
    EXPECT_STREQ(text, "(gen: 3, frame: 7, size: 1, bits: 10100000)");

    GameInput two = MakeInput({0, 0});
    two.Set(9);
    EXPECT_TRUE(two.Value(9));
    // Bit 9 is bit 1 of byte 1, hence the value 2.
    EXPECT_EQ(two.bits[1], 2);
    two.Clear(9);
    EXPECT_FALSE(two.Value(9));

    // Size counts as well as content: an extra zero byte makes two inputs unequal.
    EXPECT_FALSE(MakeInput({1}).Equal(MakeInput({1, 0})));
    EXPECT_FALSE(MakeInput({1, 2}).Equal(MakeInput({1, 3})));
    EXPECT_TRUE(MakeInput({1, 2}).Equal(MakeInput({1, 2})));
}

TEST(BitVector, ZeroBitReadsAndLongBuffers) {
    std::vector<uint8_t> buffer(300, 0);
    BitVectorWriter writer(buffer.data(), buffer.size() * 8);
    for (int i = 0; i < 290; ++i) writer.Write8(static_cast<uint8_t>(i));
    // The limit is what was written, 290 * 8 = 2320 bits, not the 300-byte buffer, so the final
    // one-bit read must fail although spare bytes follow.
    BitVectorReader reader(buffer.data(), writer.Offset());
    EXPECT_EQ(reader.ReadBits(0), 0);
    EXPECT_EQ(reader.Offset(), 0u);
    for (int i = 0; i < 290; ++i) ASSERT_EQ(reader.Read8(), static_cast<uint8_t>(i));
    uint8_t out = 0;
    EXPECT_FALSE(reader.TryReadBits(1, out));
}

TEST(BitVectorDeathTest, OverrunIsAFatalCheck) {
    uint8_t buffer[1] = {};
    // The ninth bit overruns an 8-bit buffer. EXPECT_EXIT runs the block in a child process, so
    // the exit does not end the test run.
    EXPECT_EXIT(
        {
            BitVectorWriter writer(buffer, 8);
            writer.Write8(1);
            writer.WriteBit(true);
        },
        testing::ExitedWithCode(1), "Assertion: \\(_offset \\+ number_of_bits\\) <= _size");
}

}  // namespace
