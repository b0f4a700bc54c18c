/*
 * Maps variable names to slot ids and back. In the normal layout a new user name is appended to
 * userNames, whose position fixes the id, and then entered in userMap, which answers lookups by
 * name; the built-in map is borrowed and consulted beside it. The legacy layout keeps its user
 * names in legacyNames alone and finds them by linear search. Variable_InitNameTables has to run
 * before new names can get ids in the normal layout. The shared epoch goes up when tables are
 * replaced or userMap gains a name.
 */
#include "value/variable_names.h"

#include <cstring>

#include "core/engine_arrays.h"
#include "core/memory_manager.h"

uint32_t g_VariableNamesEpoch = 0;
int32_t g_VariableDisposeId = -1;

namespace {

// A SlotArray of owned name texts.
struct NameList {
    SlotArray<char> slots;

    ~NameList() { Free(); }

    void Reset(int32_t newCapacity)
    {
        Free();
        slots.SetCapacity(newCapacity);
    }
    // The texts are StrDup copies owned by the list, so they are released before the slots that
    // point to them.
    void Free()
    {
        for (int32_t i = 0; i < slots.count; ++i) MemoryManager::Free(slots.items[i]);
        slots.SetCapacity(0);
    }
    int32_t Append(const char* name) { return slots.Add(StrDup(name)); }
    int32_t IndexOf(const char* name) const
    {
        for (int32_t i = 0; i < slots.count; ++i)
            if (slots.items[i] != nullptr && std::strcmp(slots.items[i], name) == 0) return i;
        return -1;
    }
    int32_t Count() const { return slots.count; }
    const char* At(int32_t i) const { return slots.Get(i); }
};

// Borrowed from the built-in variable table through Variable_SetBuiltinNames; nothing here frees
// it.
const StringHashMap* builtinMap = nullptr;
const char* (*builtinNameOf)(int32_t) = nullptr;
int32_t (*builtinCount)() = nullptr;

NameList globalNames;
NameList userNames;
StringHashMap* userMap = nullptr;
NameList legacyNames;
bool legacyLayout = false;

CodeLocals* codeLocals = nullptr;
int32_t codeLocalsCount = 0;

int32_t BuiltinIndex(const char* name)
{
    if (builtinMap == nullptr) return -1;
    const auto* slot = builtinMap->Find(name);
    return slot != nullptr ? slot->value : -1;
}

// The map's keys are StrDup copies made by Variable_InsertUserName, so they are freed one by one
// before the map itself.
void FreeUserMap()
{
    if (userMap == nullptr) return;
    int32_t cursor = 0;
    while (auto* slot = userMap->Next(cursor)) MemoryManager::Free(const_cast<char*>(slot->key));
    delete userMap;
    userMap = nullptr;
    // This id was looked up in the map just deleted.
    g_VariableDisposeId = -1;
}

void FreeCodeLocals()
{
    for (int32_t i = 0; i < codeLocalsCount; ++i) {
        MemoryManager::Free(codeLocals[i].codeName);
        for (int32_t j = 0; j < codeLocals[i].localCount; ++j) MemoryManager::Free(codeLocals[i].localNames[j]);
        MemoryManager::Free(codeLocals[i].localNames);
    }
    MemoryManager::Free(codeLocals);
    codeLocals = nullptr;
    codeLocalsCount = 0;
}

// The position in userNames decides the id: the first name gets 100000, the fourth 100003. The
// list and the map each hold their own copy of the text, so each can be freed without the other.
int32_t AddUserName(const char* name)
{
    const int32_t index = userNames.Append(name);
    if (index < 0) return -1;
    const int32_t id = USER_VARIABLE_BASE + index;
    Variable_InsertUserName(name, id);
    return id;
}

} // namespace

void Variable_SetBuiltinNames(const StringHashMap* map, const char* (*nameOf)(int32_t), int32_t (*count)())
{
    ++g_VariableNamesEpoch;
    builtinMap = map;
    builtinNameOf = nameOf;
    builtinCount = count;
}

void Variable_InitNameTables(int32_t globalCount, int32_t userCapacity)
{
    ++g_VariableNamesEpoch;
    globalNames.Reset(globalCount);
    userNames.Reset(userCapacity);
    // Frees the map of an earlier call, so the tables can be set up again.
    FreeUserMap();
    userMap = new StringHashMap(128);
}

void Variable_FreeNameTables()
{
    ++g_VariableNamesEpoch;
    globalNames.Free();
    userNames.Free();
    FreeUserMap();
    legacyNames.Free();
    FreeCodeLocals();
}

bool Variable_UserMapExists()
{
    return userMap != nullptr;
}

void Variable_SetLegacyLayout(bool legacy)
{
    ++g_VariableNamesEpoch;
    legacyLayout = legacy;
}

int32_t Variable_FindUserId(const char* name)
{
    if (userMap == nullptr || name == nullptr) return -1;
    const auto* slot = userMap->Find(name);
    return slot != nullptr ? slot->value : -1;
}

void Variable_InsertUserName(const char* name, int32_t id)
{
    if (userMap == nullptr) return;
    ++g_VariableNamesEpoch;
    userMap->Insert(StrDup(name), id);
    // Reads the id back from the map instead of taking the parameter, so the cached id is the one
    // a lookup gives.
    if (std::strcmp(name, "@@Dispose@@") == 0) g_VariableDisposeId = Variable_FindUserId(name);
}

// A hit in globalNames returns the bare list position, without USER_VARIABLE_BASE; other names go
// on to Variable_GetSlotId, which may add them.
int32_t Variable_FindGlobalOrAdd(const char* name)
{
    if (legacyLayout) return Variable_LegacyFindOrAddWithBuiltins(name);
    const int32_t global = globalNames.IndexOf(name);
    if (global >= 0) return global;
    return Variable_GetSlotId(name);
}

// Looks in the user map, then the built-in map, and adds the name last. A user name therefore
// hides a built-in of the same name here, while Variable_FindId and the legacy lookup ask the
// built-ins first.
int32_t Variable_GetSlotId(const char* name)
{
    if (name == nullptr) return -1;
    if (legacyLayout) return Variable_LegacyFindOrAddWithBuiltins(name);
    // One probe of the name serves both tables.
    const StringKeyOps::Probe probe = StringKeyOps::MakeProbe(name);
    if (userMap != nullptr)
        if (const auto* slot = userMap->Find(probe)) return slot->value;
    if (builtinMap != nullptr)
        if (const auto* slot = builtinMap->Find(probe)) return slot->value;
    // Before the variable chunk is read there is no table to give new names ids.
    if (userMap == nullptr) return -1;
    return AddUserName(name);
}

bool Variable_FindName(const char* name, VariableNameEntry* entry)
{
    if (userMap == nullptr || name == nullptr) return false;
    const auto* slot = userMap->Find(name);
    if (slot == nullptr) return false;
    entry->id = slot->value;
    // Points at the map's own key, which lives until the map is freed; the caller must not free
    // it.
    entry->name = slot->key;
    return true;
}

const char* Variable_GetName(int32_t id)
{
    if (id < USER_VARIABLE_BASE) {
        const int32_t count = builtinCount != nullptr ? builtinCount() : 0;
        if (id >= 0 && id < count && builtinNameOf != nullptr) {
            const char* name = builtinNameOf(id);
            if (name != nullptr) return name;
        }
        return "<unknown built-in variable>";
    }
    // Not negative here, since smaller ids returned above: 100002 gives position 2.
    const int32_t i = id - USER_VARIABLE_BASE;
    if (legacyLayout) return i < legacyNames.Count() ? legacyNames.At(i) : "<unknown variable>";
    if (i < userNames.Count()) return userNames.At(i);
    if (userMap != nullptr) {
        // Variable_InsertUserName can enter an id that has no place in userNames, so the map is
        // searched by value. Slots with hash 0 are empty and skipped.
        for (int32_t s = userMap->Capacity() - 1; s >= 0; --s) {
            const auto& slot = userMap->Slots()[s];
            if (slot.hash != 0 && slot.value == id) return slot.key;
        }
    }
    return "<unknown variable>";
}

// Never adds a name. Built-ins match whatever the kind; the user map is asked only for kinds 0, 1,
// 2 and 4.
int32_t Variable_FindId(const char* name, int32_t kind)
{
    const int32_t builtin = BuiltinIndex(name);
    if (builtin >= 0) return builtin;
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return Variable_FindUserId(name);
    return -1;
}

int32_t Variable_UserNameCount()
{
    return legacyLayout ? legacyNames.Count() : Variable_MapCount();
}

int32_t Variable_MapCount()
{
    return userMap != nullptr ? userMap->Count() : 0;
}

int32_t Variable_LegacyFind(const char* name)
{
    const int32_t i = legacyNames.IndexOf(name);
    return i >= 0 ? USER_VARIABLE_BASE + i : -1;
}

// Repeated calls with one name give the same id, starting at 100000 for the first name in the
// list.
int32_t Variable_LegacyFindOrAdd(const char* name)
{
    const int32_t found = Variable_LegacyFind(name);
    if (found >= 0) return found;
    legacyNames.slots.growStep = 1;
    return USER_VARIABLE_BASE + legacyNames.Append(name);
}

int32_t Variable_LegacyFindOrAddWithBuiltins(const char* name)
{
    const int32_t builtin = BuiltinIndex(name);
    if (builtin >= 0) return builtin;
    return Variable_LegacyFindOrAdd(name);
}

void LoadCodeLocals(const CodeLocalsSource* groups, int32_t count)
{
    // The old table goes first, so a count of zero or less simply clears it.
    FreeCodeLocals();
    if (count <= 0) return;
    codeLocals = static_cast<CodeLocals*>(MemoryManager::Alloc(sizeof(CodeLocals) * static_cast<size_t>(count), true));
    if (codeLocals == nullptr) return;
    codeLocalsCount = count;
    for (int32_t i = 0; i < count; ++i) {
        CodeLocals& dst = codeLocals[i];
        dst.codeName = StrDup(groups[i].codeName);
        dst.localCount = groups[i].localCount > 0 ? groups[i].localCount : 0;
        dst.localNames = static_cast<char**>(
            MemoryManager::Alloc(sizeof(char*) * static_cast<size_t>(dst.localCount), true));
        for (int32_t j = 0; j < dst.localCount && dst.localNames != nullptr; ++j)
            dst.localNames[j] = StrDup(groups[i].localNames[j]);
        // Without a name array the count must be 0, as FreeCodeLocals and readers of the table
        // index localNames by it.
        if (dst.localNames == nullptr) dst.localCount = 0;
    }
}

// The table stays owned here and is replaced by the next LoadCodeLocals; before any load this
// gives null and a count of 0.
const CodeLocals* Variable_CodeLocals(int32_t* count)
{
    *count = codeLocalsCount;
    return codeLocals;
}
