/*
 * Checks how the argument fetchers turn a call's RValue arguments into C++ numbers, booleans,
 * strings, arrays, structs and callables, and the exact error text they raise for a value of the
 * wrong kind. The fixture sets the builtin name that opens the messages, and ErrorOf turns a
 * raised error into a string to compare. Fetchers take a zero-based index; the "incorrect type"
 * messages count arguments from one, while the "::" messages print the index as passed. Error
 * flags and the scratch arena are global, so tests that use them have to mind what they leave
 * behind.
 */
#include <cmath>
#include <string>

#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/scratch_string.h"
#include "value/script_object.h"
#include "value_test_support.h"

class FetcherTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // The expected messages below start with this name, so it is set for each test, after the
        // base set-up has run.
        CurrentBuiltinName = "draw_thing";
    }
};

TEST_F(FetcherTest, IntegerFetchersTruncateThroughSixtyFourBits)
{
    // Each row holds one input and the result expected from each integer fetcher. 4294967297 is
    // 2^32 + 1, so the 64-bit result keeps it and the low 32 bits are 1. -1.5 truncates toward
    // zero to -1, whose low 32 bits read as unsigned are 4294967295. NaN becomes INT64_MIN, whose
    // low 32 bits are zero, hence 0 in both narrow columns.
    struct Case {
        double in;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
    };
    const Case cases[] = {
        {4294967297.0, 1, 1, 4294967297LL},
        {-1.5, -1, 4294967295u, -1},
        {3e9, static_cast<int32_t>(3000000000LL - 4294967296LL), 3000000000u, 3000000000LL},
        {-1.0, -1, 4294967295u, -1},
        {NAN, 0, 0, INT64_MIN},
    };
    for (const Case& c : cases) {
        RValue arg = Num(c.in);
        EXPECT_EQ(HVGetInt32(&arg, 0), c.i32) << c.in;
        EXPECT_EQ(HVGetUint32(&arg, 0), c.u32) << c.in;
        EXPECT_EQ(HVGetInt64(&arg, 0), c.i64) << c.in;
    }
}

TEST_F(FetcherTest, DigitLedStringsConvertOthersReportTheExactText)
{
    RValue args[3] = {Str("12"), Str("abc"), Str("-3")};
    EXPECT_EQ(HVGetReal(args, 0), 12.0);
    EXPECT_EQ(ErrorOf([&] { HVGetReal(args, 1); }),
              "draw_thing argument 2 incorrect type (string) expecting a Number (HVKR)");
    // HVGetFloat accepts the leading minus sign that HVGetReal refuses: the same "-3" converts
    // here and raises an error in the next check.
    EXPECT_EQ(HVGetFloat(args, 2), -3.0f);
    EXPECT_EQ(ErrorOf([&] { HVGetReal(args, 2); }),
              "draw_thing argument 3 incorrect type (string) expecting a Number (HVKR)");
    EXPECT_EQ(ErrorOf([&] { HVGetInt32(args, 1); }),
              "draw_thing argument 2 incorrect type (string) expecting a Number (HVKI32)");
    EXPECT_EQ(ErrorOf([&] { HVGetUint32(args, 1); }),
              "draw_thing argument 2 incorrect type (string) expecting a Number (HVKU32)");
    // The 64-bit and pointer fetchers end their messages without a tag in parentheses, and the
    // whole text is compared.
    EXPECT_EQ(ErrorOf([&] { HVGetInt64(args, 1); }),
              "draw_thing argument 2 incorrect type (string) expecting a Number");
    EXPECT_EQ(ErrorOf([&] { HVGetFloat(args, 1); }),
              "draw_thing argument 2 incorrect type (string) expecting a Number (HVKF)");
    // Even the digit-led "12", which HVGetReal converts, is no boolean.
    EXPECT_EQ(ErrorOf([&] { HVGetBool(args, 0); }),
              "draw_thing argument 1 incorrect type (string) expecting a Boolean (HVKB)");
    EXPECT_EQ(ErrorOf([&] { HVGetPtr(args, 0); }), "draw_thing argument 1 incorrect type (string) expecting a Pointer");
    EXPECT_EQ(ErrorOf([&] { HVGetPtrOrInt(args, 0); }),
              "draw_thing argument 1 incorrect type (string) expecting a Number or Pointer");
    // "12abc" starts with a digit: it goes through ToNumber, which gives NaN.
    RValue partly = Str("12abc");
    EXPECT_TRUE(std::isnan(HVGetReal(&partly, 0)));
    RValue unset;
    InitUnset(unset);
    EXPECT_EQ(ErrorOf([&] { HVGetReal(&unset, 0); }),
              "draw_thing argument 1 incorrect type (unknown) expecting a Number (HVKR)");
    for (RValue& a : args) FreeRValue(&a);
    FreeRValue(&partly);
}

TEST_F(FetcherTest, SuppressedErrorsReturnTheFallbacks)
{
    RValue arg = Str("abc");
    // With suppression on, a fetcher returns a fallback instead of throwing and records the error
    // in RuntimeErrorRaised. The fallback depends on the fetcher: 0.0, -1 or a null pointer here.
    RuntimeErrorsSuppressed = true;
    EXPECT_EQ(HVGetReal(&arg, 0), 0.0);
    EXPECT_EQ(HVGetPtrOrInt(&arg, 0), -1);
    EXPECT_EQ(HVGetArray(&arg, 0, false), nullptr);
    EXPECT_TRUE(RuntimeErrorRaised);
    // Both flags are cleared by hand. With suppression left on, fetchers would go on returning
    // fallbacks and ErrorOf would catch nothing.
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    FreeRValue(&arg);
}

TEST_F(FetcherTest, BoolFetcherRules)
{
    RValue undef;
    InitUndefined(undef);
    EXPECT_FALSE(HVGetBool(&undef, 0));
    // The threshold is exclusive: 0.5 is still false and 0.51 is true.
    RValue half = Num(0.5);
    EXPECT_FALSE(HVGetBool(&half, 0));
    RValue more = Num(0.51);
    EXPECT_TRUE(HVGetBool(&more, 0));
    RValue b;
    InitBool(b, false);
    // NaN > 0.5 is false in C++, yet a boolean holding NaN has to read as true, so the number rule
    // alone does not cover this kind.
    b.val = NAN;
    EXPECT_TRUE(HVGetBool(&b, 0));
}

TEST_F(FetcherTest, StringFetcherPrintsNonStringsIntoTheScratchArena)
{
    RValue args[3] = {Num(3), Num(2.5), Str("kept")};
    EXPECT_STREQ(HVGetString(args, 0), "3");
    EXPECT_STREQ(HVGetString(args, 1), "2.50");
    // This compares addresses, not text: a string argument comes back as its own buffer, with no
    // copy in the arena.
    EXPECT_EQ(HVGetString(args, 2), args[2].pRefString->text);
    RValue ptr;
    InitPtr(ptr, nullptr);
    EXPECT_EQ(ErrorOf([&] { HVGetString(&ptr, 0); }),
              "draw_thing argument 1 incorrect type (ptr) expecting a String (HVKS)");
    FreeRValue(&args[2]);
    // Reset comes after the last use of the printed texts, which live in the arena.
    ScratchString_Reset();
}

TEST_F(FetcherTest, ScratchArenaGrowsByHalfAndKeepsTheLargestBlock)
{
    ScratchString_Reset();
    const size_t base = ScratchString_Capacity();
    // Runs only while the arena has no block yet, so it depends on which tests ran earlier. 100
    // bytes plus half is 150, and the upper bound leaves a little room for rounding.
    if (base == 0) {
        ASSERT_NE(ScratchString_Alloc(100), nullptr);   // overflow block of 150 bytes
        ScratchString_Reset();
        EXPECT_GE(ScratchString_Capacity(), 150u);
        EXPECT_LE(ScratchString_Capacity(), 160u);
    }
    const size_t cap = ScratchString_Capacity();
    char* a = static_cast<char*>(ScratchString_Alloc(8));
    char* b = static_cast<char*>(ScratchString_Alloc(8));
    EXPECT_EQ(b, a + 8);
    // Four times the capacity cannot fit in the current block, so a larger one is needed, and the
    // reset must keep that one.
    ASSERT_NE(ScratchString_Alloc(cap * 4), nullptr);
    ScratchString_Reset();
    EXPECT_GE(ScratchString_Capacity(), cap * 4);
}

TEST_F(FetcherTest, ArrayStructAndCallableFetchers)
{
    RValue arr;
    CreateArrayRValue(&arr, CreateRefArray());
    EXPECT_EQ(HVGetArray(&arr, 0, true), arr.pRefArray);
    arr.pRefArray->arrayFlags |= ARRAY_IMMUTABLE;
    EXPECT_EQ(ErrorOf([&] { HVGetArray(&arr, 0, true); }), "draw_thing :: argument 0 cannot be an immutable array");
    RValue n = Num(1);
    EXPECT_EQ(ErrorOf([&] { HVGetArray(&n, 0, false); }), "draw_thing :: argument 0 is not an array");

    RValue s;
    s.pObj = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    s.flags = 0;
    s.kind = VALUE_OBJECT;
    EXPECT_EQ(HVGetStruct(&s, 0), s.pObj);
    // The object's own kind decides: the same RValue is refused once its object is an instance.
    // The kind is put back afterwards for the callable checks.
    s.pObj->objectKind = OBJECT_KIND_INSTANCE;
    EXPECT_EQ(ErrorOf([&] { HVGetStruct(&s, 0); }), "draw_thing argument 1 incorrect type (struct) needs to be a struct");
    s.pObj->objectKind = OBJECT_KIND_STRUCT;

    // A plain number is accepted as a callable and returned as it is.
    EXPECT_EQ(HVGetMethodOrFunction(&n, 0, true), &n);
    // The last argument chooses how a mismatch ends: false gives a quiet null, true raises the
    // error.
    EXPECT_EQ(HVGetMethodOrFunction(&s, 0, false), nullptr);
    EXPECT_EQ(ErrorOf([&] { HVGetMethodOrFunction(&s, 0, true); }),
              "draw_thing :: argument 0 is neither a method or a function");
    RValue m;
    // The null function pointer does not matter to the fetcher, which accepts the method object
    // all the same.
    m.pObj = CreateFunctionObject(nullptr, 0);
    m.flags = 0;
    m.kind = VALUE_OBJECT;
    EXPECT_EQ(HVGetMethodOrFunction(&m, 0, true), &m);
}
