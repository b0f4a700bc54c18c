/*
 * Fills an emptied function table with the math unit alone, then checks its size, the names and
 * argument counts at chosen indices, and which entries share a native function.
 */
#include "lib_test_support.h"

#include <cstring>

TEST(MathRegistrar, AppendsTheUnitInItsOrderWithItsCounts)
{
    // Without this, entries registered earlier would shift the unit and the absolute indices below
    // would no longer match.
    ClearBuiltinFunctions();
    RegisterMathFunctions();
    ASSERT_EQ(BuiltinFunctionCount, 178);
    struct { int index; const char* name; int argCount; } rows[] = {
        {0, "is_bool", 1}, {14, "method", 2}, {17, "method_call", -1}, {21, "typeof", 1},
        {70, "@@array_set_owner@@", 1}, {77, "randomize", 0}, {78, "randomise", 0},
        {117, "bool", 1}, {118, "string", -1}, {119, "int64", 1}, {120, "ptr", 1},
        {161, "point_distance", 4}, {177, "weak_ref_any_alive", -1}, {174, "angle_difference", 1},
    };
    for (auto& r : rows) {
        EXPECT_STREQ(BuiltinFunctions[r.index].name, r.name);
        EXPECT_EQ(BuiltinFunctions[r.index].argCount, r.argCount) << r.name;
    }
    // Names that share one native function.
    EXPECT_EQ(BuiltinFunctions[77].function, BuiltinFunctions[78].function);
    // Here only the sharing is checked, not the two names.
    EXPECT_EQ(BuiltinFunctions[24].function, BuiltinFunctions[25].function);
    // Every other entry has a function of its own.
    for (int i = 0; i < BuiltinFunctionCount; ++i) EXPECT_NE(BuiltinFunctions[i].function, nullptr) << i;
}
