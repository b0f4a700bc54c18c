/*
 * Looks up graphics built-ins by name and calls them through the function table, holding on to
 * arguments and results until the BuiltinCalls object is destroyed. Call does the work; Real and
 * ErrorOf wrap it to return a number or the message of a raised error.
 */
#include "builtin_calls.h"

#include <gtest/gtest.h>

#include "draw/draw_builtins.h"
#include "value/builtin_function_table.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}

RValue Str(const char* text)
{
    RValue v;
    CreateStringRValue(&v, text);
    return v;
}

BuiltinCalls::BuiltinCalls()
{
    int32_t index = -1;
    // The table outlives a single object, so the functions are registered only when a known one
    // cannot be found.
    if (!BuiltinFunctions || !FindFunctionIndex("draw_set_colour", &index)) RegisterGraphicsFunctions();
}

BuiltinCalls::~BuiltinCalls()
{
    for (RValue& v : kept_) FreeRValue(&v);
}

RValue BuiltinCalls::Call(const char* name, std::vector<RValue> args, CInstance* self)
{
    int32_t index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    RValue result;
    InitUndefined(result);
    // The failed expectation above does not stop the test, so a negative index must not reach the
    // table.
    if (index < 0) return result;
    // Recorded before the call, so the arguments are still released when the function throws.
    for (const RValue& a : args) kept_.push_back(a);
    CurrentBuiltinName = name;
    BuiltinFunctions[index].function(result, self, self, static_cast<int>(args.size()), args.data());
    kept_.push_back(result);
    return result;
}

double BuiltinCalls::Real(const char* name, std::vector<RValue> args)
{
    return Call(name, std::move(args)).val;
}

std::string BuiltinCalls::ErrorOf(const char* name, std::vector<RValue> args, CInstance* self)
{
    try {
        Call(name, std::move(args), self);
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

std::vector<double> BuiltinCalls::Values(const RValue& v)
{
    std::vector<double> out;
    if (KindOf(v) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < v.pRefArray->length; ++i) out.push_back(v.pRefArray->items[i].val);
    return out;
}
