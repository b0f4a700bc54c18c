/*
 * Holds the getters and setters behind the interpreter's own global variables and registers them
 * by name. A getter fills result and returns true, while an access to an argument that cannot be
 * served raises an error and returns false. The argument accessors work directly on the array of
 * the running call, so they mean something only while a call is current. The error accessors read
 * and write the shared g_ErrorVariables.
 */
#include "vm/interpreter_variables.h"

#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "vm/builtin_var_util.h"
#include "vm/builtin_variables.h"
#include "vm/runtime_error_text.h"
#include "vm/vm_context.h"

bool ArgumentRelative = false;

namespace {

bool IllegalArgument()
{
    RaiseRuntimeError("illegal access of argument, argument is not provided to script");
    return false;
}

// ---- Script arguments ----

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, ArgumentRelative ? 1.0 : 0.0);
}

bool GV_Argument(CInstance*, int32_t arrayIndex, RValue* result)
{
    // An indexed read is stricter than the numbered names, which give undefined for an argument
    // that was not passed. With three arguments, indices 0 to 2 are read and 3 raises the error.
    if (arrayIndex < 0 || arrayIndex >= VM_CurrentArgCount() || VM_CurrentArgs() == nullptr) return IllegalArgument();
    CopyRValueWhole(result, &VM_CurrentArgs()[arrayIndex]);
    return true;
}

bool SV_Argument(CInstance*, int32_t arrayIndex, RValue* value)
{
    // The cast turns a negative index into a very large one, so this single test sends both -1 and
    // 16 to argument 0. The read above refuses such indices instead.
    const int32_t n = static_cast<uint32_t>(arrayIndex) > 15 ? 0 : arrayIndex;
    if (n >= VM_CurrentArgCount() || VM_CurrentArgs() == nullptr) return IllegalArgument();
    SetArrayElement(&VM_CurrentArgs()[n], value, nullptr, BUILTIN_NO_INDEX);
    return true;
}

// The accessor signature has no room for an argument number, so each K gets a function of its own.
// The arrayIndex it receives picks an element inside argument K, not another argument.
template <int K>
bool GV_ArgumentN(CInstance*, int32_t arrayIndex, RValue* result)
{
    if (VM_CurrentArgCount() <= K || VM_CurrentArgs() == nullptr) {
        InitUndefined(*result);
        return true;
    }
    return GetArrayElement(result, &VM_CurrentArgs()[K], nullptr, arrayIndex, false, false);
}

template <int K>
bool SV_ArgumentN(CInstance*, int32_t arrayIndex, RValue* value)
{
    // A store needs an existing slot, so here a missing argument is an error and not undefined.
    if (VM_CurrentArgCount() <= K || VM_CurrentArgs() == nullptr) return IllegalArgument();
    SetArrayElement(&VM_CurrentArgs()[K], value, nullptr, arrayIndex);
    return true;
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, VM_CurrentArgCount());
}

template <int K>
void AddArgument(const char* name)
{
    AddBuiltinVariable(name, GV_ArgumentN<K>, SV_ArgumentN<K>);
}

// ---- Constant values ----

bool GV_PointerInvalid(CInstance*, int32_t, RValue* result)
{
    InitPtr(*result, reinterpret_cast<void*>(~uintptr_t{0}));
    return true;
}

bool GV_PointerNull(CInstance*, int32_t, RValue* result)
{
    InitPtr(*result, nullptr);
    return true;
}

bool GV_Undefined(CInstance*, int32_t, RValue* result)
{
    InitUndefined(*result);
    return true;
}

bool GV_NaN(CInstance*, int32_t, RValue* result)
{
    // A quiet NaN by its bits: exponent all ones and the top fraction bit set. Infinity below has
    // the same exponent with a zero fraction.
    result->v64 = 0x7FF8000000000000LL;
    result->flags = 0;
    result->kind = VALUE_REAL;
    return true;
}

bool GV_Infinity(CInstance*, int32_t, RValue* result)
{
    result->v64 = 0x7FF0000000000000LL;
    result->flags = 0;
    result->kind = VALUE_REAL;
    return true;
}

// ---- Runtime errors ----

bool GV_ErrorOccurred(CInstance*, int32_t, RValue* result)
{
    return VarSetReal(result, g_ErrorVariables.occurred ? 1.0 : 0.0);
}

bool SV_ErrorOccurred(CInstance*, int32_t, RValue* value)
{
    // The flag is set from 0.5 upward, so 0.4 clears it, and so does NaN, since its comparison is
    // false.
    g_ErrorVariables.occurred = VarNumber(value) >= 0.5;
    return true;
}

bool GV_ErrorLast(CInstance*, int32_t, RValue* result)
{
    return VarReadText(result, g_ErrorVariables.last);
}

bool SV_ErrorLast(CInstance*, int32_t, RValue* value)
{
    return VarWriteText(g_ErrorVariables.last, value);
}

} // namespace

void RegisterArgumentVariables()
{
    // The order counts: argumentK is registered K + 2 places after argument_relative, so argument0
    // is at offset 2 and argument15 at offset 17. A new name belongs after these.
    AddBuiltinVariable("argument_relative", GV_ArgumentRelative, nullptr);
    AddBuiltinVariable("argument", GV_Argument, SV_Argument);
    AddArgument<0>("argument0");
    AddArgument<1>("argument1");
    AddArgument<2>("argument2");
    AddArgument<3>("argument3");
    AddArgument<4>("argument4");
    AddArgument<5>("argument5");
    AddArgument<6>("argument6");
    AddArgument<7>("argument7");
    AddArgument<8>("argument8");
    AddArgument<9>("argument9");
    AddArgument<10>("argument10");
    AddArgument<11>("argument11");
    AddArgument<12>("argument12");
    AddArgument<13>("argument13");
    AddArgument<14>("argument14");
    AddArgument<15>("argument15");
    AddBuiltinVariable("argument_count", GV_ArgumentCount, nullptr);
}

void RegisterConstantVariables()
{
    AddBuiltinConstant("pointer_invalid", GV_PointerInvalid);
    AddBuiltinConstant("pointer_null", GV_PointerNull);
    AddBuiltinConstant("undefined", GV_Undefined);
    AddBuiltinConstant("NaN", GV_NaN);
    AddBuiltinConstant("infinity", GV_Infinity);
}

void RegisterErrorVariables()
{
    AddBuiltinVariable("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred);
    AddBuiltinVariable("error_last", GV_ErrorLast, SV_ErrorLast);
}
