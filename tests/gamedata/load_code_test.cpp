/*
 * Builds small game images in memory, loads them and checks the bytecode, code entries and
 * variable tables that result. Code goes in as listing text through GameBuilder, LoadOrFail turns
 * it into the global chunk and variable state, and the checks read that state back either as a
 * listing or word by word. The builder stays useful after the load, since it still knows the
 * offsets of blocks and labels. Nothing in the globals is meaningful before the load has
 * succeeded, so a test builds first, loads second and inspects last.
 */
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "game/code_link.h"
#include "game/game_strings.h"
#include "value/builtin_function_table.h"
#include "value/variable_names.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/script.h"

namespace {

// Code in listing form; after loading, the listing must read the same.
const char* kMainCode = R"(
    push.s "Hello, world"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i.e 3
    conv.i.v
    pop.v.v $counter$
top:
    push.v $counter$
    push.i.e 0
    set.v.i 6
    bf done
    push.v $counter$
    push.i.e 1
    sub.i.v
    pop.v.v $counter$
    b top
done:
    push.d 2.500000
    push.l 123456789012
    push.b true
    call.i qes_Script_helper 0
    popz.v
    exit.i
)";

// Reads the same variable as the main code, so its one reference has to be linked to the same id
// across two code blocks.
const char* kHelperCode = R"(
    push.v $counter$
    call.i string 1
    ret.v
)";

// The order of the calls fixes the indices the tests rely on: main is code entry and script 0, the
// helper is code entry and script 1. The helper's function id is therefore 100000 + 1 = 100001.
GameBuilder MainGame()
{
    GameBuilder b;
    b.AddCode("qes_Script_main", kMainCode);
    b.AddCode("qes_Script_helper", kHelperCode, 1, 0);
    b.AddScript("qes_Script_main", "qes_Script_main");
    b.AddScript("qes_Script_helper", "qes_Script_helper");
    b.AddGlobalInit("qes_Script_main");
    return b;
}

class LoadCodeTest : public GameFileTest {};

TEST_F(LoadCodeTest, LoadedCodeListsAsWritten)
{
    GameBuilder b = MainGame();
    LoadOrFail(b);
    // These two are fatal checks because the entries are indexed directly below.
    ASSERT_TRUE(g_CodeChunk.present);
    ASSERT_EQ(g_CodeChunk.count, 2u);

    // The expected text is rewritten step by step into what the lister prints. The sizes can only
    // match if Lines leaves out the two label lines, because labels take no space in the bytecode.
    std::vector<std::string> expected = Lines(kMainCode);
    // Script calls list by their function id.
    for (std::string& line : expected)
        if (line == "call.i qes_Script_helper 0")
            line = "call.i 100001";
    // Branches list their targets, argument counts are not listed.
    const std::vector<std::string> listed = ListingOf(g_CodeChunk.entries[0].words, g_CodeChunk.entries[0].length);
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        std::string want = expected[i];
        // The comparison kind is not listed either, so "set.v.i 6" becomes "set.v.i".
        if (want.rfind("set.", 0) == 0)
            want = want.substr(0, want.find(' '));
        if (want.rfind("call.i show_debug_message", 0) == 0)
            want = "call.i show_debug_message";
        char target[16];
        // Targets are listed relative to the start of the code. The instructions before "top" take
        // 8+4+8+4+4+4+8 = 40 bytes, so "b top" becomes "b 0x00000028"; "done" lies 48 bytes
        // further on, at 0x00000058.
        if (want == "bf done" || want == "b top") {
            const std::string label = want == "bf done" ? "done" : "top";
            std::snprintf(target, sizeof target, "0x%08x",
                          b.LabelOffset("qes_Script_main", label) - b.CodeBlockOffset("qes_Script_main"));
            want = want.substr(0, want.find(' ') + 1) + target;
        }
        EXPECT_EQ(listed[i], want) << "line " << i;
    }
    EXPECT_EQ(ListingOf(g_CodeChunk.entries[1].words, g_CodeChunk.entries[1].length),
              (std::vector<std::string>{"push.v $counter$", "call.i string", "ret.v"}));
}

// Walks the loaded words instead of the listing, so a reference patched with a wrong id or into a
// wrong word shows up even where the printed name would hide it.
TEST_F(LoadCodeTest, ChainsLandOnTheRightWords)
{
    GameBuilder b = MainGame();
    LoadOrFail(b);
    const int32_t counter = Variable_FindGlobalOrAdd("counter");
    ASSERT_GE(counter, 100000);

    const uint32_t main = b.CodeBlockOffset("qes_Script_main");
    const uint32_t helper = b.CodeBlockOffset("qes_Script_helper");
    // Every variable operand holds the id in its low 27 bits and keeps bits 29 and 31.
    int variables = 0, calls = 0;
    // Main has to come first: the running call count below decides which function name is
    // expected.
    for (uint32_t block : {main, helper}) {
        const uint32_t length = block == main ? g_CodeChunk.entries[0].length : g_CodeChunk.entries[1].length;
        // Stepping by the size of the decoded instruction skips operand words, which would
        // otherwise be read as instructions.
        for (uint32_t o = 0; o < length; o += Bytecode_InstructionSize(LoadedWord(block + o))) {
            const uint32_t w = LoadedWord(block + o);
            if (Instr_HasOperand(w) && Instr_Type1(w) == TYPE_VARIABLE) {
                const uint32_t ref = LoadedWord(block + o + 4);
                EXPECT_EQ(static_cast<int32_t>(ref & VARREF_SLOT_MASK), counter) << "at " << o;
                EXPECT_EQ(ref & VARREF_KEEP_MASK, VARREF_INSTANCE_IN_WORD | VARREF_NO_INDEX) << "at " << o;
                ++variables;
            }
            if (Instr_Opcode(w) == OP_CALL) {
                const int32_t id = static_cast<int32_t>(LoadedWord(block + o + 4));
                // Starts at -1 so that a lookup that finds nothing cannot match a real function
                // id.
                int32_t want = -1;
                ASSERT_TRUE(FindFunctionIndex(block == main && calls == 0   ? "show_debug_message"
                                              : block == main && calls == 1 ? "qes_Script_helper"
                                                                            : "string",
                                              &want));
                EXPECT_EQ(id, want) << "call " << calls;
                ++calls;
            }
        }
    }
    // Main refers to the variable four times and the helper once. The totals guard against a walk
    // that ends early and so checks too little.
    EXPECT_EQ(variables, 5);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Variable_GetName(counter), std::string("counter"));
}

// Loads a game with bytecode version 14 in the older layout, and expects the words in memory to
// use the same opcodes and masks as newer data.
TEST_F(LoadCodeTest, OlderBytecodeIsRenumberedAndLinked)
{
    GameBuilder b;
    b.header.dataVersion = 14;
    b.options.newLayout = false;
    b.AddCode("qes_Script_old", R"(
        push.v self.x
        push.v other.score
        set.v.v 3
        bt yes
        push.v self.score
        pop.v.v global.score
    yes:
        push.s "old"
        call.i show_debug_message 1
        exit.i
    )");
    b.AddScript("qes_Script_old", "qes_Script_old");
    LoadOrFail(b);
    EXPECT_EQ(g_CodeChunk.bytecodeVersion, 14);
    // The self, other and global prefixes do not appear in the listing; only the variable name
    // does. The branch target is 8+8+4+4+8+8 = 40 bytes, or 0x28.
    EXPECT_EQ(ListingOf(g_CodeChunk.entries[0].words, g_CodeChunk.entries[0].length),
              (std::vector<std::string>{"push.v $x$", "push.v $score$", "set.v.v", "bt 0x00000028", "push.v $score$",
                                        "pop.v.v $score$", "push.s \"old\"", "call.i show_debug_message", "exit.i"}));
    // The comparison kind moved into bits 8-15.
    const uint32_t set = LoadedWord(b.CodeBlockOffset("qes_Script_old") + 16);
    EXPECT_EQ(Instr_Opcode(set), OP_SET);
    EXPECT_EQ((set >> 8) & 0xFF, 3u);
    // Older variable ids: the same name gets the same id, a new name the next.
    const uint32_t block = b.CodeBlockOffset("qes_Script_old");
    // An operand follows its instruction word. The pushes start at 0, 8 and 24, so their operands
    // are at 4, 12 and 28. The two scores come from other and self, which shows that the id
    // depends on the name and not on the scope.
    const uint32_t x = LoadedWord(block + 4) & VARREF_SLOT_MASK;
    const uint32_t score1 = LoadedWord(block + 12) & VARREF_SLOT_MASK;
    const uint32_t score2 = LoadedWord(block + 28) & VARREF_SLOT_MASK;
    EXPECT_EQ(score1, score2);
    EXPECT_NE(x, score1);
}

TEST_F(LoadCodeTest, SharedBlockEntriesKeepTheirOwnEntryOffsets)
{
    GameBuilder b;
    b.AddCode("qes_Script_outer", R"(
        push.i.e 1
        popz.i
        exit.i
    inner:
        push.i.e 2
        ret.i
    )");
    // The last argument packs two values: the low bits hold the argument count 2, and the 2
    // shifted up by 13 comes back as the keep-locals flag.
    b.AddCodeInBlock("qes_Script_inner", "qes_Script_outer", "inner", 0, 2 | (2 << 13));
    LoadOrFail(b);
    CCode outer(0), inner(1);
    ASSERT_NE(outer.m_pVM, nullptr);
    ASSERT_NE(inner.m_pVM, nullptr);
    EXPECT_EQ(outer.m_pVM->m_pBuffer, inner.m_pVM->m_pBuffer);
    EXPECT_EQ(outer.m_entryOffset, 0);
    // Three instructions of 4 bytes precede the label, so the inner code starts 12 bytes into the
    // buffer it shares with the outer one.
    EXPECT_EQ(inner.m_entryOffset, 12);
    EXPECT_EQ(inner.m_numArgs, 2);
    EXPECT_EQ(inner.m_flags, CODE_FLAG_KEEP_LOCALS);
    EXPECT_STREQ(inner.m_pName, "qes_Script_inner");
    // Only entries 0 and 1 exist. An index past the end still constructs an object, but one with
    // neither code nor name.
    CCode outside(7);
    EXPECT_EQ(outside.m_pVM, nullptr);
    EXPECT_EQ(outside.m_pName, nullptr);
    // The top bit of the index marks a constructor and is removed from the stored index, so
    // 0x80000001 means entry 1 with the flag set.
    CCode constructor(static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(constructor.m_CodeIndex, 1);
    EXPECT_EQ(constructor.m_flags & CODE_FLAG_CONSTRUCTOR, CODE_FLAG_CONSTRUCTOR);
}

TEST_F(LoadCodeTest, CodeTableGrowsFromTheEntryCount)
{
    GameBuilder b = MainGame();
    LoadOrFail(b);
    EXPECT_EQ(Code_AddEntry(0), 0);
    EXPECT_EQ(g_CodeTableCapacity, 2);
    // A negative code index still takes up a slot, which holds null, so later slot numbers stay in
    // step with the calls.
    EXPECT_EQ(Code_AddEntry(-1), 1);
    EXPECT_EQ(g_ppCodeTable[1], nullptr);
    // The game has two code entries, so the table starts with room for two; the third entry makes
    // it grow.
    EXPECT_EQ(Code_AddEntry(1), 2);
    EXPECT_EQ(g_CodeTableCapacity, 3);
    Code_FreeTable();
}

TEST_F(LoadCodeTest, ShortVariableChunkPatchesNothing)
{
    GameBuilder b;
    b.AddCode("qes_Script_plain", "push.i.e 1\npopz.i\nexit.i\n");
    LoadOrFail(b);
    // No instruction here has a variable operand, so the user map exists after loading but stays
    // empty.
    EXPECT_TRUE(Variable_UserMapExists());
    EXPECT_EQ(Variable_MapCount(), 0);
}

} // namespace

namespace {

TEST_F(LoadCodeTest, DamagedVariableCountsAreCutToTheNamesListed)
{
    GameBuilder b = MainGame();
    std::vector<uint8_t> image = b.Build();
    const uint32_t vari = GameImage_FindChunk(image, "VARI").payload;
    // Without this check a missing chunk would send the writes below to the first words of the
    // image.
    ASSERT_NE(vari, 0u);
    GameImage_SetWord(image, vari, 0x7FFFFFFFu);
    GameImage_SetWord(image, vari + 4, 0xFFFFFFF0u);
    GameImage_SetWord(image, vari + 8, 0x40000000u);
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_EQ(g_VariableCounts.globals, 1u);
    EXPECT_EQ(g_VariableCounts.instances, 2u);
    EXPECT_EQ(g_VariableCounts.locals, 1u);

    // A count of zero gives the same result as the oversized one, so the loaded value does not
    // simply follow this word.
    GameImage_SetWord(image, vari + 4, 0);
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_EQ(g_VariableCounts.instances, 2u);
}

} // namespace
