// Shared set-up for the script library tests: the unit's built-ins registered once, helpers
// to call a native built-in with owned argument values, and error capture.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../value/error_capture.h"
#include "lib/math_registrar.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/rvalue.h"
#include "value/variable_names.h"

class LibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
        if (BuiltinFunctionCount == 0) RegisterMathFunctions();
    }
    void TearDown() override { ArrayOwnerToken = 0; }
};

// A value owned by the test: released at the end of the scope.
struct Val {
    RValue v;
    Val() { InitUndefined(v); }
    explicit Val(const RValue& raw) : v(raw) {}
    Val(const Val& o) { CopyRValueWhole(&v, &o.v); }
    Val& operator=(const Val& o)
    {
        AssignRValue(&v, &o.v);
        return *this;
    }
    ~Val() { FreeRValue(&v); }
    double Real() const { return v.val; }
    std::string Text() const { return KindOf(v) == VALUE_STRING ? GetStringOrEmpty(&v) : "<not a string>"; }
    int32_t Length() const { return KindOf(v) == VALUE_ARRAY && v.pRefArray ? v.pRefArray->length : -1; }
    const RValue& At(int32_t i) const { return v.pRefArray->items[i]; }
};

inline Val Num(double d)
{
    Val r;
    InitReal(r.v, d);
    return r;
}
inline Val Str(const char* text)
{
    Val r;
    CreateStringRValue(&r.v, text);
    return r;
}
inline Val Bool(bool b)
{
    Val r;
    InitBool(r.v, b);
    return r;
}
inline Val I64(int64_t i)
{
    Val r;
    InitInt64(r.v, i);
    return r;
}
inline Val I32(int32_t i)
{
    Val r;
    InitInt32(r.v, i);
    return r;
}
inline Val Undef() { return Val(); }
Val Arr(std::initializer_list<Val> elements);
inline Val NumArr(std::initializer_list<double> numbers)
{
    std::vector<Val> vals;
    Val a = Arr({});
    for (double d : numbers) {
        Val n = Num(d);
        a.v.pRefArray->Push(&n.v);
    }
    return a;
}

// Calls a native built-in with copies of args (the originals stay owned by the caller), so
// writes into an argument array show through shared arrays as they do in a game.
Val Call(TRoutine f, std::initializer_list<Val> args);
// The error text a call raises ("" when none).
std::string CallError(TRoutine f, std::initializer_list<Val> args);
// Numbers of an array value.
std::vector<double> Numbers(const Val& a);
// Function index of a registered built-in.
int32_t FunctionIndex(const char* name);
