// The Locals object of a method call and the running of a method's script
// code from native code (the object model's CallMethod and accessor calls).
//
// A method call's Locals object takes the method's static struct, when that
// is an object, as its enclosing link. When the code asks for an arguments
// object (code flag 1), one is built from the call's arguments and held in
// slot 0 of the Locals object: the argument reads of enclosed functions
// (instance type -13 at levels above 0) find it there.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct CCode;
class MethodObject;
class ScriptObject;

// A new Locals object (class "Locals", the VARI maximum local count as its
// capacity) for a call of method's script code with argc arguments.
ScriptObject* MethodLocals_Create(MethodObject* method, CCode* code, int32_t argc, const RValue* args);
// Removes a Locals object from the collector's tables and frees it.
void MethodLocals_Free(ScriptObject* locals);
