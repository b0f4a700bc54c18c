// The built-in variable table: every engine value scripts see as a variable
// (x, speed, room, mouse_x, argument0, ...) is a getter and an optional
// setter registered by name, in a fixed order that gives each its id.
// Ids 0 .. BuiltinFirstGlobalId()-1 are instance built-ins (called with a
// non-null self); the rest are global built-ins (self ignored). Every id is
// below 10000, which separates them from script variable ids.
//
// The argument block starts the globals: BuiltinFirstGlobalId() is
// argument_relative, +1 argument, +2+n argumentN (n = 0..15). The
// subsystems that own the variables register them, in the order their
// owner at the top of the runner gives.
#pragma once

#include <cstdint>
#include <span>

#include "core/hash_map.h"
#include "value/rvalue.h"

// No array index given with the access.
inline constexpr int32_t BUILTIN_NO_INDEX = INT32_MIN;
inline constexpr int32_t BUILTIN_VARIABLE_CAPACITY = 500;
inline constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 9999;

using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* result);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

struct BuiltinVariableEntry {
    char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    bool hasSetter;
    // The instance's float field the getter reads as a number, when reading
    // it is all the getter does; else null.
    float CInstance::*field;
    // True for a constant, whose getter gives `value` whatever the instance,
    // index or moment; the interpreter's fast loop pushes `value` itself.
    bool constant;
    RValue value;
};

struct BuiltinVariableTable {
    BuiltinVariableEntry entries[BUILTIN_VARIABLE_CAPACITY];
    int32_t count = 0;
    int32_t firstGlobalId = 0;
    StringHashMap* nameMap = nullptr;
};
// The registered built-ins, read in line by the interpreter's fast paths.
extern BuiltinVariableTable g_BuiltinVariables;

// One registrar: adds its variables in order through AddBuiltinVariable.
using BuiltinVariableRegistrar = void (*)();
// Clears the table, creates the name map, runs the registrars of the
// instance built-ins in order, records the first global id and runs the
// registrars of the global built-ins in order, the first of which starts
// with the argument block (run at early start-up and on every restart).
void InitBuiltinVariables(std::span<const BuiltinVariableRegistrar> instanceRegistrars,
                          std::span<const BuiltinVariableRegistrar> globalRegistrars);
void AddBuiltinVariable(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// AddBuiltinVariable of a built-in whose getter only reads the float field `field`.
void AddBuiltinFloatVariable(const char* name, float CInstance::*field, BuiltinVariableGetter getter,
                             BuiltinVariableSetter setter);
// AddBuiltinVariable of a read-only constant: its getter's value is kept in the entry.
void AddBuiltinConstant(const char* name, BuiltinVariableGetter getter);
int32_t FindBuiltinVariable(const char* name);
const char* BuiltinVariableName(int32_t id);
int32_t BuiltinVariableCount();
inline int32_t BuiltinFirstGlobalId()
{
    return g_BuiltinVariables.firstGlobalId;
}
inline const BuiltinVariableEntry* BuiltinVariableAt(int32_t id)
{
    return id >= 0 && id < g_BuiltinVariables.count ? &g_BuiltinVariables.entries[id] : nullptr;
}
bool CallBuiltinGetter(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result);
bool CallBuiltinSetter(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value);
// Frees every entry and the name map; also empties the global declared flags.
void FreeBuiltinVariables();
// Writes "vnames.txt" in the working directory: one name per line, read-only ones with '*'.
void DumpBuiltinVariableNames();

// True for the id of a global built-in (first global id .. 9999, registered).
bool IsGlobalBuiltinId(int32_t id);
// The pop of a global built-in: its setter, or "unable to set built in
// variable %s\n" for a read-only one.
bool SetGlobalBuiltin(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value);
// push.b: the getter of a global built-in without self or index; an
// instance built-in, which needs a self, reads undefined.
void GetBuiltinVariableForPush(int32_t id, RValue* out);
