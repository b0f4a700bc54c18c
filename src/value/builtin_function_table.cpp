/*
 * Keeps the registered built-ins in one array and answers lookups by name or id over it and the
 * installed resolvers. FindFunctionIndex turns a name into an id by adding a range's base, and
 * FunctionArgCount takes the base off again. The small fixed tables beside the array hold facts
 * about routines, keyed by function pointer and not by id or name.
 */
#include "value/builtin_function_table.h"

#include <cstring>

#include "core/memory_manager.h"

int32_t BuiltinFunctionCount = 0;
int32_t BuiltinFunctionCapacity = 0;
RFunction* BuiltinFunctions = nullptr;
const char* CurrentBuiltinName = "";

static FunctionNameResolvers Resolvers;

// Routines with a number or value form and their forms; a routine given a
// form twice keeps its last one.
template <typename Form>
struct FormTable {
    static constexpr int kMost = 32;
    struct Entry {
        TRoutine function;
        Form form;
    };
    Entry entries[kMost];
    int count = 0;

    void Set(TRoutine function, Form form)
    {
        for (int i = 0; i < count; ++i) {
            if (entries[i].function == function) {
                entries[i].form = form;
                return;
            }
        }
        // A new routine arriving when the table is full is dropped silently; Find then gives null,
        // as for a routine without a form.
        if (count < kMost) entries[count++] = {function, form};
    }

    Form Find(TRoutine function) const
    {
        for (int i = 0; i < count; ++i)
            if (entries[i].function == function) return entries[i].form;
        return nullptr;
    }
};
static FormTable<TNumberForm> NumberForms;
static FormTable<TValueForm> ValueForms;

// The routines flagged plain.
struct PlainTable {
    static constexpr int kMost = 128;
    TRoutine functions[kMost];
    int count = 0;
};
static PlainTable Plain;

void FunctionTable_SetResolvers(const FunctionNameResolvers& resolvers)
{
    Resolvers = resolvers;
}

FunctionNameResolvers FunctionTable_Resolvers()
{
    return Resolvers;
}

void AddBuiltinFunction(const char* name, TRoutine function, int32_t argCount)
{
    if (BuiltinFunctionCount >= BuiltinFunctionCapacity) {
        const int32_t capacity = BuiltinFunctionCapacity + BUILTIN_TABLE_GROWTH;
        // Growing may move the array, so a pointer into it, such as the name GetBuiltinFunction
        // hands out, must not be kept across later additions.
        auto* grown = static_cast<RFunction*>(
            MemoryManager::Realloc(BuiltinFunctions, sizeof(RFunction) * static_cast<size_t>(capacity)));
        if (grown == nullptr) return;
        BuiltinFunctions = grown;
        BuiltinFunctionCapacity = capacity;
    }
    RFunction& entry = BuiltinFunctions[BuiltinFunctionCount++];
    // Clearing all 64 bytes and copying at most 63 keeps the name terminated; a null name is
    // stored empty, which FindFunctionIndex refuses to look up.
    std::memset(entry.name, 0, sizeof(entry.name));
    if (name != nullptr) std::strncpy(entry.name, name, BUILTIN_NAME_SIZE - 1);
    entry.function = function;
    entry.argCount = argCount;
    entry.last = -1;
}

bool FindFunctionIndex(const char* name, int32_t* id)
{
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    // The first match wins, so a script hides a built-in of the same name. Script 7 gives id
    // 100007, extension function 3 gives 500003.
    if (Resolvers.findScript != nullptr) {
        const int32_t script = Resolvers.findScript(name);
        if (script >= 0) {
            *id = FUNCTION_ID_SCRIPT_BASE + script;
            return true;
        }
    }
    if (Resolvers.findExtensionFunction != nullptr) {
        const int32_t ext = Resolvers.findExtensionFunction(name);
        if (ext >= 0) {
            *id = FUNCTION_ID_EXTENSION_BASE + ext;
            return true;
        }
    }
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i) {
        if (std::strcmp(BuiltinFunctions[i].name, name) == 0) {
            *id = i;
            return true;
        }
    }
    return false;
}

int32_t FunctionArgCount(int32_t id)
{
    if (id >= 0 && id < BuiltinFunctionCount) return BuiltinFunctions[id].argCount;
    // FUNCTION_ID_CALL_FIRST_ARGUMENT, 499999, falls in this range too and so also reports -1.
    if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) return -1;
    if (id >= FUNCTION_ID_EXTENSION_BASE && Resolvers.extensionArgCount != nullptr)
        return Resolvers.extensionArgCount(id - FUNCTION_ID_EXTENSION_BASE);
    return -100;
}

void GetBuiltinFunction(int32_t index, const char** name, TRoutine* function, int32_t* argCount)
{
    if (index < 0 || index >= BuiltinFunctionCount) return;
    *name = BuiltinFunctions[index].name;
    *function = BuiltinFunctions[index].function;
    *argCount = BuiltinFunctions[index].argCount;
}

// Swaps the routine of the first entry with this name, keeping its id and argument count; an
// unknown name changes nothing. Forms and the plain flag belong to the routine, so the new one
// does not inherit them.
void SetBuiltinFunction(const char* name, TRoutine function)
{
    for (int32_t i = 0; i < BuiltinFunctionCount; ++i) {
        if (std::strcmp(BuiltinFunctions[i].name, name) == 0) {
            BuiltinFunctions[i].function = function;
            return;
        }
    }
}

// Resolvers, forms and plain flags are kept; the zero capacity makes the next AddBuiltinFunction
// allocate again.
void ClearBuiltinFunctions()
{
    MemoryManager::Free(BuiltinFunctions);
    BuiltinFunctions = nullptr;
    BuiltinFunctionCount = 0;
    BuiltinFunctionCapacity = 0;
}

void SetBuiltinNumberForm(TRoutine function, TNumberForm form) { NumberForms.Set(function, form); }

TNumberForm BuiltinNumberForm(TRoutine function) { return NumberForms.Find(function); }

void SetBuiltinValueForm(TRoutine function, TValueForm form) { ValueForms.Set(function, form); }

TValueForm BuiltinValueForm(TRoutine function) { return ValueForms.Find(function); }

void SetBuiltinPlain(TRoutine function)
{
    // Once 128 routines are listed, a further one is left out and BuiltinIsPlain answers false for
    // it.
    if (BuiltinIsPlain(function) || Plain.count >= Plain.kMost) return;
    Plain.functions[Plain.count++] = function;
}

bool BuiltinIsPlain(TRoutine function)
{
    for (int i = 0; i < Plain.count; ++i)
        if (Plain.functions[i] == function) return true;
    return false;
}
