// Small helpers shared by the script library's built-in bindings: writing results,
// holding temporary values across calls that may raise a script error, and testing and
// calling callback arguments.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "value/builtin_function_table.h"
#include "value/rvalue.h"

inline void SetResultReal(RValue& result, double d) { FreeRValue(&result); InitReal(result, d); }
inline void SetResultBool(RValue& result, bool b) { FreeRValue(&result); InitBool(result, b); }
inline void SetResultUndefined(RValue& result) { FreeRValue(&result); InitUndefined(result); }
void SetResultString(RValue& result, std::string_view text);
// Makes result a new empty array and returns it.
RefArray* SetResultNewArray(RValue& result);
// Result becomes a copy of v.
inline void SetResultCopy(RValue& result, const RValue& v) { AssignRValue(&result, &v); }
// The result of a built-in of one argument that has the value form `form`:
// the form's number, or undefined where the form refuses the argument.
inline void SetValueFormResult(RValue& result, TValueForm form, const RValue* args)
{
    double r = 0;
    if (form(args[0], r)) SetResultReal(result, r);
}

// A value owned by the current scope: released when the scope ends, also when a script
// error unwinds through it.
struct ScopedValue {
    RValue v;
    ScopedValue() { InitUndefined(v); }
    ~ScopedValue() { FreeRValue(&v); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
};

// Whether v can be called as a callback: a callable object, or a number, int32 or int64
// taken as a function index.
bool IsCallbackValue(const RValue& v);

// Calls the method or function index fn with argc arguments (lent, not consumed); result
// (holding nothing counted) receives the call's value, undefined when it returns none.
// False when a script exception unwinds out of the call: the caller then returns at once,
// calling and writing nothing more.
bool CallCallback(CInstance* self, CInstance* other, RValue& result, const RValue& fn, int argc, RValue* args);
