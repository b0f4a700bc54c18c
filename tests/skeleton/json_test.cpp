/*
 * Pins down how the JSON parser treats correct, sloppy and broken text, and what the lookup
 * helpers return for present, missing and mistyped members. Texts go through Json_create, the root
 * node is checked and then disposed. A failed parse returns null and leaves its position in
 * Json_getError, which a later Json_create resets, so the error has to be read before the next
 * parse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "skeleton/json.h"

namespace {

struct ParseCase {
    const char* text;
    bool parses;
    int errorOffset;  // where a failed parse stops
};

TEST(SkeletonJsonParser, AcceptsLenientFormsAndRefusesStrictOnes)
{
    // Text after the first complete value is ignored, so "nullnull" parses at the root, while
    // "[nullnull]" stops at offset 5, where a comma or bracket has to follow. Blanks are skipped
    // before the position is taken: in {"a" 1} it is 5, the digit.
    const ParseCase cases[] = {
        {"  {\"a\": 1} garbage", true, 0},
        {"\"unterminated", true, 0},
        {"nullnull", true, 0},
        {"[1, 2,]", false, 6},
        {"[,1]", false, 1},
        {"{\"a\" 1}", false, 5},
        {"{a: 1}", false, 1},
        {"[null null]", false, 6},
        {"[nullnull]", false, 5},
        {"", false, 0},
        {"x", false, 0},
        {"{\"a\": tru}", false, 6},
        {"[1 2]", false, 3},
        {"{\"a\": 1,}", false, 8},
    };
    for (const ParseCase& c : cases) {
        Json* root = Json_create(c.text);
        EXPECT_EQ(root != nullptr, c.parses) << c.text;
        if (root) {
            EXPECT_EQ(Json_getError(), nullptr) << c.text;
            Json_dispose(root);
        } else {
            ASSERT_NE(Json_getError(), nullptr) << c.text;
            // The error points into the parsed text itself, so subtracting the start gives the
            // offset.
            EXPECT_EQ(Json_getError() - c.text, c.errorOffset) << c.text;
        }
    }
    EXPECT_EQ(Json_create(nullptr), nullptr);
    // The last table entry left an error behind; a null text clears it, so this failure shows only
    // in the null result.
    EXPECT_EQ(Json_getError(), nullptr);
}

TEST(SkeletonJsonParser, ReadsNumbersTheWayTheReaderExpects)
{
    struct NumberCase {
        const char* text;
        float value;
        int integer;
    };
    // Missing digits count as zero, so "2e" is 2, and leading zeros do not mean octal. The integer
    // is cut towards zero: -2.9 gives -2, not -3.
    const NumberCase cases[] = {
        {"-", 0, 0},        {"-.5", -0.5f, 0},  {"1.5e2", 150, 150}, {"1.", 1, 1},  {"2e", 2, 2},
        {"007", 7, 7},      {"2.9", 2.9f, 2},   {"-2.9", -2.9f, -2}, {"1e-3", 0.001f, 0},
        {"12E+1", 120, 120},
    };
    for (const NumberCase& c : cases) {
        Json* root = Json_create(c.text);
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->type, Json_Number) << c.text;
        EXPECT_FLOAT_EQ(root->valueFloat, c.value) << c.text;
        EXPECT_EQ(root->valueInt, c.integer) << c.text;
        Json_dispose(root);
    }
    // 1e39 is above the largest float, about 3.4e38.
    Json* huge = Json_create("1e39");
    ASSERT_NE(huge, nullptr);
    EXPECT_TRUE(std::isinf(huge->valueFloat));
    Json_dispose(huge);
}

TEST(SkeletonJsonParser, DecodesEscapesIntoUtf8)
{
    struct EscapeCase {
        const char* text;
        std::string decoded;
    };
    const EscapeCase cases[] = {
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\u0000x\"", "x"},
        {"\"\\ud83dx\"", "x"},
        {"\"\\ude00y\"", "y"},
        {"\"a\\\"b\\\\c\\/d\\qe\"", "a\"b\\c/dqe"},
        {"\"\\n\\t\\r\\b\\f\"", "\n\t\r\b\f"},
        {"\"\\u20ac\"", "\xE2\x82\xAC"},
        {"\"end\\", "end"},
        {"\"short\\u12", "short"},
        {"\"pair\\ud83d\\ude", "pair"},
    };
    for (const EscapeCase& c : cases) {
        Json* root = Json_create(c.text);
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->type, Json_String);
        EXPECT_EQ(std::string(root->valueString), c.decoded) << c.text;
        Json_dispose(root);
    }
}

TEST(SkeletonJsonParser, LooksMembersUpCaseInsensitivelyAndReturnsTheMembersField)
{
    Json* root = Json_create("{\"k\": 1, \"k\": 2, \"flag\": true, \"Name\": \"bob\", \"n\": 2.9, \"list\": [4, 5]}");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->size, 6);
    // Both "k" members count towards the size, but a lookup finds the first.
    EXPECT_EQ(Json_getInt(root, "k", 0), 1);
    // true is stored in the integer field only. The default 5 stands in for a missing member, not
    // for one of another type, so the float lookup gives 0.
    EXPECT_FLOAT_EQ(Json_getFloat(root, "flag", 5), 0);
    EXPECT_EQ(Json_getInt(root, "flag", 5), 1);
    EXPECT_STREQ(Json_getString(root, "NAME", nullptr), "bob");
    EXPECT_EQ(Json_getString(root, "n", "x"), nullptr);
    EXPECT_EQ(Json_getInt(root, "n", 0), 2);
    EXPECT_FLOAT_EQ(Json_getFloat(root, "missing", 5), 5);
    Json* list = Json_getItem(root, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Json_getItemAt(list, 1)->valueInt, 5);
    EXPECT_EQ(Json_getItemAt(list, 2), nullptr);
    EXPECT_EQ(Json_getItemAt(list, -1), nullptr);
    EXPECT_EQ(Json_getItem(list, "k"), nullptr);
    Json_dispose(root);

    Json* empty = Json_create("{}");
    ASSERT_NE(empty, nullptr);
    EXPECT_FLOAT_EQ(Json_getFloat(empty, "a", 5), 5);
    Json_dispose(empty);
}

TEST(SkeletonJsonParser, RefusesNestingDeepEnoughToExhaustTheStack)
{
    std::string deep(100000, '[');
    EXPECT_EQ(Json_create(deep.c_str()), nullptr);
    EXPECT_NE(Json_getError(), nullptr);

    std::string fine = std::string(100, '[') + std::string(100, ']');
    Json* root = Json_create(fine.c_str());
    ASSERT_NE(root, nullptr);
    Json_dispose(root);
}

}  // namespace
