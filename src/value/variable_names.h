// Variable name tables: names <-> 32-bit slot ids. Ids below 100000 are
// built-in variables (owned by the built-in variable table, which installs its
// name map here); 100000 + i is user variable i. The same ids key the members
// of every struct and instance. Names are never removed. Bytecode older than
// version 15 uses the legacy list instead of the list-and-map pair.
#pragma once

#include <cstdint>

#include "core/hash_map.h"

constexpr int32_t USER_VARIABLE_BASE = 100000;

struct VariableNameEntry {
    int32_t id;
    const char* name;
};

// The built-in variable table's name map and index -> name lookup.
void Variable_SetBuiltinNames(const StringHashMap* map, const char* (*nameOf)(int32_t index), int32_t (*count)());

void Variable_InitNameTables(int32_t globalCount, int32_t userCapacity);
void Variable_FreeNameTables();
// True once the VARI chunk has created the user-variable name map.
bool Variable_UserMapExists();
void Variable_SetLegacyLayout(bool legacy);

int32_t Variable_FindGlobalOrAdd(const char* name);
int32_t Variable_GetSlotId(const char* name);
bool Variable_FindName(const char* name, VariableNameEntry* entry);
int32_t Variable_FindUserId(const char* name);
void Variable_InsertUserName(const char* name, int32_t id);
const char* Variable_GetName(int32_t id);
int32_t Variable_FindId(const char* name, int32_t kind);
int32_t Variable_MapCount();
// Changes whenever a name could come to stand for another id (tables made,
// freed or relaid, a name inserted): an id looked up by name stays right
// while this stays the same.
extern uint32_t g_VariableNamesEpoch;
inline uint32_t Variable_NamesEpoch() { return g_VariableNamesEpoch; }
// The id the user-variable map gives "@@Dispose@@", the member a struct's
// dispose method is kept under; -1 while the map has no such name.
extern int32_t g_VariableDisposeId;
inline int32_t Variable_DisposeId() { return g_VariableDisposeId; }
// User names known so far, in either layout (grows as names are added).
int32_t Variable_UserNameCount();

// Legacy layout (bytecode older than version 15).
int32_t Variable_LegacyFindOrAdd(const char* name);
int32_t Variable_LegacyFindOrAddWithBuiltins(const char* name);
int32_t Variable_LegacyFind(const char* name);

// The FUNC chunk's code-locals table.
struct CodeLocals {
    char* codeName;
    int32_t localCount;
    char** localNames;
};
struct CodeLocalsSource {
    const char* codeName;
    int32_t localCount;
    const char* const* localNames;
};
void LoadCodeLocals(const CodeLocalsSource* groups, int32_t count);
const CodeLocals* Variable_CodeLocals(int32_t* count);
