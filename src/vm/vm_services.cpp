#include "vm/vm_services.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "vm/vm_operands.h"

// One holder per game string pushed so far. The holders last (their counts
// are never touched), so pushing and releasing a constant costs no atomic
// operation.
VMGameStringHolders g_VMGameStringHolders;

namespace {
VMServices g_Services;
}  // namespace

RefString* VM_MakeGameStringHolder(uint32_t index) {
  VMGameStringHolders& table = g_VMGameStringHolders;
  const char* text = VM_GameString(index);
  if (text == nullptr) return nullptr;
  if (index >= table.capacity) {
    const uint32_t capacity = std::max(index + 1, std::max(table.capacity * 2, 256u));
    auto* grown = static_cast<RefString**>(
        MemoryManager::Realloc(table.holders, sizeof(RefString*) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return RefString::Copy(text, std::strlen(text));
    table.holders = grown;
    table.capacity = capacity;
  }
  RefString* holder = RefString::Copy(text, std::strlen(text));
  holder->refCount.store(RefString::kLastingCount, std::memory_order_relaxed);
  table.holders[index] = holder;
  return holder;
}

void VM_SetServices(const VMServices& services) {
  VM_ForgetGameStrings();
  g_Services = services;
}

void VM_ForgetGameStrings() {
  // The holders themselves stay: values made from them may outlive the table.
  MemoryManager::Free(g_VMGameStringHolders.holders);
  g_VMGameStringHolders = VMGameStringHolders{};
}

void VM_SetDebugStrings(const char* (*debugString)(uint32_t index)) { g_Services.debugString = debugString; }

const char* VM_GameString(uint32_t index) { return g_Services.gameString ? g_Services.gameString(index) : nullptr; }

const char* VM_DebugString(uint32_t index) { return g_Services.debugString ? g_Services.debugString(index) : nullptr; }

int32_t VM_BuiltinVariableCount() { return g_Services.builtinVariableCount ? g_Services.builtinVariableCount() : 0; }

void VM_BuiltinVariableGet(int32_t id, RValue* out) {
  if (g_Services.builtinVariableGet) g_Services.builtinVariableGet(id, out);
}
