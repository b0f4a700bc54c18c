/*
 * Checks the text listing of bytecode, the size and branch arithmetic behind it, and the
 * renumbering of older opcodes. Line packs words into a byte block, formats the instruction at pc
 * using three small name lookups, and strips the location prefix. Words are copied in the
 * machine's byte order while the expected hex columns are little-endian, so the tests need a
 * little-endian machine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/bytecode.h"

namespace {

const char* StringAt(uint32_t index)
{
    return index == 2 ? "two" : nullptr;
}

const char* VariableAt(int32_t id)
{
    // The top bits of the operand count too: 100001 with 0xA0000000 prints $speed$, but with
    // 0x80000000 it prints $unknown$.
    return id == 100001 ? "speed" : nullptr;
}

const char* BuiltinAt(int32_t index)
{
    // An index with no name falls back to its number, as the call.i row with 100004 shows.
    return index == 3 ? "abs" : nullptr;
}

// The listing line of one instruction without its location prefix.
std::string Line(std::vector<uint32_t> words, uint32_t pc = 0, uint32_t* next = nullptr)
{
    ListingNames names;
    names.stringText = StringAt;
    names.variableName = VariableAt;
    names.builtinName = BuiltinAt;
    std::vector<uint8_t> block(words.size() * 4);
    std::memcpy(block.data(), words.data(), block.size());
    std::string line;
    const uint32_t n = Bytecode_FormatInstruction(names, block.data(), static_cast<uint32_t>(block.size()), pc, line);
    if (next)
        *next = n;
    return line.substr(line.find(']') + 2);
}

TEST(BytecodeListing, LinesFollowTheListingLayout)
{
    double half = 0.5;
    // 0.5 is stored as 0x3FE0000000000000, so in memory order the zero word comes first and the
    // listing shows 000000000000e03f.
    uint32_t h[2];
    std::memcpy(h, &half, 8);
    // The hex column shows bytes in memory order, so 0x840F0005 reads 05000f84. The low 16 bits
    // are a signed value: 0xFFF6 prints as -10.
    const struct {
        std::vector<uint32_t> words;
        const char* line;
    } cases[] = {
        {{0x840F0005u}, "00000000 : 05000f84                 push.i.e  5\n"},
        {{0xFFFF0000u}, "00000000 : 0000ffff                 break     0\n"},
        {{0xFFFFFFF6u}, "00000000 : f6ffffff                 break     -10\n"},
        {{0xFF0FFFFFu}, "00000000 : ffff0fff                 chkindex  -1\n"},
        {{0xFF0FFFF7u}, "00000000 : f7ff0fff                 restorearef-9\n"},
        {{0x07520000u}, "00000000 : 00005207                 conv.i.v  \n"},
        {{0xC0000000u, h[0], h[1]}, "00000000 : 000000c0000000000000e03f push.d    0.500000\n"},
        {{0xC0060000u, 2}, "00000000 : 000006c002000000         push.s    \"two\"\n"},
        {{0xC0040000u, 1}, "00000000 : 000004c001000000         push.b    true\n"},
        {{0xC0050000u, 0xA0000000u | 100001u}, "00000000 : 000005c0a18601a0         push.v    $speed$\n"},
        {{0xC0050000u, 0x80000000u | 100001u}, "00000000 : 000005c0a1860180         push.v    $unknown$\n"},
        {{0xD9020001u, 3}, "00000000 : 010002d903000000         call.i    abs\n"},
        {{0xD9020001u, 100004}, "00000000 : 010002d9a4860100         call.i    100004\n"},
        {{0x01000000u}, "00000000 : 00000001                 unknown.d.d\n"},
        {{0xC0080000u}, "00000000 : 000008c0                 push.~    \n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Line(c.words), c.line);
}

TEST(BytecodeListing, BranchTargetsAndSizes)
{
    uint32_t next = 0;
    // The low 23 bits are all set, which is -1 word or -4 bytes, so the branch at 8 goes to 4.
    EXPECT_EQ(Line({0, 0, 0xB67FFFFFu}, 8, &next), "00000008 : ffff7fb6                 b         0x00000004\n");
    EXPECT_EQ(next, 12u);
    // Only the sign bit of the 23 is set: -4194304 words times 4 bytes.
    EXPECT_EQ(Instr_BranchOffset(0xB6400000u), -16777216);
    EXPECT_EQ(Instr_BranchOffset(0xB6000003u), 12);
    // Type e and the no-value types carry no operand words even with the operand flag.
    for (uint32_t type : {8u, 9u, 10u, 14u, 15u})
        EXPECT_EQ(Bytecode_InstructionSize(0xC0000000u | (type << 16)), 4u) << type;
    EXPECT_EQ(Bytecode_InstructionSize(0x99050000u), 4u);
    EXPECT_EQ(Bytecode_InstructionSize(0xD9020000u), 8u);
    // An operand cut by the block end is shown as such and ends the walk.
    EXPECT_EQ(Line({0xC0000000u, 0}, 0, &next), "00000000 : 000000c000000000         push.d    <truncated>\n");
    // The instruction needs 4 + 8 = 12 bytes but the block has 8, so the walk stops at the block's
    // end.
    EXPECT_EQ(next, 8u);
}

TEST(BytecodeListing, OlderOpcodesAreRenumbered)
{
    // Old opcodes 0x11, 0x13 and 0x16 all become 0x15, with the opcode less 0x10 kept in the
    // second-lowest byte: 0x13 gives 0x0300. The last two rows must come through unchanged.
    const struct {
        uint32_t old;
        uint32_t now;
    } cases[] = {
        {0x13000000u, 0x15000300u}, {0x11550000u, 0x15550100u}, {0x16000000u, 0x15000600u},
        {0x41550000u, 0x45550000u}, {0xDA020001u, 0xD9020001u}, {0xB7000002u, 0xB6000002u},
        {0x9E020000u, 0x9D020000u}, {0xFF0FFFFFu, 0xFF0FFFFFu}, {0xC0020000u, 0xC0020000u},
    };
    for (const auto& c : cases) {
        // 12 bytes leave room for an instruction word and an 8-byte operand, so no row is cut
        // short.
        uint8_t block[12] = {};
        Bytecode_SetWord(block, 0, c.old);
        EXPECT_EQ(RemapOldInstruction(block, 0), Bytecode_InstructionSize(c.old)) << std::hex << c.old;
        EXPECT_EQ(Bytecode_Word(block, 0), c.now) << std::hex << c.old;
    }
    uint8_t cut[4];
    Bytecode_SetWord(cut, 0, 0xC0000000u);
    // The 8-byte operand lies beyond the 4-byte block, so the remap must report failure.
    EXPECT_FALSE(RemapOldCode(cut, 4));
}

TEST(BytecodeListing, Mnemonics)
{
    EXPECT_STREQ(Bytecode_Mnemonic(0x99000000u), "call");
    EXPECT_STREQ(Bytecode_Mnemonic(0xD9000000u), "call");
    EXPECT_STREQ(Bytecode_Mnemonic(0xFF0F0005u), "break");
    // The low half 0xFFFA is -6, which has a name of its own, while 5 above stays a plain break.
    EXPECT_STREQ(Bytecode_Mnemonic(0xFF0FFFFAu), "isstaticok");
    EXPECT_STREQ(Bytecode_TypeSuffix(7), ".ds");
    EXPECT_STREQ(Bytecode_TypeSuffix(12), "");
    EXPECT_EQ(OperandSizeOfType(0x12), 4);
}

} // namespace
