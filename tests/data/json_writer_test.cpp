// The JSON document model and writer: the fixed layout, number and string
// forms, the member table's growth and order, and the value accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/json_object.h"

namespace {

// Takes over the caller's reference. The text is copied into the returned string before held goes
// out of scope, so the result does not depend on the value any more.
std::string Written(json_object* value)
{
    JsonRef held(value);
    return json_object_to_json_string(held.get());
}

TEST(JsonWriter, WritesScalarsInTheirFixedForms)
{
    struct Case {
        json_object* value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {json_object_new_int(1), "1"},
        {json_object_new_int(-2147483647 - 1), "-2147483648"},
        {json_object_new_double(1), "1.0"},
        {json_object_new_double(3), "3.0"},
        {json_object_new_double(2.5), "2.5"},
        {json_object_new_double(1e21), "1000000000000000000000.0"},
        {json_object_new_double(0.1), "0.10000000000000000555111512312578"},
        {json_object_new_double(-0.0), "-0.0"},
        {json_object_new_double(std::numeric_limits<double>::infinity()), "\"infinity\""},
        {json_object_new_double(-std::numeric_limits<double>::infinity()), "\"-infinity\""},
        {json_object_new_double(std::nan("")), "\"nan\""},
        {json_object_new_boolean(1), "true"},
        {json_object_new_boolean(0), "false"},
        {json_object_new_null(), "null"},
        {json_object_new_string("a/b"), "\"a\\/b\""},
        {json_object_new_string("\x01"), "\"\\u0001\""},
        {json_object_new_string("\x1F"), "\"\\u001f\""},
        {json_object_new_string("\b\n\r\t\"\\"), "\"\\b\\n\\r\\t\\\"\\\\\""},
        {json_object_new_string("caf\xC3\xA9 \x7F"), "\"caf\xC3\xA9 \x7F\""},
        {json_object_new_string(""), "\"\""},
        {json_object_new_object(), "{ }"},
        {json_object_new_array(), "[ ]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Written(c.value), c.expected);
    EXPECT_STREQ(json_object_to_json_string(nullptr), "null");
}

TEST(JsonWriter, WritesContainersWithBlanksAfterSeparators)
{
    json_object* array = json_object_new_array();
    // Appending hands the new value's reference to the array, so the test needs to hold only the
    // outermost object.
    json_object_array_append(array, json_object_new_int(1));
    json_object_array_append(array, json_object_new_double(2.5));
    json_object_array_append(array, json_object_new_string("x"));
    json_object_array_append(array, nullptr);
    json_object* object = json_object_new_object();
    json_object_add_member(object, "a", array);
    // A quote in a member name is escaped just as in a string value, and a null pointer is stored
    // as a member whose value is null.
    json_object_add_member(object, "k\"ey", nullptr);
    EXPECT_EQ(Written(object), "{ \"a\": [ 1, 2.5, \"x\", null ], \"k\\\"ey\": null }");
}

TEST(JsonWriter, MemberTableDoublesPastTwoThirdsAndKeepsInsertionOrder)
{
    JsonRef object(json_object_new_object());
    std::string expected = "{";
    for (int i = 0; i < 11; ++i) {
        const std::string name = "m" + std::to_string(i);
        json_object_add_member(object.get(), name.c_str(), json_object_new_int(i));
        // The comma goes in front of each member but the first, giving { "m0": 0 and then , "m1":
        // 1. The closing brace waits until the twelfth member is in.
        expected += std::string(i == 0 ? "" : ",") + " \"" + name + "\": " + std::to_string(i);
    }
    // Eleven of 16 slots is already past two thirds, yet the table has not grown: the limit is
    // tested against the members present before an addition. Ten members passed (30 against 32 in
    // thirds), eleven do not (33), so the twelfth addition doubles the table.
    EXPECT_EQ(object.get()->o.c_object->size, 16);
    json_object_add_member(object.get(), "m11", json_object_new_int(11));
    expected += ", \"m11\": 11 }";
    EXPECT_EQ(object.get()->o.c_object->size, 32);
    EXPECT_EQ(json_object_to_json_string(object.get()), expected);

    // Replacing a member moves it to the end; lookups find every member.
    json_object_add_member(object.get(), "m0", json_object_new_int(100));
    // A replacement counts as the same member, so twelve distinct names stay twelve although m0
    // now sits at the end.
    EXPECT_EQ(object.get()->o.c_object->count, 12);
    EXPECT_EQ(json_object_get_int(json_object_get_member(object.get(), "m0")), 100);
    EXPECT_EQ(json_object_get_int(json_object_get_member(object.get(), "m7")), 7);
    EXPECT_EQ(json_object_get_member(object.get(), "absent"), nullptr);
    const std::string text = json_object_to_json_string(object.get());
    EXPECT_TRUE(text.starts_with("{ \"m1\": 1, \"m2\"")) << text;
    EXPECT_TRUE(text.ends_with("\"m11\": 11, \"m0\": 100 }")) << text;

    // Many replacements of one name never use up the empty slots.
    for (int i = 0; i < 1000; ++i) json_object_add_member(object.get(), "m5", json_object_new_int(i));
    EXPECT_EQ(json_object_get_int(json_object_get_member(object.get(), "m5")), 999);
    EXPECT_EQ(object.get()->o.c_object->count, 12);
}

TEST(JsonWriter, ArraysGrowByDoubling)
{
    JsonRef array(json_object_new_array());
    for (int i = 0; i < 33; ++i) json_object_array_append(array.get(), json_object_new_int(i));
    // The 33rd element no longer fits 32 slots, and doubling takes the capacity to 64.
    EXPECT_EQ(array.get()->o.c_array->size, 64);
    EXPECT_EQ(json_object_array_length(array.get()), 33);
    // Index 33 is one past the last element and gives a null pointer, which a caller cannot tell
    // apart from a stored JSON null.
    EXPECT_EQ(json_object_array_get(array.get(), 33), nullptr);
    EXPECT_EQ(json_object_get_int(json_object_array_get(array.get(), 32)), 32);
}

TEST(JsonWriter, AccessorsConvertBetweenTypes)
{
    JsonRef number(json_object_new_double(-3.9));
    JsonRef huge(json_object_new_double(1e10));
    JsonRef notANumber(json_object_new_double(std::nan("")));
    JsonRef text(json_object_new_string("42abc"));
    JsonRef word(json_object_new_string("abc"));
    JsonRef empty(json_object_new_string(""));
    JsonRef yes(json_object_new_boolean(1));
    JsonRef object(json_object_new_object());

    // Conversion drops the fraction towards zero; rounding down would give -4.
    EXPECT_EQ(json_object_get_int(number.get()), -3);
    // A double outside the int range, or NaN, has no defined conversion in C++, so the accessor
    // has to settle on one answer: the smallest int, even for a large positive number.
    EXPECT_EQ(json_object_get_int(huge.get()), -2147483647 - 1);
    EXPECT_EQ(json_object_get_int(notANumber.get()), -2147483647 - 1);
    // Text is read as far as its leading digits go, and text without any gives 0.
    EXPECT_EQ(json_object_get_int(text.get()), 42);
    EXPECT_EQ(json_object_get_int(word.get()), 0);
    EXPECT_EQ(json_object_get_int(yes.get()), 1);
    EXPECT_EQ(json_object_get_int(nullptr), 0);
    EXPECT_DOUBLE_EQ(json_object_get_double(text.get()), 42);
    EXPECT_DOUBLE_EQ(json_object_get_double(object.get()), 0);
    // NaN counts as true because it is not equal to zero. Strings are judged by length and not by
    // numeric value, so "abc" is true although it converts to 0.
    EXPECT_EQ(json_object_get_boolean(notANumber.get()), 1);
    EXPECT_EQ(json_object_get_boolean(empty.get()), 0);
    EXPECT_EQ(json_object_get_boolean(word.get()), 1);
    EXPECT_EQ(json_object_get_boolean(object.get()), 0);
    EXPECT_STREQ(json_object_get_string(word.get()), "abc");
    // A value that is not a string yields its written form, but a null pointer yields a null
    // pointer and not the text "null" that the writer gives.
    EXPECT_STREQ(json_object_get_string(yes.get()), "true");
    EXPECT_EQ(json_object_get_string(nullptr), nullptr);
}

TEST(JsonWriter, ReleasingFreesSharedMembersOnlyWithTheirLastReference)
{
    json_object* shared = json_object_new_string("shared");
    // The second reference is taken by hand: one goes to the array with the append, the other
    // stays with the test. Without it, releasing the array would free the string that is read
    // afterwards.
    ++shared->refcount;
    json_object* a = json_object_new_array();
    json_object_array_append(a, shared);
    json_object_release(a);
    EXPECT_EQ(shared->refcount, 1);
    EXPECT_STREQ(json_object_get_string(shared), "shared");
    json_object_release(shared);
}

}  // namespace
