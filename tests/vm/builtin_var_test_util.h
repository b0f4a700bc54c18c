// Reading and writing built-in variables by name in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game/run_globals.h"
#include "game/variable_registrar.h"
#include "object/instance_variables.h"
#include "value/runtime_error.h"
#include "value/rvalue.h"
#include "vm/builtin_variables.h"

// Fixture that registers the built-in variables and resets the run globals and the instance host
// on both sides of a test, so changes to them do not reach the next one. Its helpers then work by
// name.
class BuiltinVarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterAllVariables();
        InitRunGlobals();
        InstanceVariableHost_Set(InstanceVariableHost{});
    }

    void TearDown() override
    {
        InstanceVariableHost_Set(InstanceVariableHost{});
        InitRunGlobals();
        FreeBuiltinVariables();
    }

    // An unknown name records a test failure but still returns the negative id, which the getter
    // and setter calls refuse.
    static int32_t Id(const char* name)
    {
        const int32_t id = FindBuiltinVariable(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }

    // The value read; kind VALUE_UNSET with `ok` false when the getter failed.
    static RValue Get(const char* name, CInstance* self = nullptr, int32_t index = BUILTIN_NO_INDEX, bool* ok = nullptr)
    {
        RValue out;
        const bool result = CallBuiltinGetter(self, Id(name), index, &out);
        if (ok != nullptr) *ok = result;
        return out;
    }

    // Accepts the two number kinds and turns a 64-bit integer into a double. For another kind it
    // records a failure and still returns the payload read as a double.
    static double Real(const char* name, CInstance* self = nullptr, int32_t index = BUILTIN_NO_INDEX)
    {
        RValue v = Get(name, self, index);
        EXPECT_TRUE(KindOf(v) == VALUE_REAL || KindOf(v) == VALUE_INT64) << name;
        return KindOf(v) == VALUE_INT64 ? static_cast<double>(v.v64) : v.val;
    }

    static std::string Text(const char* name, CInstance* self = nullptr)
    {
        RValue v = Get(name, self);
        EXPECT_EQ(KindOf(v), VALUE_STRING) << name;
        // The characters are copied out before the value that holds them is freed.
        std::string text = GetStringOrEmpty(&v);
        FreeRValue(&v);
        return text;
    }

    // Takes over `value` and frees it after the call, whether or not the setter accepted it. A
    // caller that still needs the value must call CallBuiltinSetter itself.
    static bool Set(const char* name, RValue value, CInstance* self = nullptr, int32_t index = BUILTIN_NO_INDEX)
    {
        const bool ok = CallBuiltinSetter(self, Id(name), index, &value);
        FreeRValue(&value);
        return ok;
    }

    static bool SetReal(const char* name, double d, CInstance* self = nullptr, int32_t index = BUILTIN_NO_INDEX)
    {
        RValue v;
        InitReal(v, d);
        return Set(name, v, self, index);
    }

    // The caller owns the new string; passing it to Set() hands that ownership on.
    static RValue Str(const char* text)
    {
        RValue v;
        CreateStringRValue(&v, text);
        return v;
    }

    // The message of the runtime error a call raises, or "" when none.
    template <typename F>
    static std::string ErrorOf(F&& f)
    {
        // Only HVQESException is caught, so an exception of another type fails the test instead of
        // being turned into text.
        try {
            f();
        } catch (const HVQESException& e) {
            return e.message;
        }
        return "";
    }
};
