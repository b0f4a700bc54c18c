// The JSON reader: what it accepts, what it refuses with which error, and
// that the tree it builds writes back as expected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/json_object.h"
#include "data/json_tokener.h"

namespace {

// The written text of a successful parse, or "error N".
std::string ParseAndWrite(const std::string& text)
{
    testing::internal::CaptureStdout();
    const JsonParseResult parsed = json_tokener_parse(text.c_str());
    testing::internal::GetCapturedStdout();
    if (!parsed.ok()) return "error " + std::to_string(parsed.error);
    JsonRef value(parsed.value);
    return json_object_to_json_string(value.get());
}

struct ReaderCase {
    const char* text;
    const char* expected;
};

TEST(JsonReader, AcceptsLenientTextAndRefusesMalformedTextWithItsError)
{
    const std::vector<ReaderCase> cases = {
        // Empty text, whitespace and comments only.
        {"", "error 3"},
        {" \t\r\n ", "error 3"},
        {"/* nothing */", "error 3"},
        {"// nothing", "error 3"},
        // Top-level values and what follows them.
        {" 123 ", "123"},
        {"1 2", "1"},
        {"{}garbage", "{ }"},
        {"12abc", "12"},
        {"trueX", "true"},
        // Trailing commas, separators and names.
        {"[1,2,]", "[ 1, 2 ]"},
        {"{'a':1,}", "{ \"a\": 1 }"},
        {"[,1]", "error 4"},
        {"[1 2]", "error 8"},
        {"{a:1}", "error 9"},
        {"{'a' 1}", "error 10"},
        {"{\"a\":1 \"b\":2}", "error 11"},
        {"[1,2", "error 3"},
        {"{\"a\":", "error 3"},
        // Quotes.
        {"'say \"hi\"'", "\"say \\\"hi\\\"\""},
        {"\"it's\"", "\"it's\""},
        {"'it\\'s'", "error 12"},
        {"\"a\\fb\"", "error 12"},
        {"\"unterminated", "error 3"},
        // Literals.
        {"TRUE", "true"},
        {"False", "false"},
        {"NULL", "null"},
        {"nul", "error 3"},
        {"nulx", "error 5"},
        {"trux", "error 6"},
        {"[tRuE, fAlSe, nUlL]", "[ true, false, null ]"},
        // Numbers.
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"2147483648", "2147483648.0"},
        {"-0", "0"},
        {"1e5", "100000.0"},
        {"1E5", "100000.0"},
        {"1.", "1.0"},
        {"2.5", "2.5"},
        {"+1", "error 4"},
        {".5", "error 4"},
        {"-", "error 7"},
        {"1.2.3", "1.1999999999999999555910790149937"},
        // Escapes.
        {"\"\\u00e9\"", "\"\xC3\xA9\""},
        {"\"\\u00E9\"", "error 12"},
        {"\"\\u20ac\"", "\"\xE2\x82\xAC\""},
        {"\"a\\u0000b\"", "\"a\""},
        {"\"\\b\\n\\r\\t\\/\\\\\"", "\"\\b\\n\\r\\t\\/\\\\\""},
        // A byte-order mark is not whitespace.
        {"\xEF\xBB\xBF{}", "error 4"},
        // Comments.
        {"/** c **/ 1", "1"},
        {"/* a * b */ [ /* x */ 1 // y\n ]", "[ 1 ]"},
        {"1 // trailing", "1"},
        {"[ /* open", "error 3"},
        {"/x", "error 13"},
        // Members named twice: the later value wins and moves to the end.
        {"{\"a\":1,\"a\":2}", "{ \"a\": 2 }"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{ \"b\": 2, \"a\": 3 }"},
        // Characters of 128 and above match no fixed character.
        {"\xC3\xA9", "error 4"},
        {"[1\xC2\xA0]", "error 8"},
        {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
        // A sequence cut short by the end of the text.
        {"\"\xE2", "error 3"},
        {"[\xF0", "error 4"},
    };
    for (const ReaderCase& c : cases) EXPECT_EQ(ParseAndWrite(c.text), c.expected) << "text: " << c.text;
}

TEST(JsonReader, NestingIsLimitedTo128Levels)
{
    const std::string open128(128, '[');
    const std::string close128(128, ']');
    EXPECT_EQ(ParseAndWrite(open128 + close128).substr(0, 4), "[ [ ");
    EXPECT_EQ(ParseAndWrite(open128 + "1" + close128), "error 2");

    // Far deeper text is refused without exhausting the native stack.
    const std::string deep(1000000, '[');
    EXPECT_EQ(ParseAndWrite(deep), "error 2");
    std::string objects;
    for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
    EXPECT_EQ(ParseAndWrite(objects), "error 2");
}

TEST(JsonReader, ReportsTheErrorOnStandardOutput)
{
    testing::internal::CaptureStdout();
    const JsonParseResult parsed = json_tokener_parse("[1 2]");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(parsed.error, json_tokener_error_parse_array);
    EXPECT_EQ(parsed.value, nullptr);
    EXPECT_EQ(out, "json_tokener_parse_ex: error array value separator ',' expected at offset 3\n");
}

TEST(JsonReader, TopLevelNullIsANullPointerWithoutError)
{
    const JsonParseResult parsed = json_tokener_parse(" null ");
    EXPECT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value, nullptr);
}

TEST(JsonReader, LongStringsAndArraysReadInOnePass)
{
    const std::string big(4 << 20, 'x');
    const JsonParseResult text = json_tokener_parse(("\"" + big + "\"").c_str());
    ASSERT_TRUE(text.ok());
    JsonRef string(text.value);
    EXPECT_EQ(std::string(json_object_get_string(string.get())), big);

    std::string elements = "[";
    for (int i = 0; i < 200000; ++i) elements += std::to_string(i) + ",";
    elements += "]";
    const JsonParseResult array = json_tokener_parse(elements.c_str());
    ASSERT_TRUE(array.ok());
    JsonRef list(array.value);
    ASSERT_EQ(json_object_array_length(list.get()), 200000);
    EXPECT_EQ(json_object_get_int(json_object_array_get(list.get(), 199999)), 199999);
}

}  // namespace
