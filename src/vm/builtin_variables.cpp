#include "vm/builtin_variables.h"

#include <cstdio>
#include <cstring>

#include "core/debug_console.h"
#include "core/hash_map.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"
#include "vm/variable_access.h"

namespace {

struct BuiltinVariableTable {
    BuiltinVariableEntry entries[BUILTIN_VARIABLE_CAPACITY];
    int32_t count = 0;
    int32_t firstGlobalId = 0;
    StringHashMap* nameMap = nullptr;
};
BuiltinVariableTable g_Table;

void ClearEntries()
{
    for (BuiltinVariableEntry& e : g_Table.entries) {
        delete[] e.name;
        e = BuiltinVariableEntry{};
    }
    g_Table.count = 0;
}

const char* NameAt(int32_t id)
{
    return id >= 0 && id < g_Table.count ? g_Table.entries[id].name : nullptr;
}

int32_t Count()
{
    return g_Table.count;
}

} // namespace

void InitBuiltinVariables()
{
    delete g_Table.nameMap;
    g_Table.nameMap = new StringHashMap(128);
    ClearEntries();
    g_Table.firstGlobalId = 0;
    Variable_SetBuiltinNames(g_Table.nameMap, NameAt, Count);
    RegisterInstanceVariables();
    g_Table.firstGlobalId = g_Table.count;
    RegisterGlobalVariables();
}

void AddBuiltinVariable(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter)
{
    if (g_Table.count >= BUILTIN_VARIABLE_CAPACITY) {
        ShowMessageBox("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariableEntry& e = g_Table.entries[g_Table.count];
    delete[] e.name;
    const size_t length = std::strlen(name);
    e.name = new char[length + 1];
    std::memcpy(e.name, name, length + 1);
    e.getter = getter;
    e.setter = setter;
    e.hasSetter = setter != nullptr;
    if (g_Table.nameMap == nullptr) g_Table.nameMap = new StringHashMap(128);
    g_Table.nameMap->Insert(e.name, g_Table.count);
    ++g_Table.count;
}

int32_t FindBuiltinVariable(const char* name)
{
    if (g_Table.nameMap == nullptr || name == nullptr) return -1;
    const auto* slot = g_Table.nameMap->Find(name);
    return slot != nullptr ? slot->value : -1;
}

const char* BuiltinVariableName(int32_t id)
{
    const char* name = NameAt(id);
    return name != nullptr ? name : "<unknown built-in variable>";
}

int32_t BuiltinVariableCount()
{
    return g_Table.count;
}

int32_t BuiltinFirstGlobalId()
{
    return g_Table.firstGlobalId;
}

const BuiltinVariableEntry* BuiltinVariableAt(int32_t id)
{
    return id >= 0 && id < g_Table.count ? &g_Table.entries[id] : nullptr;
}

bool CallBuiltinGetter(CInstance* self, int32_t id, int32_t arrayIndex, RValue* result)
{
    InitUnset(*result);
    if (static_cast<uint32_t>(id) > BUILTIN_VARIABLE_ID_LIMIT || id >= g_Table.count) return false;
    return g_Table.entries[id].getter(self, arrayIndex, result);
}

bool CallBuiltinSetter(CInstance* self, int32_t id, int32_t arrayIndex, RValue* value)
{
    if (static_cast<uint32_t>(id) > BUILTIN_VARIABLE_ID_LIMIT || id >= g_Table.count) return false;
    const BuiltinVariableEntry& e = g_Table.entries[id];
    if (!e.hasSetter) return false;
    return e.setter(self, arrayIndex, value);
}

void FreeBuiltinVariables()
{
    ClearEntries();
    g_Table.firstGlobalId = 0;
    Variable_SetBuiltinNames(nullptr, nullptr, nullptr);
    delete g_Table.nameMap;
    g_Table.nameMap = nullptr;
    Variable_Global_Free();
}

void DumpBuiltinVariableNames()
{
    FILE* file = std::fopen("vnames.txt", "wt");
    if (file == nullptr) return;
    for (int32_t i = 0; i < g_Table.count; ++i) {
        const BuiltinVariableEntry& e = g_Table.entries[i];
        std::fprintf(file, e.hasSetter ? "%s\n" : "%s*\n", e.name);
    }
    std::fclose(file);
}

bool IsGlobalBuiltinId(int32_t id)
{
    return id >= g_Table.firstGlobalId && id <= BUILTIN_VARIABLE_ID_LIMIT && id < g_Table.count;
}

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
    if (id < g_Table.firstGlobalId || id >= g_Table.count) {
        InitUndefined(*out);
        return;
    }
    if (!CallBuiltinGetter(nullptr, id, BUILTIN_NO_INDEX, out) && KindOf(*out) == VALUE_UNSET) InitUndefined(*out);
}
