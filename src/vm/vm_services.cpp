#include "vm/vm_services.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"
#include "vm/vm_operands.h"

namespace {
VMServices g_Services;

// One holder per game string pushed so far, by index (null until its first
// push). The holders last (their counts are never touched), so pushing and
// releasing a constant costs no atomic operation.
struct GameStringHolders {
  RefString** holders = nullptr;
  uint32_t capacity = 0;
};
GameStringHolders g_Holders;

RefString* MakeHolder(uint32_t index) {
  const char* text = VM_GameString(index);
  if (text == nullptr) return nullptr;
  if (index >= g_Holders.capacity) {
    const uint32_t capacity = std::max(index + 1, std::max(g_Holders.capacity * 2, 256u));
    auto* grown = static_cast<RefString**>(
        MemoryManager::Realloc(g_Holders.holders, sizeof(RefString*) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return VM_NewString(text, std::strlen(text));
    g_Holders.holders = grown;
    g_Holders.capacity = capacity;
  }
  RefString* holder = VM_NewString(text, std::strlen(text));
  holder->refCount.store(RefString::kLastingCount, std::memory_order_relaxed);
  g_Holders.holders[index] = holder;
  return holder;
}
}  // namespace

void VM_SetServices(const VMServices& services) {
  VM_ForgetGameStrings();
  g_Services = services;
}

RefString* VM_GameStringHolder(uint32_t index) {
  if (index < g_Holders.capacity)
    if (RefString* holder = g_Holders.holders[index]) return holder;
  return MakeHolder(index);
}

void VM_ForgetGameStrings() {
  // The holders themselves stay: values made from them may outlive the table.
  MemoryManager::Free(g_Holders.holders);
  g_Holders = GameStringHolders{};
}

void VM_SetDebugStrings(const char* (*debugString)(uint32_t index)) { g_Services.debugString = debugString; }

const char* VM_GameString(uint32_t index) { return g_Services.gameString ? g_Services.gameString(index) : nullptr; }

const char* VM_DebugString(uint32_t index) { return g_Services.debugString ? g_Services.debugString(index) : nullptr; }

int32_t VM_BuiltinVariableCount() { return g_Services.builtinVariableCount ? g_Services.builtinVariableCount() : 0; }

void VM_BuiltinVariableGet(int32_t id, RValue* out) {
  if (g_Services.builtinVariableGet) g_Services.builtinVariableGet(id, out);
}
