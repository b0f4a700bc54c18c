// Services the interpreter takes from units that sit above it in the build
// order: the game data's string table (push.s), the string table of code
// blocks sent by the debugger (push.ds) and the built-in variable table
// (push.b). Their owners install them; until then the string tables are
// empty and there are no built-in variables.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

struct VMServices {
  // Text of game string `index`; null when the index is outside the table.
  const char* (*gameString)(uint32_t index) = nullptr;
  // Text of debugger string `index`; null when there is none.
  const char* (*debugString)(uint32_t index) = nullptr;
  // Number of built-in variables and the getter of one (no instance, no index).
  int32_t (*builtinVariableCount)() = nullptr;
  void (*builtinVariableGet)(int32_t id, RValue* out) = nullptr;
};

void VM_SetServices(const VMServices& services);
// Replaces only the debugger string table (the code block being run).
void VM_SetDebugStrings(const char* (*debugString)(uint32_t index));

const char* VM_GameString(uint32_t index);
// The shared holder of game string `index`, which the caller may keep and
// release as any string; null when the index is outside the table. Strings
// never change once made, so every push of the same constant hands out the
// same holder: it is made on the first push and lasts for the process
// (its count is never changed).
inline RefString* VM_GameStringHolder(uint32_t index);
// Forgets the shared holders (the game's string table is being replaced or
// freed): the next push of each index makes a new one from the new table.
void VM_ForgetGameStrings();
const char* VM_DebugString(uint32_t index);
int32_t VM_BuiltinVariableCount();
void VM_BuiltinVariableGet(int32_t id, RValue* out);

// The holders made so far, by index (null until the index's first push):
// the table VM_GameStringHolder reads in line, and its maker for an index
// without a holder yet.
struct VMGameStringHolders {
  RefString** holders = nullptr;
  uint32_t capacity = 0;
};
extern VMGameStringHolders g_VMGameStringHolders;
RefString* VM_MakeGameStringHolder(uint32_t index);

inline RefString* VM_GameStringHolder(uint32_t index) {
  if (index < g_VMGameStringHolders.capacity)
    if (RefString* holder = g_VMGameStringHolders.holders[index]) return holder;
  return VM_MakeGameStringHolder(index);
}
