/*
 * Pins down how values turn into text, numbers, bools and hashes. Two families of conversion are
 * checked side by side: the native one, which prints reals with at most two decimals and raises
 * errors for unsuitable kinds, and the JS_ one, which follows script rules, prints the shortest
 * digits that read back as the same number, and returns a status while storing its result through
 * a pointer. Most tests are tables of an input and its expected result, run through one loop.
 * Tests that create strings release them by hand, since values are counted references.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "value/js_conversions.h"
#include "value/number_format.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/value_conversions.h"
#include "value_test_support.h"

namespace {

// The text replaces whatever out held, so out must be initialised first; the characters are copied
// before the string is released.
std::string Text(const RValue& v)
{
    RValue out;
    InitUndefined(out);
    ValueToStringRValue(&out, &v);
    std::string s = GetStringOrEmpty(&out);
    FreeRValue(&out);
    return s;
}

std::string Shortest(double d)
{
    char buf[NUMBER_TEXT_SIZE];
    NumberToShortestText(d, buf);
    return buf;
}

RValue Int32(int32_t i)
{
    RValue v;
    InitInt32(v, i);
    return v;
}

} // namespace

TEST_F(ValueTest, ValueTextOfNumbersAndKinds)
{
    struct Case {
        RValue value;
        const char* text;
    };
    RValue b;
    InitBool(b, true);
    RValue bnan;
    InitBool(bnan, false);
    // A bool holding NaN is expected to read as 1, although it was set up as false.
    bnan.val = NAN;
    RValue undef;
    InitUndefined(undef);
    RValue ref;
    InitInt32(ref, 7);
    ref.kind = VALUE_REF;
    RValue i64;
    InitInt64(i64, -9000000000LL);
    RValue nullPtr;
    InitPtr(nullPtr, nullptr);
    // Whole reals lose their decimals and others are rounded to two, so 1.333 gives 1.33. 1e20 is
    // whole but too large for a 64-bit integer, and is expected with .00.
    const Case cases[] = {
        {Num(3.0), "3"},
        {Num(2.5), "2.50"},
        {Num(1.333), "1.33"},
        {Num(1e20), "100000000000000000000.00"},
        {Num(INFINITY), "inf"},
        {Num(-INFINITY), "-inf"},
        {Num(NAN), "NaN"},
        {Num(-4.0), "-4"},
        {b, "1"},
        {bnan, "1"},
        {undef, "undefined"},
        {ref, "ref 7"},
        {i64, "-9000000000"},
        {Int32(-12), "-12"},
        {nullPtr, "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.value), c.text);
    RValue unset;
    InitUnset(unset);
    EXPECT_EQ(ErrorOf([&] { Text(unset); }), "STRING argument is unset");
}

TEST_F(ValueTest, ValueTextOfNumbersKeepsWholeTextAndItsLength)
{
    // The widest fixed-point text (the largest double) and a string value
    // already in the destination, which the text replaces.
    const std::string widest = "-179769313486231570814527423731704356798070567525844996598917476803157260780028538760589"
                               "558632766878171540458953514382464234321326889464182768467546703537516986049910576551282"
                               "076245490090389328944075868508455133942304583236903222948165808559332123348274797826204"
                               "144723168738177180919299881250404026184124858368.00";
    // The first value needs 313 characters: a sign, 309 digits, the point and two decimals. A
    // smaller buffer would cut it.
    const RValue numbers[] = {Num(-1.7976931348623157e308), Num(0.5), Int32(2147483647)};
    const char* texts[] = {widest.c_str(), "0.50", "2147483647"};
    for (size_t i = 0; i < 3; ++i) {
        RValue out = Str("replaced");
        ValueToStringRValue(&out, &numbers[i]);
        EXPECT_STREQ(GetStringOrEmpty(&out), texts[i]);
        EXPECT_EQ(out.pRefString->length, static_cast<int32_t>(std::strlen(texts[i])));
        FreeRValue(&out);
    }
}

TEST_F(ValueTest, ValueTextOfArraysQuotesNestedStringsAndGuardsRecursion)
{
    RValue a;
    CreateArrayRValue(&a, CreateRefArray());
    RValue s = Str("a");
    a.pRefArray->Push(&s);
    RValue one = Num(1);
    a.pRefArray->Push(&one);
    EXPECT_EQ(Text(a), "[ \"a\",1 ]");
    // The array now contains itself. When the text reaches it a second time the guard puts a
    // warning in place of the contents, quoted like other nested strings.
    a.pRefArray->Push(&a);
    EXPECT_EQ(Text(a), "[ \"a\",1,\"Warning: recursive array found\" ]");
    // An address added on the way down must be taken off again, or a later conversion would take
    // the same array for a recursive one.
    EXPECT_EQ(RecursionGuard_Count(), 0);
    FreeRValue(&s);
}

TEST_F(ValueTest, RecursionGuardKeepsAddressesSortedAndRefusesAWrongRemoval)
{
    int cells[3] = {};
    const int32_t i2 = RecursionGuard_Add(&cells[2]);
    // cells[0] has the lower address, so it goes in at index 0 and moves cells[2] from 0 to 1. The
    // index returned by the first call is out of date from here on.
    const int32_t i0 = RecursionGuard_Add(&cells[0]);
    EXPECT_EQ(i2, 0);
    EXPECT_EQ(i0, 0);
    EXPECT_TRUE(RecursionGuard_Contains(&cells[2]));
    EXPECT_FALSE(RecursionGuard_Contains(&cells[1]));
    RecursionGuard_Remove(0, &cells[2]);   // index 0 holds cells[0]: nothing is removed
    EXPECT_EQ(RecursionGuard_Count(), 2);
    // Going from the highest index down keeps the remaining index valid.
    RecursionGuard_Remove(1, &cells[2]);
    RecursionGuard_Remove(0, &cells[0]);
    EXPECT_EQ(RecursionGuard_Count(), 0);
}

TEST_F(ValueTest, NativeConversionsAndTheirErrors)
{
    // 3e9 is above the int32 maximum of 2147483647 and gives INT32_MIN, as NaN does. The cast to a
    // const reference lets the address of the temporary be taken, and the temporary outlives the
    // call.
    EXPECT_EQ(RValueToInt32(&(const RValue&)Num(3e9)), INT32_MIN);
    RValue nan = Num(NAN);
    EXPECT_EQ(RValueToInt32(&nan), INT32_MIN);
    EXPECT_EQ(RValueToInt64(&nan), INT64_MIN);
    // A leading number is enough, so reading stops at the first letter. Text with no number at its
    // start, such as abc, is an error.
    RValue s = Str("42abc");
    EXPECT_EQ(RValueToInt32(&s), 42);
    EXPECT_EQ(RValueToReal(&s), 42.0);
    RValue bad = Str("abc");
    EXPECT_EQ(ErrorOf([&] { RValueToInt32(&bad); }), "unable to convert string \"abc\" to integer");
    EXPECT_EQ(ErrorOf([&] { RValueToReal(&bad); }), "unable to convert string \"abc\" to number");
    EXPECT_EQ(ErrorOf([&] { RValueToInt64(&bad); }), "unable to convert string \"abc\" to int64");
    EXPECT_EQ(ErrorOf([&] { RValueToBool(&bad); }), "unable to convert string \"abc\" to bool");
    RValue undef;
    InitUndefined(undef);
    EXPECT_EQ(ErrorOf([&] { RValueToInt32(&undef); }), "I32 argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValueToInt64(&undef); }), "I64 argument is undefined");
    EXPECT_EQ(ErrorOf([&] { RValueToReal(&undef); }), "REAL argument incorrect type undefined");
    RValue unset;
    InitUnset(unset);
    EXPECT_EQ(ErrorOf([&] { RValueToReal(&unset); }), "REAL argument is unset");
    EXPECT_EQ(ErrorOf([&] { RValueToPtr(&unset); }), "PTR argument is unset");
    RValue ref = Str("ref 12");
    EXPECT_EQ(RValueToReal(&ref), 12.0);
    // Text converted to a pointer is read as hexadecimal, here without a 0x prefix.
    RValue hex = Str("ff");
    EXPECT_EQ(RValueToPtr(&hex), reinterpret_cast<void*>(0xff));
    FreeRValue(&s);
    FreeRValue(&bad);
    FreeRValue(&ref);
    FreeRValue(&hex);
}

TEST_F(ValueTest, HashesOfValues)
{
    RValue undef;
    InitUndefined(undef);
    EXPECT_EQ(RValueToHash(&undef), 1u);
    RValue abc = Str("abc");
    EXPECT_EQ(RValueToHash(&abc), 0xCADBBE3Du);
    RValue n = Num(-7.9);
    // The fraction is dropped towards zero, -7.9 to -7, and the result wraps to 4294967289.
    EXPECT_EQ(RValueToHash(&n), static_cast<uint32_t>(-7));
    FreeRValue(&abc);
}

TEST(StringParsing, BoolsAndNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    // A number in text becomes a bool by its size, not by being non-zero: 0.7 is true and 0.2 is
    // false. The last text does not parse, so its value column is not compared.
    const Case cases[] = {{"TRUE", true, true}, {"false", true, false}, {"0.7", true, true},
                          {"0.2", true, false}, {"ref 3", true, true},  {"yes", false, false}};
    for (const Case& c : cases) {
        bool out = false;
        EXPECT_EQ(StringToBool(c.text, &out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
        }
    }
    bool failed = false;
    EXPECT_EQ(StringToReal("  -1.5e2", false, &failed), -150.0);
    EXPECT_FALSE(failed);
    StringToReal("x", false, &failed);
    EXPECT_TRUE(failed);
}

TEST(NumberFormatting, ShortestRoundTripTexts)
{
    struct Case {
        double value;
        const char* text;
    };
    // The number of zeros needed after the digits decides the form: 20 are still written out, 21
    // give an exponent. So 1e20 and 1.5e21 appear in full, 1e21 and 1.5e22 do not, and a 17-digit
    // value changes between e36 and e37. For small values the change comes between 1e-6 and 1e-7.
    const Case cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1.2345678901234568e20, "123456789012345680000"},
        {1.2345678901234568e36, "1234567890123456800000000000000000000"},
        {1.2345678901234568e37, "1.2345678901234568e+37"},
        {5e-324, "5e-324"},
        {0.000001, "0.000001"},
        {1e-7, "1e-7"},
        {-2.5, "-2.5"},
        {9007199254740992.0, "9007199254740992"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e21, "1500000000000000000000"},
        {1.5e22, "1.5e+22"},
        {123.456, "123.456"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shortest(c.value), c.text);
}

TEST_F(ValueTest, EcmaToNumberOfTexts)
{
    struct Case {
        const char* text;
        double value;   // NaN expected when isnan
        uint32_t kind;
    };
    // Hexadecimal gives a real for 0x1F but an int64 for 0xFFFFFFFF, which does not fit an int32.
    // The bytes C2 A0 and E3 80 80 are the no-break and the ideographic space in UTF-8, both
    // skipped as white space; blank text is 0. The 5 is a separate literal, as it would otherwise
    // be read as part of the hex escape.
    const Case cases[] = {
        {" 0x1F ", 31, VALUE_REAL},
        {"0X1f", 31, VALUE_REAL},
        {"0x", NAN, VALUE_REAL},
        {"0xFFFFFFFF", 4294967295.0, VALUE_INT64},
        {"0x10z", NAN, VALUE_REAL},
        {"Infinity", INFINITY, VALUE_REAL},
        {"-Infinity", -INFINITY, VALUE_REAL},
        {"+Infinity", INFINITY, VALUE_REAL},
        {"Infinityx", NAN, VALUE_REAL},
        {"infinity", NAN, VALUE_REAL},
        {"1e3", 1000, VALUE_REAL},
        {"\xC2\xA0\xC2\xA0", 0, VALUE_REAL},
        {"", 0, VALUE_REAL},
        {"  12  ", 12, VALUE_REAL},
        {"12abc", NAN, VALUE_REAL},
        {"\xE3\x80\x80" "5", 5, VALUE_REAL},
        {".5", 0.5, VALUE_REAL},
        {"abc", NAN, VALUE_REAL},
    };
    for (const Case& c : cases) {
        RValue s = Str(c.text);
        RValue out = Num(-1);
        EXPECT_EQ(JS_ToNumber(&out, &s, false), JS_DONE);
        EXPECT_EQ(KindOf(out), c.kind) << c.text;
        const double got = KindOf(out) == VALUE_INT64 ? static_cast<double>(out.v64) : out.val;
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(got)) << c.text;
        else EXPECT_EQ(got, c.value) << c.text;
        FreeRValue(&s);
    }
    RValue undef;
    InitUndefined(undef);
    RValue out = Num(-1);
    // Undefined is expected as 0, not as NaN.
    JS_ToNumber(&out, &undef, false);
    EXPECT_EQ(out.val, 0.0);
    RValue small = Str("0x10");
    // With the last argument true even a small hexadecimal number becomes an int64.
    JS_ToNumber(&out, &small, true);
    EXPECT_EQ(KindOf(out), static_cast<uint32_t>(VALUE_INT64));
    FreeRValue(&small);
}

TEST_F(ValueTest, EcmaToStringOfValues)
{
    struct Case {
        RValue value;
        const char* text;
    };
    RValue t;
    InitBool(t, true);
    RValue nul;
    InitNull(nul);
    // These texts differ from the native ones: a bool is spelled true and not 1, minus infinity is
    // written out, and 0.000001 keeps its digits. Negative zero loses its sign.
    const Case cases[] = {
        {Num(1.5e21), "1500000000000000000000"},
        {Num(1e21), "1e+21"},
        {Num(0.000001), "0.000001"},
        {Num(1e-7), "1e-7"},
        {Num(-0.0), "0"},
        {Num(NAN), "NaN"},
        {Num(-INFINITY), "-Infinity"},
        {Int32(5), "5"},
        {t, "true"},
        {nul, "null"},
    };
    for (const Case& c : cases) {
        RValue out;
        InitUndefined(out);
        EXPECT_EQ(JS_ToString(&out, &c.value), JS_DONE);
        EXPECT_STREQ(GetStringOrEmpty(&out), c.text);
        FreeRValue(&out);
    }
}

TEST_F(ValueTest, EcmaIntegerConversions)
{
    struct Case {
        double in;
        double toInt32;
        double toUint32;
    };
    // The fraction is dropped, then the value is taken modulo 2^32: -1.5 becomes -1, which is
    // 4294967295 unsigned, and 4294967296.5 becomes 0. 1e19 lies beyond the int64 range and is
    // expected as 0, as are NaN and infinity.
    const Case cases[] = {
        {2147483648.0, -2147483648.0, 2147483648.0},
        {-1.5, -1, 4294967295.0},
        {4294967296.5, 0, 0},
        {-1, -1, 4294967295.0},
        {NAN, 0, 0},
        {INFINITY, 0, 0},
        {1e19, 0, 0},
    };
    for (const Case& c : cases) {
        RValue in = Num(c.in);
        RValue out;
        InitUndefined(out);
        JS_ToInt32(&out, &in);
        EXPECT_EQ(out.val, c.toInt32) << c.in;
        JS_ToUint32(&out, &in);
        EXPECT_EQ(out.val, c.toUint32) << c.in;
    }
    RValue n = Num(-2.7);
    EXPECT_EQ(JS_ToInteger(&n), -2.0);
    RValue nan = Num(NAN);
    EXPECT_EQ(JS_ToInteger(&nan), 0.0);
}

TEST_F(ValueTest, EcmaRelationalComparison)
{
    struct Case {
        RValue x;
        RValue y;
        int expected;   // 1 true, 0 false, -1 undefined
    };
    // Strings are ordered by character code, so B comes before a, and a prefix comes before the
    // longer text. A number against a string compares as numbers. NaN has no order, so the answer
    // is undefined and not false.
    const Case cases[] = {
        {Str("ab"), Str("abc"), 1},
        {Str("abc"), Str("ab"), 0},
        {Str("a"), Str("a"), 0},
        {Str("B"), Str("a"), 1},
        {Str("\xC3\xA9"), Str("z"), 0},
        {Num(NAN), Num(1), -1},
        {Num(-0.0), Num(0.0), 0},
        {Num(1), Str("2"), 1},
        {Num(-INFINITY), Num(-1e308), 1},
        {Int32(3), Num(3.5), 1},
    };
    for (const Case& c : cases) {
        RValue out;
        InitUndefined(out);
        EXPECT_EQ(JS_RelationalCompare(&out, &c.x, &c.y, true), JS_DONE);
        if (c.expected < 0) EXPECT_EQ(KindOf(out), static_cast<uint32_t>(VALUE_UNDEFINED));
        else EXPECT_EQ(out.val, static_cast<double>(c.expected)) << GetStringOrEmpty(&c.x);
    }
    // The comparisons and their failure messages still use the strings, so they are released in a
    // loop of their own. The cases are const, and the copies give FreeRValue something it can
    // change.
    for (const Case& c : cases) {
        RValue x = c.x;
        RValue y = c.y;
        FreeRValue(&x);
        FreeRValue(&y);
    }
}

TEST_F(ValueTest, EcmaLooseEquality)
{
    struct Case {
        RValue x;
        RValue y;
        bool equal;
    };
    RValue nul;
    InitNull(nul);
    RValue undef;
    InitUndefined(undef);
    RValue t;
    InitBool(t, true);
    RValue big;
    // This is 2^53 + 1, the first whole number a double cannot hold; as a double it would round to
    // 9007199254740992.
    InitInt64(big, 9007199254740993LL);
    const Case cases[] = {
        {nul, undef, true},
        {Str("1"), Num(1), true},
        {t, Num(1), true},
        {Str(""), Num(0), true},
        {Num(NAN), Num(NAN), false},
        {Num(0.0), Num(-0.0), true},
        // Two equal numbers are equal whatever their numeric kinds.
        {Int32(4), Int32(4), true},
        {Int32(4), Num(4), true},
        {Num(4), big, false},
        {big, big, true},
        {Int32(4), Str("4"), true},
        {Str("a"), Str("b"), false},
        {nul, Num(0), false},
    };
    for (const Case& c : cases) {
        // -1 is neither answer, so the call must store 0 or 1 to pass.
        double out = -1;
        EXPECT_EQ(JS_LooseEquals(&out, &c.x, &c.y), JS_DONE);
        EXPECT_EQ(out, c.equal ? 1.0 : 0.0) << KindOf(c.x) << " " << KindOf(c.y);
    }
    for (const Case& c : cases) {
        RValue x = c.x;
        RValue y = c.y;
        FreeRValue(&x);
        FreeRValue(&y);
    }
    RValue d = Num(9007199254740992.0);
    double out = 0;
    JS_LooseEquals(&out, &d, &big);
    EXPECT_EQ(out, 0.0);   // exact comparison, not through a rounded double
}

TEST_F(ValueTest, EcmaBooleanCallableAndSameValue)
{
    EXPECT_FALSE(JS_ToBoolean(&(const RValue&)Num(NAN)));
    EXPECT_TRUE(JS_ToBoolean(&(const RValue&)Int32(-1)));
    RValue empty = Str("");
    EXPECT_FALSE(JS_ToBoolean(&empty));
    RValue arr;
    CreateArrayRValue(&arr, CreateRefArray());
    // The 2 in both messages is the kind number of the array.
    EXPECT_EQ(ErrorOf([&] { JS_ToBoolean(&arr); }), "unhandled type (2) for JS_ToBoolean");
    EXPECT_EQ(ErrorOf([&] { JS_IsCallable(&arr); }), "unhandled type for JS_IsCallable 2");
    EXPECT_FALSE(JS_IsCallable(&empty));
    // This is stricter than loose equality: zeros of different sign differ, and so do 1 as a real
    // and 1 as an int32. NaN is not the same as itself here either.
    EXPECT_FALSE(JS_SameValue(&(const RValue&)Num(0.0), &(const RValue&)Num(-0.0)));
    EXPECT_FALSE(JS_SameValue(&(const RValue&)Num(NAN), &(const RValue&)Num(NAN)));
    EXPECT_FALSE(JS_SameValue(&(const RValue&)Num(1), &(const RValue&)Int32(1)));
    EXPECT_TRUE(JS_IsWhiteSpace(0xFEFF));
    EXPECT_TRUE(JS_IsWhiteSpace(0x2029));
    // 0xE000 is the first private-use code point and counts as white space here; 0x110000 below is
    // one past the last Unicode code point.
    EXPECT_TRUE(JS_IsWhiteSpace(0xE000));
    EXPECT_FALSE(JS_IsWhiteSpace('a'));
    EXPECT_FALSE(JS_IsWhiteSpace(0x110000));
    uint16_t units[2];
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0x200, to 0xDC00.
    EXPECT_EQ(Utf16Encode(0x1F600, units), 2);
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    FreeRValue(&empty);
}
