// Native functions of the type predicates, the method built-ins, type inspection and weak
// references, and the shared method prototype.
#pragma once
#include "lib/math_builtins.h"

class ScriptObject;

// The one prototype of every method value ("[[Method]]" with its "toString"), created on
// first use and pinned for the collector.
ScriptObject* GetMethodPrototype();
// Function index of a method value (100000 + script position, or a built-in's position), -1.
int32_t GetMethodFunctionIndex(const RValue* method);

// Value forms of the type predicates (see SetBuiltinValueForm): whether the
// value is of the kind `Kind`, is a number of any kind, or is a struct.
template <uint32_t Kind>
bool ValueIsKind(const RValue& x, double& r)
{
    r = x.kind == Kind;
    return true;
}
bool ValueIsNumeric(const RValue& x, double& r);
bool ValueIsStruct(const RValue& x, double& r);

ZK_BUILTIN(is_bool); ZK_BUILTIN(is_real); ZK_BUILTIN(is_numeric); ZK_BUILTIN(is_string); ZK_BUILTIN(is_array);
ZK_BUILTIN(is_undefined); ZK_BUILTIN(is_int32); ZK_BUILTIN(is_int64); ZK_BUILTIN(is_ptr); ZK_BUILTIN(is_vec3);
ZK_BUILTIN(is_vec4); ZK_BUILTIN(is_matrix); ZK_BUILTIN(is_struct); ZK_BUILTIN(hvAsm); ZK_BUILTIN(method);
ZK_BUILTIN(method_get_index); ZK_BUILTIN(method_get_self); ZK_BUILTIN(method_call); ZK_BUILTIN(is_method);
ZK_BUILTIN(is_nan); ZK_BUILTIN(is_infinity);
ZK_BUILTIN(typeof); ZK_BUILTIN(instanceof); ZK_BUILTIN(is_instanceof);
ZK_BUILTIN(weak_ref_create); ZK_BUILTIN(weak_ref_alive); ZK_BUILTIN(weak_ref_any_alive);
