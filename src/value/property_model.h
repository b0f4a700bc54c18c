// The property operations the object model needs from the ECMAScript
// property semantics: the default own-property hooks of structs, lookup
// through the prototype chain, definition with attribute checks, deletion,
// calling a method object and the function objects that wrap native code.
// Running a method's script code belongs to the interpreter, which installs
// its runner here.
#pragma once

#include <cstdint>

#include "value/builtin_function_table.h"
#include "value/rvalue.h"

class ScriptObject;
class MethodObject;

void JS_GetOwnProperty(ScriptObject* object, RValue* out, const char* name);
void JS_DeleteProperty(ScriptObject* object, RValue* out, const char* name, bool strict);
int JS_DefineOwnProperty(ScriptObject* object, const char* name, RValue* value, bool throwFlag);
void CallGetOwnProperty(ScriptObject* object, RValue* out, const char* name);
int CallDefineOwnProperty(ScriptObject* object, const char* name, RValue* value, bool throwFlag);
uint32_t JS_GetProperty(ScriptObject* object, RValue* out, const char* name);
// JS_GetProperty with accessor properties resolved through their getter; out is owned by the caller.
void JS_Get(ScriptObject* self, RValue* out, const char* name);

// Set while a script exception is unwinding; native callers of script code return at once.
extern bool ScriptUnwindPending;

// Runs a method's script code: (self, other, result, method, argc, args) -> 0 or 2.
using MethodScriptRunner = int (*)(CInstance* self, CInstance* other, RValue* result, MethodObject* method, int argc,
                                   RValue* args);
void SetMethodScriptRunner(MethodScriptRunner runner);

// Calls a method object: 0, or 2 when a script exception is pending afterwards.
int CallMethod(CInstance* self, CInstance* other, RValue* result, ScriptObject* method, int argc, RValue* args);
bool IsMethodValue(const RValue* value);

MethodObject* CreateFunctionObject(TRoutine function, int32_t argCount);

// The "toString" of plain structs: "{ name : value, ... }".
void DefaultStructToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
