// Calling built-ins from tests by name: the result, or the message of the
// script error the call raised.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

// Calls a built-in by name; a raised script error lands in `error`.
struct Call {
    explicit Call(const char* name, std::vector<RValue> args = {})
    {
        InitUndefined(result);
        int32_t id = -1;
        EXPECT_TRUE(FindFunctionIndex(name, &id)) << name;
        if (id < 0) return;
        try {
            BuiltinFunctions[id].function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        } catch (const HVQESException& e) {
            error = e.message;
        }
        for (RValue& a : args) FreeRValue(&a);
    }
    ~Call() { FreeRValue(&result); }
    // The real result; -999 when the result is not a real.
    double Real() const { return result.kind == VALUE_REAL ? result.val : -999; }

    RValue result;
    std::string error;
};

inline RValue Num(double d)
{
    RValue v;
    InitReal(v, d);
    return v;
}
