// Calling data-structure built-ins by name from tests, with owned argument
// values, captured script errors and captured console lines.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/debug_console.h"
#include "data/ds_builtins.h"
#include "data/ds_common.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

// An owned script value.
class Val {
public:
    Val() { InitUndefined(v_); }
    Val(double d) { InitReal(v_, d); }
    Val(int d) { InitReal(v_, d); }
    Val(const char* s) { CreateStringRValue(&v_, s); }
    Val(const std::string& s) { CreateStringRValue(&v_, s.c_str()); }
    // Explicit, so a raw value is not turned into an owned one by accident. The source keeps its
    // own hold and its owner still has to free it.
    explicit Val(const RValue& v) { CopyRValueWhole(&v_, &v); }
    Val(const Val& o) { CopyRValueWhole(&v_, &o.v_); }
    Val& operator=(const Val& o)
    {
        // Assignment differs from the copy constructor because v_ already holds a value here,
        // where the constructor fills fresh storage.
        AssignRValue(&v_, &o.v_);
        return *this;
    }
    ~Val() { FreeRValue(&v_); }

    static Val Int32(int32_t i) { Val v; InitInt32(v.v_, i); return v; }
    static Val Int64(int64_t i) { Val v; InitInt64(v.v_, i); return v; }
    static Val Bool(bool b) { Val v; InitBool(v.v_, b); return v; }
    // Builds an int32 first and then changes only the kind, so the index stays in the 32-bit
    // field.
    static Val Ref(int32_t i) { Val v; InitInt32(v.v_, i); v.v_.kind = VALUE_REF; return v; }
    static Val Unset() { Val v; InitUnset(v.v_); return v; }
    static Val Ptr(void* p) { Val v; InitPtr(v.v_, p); return v; }

    RValue* raw() { return &v_; }
    const RValue* raw() const { return &v_; }
    uint32_t kind() const { return v_.kind; }
    double num() const { return v_.val; }
    // Gives "" both for an empty string and for a string without text; a test that must tell them
    // apart looks at pRefString->text.
    std::string str() const
    {
        return (v_.pRefString != nullptr && v_.pRefString->text != nullptr) ? v_.pRefString->text : "";
    }
    bool isUndefined() const { return v_.kind == VALUE_UNDEFINED; }
    bool isNum(double d) const { return v_.kind == VALUE_REAL && v_.val == d; }
    // The kind is checked first, so str() does not take a string pointer from a value of another
    // kind.
    bool isStr(const char* s) const { return v_.kind == VALUE_STRING && str() == s; }

private:
    RValue v_;
};

inline void EnsureDsRegistered()
{
    // Registration happens once per process, however many tests call in.
    static bool done = false;
    if (done) return;
    done = true;
    RegisterDataStructureFunctions();
    DebugConsole_SetMemoryLog(true);
}

// Calls a built-in by name; script errors propagate as HVQESException.
inline Val CallArgs(const char* name, const std::vector<Val>& args)
{
    EnsureDsRegistered();
    int32_t id;
    // A missing name marks the test as failed but does not stop it; the caller goes on with
    // undefined.
    if (!FindFunctionIndex(name, &id)) {
        ADD_FAILURE() << "no built-in " << name;
        return Val();
    }
    const char* registered;
    TRoutine function;
    // Fetched but not compared with the arguments given, so tests can call a built-in with too
    // few.
    int32_t argCount;
    GetBuiltinFunction(id, &registered, &function, &argCount);
    // These are plain struct copies that borrow from args, so they must not be freed here.
    std::vector<RValue> raw;
    for (const Val& a : args) raw.push_back(*a.raw());
    Val result;
    CurrentBuiltinName = registered;
    // The result starts as undefined and stays so if the built-in sets nothing.
    function(*result.raw(), nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
    return result;
}

inline Val Call(const char* name, std::initializer_list<Val> args = {}) { return CallArgs(name, args); }

// The script error a call raises, or "" when it raises none.
template <typename F>
std::string ErrorOf(F f)
{
    try {
        // Only script errors are turned into text; any other exception passes through to the test
        // framework.
        f();
    } catch (const HVQESException& e) {
        return e.message;
    }
    return "";
}

inline std::string CallError(const char* name, std::initializer_list<Val> args = {})
{
    return ErrorOf([&] { Call(name, args); });
}

// Console text written since the last call.
inline std::string ConsoleText()
{
    // Registration comes first because it also switches on the log that is taken here.
    EnsureDsRegistered();
    return DebugConsole_TakeMemoryLog();
}

inline const std::string kNoDs = "Data structure with index does not exist.";
