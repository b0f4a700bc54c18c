/*
 * Runs scripts and global initialisers from small built games and checks order, results and
 * argument handling. The bytecode calls a test builtin that appends its arguments to a shared
 * list, and this list is how the tests see what ran. Each game is loaded first and then prepared,
 * which runs the global initialisers; single scripts are run after that.
 */
#include <gtest/gtest.h>

#include "game_fixture.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

std::vector<double> g_Recorded;

// Arguments that are not reals are recorded as -1, so a call with a wrong type still leaves a
// visible entry in the list.
void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    InitUndefined(result);
    for (int i = 0; i < argc; ++i)
        g_Recorded.push_back(KindOf(args[i]) == VALUE_REAL ? args[i].val : -1.0);
}

class ScriptRunTest : public GameFileTest {
protected:
    void SetUp() override
    {
        GameFileTest::SetUp();
        // Registered before a test loads its game, because loading resolves the called name to a
        // function id.
        AddBuiltinFunction("record", Record, -1);
        g_Recorded.clear();
    }
};

TEST_F(ScriptRunTest, GlobalInitialisersRunInListOrder)
{
    GameBuilder b;
    b.AddCode("first", "push.d 1.5\nconv.d.v\ncall.i record 1\npopz.v\nexit.i\n");
    b.AddCode("second", "push.d 2.5\nconv.d.v\ncall.i record 1\npopz.v\nexit.i\n");
    // Listed in the opposite order to the code entries, so running by code index would give 1.5
    // first and fail.
    b.AddGlobalInit("second");
    b.AddGlobalInit("first");
    LoadOrFail(b);
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_Recorded, (std::vector<double>{2.5, 1.5}));
    ASSERT_NE(FunctionPrototype, nullptr);
    EXPECT_STREQ(FunctionPrototype->className, "[[Method]]");
    EXPECT_EQ(g_GlobalScriptCount, 2);
}

TEST_F(ScriptRunTest, AGlobalInitialiserThatEndsTheGameStopsTheRest)
{
    GameBuilder b;
    b.AddCode("first", "push.d 1\nconv.d.v\ncall.i record 1\npopz.v\nexit.i\n");
    b.AddCode("second", "push.d 2\nconv.d.v\ncall.i record 1\npopz.v\nexit.i\n");
    b.AddGlobalInit("first");
    b.AddGlobalInit("second");
    LoadOrFail(b);
    // The hook reports the end of the game as soon as one value is recorded, so the second
    // initialiser is not run. Preparing still succeeds.
    g_ScriptGameEnding = [] { return !g_Recorded.empty(); };
    ASSERT_TRUE(Script_Prepare());
    // The hook is global and would otherwise stay set for later tests.
    g_ScriptGameEnding = nullptr;
    EXPECT_EQ(g_Recorded, (std::vector<double>{1}));
}

TEST_F(ScriptRunTest, RunConsumesItsArgumentsAndAcceptsBothIndexForms)
{
    GameBuilder b;
    b.AddCode("qes_Script_pass", "push.d 5\nconv.d.v\ncall.i record 1\npopz.v\nexit.i\n");
    b.AddCode("qes_Script_empty", "");
    b.AddScript("qes_Script_pass", "qes_Script_pass");
    // Takes up script index 1 without any code, which moves the empty script to index 2.
    b.AddEmptyScriptSlot();
    b.AddScript("qes_Script_empty", "qes_Script_empty");
    LoadOrFail(b);
    ASSERT_TRUE(Script_Prepare());

    RValue result;
    InitUndefined(result);
    RValue args[1];
    InitReal(args[0], 7);
    // The script ignores its argument and records its own 5. The argument is used up all the same
    // and becomes undefined, so it is set again before the next run.
    EXPECT_TRUE(Script_Run(0, nullptr, nullptr, 1, &result, args));
    EXPECT_EQ(KindOf(args[0]), VALUE_UNDEFINED);
    InitReal(args[0], 8);
    EXPECT_TRUE(Script_Run(100000, nullptr, nullptr, 1, &result, args));
    EXPECT_EQ(KindOf(args[0]), VALUE_UNDEFINED);
    EXPECT_EQ(g_Recorded, (std::vector<double>{5, 5}));

    ScriptObject* statics = Script_GetStaticObject(100000);
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(statics, Script_Get(0)->code->m_pStatic);
    EXPECT_EQ(Script_GetStaticObject(100000), statics);
    // As a plain index 99999 is far past the three slots, and as a function id it is one too low.
    EXPECT_EQ(Script_GetStaticObject(99999), nullptr);

    // An empty slot, an index one past the end and a negative index are all refused.
    EXPECT_FALSE(Script_Run(1, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Run(3, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Run(-1, nullptr, nullptr, 0, &result, nullptr));

    // Empty code runs nothing and leaves result and arguments alone.
    InitReal(result, 3);
    InitReal(args[0], 9);
    EXPECT_TRUE(Script_Run(2, nullptr, nullptr, 1, &result, args));
    EXPECT_EQ(result.val, 3);
    EXPECT_EQ(args[0].val, 9);
}

TEST_F(ScriptRunTest, DataWithoutCodeCannotBePrepared)
{
    GameBuilder b;
    std::vector<uint8_t> image = b.Build();
    // A script chunk whose record points at a text instead of a code index.
    const uint32_t base = static_cast<uint32_t>(image.size()) + 8;
    // The 28 bytes hold, in words: script count, record pointer, the record's name and text
    // pointers, the length of "a", then "a" and "b", each padded with zeros that also end the
    // text.
    std::vector<uint8_t> payload(28, 0);
    payload[20] = 'a';
    payload[24] = 'b';
    image.insert(image.end(), {'S', 'C', 'P', 'T', static_cast<uint8_t>(payload.size()), 0, 0, 0});
    image.insert(image.end(), payload.begin(), payload.end());
    GameImage_SetWord(image, base, 1);                   // one script
    GameImage_SetWord(image, base + 4, base + 8);        // its record
    GameImage_SetWord(image, base + 8, base + 20);       // name "a"
    GameImage_SetWord(image, base + 12, base + 24);      // text "b"
    GameImage_SetWord(image, base + 16, 1);              // length of "a"
    // The size word at offset 4 leaves out the 8-byte header in front and has to grow with the
    // appended chunk.
    GameImage_SetWord(image, 4, static_cast<uint32_t>(image.size() - 8));
    ASSERT_TRUE(Load(image)) << GameData_LastError();
    EXPECT_STREQ(Script_Get(0)->text, "b");
    EXPECT_FALSE(Script_Prepare());
}

} // namespace
