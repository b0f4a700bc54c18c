/*
 * Registers the graphics built-ins alone in the global function table and checks the entries: that
 * both spellings of a colour function agree, that selected argument counts are right, and which
 * names come first and last. The table is filled once for the whole suite and only read by the
 * tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "draw/draw_builtins.h"
#include "value/builtin_function_table.h"

namespace {

// The graphics entries as {first index, count} after registering them alone.
class GraphicsRegistrarTest : public ::testing::Test {
protected:
    // Clearing first makes index 0 and the last index belong to the graphics entries, which the
    // order check relies on.
    static void SetUpTestSuite()
    {
        ClearBuiltinFunctions();
        RegisterGraphicsFunctions();
    }
    static void TearDownTestSuite() { ClearBuiltinFunctions(); }

    // The result points into the table, so it holds only until the table is cleared; an unknown
    // name gives null.
    static const RFunction* Find(const char* name)
    {
        int32_t index = -1;
        return FindFunctionIndex(name, &index) ? &BuiltinFunctions[index] : nullptr;
    }
};

TEST_F(GraphicsRegistrarTest, ColorNamesShareTheirColourTwins)
{
    int32_t pairs = 0;
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i) {
        const std::string name = BuiltinFunctions[i].name;
        const size_t at = name.find("color");
        if (at == std::string::npos) continue;
        // For draw_roundrect_color_ext, at is 15, so "draw_roundrect_", "colour" and "_ext" are
        // joined.
        const std::string twin = name.substr(0, at) + "colour" + name.substr(at + 5);
        const RFunction* other = Find(twin.c_str());
        ASSERT_NE(other, nullptr) << name;
        EXPECT_EQ(other->function, BuiltinFunctions[i].function) << name;
        EXPECT_EQ(other->argCount, BuiltinFunctions[i].argCount) << name;
        ++pairs;
    }
    // Without a lower bound the loop would also pass on a table that holds no such names.
    EXPECT_GE(pairs, 28);
}

TEST_F(GraphicsRegistrarTest, CountsAndOrder)
{
    const std::pair<const char*, int32_t> counts[] = {
        {"draw_text_color", 8}, {"draw_roundrect_ext", 7}, {"draw_roundrect_colour_ext", 9},
        {"draw_roundrect_color_ext", 9}, {"draw_skeleton_instance", 11}, {"draw_sprite_general", 16},
        {"draw_surface_general", 15}, {"draw_healthbar", 11}, {"draw_text_ext_transformed_colour", 13},
    };
    for (const auto& [name, count] : counts) {
        const RFunction* f = Find(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->argCount, count) << name;
    }
    EXPECT_STREQ(BuiltinFunctions[0].name, "display_get_width");
    EXPECT_STREQ(BuiltinFunctions[BuiltinFunctionCount - 1].name, "draw_get_swf_aa_level");
}

} // namespace
