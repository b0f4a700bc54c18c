// The built-in function table: one growable array of 80-byte entries
// {name (at most 63 characters), function, argument count (-1 any), -1},
// grown 500 entries at a time and only ever appended to, so an entry's index
// is its function id. Function ids: 0..count-1 built-ins, 100000 + n script n,
// 500000 + n extension function n, 499999 "the first argument is the callee",
// -1 none. Name lookups try scripts, then extension functions, then built-ins;
// the interpreter and extension layers install the first two lookups.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;

using TRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_CALL_FIRST_ARGUMENT = 499999;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;
constexpr int32_t BUILTIN_TABLE_GROWTH = 500;
constexpr int32_t BUILTIN_NAME_SIZE = 64;

struct RFunction {
    char name[BUILTIN_NAME_SIZE];
    TRoutine function;
    int32_t argCount;
    int32_t last;
};
static_assert(sizeof(RFunction) == 80, "built-in entries are 80 bytes");

// One row of a registrar's table of built-ins.
struct BuiltinEntry {
    const char* name;
    TRoutine function;
    int32_t argCount;
};

extern int32_t BuiltinFunctionCount;
extern int32_t BuiltinFunctionCapacity;
extern RFunction* BuiltinFunctions;
// Name of the built-in being called, set by the interpreter around each call.
extern const char* CurrentBuiltinName;

// Lookups of the other function id ranges, installed by their owners.
struct FunctionNameResolvers {
    // Index of the last script whose name equals name, or -1.
    int32_t (*findScript)(const char* name) = nullptr;
    // Extension function id (searched package by package), or -1.
    int32_t (*findExtensionFunction)(const char* name) = nullptr;
    // Declared argument count of extension function id, or -100 when none matches.
    int32_t (*extensionArgCount)(int32_t id) = nullptr;
};
void FunctionTable_SetResolvers(const FunctionNameResolvers& resolvers);
// The lookups installed now, so that one owner can replace its own and keep the others'.
FunctionNameResolvers FunctionTable_Resolvers();

void AddBuiltinFunction(const char* name, TRoutine function, int32_t argCount);
// Appends a registrar's table, row by row in order.
template <size_t N>
void AddBuiltinFunctions(const BuiltinEntry (&entries)[N])
{
    for (const BuiltinEntry& e : entries) AddBuiltinFunction(e.name, e.function, e.argCount);
}
bool FindFunctionIndex(const char* name, int32_t* id);
int32_t FunctionArgCount(int32_t id);
void GetBuiltinFunction(int32_t index, const char** name, TRoutine* function, int32_t* argCount);
void SetBuiltinFunction(const char* name, TRoutine function);
void ClearBuiltinFunctions();

// The number form of a built-in of one argument: for a number x it leaves
// the built-in's result in `result` and returns true, or returns false where
// the built-in raises an error for x. The interpreter may call it in place
// of the built-in when the argument is a number.
using TNumberForm = bool (*)(double x, double& result);
void SetBuiltinNumberForm(TRoutine function, TNumberForm form);
// The number form of the routine `function`, or null when it has none.
TNumberForm BuiltinNumberForm(TRoutine function);

// The value form of a built-in of one argument that reads nothing but the
// argument and makes no value that owns storage: for an argument x it leaves
// the built-in's result, a number, in `result` and returns true, or returns
// false where the built-in does anything else (an error, a result of
// another kind). The interpreter may call it in place of the built-in.
using TValueForm = bool (*)(const RValue& x, double& result);
void SetBuiltinValueForm(TRoutine function, TValueForm form);
// The value form of the routine `function`, or null when it has none.
TValueForm BuiltinValueForm(TRoutine function);

// A plain built-in: given arguments that are all numbers or texts, it runs
// no script code and changes neither the array owner token nor the running
// context; it may raise an error. The interpreter may call it without the
// bookkeeping a call that can run script needs.
void SetBuiltinPlain(TRoutine function);
bool BuiltinIsPlain(TRoutine function);
