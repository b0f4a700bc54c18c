#include "vm/vm_services.h"

namespace {
VMServices g_Services;
}

void VM_SetServices(const VMServices& services) { g_Services = services; }

void VM_SetDebugStrings(const char* (*debugString)(uint32_t index)) { g_Services.debugString = debugString; }

const char* VM_GameString(uint32_t index) { return g_Services.gameString ? g_Services.gameString(index) : nullptr; }

const char* VM_DebugString(uint32_t index) { return g_Services.debugString ? g_Services.debugString(index) : nullptr; }

int32_t VM_BuiltinVariableCount() { return g_Services.builtinVariableCount ? g_Services.builtinVariableCount() : 0; }

void VM_BuiltinVariableGet(int32_t id, RValue* out) {
  if (g_Services.builtinVariableGet) g_Services.builtinVariableGet(id, out);
}
