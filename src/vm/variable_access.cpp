#include "vm/variable_access.h"

#include <cstring>
#include <vector>

#include "value/gc_barrier.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/instance_access.h"
#include "vm/vm_context.h"

bool g_VariableNoInstance = false;
int32_t g_VariableWriteErrors = 0;
const char* g_VariableLastWriteError = "No error";

namespace {

std::vector<uint8_t> g_GlobalDeclared;

RValue* OwnSlot(ScriptObject* object, int32_t slotId, bool create) {
  if (object->slots) {
    if (slotId >= 0 && uint32_t(slotId) < object->slotCount) return &object->slots[slotId];
    return nullptr;
  }
  return create ? object->GetOrCreateProperty(slotId) : object->FindOwnProperty(slotId);
}

ScriptObject* StaticHolderOfRunningCode() {
  VMExecContext* ctx = g_CurrentContext;
  return (ctx && ctx->code) ? ctx->code->m_pStatic : nullptr;
}

// The first instance a target denotes for a read, following the read rules:
// live instances for room and object targets, reachable ones for ids.
ScriptObject* FirstForRead(int32_t target) {
  if (target >= 100000) {
    ScriptObject* inst = Instances_FindById(target);
    return (inst && !(Instances_Flags(inst) & kInstanceUnreachableMask)) ? inst : nullptr;
  }
  if (target != -3 && target < 0) return nullptr;
  static std::vector<ScriptObject*> list;
  list.clear();
  Instances_Collect(target, list);
  for (ScriptObject* inst : list)
    if (!(Instances_Flags(inst) & kInstanceInactiveMask)) return inst;
  return nullptr;
}

}  // namespace

bool Variable_GetSlot(ScriptObject* object, int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray,
                      bool growArray) {
  InitUnset(*result);
  if (!object) return false;
  RValue* slot = OwnSlot(object, slotId, false);
  ScriptObject* holder = object;
  if (!slot) {
    ScriptObject* chain = object->prototype ? object->prototype : StaticHolderOfRunningCode();
    for (; chain && !slot; chain = chain->prototype) {
      slot = OwnSlot(chain, slotId, false);
      if (slot) holder = chain;
    }
  }
  if (!slot) {
    if (!createArray) return false;
    slot = OwnSlot(object, slotId, true);
    if (!slot) return false;
    FreeRValue(slot);
    CreateArrayRValue(slot, CreateRefArray());
    GCWriteBarrier(object, slot->pRefArray);
  }
  PushGCOwner(holder);
  bool ok = GetArrayElement(result, slot, AsInstance(object), arrayIndex, createArray, growArray);
  PopGCOwner();
  return ok;
}

bool Variable_SetSlot(ScriptObject* object, int32_t slotId, int32_t arrayIndex, RValue* value) {
  if (!object) return false;
  PushGCOwner(object);
  RValue* slot = OwnSlot(object, slotId, false);
  if (!slot && object->prototype) {
    RValue* inherited = OwnSlot(object->prototype, slotId, false);
    if (inherited && KindOf(*inherited) == VALUE_OBJECT && inherited->pObj &&
        inherited->pObj->objectKind == OBJECT_KIND_PROPERTY)
      slot = inherited;
  }
  if (!slot) slot = OwnSlot(object, slotId, true);
  bool ok = slot != nullptr;
  if (slot) SetArrayElement(slot, value, AsInstance(object), arrayIndex);
  PopGCOwner();
  return ok;
}

bool Variable_GetGlobalSlot(int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray, bool growArray) {
  InitUnset(*result);
  if (!GlobalObject) return false;
  RValue* slot = OwnSlot(GlobalObject, slotId, true);
  if (!slot) return false;
  if (createArray && KindOf(*slot) != VALUE_ARRAY) {
    FreeRValue(slot);
    CreateArrayRValue(slot, CreateRefArray());
    GCWriteBarrier(GlobalObject, slot->pRefArray);
  }
  PushGCOwner(GlobalObject);
  bool ok = GetArrayElement(result, slot, AsInstance(GlobalObject), arrayIndex, createArray, growArray);
  PopGCOwner();
  return ok;
}

void Variable_SetGlobalSlot(int32_t slotId, int32_t arrayIndex, RValue* value) {
  if (!GlobalObject) return;
  PushGCOwner(GlobalObject);
  RValue* slot = OwnSlot(GlobalObject, slotId, true);
  if (slot) {
    bool wasUnset = KindOf(*slot) == VALUE_UNSET;
    uint32_t flags = slot->flags;
    SetArrayElement(slot, value, AsInstance(GlobalObject), arrayIndex);
    slot->flags = wasUnset ? 7u : flags;
  }
  PopGCOwner();
}

bool Variable_GetFromTarget(int32_t target, int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray,
                            bool growArray) {
  g_VariableNoInstance = false;
  ScriptObject* inst = FirstForRead(target);
  if (!inst) {
    InitUnset(*result);
    g_VariableNoInstance = true;
    return false;
  }
  return Variable_GetSlot(inst, slotId, arrayIndex, result, createArray, growArray);
}

bool Variable_SetOnTarget(int32_t target, int32_t slotId, int32_t arrayIndex, RValue* value) {
  if (target >= 100000) {
    ScriptObject* inst = Instances_FindById(target);
    if (!inst) {
      RaiseRuntimeError("Unable to find any instance for object index '%d'", target);
      return false;
    }
    if (Instances_Flags(inst) & kInstanceUnreachableMask) return false;
    return Variable_SetSlot(inst, slotId, arrayIndex, value);
  }
  if (target != -3 && target < 0) return false;
  std::vector<ScriptObject*> list;
  Instances_Collect(target, list);
  bool found = !list.empty();
  bool ok = false;
  bool wrote = false;
  for (ScriptObject* inst : list) {
    if (Instances_Flags(inst) & kInstanceInactiveMask) continue;
    ok = Variable_SetSlot(inst, slotId, arrayIndex, value);
    wrote = true;
  }
  if (target == -3 && !wrote) {
    RaiseRuntimeError("Unable to find any instance for object index '%d'", -3);
    return false;
  }
  if (target >= 0 && !found) {
    const char* name = Instances_ObjectName(target);
    RaiseRuntimeError("Unable to find any instance for object index '%d' name '%s'", target, name ? name : "(null)");
    return false;
  }
  return ok;
}

const char* Variable_TargetName(ScriptObject* self, ScriptObject* other, int32_t target) {
  ScriptObject* o = target == -1 ? self : target == -2 ? other : FirstForRead(target);
  if (!o) {
    g_VariableNoInstance = true;
    return "<unknown_object>";
  }
  if (o->objectKind == OBJECT_KIND_INSTANCE) {
    const char* name = o->className;
    if (!name) g_VariableNoInstance = true;
    return name ? name : "<unknown_object>";
  }
  if (o->objectKind == OBJECT_KIND_ACCESSOR) return "accessor";
  if (o->objectKind == OBJECT_KIND_METHOD) return "function";
  const char* name = o->className;
  if (!name) {
    g_VariableNoInstance = true;
    return "<unknown_object>";
  }
  if (std::strncmp(name, "qes_Script_", 11) == 0) name += 11;
  if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
  return name;
}

bool IsGlobalDeclared(int32_t slotId) {
  if (slotId < USER_VARIABLE_BASE) return false;
  size_t i = size_t(slotId - USER_VARIABLE_BASE);
  return i < g_GlobalDeclared.size() && g_GlobalDeclared[i] != 0;
}

void MarkGlobalDeclared(int32_t slotId) {
  if (slotId < USER_VARIABLE_BASE) return;
  size_t i = size_t(slotId - USER_VARIABLE_BASE);
  if (i >= g_GlobalDeclared.size()) g_GlobalDeclared.resize(g_GlobalDeclared.size() + 1000, 0);
  if (i < g_GlobalDeclared.size()) g_GlobalDeclared[i] = 1;
}

void Variable_Global_Init() { g_GlobalDeclared.assign(10000, 0); }
