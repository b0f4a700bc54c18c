/*
 * Checks the process-wide tables that map names to ids: one for built-in functions and one for
 * variables. Each fixture puts the shared state in order before a test and detaches or resets it
 * afterwards, because additions would otherwise be seen by the next test. The function tests add
 * entries and read them back by index and by name. The variable tests cannot assume empty tables,
 * so they measure ids from the current count; the one test that needs fresh tables runs in a child
 * process.
 */
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <string>

#include "value/builtin_function_table.h"
#include "value/variable_names.h"
#include "value_test_support.h"

namespace {

// FnA and FnB have the same signature and empty bodies. The tests compare only their addresses, to
// tell which entry was changed.
void FnA(RValue&, CInstance*, CInstance*, int, RValue*) {}
void FnB(RValue&, CInstance*, CInstance*, int, RValue*) {}

// Script resolver for the lookup-order test. It passes the name straight to strcmp, so the name
// must not be null. -1 means no such script.
int32_t FindScript(const char* name)
{
    return std::strcmp(name, "shadowed") == 0 ? 7 : -1;
}

// The table is cleared on both sides of a test, so ids start at 0 whatever ran before. The
// resolvers are reset too, or FindScript would go on answering for later tests.
class BuiltinTableTest : public ::testing::Test {
protected:
    void SetUp() override { ClearBuiltinFunctions(); }
    void TearDown() override
    {
        ClearBuiltinFunctions();
        FunctionTable_SetResolvers(FunctionNameResolvers{});
    }
};

} // namespace

TEST_F(BuiltinTableTest, GrowsBy500KeepingEveryEntryInOrder)
{
    // 501 entries is one more than the first block of 500 holds, which forces one growth to 1000.
    // The argument counts cycle through -1, 0 and 1. Each name comes from a temporary string that
    // is gone before the checks read it.
    for (int i = 0; i < 501; ++i) AddBuiltinFunction(("f" + std::to_string(i)).c_str(), FnA, i % 3 - 1);
    EXPECT_EQ(BuiltinFunctionCount, 501);
    EXPECT_EQ(BuiltinFunctionCapacity, 1000);
    for (int i = 0; i < 501; ++i) {
        EXPECT_EQ(BuiltinFunctions[i].name, "f" + std::to_string(i));
        EXPECT_EQ(BuiltinFunctions[i].last, -1);
    }
    // -5 is neither a valid index nor the -1 of a miss, so a call that leaves the id unwritten
    // would show.
    int32_t id = -5;
    EXPECT_TRUE(FindFunctionIndex("f500", &id));
    EXPECT_EQ(id, 500);
    // Entry 2 was added with 2 % 3 - 1 = 1. Index 501 is one past the last entry and gives -100,
    // as a negative index does, while 100000 gives -1.
    EXPECT_EQ(FunctionArgCount(2), 1);
    EXPECT_EQ(FunctionArgCount(100000), -1);
    EXPECT_EQ(FunctionArgCount(501), -100);
    EXPECT_EQ(FunctionArgCount(-3), -100);
    ClearBuiltinFunctions();
    EXPECT_EQ(BuiltinFunctionCount, 0);
    EXPECT_EQ(BuiltinFunctionCapacity, 0);
    AddBuiltinFunction("again", FnA, 0);
    EXPECT_EQ(BuiltinFunctionCapacity, 500);
}

TEST_F(BuiltinTableTest, NamesAreCutTo63Characters)
{
    // 63 characters is the longest name kept whole; the other name has 64 and loses its last one.
    const std::string exact(63, 'a');
    const std::string longer = "switch_irsensor_moment_config_set_preprocess_intensity_threshold";
    ASSERT_EQ(longer.size(), 64u);
    AddBuiltinFunction(exact.c_str(), FnA, 0);
    AddBuiltinFunction(longer.c_str(), FnB, 0);
    int32_t id = -5;
    EXPECT_TRUE(FindFunctionIndex(exact.c_str(), &id));
    EXPECT_EQ(id, 0);
    // The lookup does not cut the name it is given, so the full 64 characters miss the stored 63.
    // A miss also writes -1 to the id.
    EXPECT_FALSE(FindFunctionIndex(longer.c_str(), &id));
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(FindFunctionIndex(longer.substr(0, 63).c_str(), &id));
    EXPECT_EQ(id, 1);
}

TEST_F(BuiltinTableTest, LookupOrderAndDuplicates)
{
    // Both "dup" entries are stored, at 0 and 1. Lookup and SetBuiltinFunction stop at the first,
    // so entry 1 keeps FnA and can be reached only by index.
    AddBuiltinFunction("dup", FnA, 1);
    AddBuiltinFunction("dup", FnA, 2);
    AddBuiltinFunction("shadowed", FnA, 0);
    int32_t id = 0;
    EXPECT_FALSE(FindFunctionIndex("", &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(FindFunctionIndex(nullptr, &id));
    EXPECT_TRUE(FindFunctionIndex("dup", &id));
    EXPECT_EQ(id, 0);
    SetBuiltinFunction("dup", FnB);
    EXPECT_EQ(BuiltinFunctions[0].function, &FnB);
    EXPECT_EQ(BuiltinFunctions[1].function, &FnA);
    SetBuiltinFunction("nothing", FnB);

    FunctionNameResolvers resolvers;
    resolvers.findScript = FindScript;
    FunctionTable_SetResolvers(resolvers);
    // "shadowed" is also built-in entry 2, but the script resolver wins: 100000 plus its index 7
    // gives 100007.
    EXPECT_TRUE(FindFunctionIndex("shadowed", &id));
    EXPECT_EQ(id, 100007);

    const char* name = nullptr;
    TRoutine fn = nullptr;
    int32_t argc = 0;
    // Index 5 is past the three entries, so there is no name to return.
    GetBuiltinFunction(5, &name, &fn, &argc);
    EXPECT_EQ(name, nullptr);
    GetBuiltinFunction(1, &name, &fn, &argc);
    EXPECT_STREQ(name, "dup");
    EXPECT_EQ(argc, 2);
}

namespace {

StringHashMap* builtinVars = nullptr;
// Reverse of the map filled in SetUp. The two must agree, as name to id uses the map and id to
// name uses this function.
const char* BuiltinName(int32_t i)
{
    return i == 0 ? "x" : (i == 1 ? "y" : nullptr);
}
int32_t BuiltinCount()
{
    return 2;
}

class NameTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtinVars = new StringHashMap(8);
        builtinVars->Insert("x", 0);
        builtinVars->Insert("y", 1);
        Variable_SetBuiltinNames(builtinVars, BuiltinName, BuiltinCount);
    }
    void TearDown() override
    {
        // Detach the map before deleting it, so the name functions are not left with a pointer to
        // freed memory.
        Variable_SetBuiltinNames(nullptr, nullptr, nullptr);
        Variable_SetLegacyLayout(false);
        delete builtinVars;
        builtinVars = nullptr;
    }
};

} // namespace

// A fresh set of tables is checked in a child process, so the tables the
// other tests share (and the prototypes keyed by their ids) stay intact.
TEST_F(NameTableTest, FreshTablesNumberUserNamesFrom100000)
{
    // A failed expectation inside the child would not reach the parent, so the checks are gathered
    // in ok and passed on as the exit code. _exit skips the exit handlers and static destructors
    // inherited from the parent.
    EXPECT_EXIT(
        {
            Variable_FreeNameTables();
            bool ok = !Variable_UserMapExists() && Variable_GetSlotId("early") == -1;
            Variable_InitNameTables(0, 4);
            ok = ok && Variable_UserMapExists();
            ok = ok && Variable_GetSlotId("first") == 100000 && Variable_GetSlotId("second") == 100001;
            ok = ok && Variable_GetSlotId("first") == 100000;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(NameTableTest, UserIdsBuiltinIdsAndNames)
{
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 4);
    // Earlier tests may have added names already. The next new name gets 100000 plus the current
    // count, so the checks are relative to base.
    const int32_t base = 100000 + Variable_MapCount();
    EXPECT_EQ(Variable_GetSlotId("first_nt"), base);
    EXPECT_EQ(Variable_GetSlotId("second_nt"), base + 1);
    EXPECT_EQ(Variable_GetSlotId("first_nt"), base);
    EXPECT_EQ(Variable_GetSlotId("x"), 0);
    // A built-in name resolves to its own id and uses up no user id, which is why third_nt still
    // gets base + 2. The user-only search does not see it.
    EXPECT_EQ(Variable_FindGlobalOrAdd("x"), 0);
    EXPECT_EQ(Variable_FindUserId("x"), -1);
    EXPECT_EQ(Variable_FindGlobalOrAdd("third_nt"), base + 2);
    for (int i = 0; i < 10; ++i) Variable_GetSlotId(("grow_nt" + std::to_string(i)).c_str());

    EXPECT_STREQ(Variable_GetName(base + 1), "second_nt");
    EXPECT_STREQ(Variable_GetName(1), "y");
    // Ids below 100000 count as built-in and the rest as user ids, hence the two different texts
    // for an unknown id.
    EXPECT_STREQ(Variable_GetName(99999), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(900000), "<unknown variable>");
    // An id far beyond the counted ones still gets its name once it has been inserted by hand.
    Variable_InsertUserName("mapped_only", 800000);
    EXPECT_STREQ(Variable_GetName(800000), "mapped_only");

    VariableNameEntry entry;
    EXPECT_TRUE(Variable_FindName("second_nt", &entry));
    EXPECT_EQ(entry.id, base + 1);
    EXPECT_FALSE(Variable_FindName("never", &entry));
    // The second argument affects user names: first_nt is missed with 3 and found with 4. The
    // built-in x is found even with 9.
    EXPECT_EQ(Variable_FindId("x", 9), 0);
    EXPECT_EQ(Variable_FindId("first_nt", 3), -1);
    EXPECT_EQ(Variable_FindId("first_nt", 4), base);
}

TEST_F(NameTableTest, LegacyLayout)
{
    Variable_SetLegacyLayout(true);
    const int32_t a = Variable_LegacyFindOrAdd("legacy_a");
    EXPECT_EQ(Variable_LegacyFindOrAdd("legacy_a"), a);
    EXPECT_EQ(Variable_LegacyFindOrAdd("legacy_b"), a + 1);
    // This variant finds built-in names, so "y" gives 1 instead of a new legacy id. The plain find
    // below adds nothing and returns -1.
    EXPECT_EQ(Variable_LegacyFindOrAddWithBuiltins("y"), 1);
    EXPECT_EQ(Variable_LegacyFind("legacy_c"), -1);
    EXPECT_STREQ(Variable_GetName(a + 1), "legacy_b");
    EXPECT_STREQ(Variable_GetName(a + 50), "<unknown variable>");
}

TEST_F(NameTableTest, CodeLocalsAreCopied)
{
    // The group declares two locals but the second is null, and the second group is wholly null.
    // Both must load as null entries.
    const char* locals[] = {"i", nullptr};
    const CodeLocalsSource groups[] = {{"qes_Script_move", 2, locals}, {nullptr, 0, nullptr}};
    LoadCodeLocals(groups, 2);
    int32_t count = 0;
    const CodeLocals* table = Variable_CodeLocals(&count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(table[0].codeName, "qes_Script_move");
    // A different address shows the name was copied, not just pointed to.
    EXPECT_NE(table[0].codeName, groups[0].codeName);
    EXPECT_STREQ(table[0].localNames[0], "i");
    EXPECT_EQ(table[0].localNames[1], nullptr);
    EXPECT_EQ(table[1].codeName, nullptr);
}
