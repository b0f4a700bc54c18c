/*
 * Checks the text PrintRValue produces for each sort of value. Print() hands a value to a
 * capturing console and returns what was collected, and the tests compare that with exact strings,
 * spacing included, first for scalars and then for strings and arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "../core/capture_console.h"
#include "core/debug_console.h"
#include "value/ref_array.h"
#include "vm/value_printer.h"

namespace {

std::string Print(const RValue& v)
{
    CaptureConsole console;
    PrintRValue(&console, &v);
    return console.text;
}

RValue Real(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

TEST(ValuePrinter, ScalarKinds)
{
    struct Case {
        RValue value;
        const char* text;
    };
    RValue i32;
    InitInt32(i32, -7);
    RValue i64;
    InitInt64(i64, 1234567890123LL);
    RValue b;
    InitBool(b, true);
    RValue ref;
    // The payload carries high bits besides the number 100004, and only the number may show up in
    // the text.
    ref.v64 = static_cast<int64_t>(0x7FF8000000000000ULL | 100004u);
    ref.flags = 0;
    ref.kind = VALUE_REF;
    RValue undef;
    InitUndefined(undef);
    RValue unset;
    InitUnset(unset);
    RValue vec;
    vec.v64 = 0;
    vec.flags = 0;
    vec.kind = VALUE_VEC3;
    RValue flagged = Real(1);
    // The payload is a plain 1, but the extra bit in the kind makes the printer treat the value as
    // unknown.
    flagged.kind = VALUE_REAL | 0x1000000;
    RValue nanBool;
    nanBool.val = std::nan("");
    nanBool.flags = 0;
    nanBool.kind = VALUE_BOOL;
    // Whole reals print without decimals and others with six. 1e10 is whole yet gets decimals, as
    // it exceeds a 32-bit integer. A NaN payload in a bool counts as true.
    const Case cases[] = {
        {Real(3.0), "3"},   {Real(3.5), "3.500000"}, {Real(-2.0), "-2"},    {Real(1e10), "10000000000.000000"},
        {i32, "-7"},        {i64, "1234567890123"},  {b, "true"},           {nanBool, "true"},
        {ref, "100004"},    {undef, "undefined"},    {unset, "unset"},      {vec, "UNKNOWN TYPE!!!"},
        {flagged, "UNKNOWN TYPE!!!"},
    };
    for (const Case& c : cases) EXPECT_EQ(Print(c.value), c.text);
}

TEST(ValuePrinter, StringsAndArrays)
{
    RValue s;
    CreateStringRValue(&s, "hi");
    EXPECT_EQ(Print(s), "\"hi\"");
    FreeRValue(&s);

    RValue empty;
    CreateArrayRValue(&empty, CreateRefArray());
    EXPECT_EQ(Print(empty), "{  }");

    RValue nested;
    CreateArrayOfReals(&nested, 2, 1.0, 2.5);
    RValue outer;
    CreateArrayRValue(&outer, CreateRefArray());
    outer.pRefArray->Push(&nested);
    RValue u;
    InitUndefined(u);
    outer.pRefArray->Push(&u);
    EXPECT_EQ(Print(outer), "{ { 1 ,2.500000 } ,undefined }");

    RValue big;
    CreateArrayRValue(&big, CreateRefArray());
    // One element more than the printer shows: 0 to 29 are printed, and the 31st is replaced by
    // the dots.
    for (int i = 0; i < 31; ++i) {
        RValue n = Real(i);
        big.pRefArray->Push(&n);
    }
    std::string expected = "{ 0";
    for (int i = 1; i < 30; ++i) expected += " ," + std::to_string(i);
    expected += " ...  }";
    EXPECT_EQ(Print(big), expected);
}

} // namespace
