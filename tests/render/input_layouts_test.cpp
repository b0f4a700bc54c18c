#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render/input_layouts.h"

namespace {

using Attributes = std::vector<std::pair<std::string, int32_t>>;

// Base inputs of index 0 keep their fixed locations wherever they stand; the
// others take the next free locations in signature order, a repeated input
// shares its first location, and inputs past the last location get none.
TEST(InputSignatures, InputsGetNamesAndLocationsByCodeAndIndex)
{
    struct Case {
        const char* what;
        InputSignature signature;
        Attributes expected;
    };
    InputSignature many;
    Attributes manyExpected;
    for (int32_t i = 0; i < 14; ++i) {
        many.emplace_back(4, i + 1);
        manyExpected.emplace_back("zk_TexCoord" + std::to_string(i + 1), i < 12 ? 4 + i : -1);
    }
    const std::vector<Case> cases = {
        {"base inputs in any order",
         {{4, 0}, {2, 0}, {3, 0}, {1, 0}},
         {{"zk_TexCoord", 3}, {"zk_Colour", 2}, {"zk_Normal", 1}, {"zk_Position", 0}}},
        {"second coordinate and colour after the base",
         {{4, 1}, {1, 0}, {2, 1}, {2, 0}},
         {{"zk_TexCoord1", 4}, {"zk_Position", 0}, {"zk_Colour1", 5}, {"zk_Colour", 2}}},
        {"other usages and a repeat",
         {{5, 0}, {6, 2}, {5, 0}, {12, 0}},
         {{"zk_BlendWeight", 4}, {"zk_BlendIndices2", 5}, {"zk_BlendWeight", 4}, {"zk_Fog", 6}}},
        {"more inputs than locations", many, manyExpected},
    };
    for (const Case& c : cases) EXPECT_EQ(InputSignature_Attributes(c.signature), c.expected) << c.what;
}

} // namespace
