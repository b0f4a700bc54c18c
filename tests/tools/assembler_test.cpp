/*
 * Tests the bytecode assembler and the text format that describes a whole game. Source text is
 * assembled and compared word by word with hand-written encodings, with the recorded variable and
 * function uses, and with the older opcode numbering. Descriptions are parsed into a builder whose
 * built file is then read back as raw chunks. In both parts, errors are compared as complete
 * messages, including the line they name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamebuild/assembler.h"
#include "gamebuild/game_builder.h"
#include "vm/bytecode.h"

namespace {

// Stands in for a string table: it ignores the text and hands out the next number from the counter
// that context points to.
uint32_t AddStringCounting(void* context, const std::string&)
{
    return (*static_cast<uint32_t*>(context))++;
}

std::vector<uint32_t> Words(const std::string& text, bool old = false)
{
    // Starting at 7 makes a string index stand out in the expected words, where a 0 could be an
    // operand that was not filled in.
    uint32_t strings = 7;
    AssemblerOptions o;
    o.oldOpcodes = old;
    o.addString = AddStringCounting;
    o.context = &strings;
    const AssembledCode code = Assemble(text, o);
    // Code length is a multiple of four bytes. The bytes are copied and not cast, which avoids
    // reading through a misaligned pointer.
    std::vector<uint32_t> words(code.bytes.size() / 4);
    std::memcpy(words.data(), code.bytes.data(), code.bytes.size());
    return words;
}

TEST(Assembler, EncodesEachShapeAsTheListingWritesIt)
{
    struct Case {
        const char* text;
        std::vector<uint32_t> words;
    };
    double d = 1.5;
    uint32_t dw[2];
    // The 64-bit constant is split in memory order, the same order in which its two words follow
    // the instruction.
    std::memcpy(dw, &d, 8);
    // The top byte is the opcode, the next holds the types and the low 16 bits a small operand.
    // The first type sits in the low half: conv.i.v has i = 2 and v = 5, giving 0x52. Branches
    // count words from the instruction itself, so a written distance of 0x8 bytes becomes 2.
    // Instances from 100000 up are stored less 100000 with their own mark, so 100003 gives 3. A
    // pushed label is its byte address: later comes after 4 + 8 + 8 = 20 bytes.
    const Case cases[] = {
        {"push.i.e -2", {0x840FFFFEu}},
        {"push.i 70000", {0xC0020000u, 70000u}},
        {"push.d 1.5", {0xC0000000u, dw[0], dw[1]}},
        {"push.b false", {0xC0040000u, 0u}},
        {"push.s \"x\"", {0xC0060000u, 7u}},
        {"push.e 9", {0xC00F0009u}},
        {"conv.i.v", {0x07520000u}},
        {"add.v.v", {0x0C550000u}},
        {"set.i.d ge", {0x15020500u}},
        {"popz.v", {0x9E050000u}},
        {"ret.v", {0x9C050000u}},
        {"dup.v 1", {0x86050001u}},
        {"call.v 2", {0x99050002u}},
        {"call.i 499999 2", {0xD9020002u, 499999u}},
        {"pushenv end\nend: popenv end", {0xBA000001u, 0xBB000000u}},
        {"popenv exit", {0xBBF00000u}},
        {"pushenv struct end\nend: popenv end", {0xBA800001u, 0xBB000000u}},
        {"a: b a", {0xB6000000u}},
        {"b 0x8\nexit.i\nexit.i", {0xB6000002u, 0x9D020000u, 0x9D020000u}},
        {"chkindex.e", {0xFF0FFFFFu}},
        {"break -10", {0xFF0FFFF6u}},
        {"pop.e.v 5", {0x455F0005u}},
        {"push.v global.x", {0xC005FFFBu, 0xA0000000u}},
        {"push.v self.x[]", {0xC005FFFFu, 0x20000000u}},
        {"push.v self.x[made]", {0xC005FFFFu, 0x30000000u}},
        {"push.v local.x[grown]", {0xC005FFF9u, 0xB0000000u}},
        {"push.v stack.x", {0xC0050000u, 0x80000000u}},
        {"push.v 100003.x", {0xC0050003u, 0xE0000000u}},
        {"push.l.v x", {0xC105FFF9u, 0xA0000000u}},
        {"pop.v.v argument.257", {0x4555FFF3u, 0xA0000101u}},
        {"pop.v.i local.x", {0x4525FFF9u, 0xA0000000u}},
        {"exit.i\nhandler: push.i handler\npush.i later\nlater:", {0x9D020000u, 0xC0020000u, 4u, 0xC0020000u, 20u}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Words(c.text), c.words) << c.text;
}

TEST(Assembler, RecordsSymbolicUsesInBlockOrder)
{
    AssemblerOptions o;
    // Each of these instructions takes two words, so they start at bytes 0, 8, 16 and 24.
    const AssembledCode code = Assemble("push.v self.a\ncall.i f 2\npop.v.v other.a\ncall.i g 0\n", o);
    ASSERT_EQ(code.variables.size(), 2u);
    EXPECT_EQ(code.variables[0].name, "a");
    EXPECT_EQ(code.variables[0].offset, 0u);
    // Offsets name the instruction and not its operand word. A second use of the same name gets
    // its own record, because each place has to be patched.
    EXPECT_EQ(code.variables[1].offset, 16u);
    EXPECT_EQ(code.variables[1].instanceType, -2);
    ASSERT_EQ(code.functions.size(), 2u);
    EXPECT_EQ(code.functions[0].name, "f");
    EXPECT_EQ(code.functions[0].offset, 8u);
    EXPECT_EQ(code.functions[1].offset, 24u);
    // The low half of the call word is the argument count, 2. The function itself goes in the word
    // after it.
    EXPECT_EQ(Bytecode_Word(code.bytes.data(), 8), 0xD9020002u);
}

TEST(Assembler, OlderNumberingIsTheInverseOfTheRenumbering)
{
    const std::string text = "push.v self.x\nset.i.i lt\nset.i.i gt\npop.v.v self.x\nb 0\ncall.i f 1\nexit.i\n";
    const std::vector<uint32_t> current = Words(text);
    std::vector<uint32_t> old = Words(text, true);
    // The push takes words 0 and 1, so the two comparisons are words 2 and 3. The older numbering
    // has one opcode per comparison, where the current one shares 0x15 and keeps the comparison in
    // the second-lowest byte.
    EXPECT_EQ(old[2] >> 24, 0x11u);
    EXPECT_EQ(old[3] >> 24, 0x16u);
    std::vector<uint8_t> bytes(old.size() * 4);
    std::memcpy(bytes.data(), old.data(), bytes.size());
    // Renumbering works in place on the bytes, and the result must match what the assembler writes
    // directly for the current numbering.
    ASSERT_TRUE(RemapOldCode(bytes.data(), static_cast<uint32_t>(bytes.size())));
    std::vector<uint32_t> back(old.size());
    std::memcpy(back.data(), bytes.data(), bytes.size());
    EXPECT_EQ(back, current);
    // The short push form is refused in the older numbering instead of being encoded as something
    // else.
    EXPECT_THROW(Words("push.i.e 1", true), AssemblyError);
}

TEST(Assembler, ErrorsNameTheLine)
{
    // An unknown label is reported at the line that uses it, although it can only be known missing
    // once the whole text is read. 40000 is beyond the signed 16-bit limit of 32767.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"exit.i\nfrob.i", "line 2: unknown instruction 'frob.i'"},
        {"b nowhere", "line 1: unknown label 'nowhere'"},
        {"exit.i\npush.i nowhere", "line 2: unknown label 'nowhere'"},
        {"x:\nx:", "line 2: label 'x' defined twice"},
        {"push.i.e 40000", "line 1: push.i immediate out of range"},
        {"push.s hello", "line 1: string literal expected"},
        {"push.v 1x.y", "line 1: bad number '1x'"},
        {"push.d abc", "line 1: bad number 'abc'"},
    };
    AssemblerOptions o;
    uint32_t strings = 0;
    o.addString = AddStringCounting;
    o.context = &strings;
    for (const auto& c : cases) {
        try {
            Assemble(c.text, o);
            // Reached only when nothing was thrown, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const AssemblyError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(GameDescription, ParsesIntoTheBuilder)
{
    GameBuilder b;
    // Two of the # signs stand inside quotes and must survive, one in a header value and one in
    // the code body, while the first line is a real comment.
    GameDescription_Parse(R"(# a game
header name "Demo # one"
header version 16
header speed 30
roomorder 2 0 1
option constant "@@SleepMargin" "4"
feature "fancy"
code qes_Script_a locals 2 args 1 flags 2
start:
  push.s "hi # not a comment"
  exit.i
end
entry qes_Script_b in qes_Script_a at start
script a qes_Script_a
script -
global qes_Script_a
chunk ZZZZ 0102 03
)",
                          b);
    EXPECT_EQ(b.header.name, "Demo # one");
    EXPECT_EQ(b.header.dataVersion, 16);
    EXPECT_FLOAT_EQ(b.header.gameSpeed, 30.0f);
    EXPECT_EQ(b.header.roomOrder, (std::vector<uint32_t>{2, 0, 1}));
    // An entry gets a code index of its own, here 1, after the block at 0 that contains it.
    EXPECT_EQ(b.CodeIndex("qes_Script_b"), 1u);
    // Adding the same text twice must give the same index.
    EXPECT_EQ(b.AddString("hi # not a comment"), b.AddString("hi # not a comment"));
    const std::vector<uint8_t> file = b.Build();
    EXPECT_EQ(std::memcmp(file.data(), "FORM", 4), 0);
    // The size field counts what follows the 8 bytes of tag and size.
    EXPECT_EQ(Bytecode_Word(file.data(), 4), file.size() - 8);
}

// The code index word of each SCPT record of a built file.
std::vector<uint32_t> ScriptCodeWords(const std::vector<uint8_t>& file)
{
    std::vector<uint32_t> words;
    // Chunks start after the outer 8 byte header. Each has a 4 byte tag, a 4 byte size and then
    // its contents, so the step is 8 plus the size.
    for (uint32_t at = 8; at + 8 <= file.size(); at += 8 + Bytecode_Word(file.data(), at + 4)) {
        if (std::memcmp(file.data() + at, "SCPT", 4) != 0)
            continue;
        // The contents are a count followed by that many record positions, measured from the start
        // of the file. A position of 0 is an empty slot, given here as 0xFFFFFFFF, and the code
        // index is the second word of a record.
        const uint32_t count = Bytecode_Word(file.data(), at + 8);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t record = Bytecode_Word(file.data(), at + 12 + 4 * i);
            words.push_back(record == 0 ? 0xFFFFFFFFu : Bytecode_Word(file.data(), record + 4));
        }
    }
    return words;
}

TEST(GameDescription, ConstructorScriptsCarryTheConstructorMark)
{
    GameBuilder b;
    GameDescription_Parse("code qes_Script_a\n  exit.i\nend\ncode qes_Script_b\n  exit.i\nend\n"
                          "script a qes_Script_a\nscript -\nscript b qes_Script_b constructor\n",
                          b);
    // The unnamed script keeps its place, so b stays third. Its word is code index 1 with the top
    // bit set as the constructor mark.
    EXPECT_EQ(ScriptCodeWords(b.Build()), (std::vector<uint32_t>{0u, 0xFFFFFFFFu, 0x80000001u}));
}

TEST(GameDescription, ErrorsNameTheLine)
{
    // A missing end is reported at the line where the code starts. An error inside a body carries
    // two numbers: the line of the code statement, and the line within the body, counted from 1
    // again.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"header colour 3", "line 1: unknown header key 'colour'"},
        {"\ncode x\n  exit.i\n", "line 2: code 'x' has no end"},
        {"code x\n  frob\nend", "code starting at line 1: code 'x': line 1: unknown instruction 'frob'"},
        {"feature fancy", "line 1: quoted text expected"},
        {"script a", "line 1: more expected"},
        {"script a qes_Script_a static", "line 1: script <name> <code> [constructor]"},
        {"chunk ABCD 0", "line 1: hex bytes come in pairs"},
        {"flurb", "line 1: unknown statement 'flurb'"},
    };
    for (const auto& c : cases) {
        // A new builder for each case keeps what a failed parse already added away from the next
        // one.
        GameBuilder b;
        try {
            GameDescription_Parse(c.text, b);
            ADD_FAILURE() << c.text;
        } catch (const BuildError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

} // namespace
