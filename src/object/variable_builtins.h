// Script variables reached by name at run time: global variables, the
// variables of instances and structs (a target is a struct or instance value,
// or a number resolved like an instance target), and static structs.
// A target that denotes nothing, or a name without a slot id, is no error:
// getters give undefined, counts -1, setters and removals do nothing.
#pragma once

#include <cstdint>

class ScriptObject;

// Whether one object has a set variable of that name (its own or, for a
// struct, one of its prototypes').
bool ScriptObject_HasVariable(ScriptObject* object, const char* name);

// Appends variable_global_exists ... static_set in their table order.
void RegisterVariableFunctions();
