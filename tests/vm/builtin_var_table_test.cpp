/*
 * Checks the table that RegisterAllVariables fills with the built-in variables. An id is a
 * position in registration order, so the tests pin down known ids, look entries up both by name
 * and by id, and confirm that a second registration gives the same numbering. They also cover
 * refusals: writes to read-only entries, ids outside the table and additions to a full one. Every
 * test gets a newly registered table and frees it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/debug_console.h"
#include "game/variable_registrar.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"

namespace {

class BuiltinVariableTableTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterAllVariables(); }
    void TearDown() override { FreeBuiltinVariables(); }
};

TEST_F(BuiltinVariableTableTest, RegistrationOrderGivesTheFixedIds)
{
    EXPECT_EQ(BuiltinFirstGlobalId(), 91);
    // The list itself has 118 globals (221 entries in all).
    EXPECT_EQ(BuiltinVariableCount(), 221);
    struct Case {
        const char* name;
        int32_t id;
    };
    // Inserting or moving a registration shifts every later id. The numbered arguments must stay
    // in one run: argument0 is 93, so argument15 is 93 + 15 = 108.
    const Case cases[] = {
        {"x", 0},
        {"alarm", 16},
        {"image_index", 27},
        {"async_load", 53},
        {"phy_rotation", 56},
        {"phy_col_normal_y", 83},
        {"display_aa", 84},
        {"drawn_by_sequence", 90},
        {"argument_relative", 91},
        {"argument", 92},
        {"argument0", 93},
        {"argument15", 108},
        {"argument_count", 109},
        {"room", 116},
        {"background_color", 137},
        {"view_camera", 174},
        {"mouse_x", 175},
        {"audio_bus_main", 208},
        {"os_type", 209},
        {"rollback_api_server", 220},
    };
    for (const Case& c : cases) EXPECT_EQ(FindBuiltinVariable(c.name), c.id) << c.name;
    EXPECT_EQ(FindBuiltinVariable("my_script_variable"), -1);
    // Ids just outside both ends, -1 and the count itself, give a placeholder text, not a null
    // pointer.
    EXPECT_STREQ(BuiltinVariableName(-1), "<unknown built-in variable>");
    EXPECT_STREQ(BuiltinVariableName(BuiltinVariableCount()), "<unknown built-in variable>");
    EXPECT_STREQ(BuiltinVariableName(0), "x");
    // The interpreter's name lookups see the table.
    EXPECT_STREQ(Variable_GetName(93), "argument0");
}

TEST_F(BuiltinVariableTableTest, SecondNamesAreSeparateEntriesSharingTheirFunctions)
{
    const int32_t colour = FindBuiltinVariable("background_colour");
    const int32_t color = FindBuiltinVariable("background_color");
    // The two spellings have ids of their own, so comparing ids does not tell that they reach the
    // same variable; comparing getters does.
    EXPECT_NE(colour, color);
    EXPECT_EQ(BuiltinVariableAt(colour)->getter, BuiltinVariableAt(color)->getter);
    EXPECT_EQ(BuiltinVariableAt(colour)->setter, BuiltinVariableAt(color)->setter);
}

TEST_F(BuiltinVariableTableTest, ReadOnlyEntriesHaveNoSetterAndRefuseWrites)
{
    const int32_t id = FindBuiltinVariable("instance_count");
    EXPECT_FALSE(BuiltinVariableAt(id)->hasSetter);
    RValue v;
    InitReal(v, 3);
    EXPECT_FALSE(CallBuiltinSetter(nullptr, id, BUILTIN_NO_INDEX, &v));
    EXPECT_FALSE(CallBuiltinSetter(nullptr, 10000, BUILTIN_NO_INDEX, &v));
    RValue out;
    // Starting from a real value shows that a failed read overwrites the result with an unset
    // value instead of leaving the old one.
    InitReal(out, 1);
    EXPECT_FALSE(CallBuiltinGetter(nullptr, -5, BUILTIN_NO_INDEX, &out));
    EXPECT_EQ(KindOf(out), VALUE_UNSET);
    EXPECT_FALSE(CallBuiltinGetter(nullptr, BuiltinVariableCount(), BUILTIN_NO_INDEX, &out));
}

bool ReadNothing(CInstance*, int32_t, RValue* r)
{
    InitUndefined(*r);
    return true;
}

TEST_F(BuiltinVariableTableTest, AFullTableRefusesTheNextVariable)
{
    // Being static, the list can be used by the handler without a capture. It outlives the test
    // body, so it is cleared before use.
    static std::vector<std::string> shown;
    shown.clear();
    ShowMessageBox_SetHandler([](const char* text) {
        shown.emplace_back(text);
        return 1;
    });
    std::vector<std::string> names;
    // Makes one name more than there is room for. With 221 entries registered they run from
    // "extra221" to "extra" plus the capacity, and the last one must be refused.
    for (int32_t i = BuiltinVariableCount(); i < BUILTIN_VARIABLE_CAPACITY + 1; ++i) names.push_back("extra" + std::to_string(i));
    for (const std::string& n : names) AddBuiltinVariable(n.c_str(), ReadNothing, nullptr);
    ShowMessageBox_SetHandler(nullptr);
    EXPECT_EQ(BuiltinVariableCount(), BUILTIN_VARIABLE_CAPACITY);
    // The refusal shows one message box and leaves the count at the capacity.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "INTERNAL ERROR: Adding too many variables");
    EXPECT_EQ(FindBuiltinVariable(names.back().c_str()), -1);
}

TEST_F(BuiltinVariableTableTest, RestartRegistersTheSameIds)
{
    // The names are copied into strings because the table is freed before they are compared.
    std::vector<std::string> before;
    for (int32_t i = 0; i < BuiltinVariableCount(); ++i) before.emplace_back(BuiltinVariableName(i));
    FreeBuiltinVariables();
    EXPECT_EQ(BuiltinVariableCount(), 0);
    EXPECT_EQ(FindBuiltinVariable("x"), -1);
    RegisterAllVariables();
    ASSERT_EQ(static_cast<size_t>(BuiltinVariableCount()), before.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(FindBuiltinVariable(before[i].c_str()), static_cast<int32_t>(i));
}

TEST_F(BuiltinVariableTableTest, DumpMarksReadOnlyNames)
{
    // The dump goes to vnames.txt in the current directory, one line per variable in id order, so
    // lines[13] belongs to id 13. The star marks a name that cannot be written.
    DumpBuiltinVariableNames();
    std::ifstream in("vnames.txt");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove("vnames.txt");
    ASSERT_EQ(static_cast<int32_t>(lines.size()), BuiltinVariableCount());
    EXPECT_EQ(lines[0], "x");
    EXPECT_EQ(lines[13], "in_collision_tree*");
}

} // namespace
