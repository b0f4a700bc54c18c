// The ECMAScript property semantics of script objects: the default
// own-property hooks of structs, lookup through the prototype chain,
// definition with attribute checks, deletion, assignment through accessor
// properties, calling method objects and accessors, and the special objects
// built on them (plain objects, function objects, error and arguments
// objects, property descriptors, constructors and instanceof).
// Running a method's script code belongs to the interpreter, which installs
// its runner here, as it does the call stack text of error objects.
#pragma once

#include <cstdint>

#include "value/builtin_function_table.h"
#include "value/rvalue.h"

class ScriptObject;
class MethodObject;

// The own-property reads and the read along the prototype chain give a view
// of the stored value: out is borrowed from the object and never released.
void JS_GetOwnProperty(ScriptObject* object, RValue* out, const char* name);
void JS_DeleteProperty(ScriptObject* object, RValue* out, const char* name, bool strict);
int JS_DefineOwnProperty(ScriptObject* object, const char* name, RValue* value, bool throwFlag);
// SameValue, by which a definition tells whether it changes a property: the
// same kind and payload; +0 and -0 differ, and NaN is the same as nothing.
bool JS_SameValue(const RValue* a, const RValue* b);
void CallGetOwnProperty(ScriptObject* object, RValue* out, const char* name);
int CallDefineOwnProperty(ScriptObject* object, const char* name, RValue* value, bool throwFlag);
uint32_t JS_GetProperty(ScriptObject* object, RValue* out, const char* name);
// JS_GetProperty with accessor properties resolved through their getter; out is owned by the caller.
void JS_Get(ScriptObject* self, RValue* out, const char* name);

bool JS_HasProperty(ScriptObject* object, const char* name);
bool JS_CanPut(ScriptObject* object, const char* name);
void JS_Put(ScriptObject* object, RValue* value, const char* name);
bool IsAccessorProperty(const RValue* value);
void CallAccessorGetter(ScriptObject* self, RValue* out, const RValue* accessor);
void CallAccessorSetter(ScriptObject* self, RValue* value, const RValue* accessor);

// Set while a script exception is unwinding; native callers of script code return at once.
extern bool ScriptUnwindPending;

// How a method's script code is run: as a method call (CallMethod) or as an
// accessor's getter or setter.
enum class MethodCallKind { Method, Accessor };
// Runs a method's script code: (self, other, result, method, argc, args, kind) -> 0 or 2.
using MethodScriptRunner = int (*)(CInstance* self, CInstance* other, RValue* result, MethodObject* method, int argc,
                                   RValue* args, MethodCallKind kind);
void SetMethodScriptRunner(MethodScriptRunner runner);

// Calls a method object: 0, or 2 when a script exception is pending afterwards.
int CallMethod(CInstance* self, CInstance* other, RValue* result, ScriptObject* method, int argc, RValue* args);
bool IsMethodValue(const RValue* value);
// 1 when value is not a method, else CallMethod with self as self and other.
int CallMethodValue(ScriptObject* self, RValue* result, const RValue* value, int argc, RValue* args);

MethodObject* CreateFunctionObject(TRoutine function, int32_t argCount);
// A "Property" object: the native getter and setter (PropertyAccessorFn,
// slots 1 and 2) of a member of owner (slot 0), read and written through
// PropertyAwareRead and PropertyAwareAssign.
ScriptObject* CreatePropertyObject(ScriptObject* owner, void* getter, void* setter);
void CreatePropertyObjectValue(RValue* value, ScriptObject* owner, void* getter, void* setter);
void NewFunctionObject(RValue* out);
void NewPlainObject(RValue* out);
// 0 false, 1 true, 2 the function's prototype (slot 0) is not an object.
int JS_HasInstance(ScriptObject* function, RValue* value);
void JS_Construct(RValue* out, ScriptObject* function, CInstance* other, int argc, RValue* args);
// Returns 1 when descriptor is not an object or is invalid, else 0.
int ToPropertyDescriptor(RValue* out, const RValue* descriptor);
void FromPropertyDescriptor(RValue* out, const RValue* value);
void MakeErrorObject(const char* errorName, RValue* out, int argc, RValue* args);
void MakeArgumentsObject(RValue* out, ScriptObject* function, int argc, RValue* args);
ScriptObject* MakeNativeAccessor(TRoutine getter, TRoutine setter);
// Native constructors of the error objects (not registered as built-ins).
void Error_RangeError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Error_ReferenceError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Error_SyntaxError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Error_TypeError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Error_URIError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The call stack text that error objects record (a new heap text, freed by
// the caller with MemoryManager::Free); installed by the interpreter.
using CallstackTextSource = char* (*)();
void SetCallstackTextSource(CallstackTextSource source);

// The "toString" of plain structs: "{ name : value, ... }".
void DefaultStructToString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
