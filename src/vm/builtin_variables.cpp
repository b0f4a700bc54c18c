/*
 * Keeps a table of named variables backed by callbacks, where a variable's id is its position in
 * the table. Start-up wipes the table and runs the instance registrars, then the global ones, so a
 * single boundary id separates the two groups. Registration fills the next free slot and enters
 * the name in a hash map; reads and writes then go by id straight to the slot's getter or setter.
 */
#include "vm/builtin_variables.h"

#include <cstdio>
#include <cstring>

#include "core/debug_console.h"
#include "core/hash_map.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"
#include "vm/variable_access.h"

BuiltinVariableTable g_BuiltinVariables;

namespace {

// Walks the whole capacity, not only the used part, so every slot returns to a null name.
// AddBuiltinVariable deletes a slot's old name and relies on this.
void ClearEntries()
{
    for (BuiltinVariableEntry& e : g_BuiltinVariables.entries) {
        delete[] e.name;
        e = BuiltinVariableEntry{};
    }
    g_BuiltinVariables.count = 0;
}

const char* NameAt(int32_t id)
{
    return id >= 0 && id < g_BuiltinVariables.count ? g_BuiltinVariables.entries[id].name : nullptr;
}

int32_t Count()
{
    return g_BuiltinVariables.count;
}

} // namespace

void InitBuiltinVariables(std::span<const BuiltinVariableRegistrar> instanceRegistrars,
                          std::span<const BuiltinVariableRegistrar> globalRegistrars)
{
    delete g_BuiltinVariables.nameMap;
    g_BuiltinVariables.nameMap = new StringHashMap(128);
    ClearEntries();
    g_BuiltinVariables.firstGlobalId = 0;
    Variable_SetBuiltinNames(g_BuiltinVariables.nameMap, NameAt, Count);
    for (BuiltinVariableRegistrar registrar : instanceRegistrars) registrar();
    // With 60 instance variables, ids 0 to 59 are theirs; argument_relative becomes 60 and
    // argument0 becomes 62.
    g_BuiltinVariables.firstGlobalId = g_BuiltinVariables.count;
    for (BuiltinVariableRegistrar registrar : globalRegistrars) registrar();
}

void AddBuiltinVariable(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    // A full table drops the variable and leaves count unchanged, which the two wrappers below use
    // to notice the failure.
    if (g_BuiltinVariables.count >= BUILTIN_VARIABLE_CAPACITY) {
        ShowMessageBox("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariableEntry& e = g_BuiltinVariables.entries[g_BuiltinVariables.count];
    delete[] e.name;
    const size_t length = std::strlen(name);
    e.name = new char[length + 1];
    std::memcpy(e.name, name, length + 1);
    e.getter = getter;
    e.setter = setter;
    e.hasSetter = setter != nullptr;
    e.field = nullptr;
    e.constant = false;
    if (g_BuiltinVariables.nameMap == nullptr) g_BuiltinVariables.nameMap = new StringHashMap(128);
    g_BuiltinVariables.nameMap->Insert(e.name, g_BuiltinVariables.count);
    ++g_BuiltinVariables.count;
}

void AddBuiltinFloatVariable(const char* name, float CInstance::*field, BuiltinVariableGetter getter,
                             BuiltinVariableSetter setter)
{
    const int32_t id = g_BuiltinVariables.count;
    AddBuiltinVariable(name, getter, setter);
    // With 500 entries in place, id is 500 and nothing was added, so an unconditional write would
    // land past the array.
    if (g_BuiltinVariables.count > id) g_BuiltinVariables.entries[id].field = field;
}

// Calls the getter once, at registration, with no instance and no index, so it must work without
// either. If it fails or leaves the value unset, the entry stays an ordinary read-only variable
// served by its getter.
void AddBuiltinConstant(const char* name, BuiltinVariableGetter getter)
{
    const int32_t id = g_BuiltinVariables.count;
    AddBuiltinVariable(name, getter, nullptr);
    if (g_BuiltinVariables.count == id) return;
    BuiltinVariableEntry& e = g_BuiltinVariables.entries[id];
    InitUnset(e.value);
    e.constant = getter(nullptr, BUILTIN_NO_INDEX, &e.value) && KindOf(e.value) != VALUE_UNSET;
}

int32_t FindBuiltinVariable(const char* name)
{
    if (g_BuiltinVariables.nameMap == nullptr || name == nullptr) return -1;
    const auto* slot = g_BuiltinVariables.nameMap->Find(name);
    return slot != nullptr ? slot->value : -1;
}

const char* BuiltinVariableName(int32_t id)
{
    const char* name = NameAt(id);
    return name != nullptr ? name : "<unknown built-in variable>";
}

int32_t BuiltinVariableCount()
{
    return g_BuiltinVariables.count;
}

bool CallBuiltinGetter(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result)
{
    InitUnset(*result);
    // A negative id becomes a huge unsigned number, -1 for instance 4294967295, and fails the
    // limit test.
    if (static_cast<uint32_t>(id) > BUILTIN_VARIABLE_ID_LIMIT || id >= g_BuiltinVariables.count) return false;
    return g_BuiltinVariables.entries[id].getter(self, arrayIndex, result);
}

bool CallBuiltinSetter(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value)
{
    if (static_cast<uint32_t>(id) > BUILTIN_VARIABLE_ID_LIMIT || id >= g_BuiltinVariables.count) return false;
    const BuiltinVariableEntry& e = g_BuiltinVariables.entries[id];
    // A read-only variable is refused without a message here; SetGlobalBuiltin raises an error
    // instead.
    if (!e.hasSetter) return false;
    return e.setter(self, arrayIndex, value);
}

void FreeBuiltinVariables()
{
    ClearEntries();
    g_BuiltinVariables.firstGlobalId = 0;
    // Withdraws the map and callbacks from the variable code before the map is deleted.
    Variable_SetBuiltinNames(nullptr, nullptr, nullptr);
    delete g_BuiltinVariables.nameMap;
    g_BuiltinVariables.nameMap = nullptr;
    Variable_Global_Free();
}

void DumpBuiltinVariableNames()
{
    FILE* file = std::fopen("vnames.txt", "wt");
    if (file == nullptr) return;
    for (int32_t i = 0; i < g_BuiltinVariables.count; ++i) {
        const BuiltinVariableEntry& e = g_BuiltinVariables.entries[i];
        std::fprintf(file, e.hasSetter ? "%s\n" : "%s*\n", e.name);
    }
    std::fclose(file);
}

bool IsGlobalBuiltinId(int32_t id)
{
    return id >= g_BuiltinVariables.firstGlobalId && id <= BUILTIN_VARIABLE_ID_LIMIT && id < g_BuiltinVariables.count;
}

// Tests that the id is registered and writable, not that it is global; that is left to the caller.
bool SetGlobalBuiltin(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value)
{
    const BuiltinVariableEntry* entry = BuiltinVariableAt(id);
    if (entry == nullptr || !entry->hasSetter) {
        RaiseRuntimeError("unable to set built in variable %s\n", BuiltinVariableName(id));
        return false;
    }
    return entry->setter(self, arrayIndex, value);
}

void GetBuiltinVariableForPush(int32_t id, RValue* out)
{
    if (id < g_BuiltinVariables.firstGlobalId || id >= g_BuiltinVariables.count) {
        InitUndefined(*out);
        return;
    }
    // A getter that fails after writing a value keeps that value; only an untouched result becomes
    // undefined.
    if (!CallBuiltinGetter(nullptr, id, BUILTIN_NO_INDEX, out) && KindOf(*out) == VALUE_UNSET) InitUndefined(*out);
}
