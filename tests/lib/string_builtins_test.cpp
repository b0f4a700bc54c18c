/*
 * Calls the string built-ins through their native signature and checks the texts, numbers, value
 * kinds and error messages they give. Arguments go in as Val, and results are read back as text,
 * as a number or, for arrays, as a list of strings. Callbacks are observed through a recorder
 * placed in the function table, which appends what it receives to a list shared by the tests and
 * emptied in SetUp.
 */
#include "lib/string_builtins.h"
#include "lib_test_support.h"

#include <clocale>
#include <vector>

namespace {

std::vector<std::pair<std::string, double>> g_chars;

// Callback for string_foreach: stores the character and its position in call order. It reads two
// arguments without checking the count.
void RecordChar(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_chars.emplace_back(GetStringOrEmpty(&args[0]), args[1].val);
    InitUndefined(result);
}

class StringBuiltins : public LibTest {
protected:
    void SetUp() override
    {
        LibTest::SetUp();
        // The name is looked up first so that a recorder left by an earlier test is not registered
        // again.
        if (FunctionIndex("test_record_char") < 0) AddBuiltinFunction("test_record_char", RecordChar, 2);
        g_chars.clear();
    }
};

std::vector<std::string> Texts(const Val& a)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < a.Length(); ++i) out.push_back(GetStringOrEmpty(&a.At(i)));
    return out;
}

using S = std::vector<std::string>;

} // namespace

TEST_F(StringBuiltins, ValueTextAndPlaceholders)
{
    // Whole numbers print without decimals, others with two, and negative zero loses its sign.
    struct { Val v; const char* text; } cases[] = {
        {Num(1.5), "1.50"}, {Num(2), "2"}, {Num(-0.0), "0"}, {Num(1e15), "1000000000000000"},
        {Str("x"), "x"}, {Undef(), "undefined"}, {Bool(true), "1"}, {I64(-5), "-5"},
    };
    for (auto& c : cases) EXPECT_EQ(Call(F_string, {c.v}).Text(), c.text);
    // With two values given, {2} has nothing to stand for and stays as typed.
    EXPECT_EQ(Call(F_string, {Str("{1}-{0}-{2}"), Str("a"), Str("b")}).Text(), "b-a-{2}");
    EXPECT_EQ(Call(F_string, {Str("{0} of {1}"), Num(3), Num(10)}).Text(), "3 of 10");
    EXPECT_EQ(Call(F_string, {Str("{0}")}).Text(), "{0}");
    EXPECT_EQ(Call(F_string_ext, {Str("{0}+{1}"), Arr({Num(1), Str("two")})}).Text(), "1+two");
    EXPECT_EQ(CallError(F_string_ext, {Num(1), Arr({})}), "string_ext :: argument 0 is not a string");
    EXPECT_EQ(CallError(F_string_ext, {Str("{0}"), Num(1)}), "string_ext :: argument 1 is not an array");
    // The width covers only the part before the point: "3" is padded to three places, then come
    // the point and two decimals.
    EXPECT_EQ(Call(F_string_format, {Num(3.14159), Num(3), Num(2)}).Text(), "  3.14");
    EXPECT_EQ(Call(F_string_format, {Num(7), Num(0), Num(0)}).Text(), "7");
    EXPECT_EQ(Call(F_string_format, {Str("x"), Num(5), Num(5)}).Text(), "x");
    // Huge widths and decimal counts are cut to a limit, so the text has 2049 characters instead
    // of billions.
    EXPECT_EQ(Call(F_string_format, {Num(1), Num(2147483647), Num(2147483647)}).Text().size(), 2049u);
}

TEST_F(StringBuiltins, CharactersBytesAndPositions)
{
    // The accented letter takes two bytes, giving 5 characters but 6 bytes.
    const char* hello = "h\xC3\xA9llo";
    EXPECT_EQ(Call(F_string_length, {Str(hello)}).Real(), 5);
    // The number is turned into "1.50" first, hence 4.
    EXPECT_EQ(Call(F_string_length, {Num(1.5)}).Real(), 4);
    EXPECT_EQ(Call(F_string_byte_length, {Str(hello)}).Real(), 6);
    EXPECT_EQ(Call(F_string_copy, {Str(hello), Num(2), Num(2)}).Text(), "\xC3\xA9l");
    EXPECT_EQ(Call(F_string_char_at, {Str("abc"), Num(4)}).Text(), "");
    EXPECT_EQ(Call(F_string_ord_at, {Str("abc"), Num(5)}).Real(), -1);
    EXPECT_EQ(Call(F_ord, {Str("\xE2\x82\xAC")}).Real(), 0x20AC);
    EXPECT_EQ(Call(F_ord, {Str("")}).Real(), 0);
    EXPECT_EQ(Call(F_chr, {Num(0x20AC)}).Text(), "\xE2\x82\xAC");
    EXPECT_EQ(Call(F_chr, {Num(0)}).Text(), "");
    EXPECT_EQ(Call(F_chr, {Num(-1)}).Text().size(), 4u);
    // Only the low byte counts: 0x141 becomes 0x41, the letter A.
    EXPECT_EQ(Call(F_ansi_char, {Num(0x141)}).Text(), "A");
    // An index past the end reads the last byte, and "c" is 99.
    EXPECT_EQ(Call(F_string_byte_at, {Str("abc"), Num(99)}).Real(), 99);
    EXPECT_EQ(Call(F_string_set_byte_at, {Str("abc"), Num(2), Num(0x58)}).Text(), "aXc");
    // A zero byte ends the text, so everything from position 2 on disappears.
    EXPECT_EQ(Call(F_string_set_byte_at, {Str("abc"), Num(2), Num(0)}).Text(), "a");
    EXPECT_EQ(CallError(F_string_set_byte_at, {Str("abc"), Num(4), Num(65)}), "string_set_byte_at : index beyond end of string");
    EXPECT_EQ(Call(F_string_pos, {Str("l"), Str(hello)}).Real(), 3);
    // An empty needle is found at the start position itself, even beyond the end of the text.
    EXPECT_EQ(Call(F_string_pos_ext, {Str(""), Str("abc"), Num(10)}).Real(), 10);
    EXPECT_EQ(Call(F_string_last_pos, {Str("l"), Str(hello)}).Real(), 4);
    // A backward search starting past the end begins at the end instead.
    EXPECT_EQ(Call(F_string_last_pos_ext, {Str("c"), Str("abc"), Num(10)}).Real(), 3);
    // Overlapping matches count, at positions 1 and 2.
    EXPECT_EQ(Call(F_string_count, {Str("aa"), Str("aaa")}).Real(), 2);
    EXPECT_EQ(Call(F_string_delete, {Str("abc"), Num(2), Num(99)}).Text(), "a");
    EXPECT_EQ(Call(F_string_insert, {Str("X"), Str("abc"), Num(99)}).Text(), "abcX");
    Val starts = Call(F_string_starts_with, {Str("abc"), Str("")});
    // The kind is checked because reading the result as a number does not tell a boolean from a
    // real.
    EXPECT_EQ(KindOf(starts.v), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(starts.Real(), 1);
    EXPECT_EQ(Call(F_string_ends_with, {Str("abc"), Str("abcd")}).Real(), 0);
    EXPECT_EQ(CallError(F_string_length, {Val()}), "");
}

TEST_F(StringBuiltins, EditingAndLimits)
{
    // A null name only queries the locale. The answer is copied because later setlocale calls may
    // overwrite the returned buffer.
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(Call(F_string_upper, {Str("h\xC3\xA9llo")}).Text(), "H\xC3\x89LLO");
    // The literal is split because a hex escape would otherwise take the B as another digit.
    EXPECT_EQ(Call(F_string_lower, {Str("\xC3\x80" "B")}).Text(), "\xC3\xA0" "b");
    EXPECT_EQ(Call(F_string_letters, {Str("a\xC3\xA9" "1b")}).Text(), "ab");
    EXPECT_EQ(Call(F_string_digits, {Str("a1b2")}).Text(), "12");
    EXPECT_EQ(Call(F_string_replace, {Str("aaa"), Str("a"), Str("b")}).Text(), "baa");
    EXPECT_EQ(Call(F_string_replace_all, {Str("aaa"), Str("a"), Str("bb")}).Text(), "bbbbbb");
    EXPECT_EQ(Call(F_string_hash_to_newline, {Str("a#b\\#")}).Text(), "a\r\nb#");
    EXPECT_EQ(Call(F_string_trim, {Str("\xE3\x80\x80 x \t")}).Text(), "x");
    EXPECT_EQ(Call(F_string_repeat, {Str("ab"), Num(3)}).Text(), "ababab");
    EXPECT_EQ(Call(F_string_repeat, {Str("ab"), Num(-1)}).Text(), "");
    // The result would need 2 * 2147483647 bytes, so an error is raised instead.
    EXPECT_EQ(CallError(F_string_repeat, {Str("ab"), Num(2147483647)}), "string_repeat :: resulting string is too long");
    // Case conversion and number formatting leave the process locale alone.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), localeBefore);
}

TEST_F(StringBuiltins, SplitJoinAndForeach)
{
    EXPECT_EQ(Texts(Call(F_string_split, {Str("a,,b"), Str(",")})), (S{"a", "", "b"}));
    EXPECT_EQ(Texts(Call(F_string_split, {Str("a,,b"), Str(","), Bool(true)})), (S{"a", "b"}));
    // The limit counts splits, not pieces: one split leaves "b,c" whole.
    EXPECT_EQ(Texts(Call(F_string_split, {Str("a,b,c"), Str(","), Bool(false), Num(1)})), (S{"a", "b,c"}));
    EXPECT_EQ(Texts(Call(F_string_split, {Str(""), Str(",")})), (S{""}));
    // With an empty delimiter the value comes back unconverted as the only element, so 5 is still
    // a real.
    Val unsplit = Call(F_string_split, {Num(5), Str("")});
    ASSERT_EQ(unsplit.Length(), 1);
    EXPECT_EQ(KindOf(unsplit.At(0)), static_cast<uint32_t>(VALUE_REAL));
    EXPECT_EQ(Texts(Call(F_string_split_ext, {Str("a;b,c"), Arr({Str(","), Str(";")})})), (S{"a", "b", "c"}));
    EXPECT_EQ(Texts(Call(F_string_split_ext, {Str("abc"), Arr({})})), (S{"abc"}));
    EXPECT_EQ(CallError(F_string_split_ext, {Str("abc"), Str(",")}), "string_split_ext :: argument 1 is not an array");

    EXPECT_EQ(Call(F_string_join, {Str(", "), Num(1), Str("b")}).Text(), "1, b");
    EXPECT_EQ(Call(F_string_join, {Str(",")}).Text(), "");
    EXPECT_EQ(Call(F_string_concat, {Num(1), Str("b"), Num(2.5)}).Text(), "1b2.50");
    EXPECT_EQ(CallError(F_string_concat, {}), "string_contact :: needs at least 1 argument to operate on");
    Val list = NumArr({1, 2, 3});
    // Offset -1 is the last element and length -2 walks backwards over two: 3, then 2.
    EXPECT_EQ(Call(F_string_join_ext, {Str(","), list, Num(-1), Num(-2)}).Text(), "3,2");
    EXPECT_EQ(Call(F_string_join_ext, {Str(","), list, Num(1)}).Text(), "2,3");
    // An empty array gives an empty text whatever the offset and length.
    EXPECT_EQ(Call(F_string_join_ext, {Str(","), NumArr({}), Num(5), Num(-5)}).Text(), "");
    EXPECT_EQ(Call(F_string_concat_ext, {list}).Text(), "123");
    EXPECT_EQ(CallError(F_string_join_ext, {Str(","), Num(1)}), "string_build_ext :: argument 1 is not an array");

    const Val f = Num(FunctionIndex("test_record_char"));
    // Going backwards changes the order of the calls but not the reported positions, which still
    // count from 1 at the front.
    Call(F_string_foreach, {Str("abc"), f, Num(-1), Num(-3)});
    EXPECT_EQ(g_chars, (std::vector<std::pair<std::string, double>>{{"c", 3}, {"b", 2}, {"a", 1}}));
    g_chars.clear();
    Call(F_string_foreach, {Str("h\xC3\xA9y"), f});
    // Positions count characters, so "y" is third although it is the fourth byte.
    EXPECT_EQ(g_chars, (std::vector<std::pair<std::string, double>>{{"h", 1}, {"\xC3\xA9", 2}, {"y", 3}}));
    g_chars.clear();
    Call(F_string_foreach, {Str(""), f, Num(3), Num(-9)});
    EXPECT_TRUE(g_chars.empty());
    EXPECT_EQ(CallError(F_string_foreach, {Str("abc"), Str("f")}),
              "string_foreach :: argument 1 is neither a method or a function");
}
