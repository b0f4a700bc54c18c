/*
 * Reads and writes script variables by slot id, on a single object, on the global object or on the
 * instances a target number names. Target calls resolve to instances and pass each on to
 * Variable_GetSlot or Variable_SetSlot, which choose between the built-in variable table and the
 * object's own slots, then leave array indexing to GetArrayElement or SetArrayElement. Reads
 * search the prototype chain, while writes normally land on the object itself. The global
 * variables and their declared flags can also be written to a buffer and read back in the same
 * order.
 */
#include "vm/variable_access.h"

#include <cstring>
#include <vector>

#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/typed_buffer.h"
#include "value/value_conversions.h"
#include "value/value_serialise.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"
#include "vm/code.h"
#include "vm/instance_access.h"
#include "vm/script.h"
#include "vm/vm_context.h"

// Variable_GetFromTarget clears this on entry, while Variable_TargetName only sets it, so a true
// value can outlast a later name lookup that succeeds.
bool g_VariableNoInstance = false;
int32_t g_VariableWriteErrors = 0;
const char* g_VariableLastWriteError = "No error";

namespace {

// One byte per user variable, indexed by slotId - USER_VARIABLE_BASE; ids below that base have no
// entry.
std::vector<uint8_t> g_GlobalDeclared;

// `create` makes a difference only for an object without a slots array. With one, the lookup is
// the same either way, so callers test for null even when they ask for creation.
RValue* OwnSlot(ScriptObject* object, int32_t slotId, bool create) {
  if (create && !object->slots) return object->GetOrCreateProperty(slotId);
  int32_t hint = -1;
  return Variable_OwnSlot(object, slotId, hint);
}

ScriptObject* StaticHolderOfRunningCode() {
  VMExecContext* ctx = g_CurrentContext;
  return (ctx && ctx->code) ? ctx->code->m_pStatic : nullptr;
}

// Instance built-ins (ids below the first global id) live in the built-in
// variable table, not in slots.
bool IsInstanceBuiltin(const ScriptObject* object, int32_t slotId) {
  // The unsigned comparison also turns away negative ids, which become very large numbers.
  return object->objectKind == OBJECT_KIND_INSTANCE && uint32_t(slotId) <= uint32_t(BUILTIN_VARIABLE_ID_LIMIT) &&
         slotId < BuiltinFirstGlobalId();
}

const char* ObjectNameOf(ScriptObject* object) {
  const char* name = nullptr;
  bool managed = false;
  Instances_ObjectRecord(object, &name, &managed);
  return name ? name : "<undefined>";
}

bool IsManagedInstance(ScriptObject* object) {
  const char* name = nullptr;
  bool managed = false;
  return Instances_ObjectRecord(object, &name, &managed) && managed;
}

// The writes rollback play refuses on managed instances; false when the
// write must not happen (the message has been raised).
bool ManagedWriteAllowed(ScriptObject* object, int32_t slotId, const RValue* value) {
  // Both the read-only rule and the reference rule apply only while the guard is active and the
  // target is managed.
  if (!g_ManagedGuard.active || !IsManagedInstance(object)) return true;
  if (g_ManagedGuard.readOnlyCount > 0) {
    RaiseRuntimeError("Writing to variable '%s' in managed object '%s' which is read-only. %s", Variable_GetName(slotId),
                      ObjectNameOf(object), g_ManagedGuard.reason ? g_ManagedGuard.reason : "");
    return false;
  }
  if (KindOf(*value) == VALUE_REF) {
    // The low 32 bits of a reference are the instance id. A reference that finds no instance is
    // let through.
    ScriptObject* referenced = Instances_FindById(int32_t(uint32_t(value->v64 & 0xFFFFFFFF)));
    if (referenced && !(Instances_Flags(referenced) & kInstanceManaged)) {
      RaiseRuntimeError("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                        ObjectNameOf(referenced), Variable_GetName(slotId), ObjectNameOf(object));
      return false;
    }
  }
  return true;
}

// A method bound to the function a global's name names; false when the name is no function.
bool FunctionFallback(int32_t slotId, RValue* result) {
  const char* name = Variable_GetName(slotId);
  int32_t index = -1;
  if (!name || !FindFunctionIndex(name, &index) || index < 0) return false;
  MethodObject* method = nullptr;
  if (index < BuiltinFunctionCount) {
    method = CreateFunctionObject(BuiltinFunctions[index].function, BuiltinFunctions[index].argCount);
  } else {
    // Indices from FUNCTION_SCRIPT_BASE up name scripts: base + 3 is g_ppScripts[3]. An index
    // between the built-ins and the base gives a negative n and is no function.
    const int32_t n = index - FUNCTION_SCRIPT_BASE;
    if (n < 0 || n >= Script_Main_number || !g_ppScripts[n]) return false;
    method = CreateFunctionObject(nullptr, -1);
    method->script = g_ppScripts[n];
  }
  result->pObj = method;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
  return true;
}

}  // namespace

bool Variable_GetSlot(ScriptObject* object, int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray,
                      bool growArray) {
  // The result is overwritten without being released, so it must not hold a value that still needs
  // freeing.
  InitUnset(*result);
  if (!object) return false;
  if (IsInstanceBuiltin(object, slotId)) return CallBuiltinGetter(AsInstance(object), slotId, arrayIndex, result);
  RValue* slot = OwnSlot(object, slotId, false);
  ScriptObject* holder = object;
  if (!slot) {
    // An object with no prototype falls back to the statics of the running code. `holder`
    // remembers where the slot was found, because that object becomes the GC owner below, while
    // `object` stays the instance passed to GetArrayElement.
    ScriptObject* chain = object->prototype ? object->prototype : StaticHolderOfRunningCode();
    for (; chain && !slot; chain = chain->prototype) {
      slot = OwnSlot(chain, slotId, false);
      if (slot) holder = chain;
    }
  }
  if (!slot) {
    // A variable found nowhere is made as an empty array on the object itself, not on its chain.
    // The barrier comes after the store because the object now refers to a new array.
    if (!createArray) return false;
    slot = OwnSlot(object, slotId, true);
    if (!slot) return false;
    FreeRValue(slot);
    CreateArrayRValue(slot, CreateRefArray());
    GCWriteBarrier(object, slot->pRefArray);
  }
  GCOwnerScope owner(holder);
  return GetArrayElement(result, slot, AsInstance(object), arrayIndex, createArray, growArray);
}

bool Variable_SetSlot(ScriptObject* object, int32_t slotId, int32_t arrayIndex, RValue* value) {
  if (!object) return false;
  // A refused write returns true, so the result does not tell it from a completed one; the guard
  // has raised its own error by then.
  if (!ManagedWriteAllowed(object, slotId, value)) return true;
  if (IsInstanceBuiltin(object, slotId)) {
    const BuiltinVariableEntry* entry = BuiltinVariableAt(slotId);
    if (!entry || !entry->hasSetter) {
      RaiseRuntimeError("unable to set built in variable %s\n", BuiltinVariableName(slotId));
      return false;
    }
    return entry->setter(AsInstance(object), arrayIndex, value);
  }
  GCOwnerScope owner(object);
  RValue* slot = OwnSlot(object, slotId, false);
  // Only the direct prototype is looked at, and only a property object there is written through.
  // Another inherited value is left alone and the object gets its own slot, which hides it from
  // later reads.
  if (!slot && object->prototype) {
    RValue* inherited = OwnSlot(object->prototype, slotId, false);
    if (inherited && KindOf(*inherited) == VALUE_OBJECT && inherited->pObj &&
        inherited->pObj->objectKind == OBJECT_KIND_PROPERTY)
      slot = inherited;
  }
  if (!slot) slot = OwnSlot(object, slotId, true);
  // Tells whether a slot was there to write to, not how the element write went.
  bool ok = slot != nullptr;
  if (slot) SetArrayElement(slot, value, AsInstance(object), arrayIndex);
  return ok;
}

bool Variable_GetGlobalSlot(int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray, bool growArray) {
  InitUnset(*result);
  if (!GlobalObject) return false;
  // Reading asks for creation too, so on a global object without a slots array an unknown name
  // gets a property.
  RValue* slot = OwnSlot(GlobalObject, slotId, true);
  if (!slot) return false;
  // Unlike Variable_GetSlot, this replaces an existing value that is no array, not just a missing
  // one.
  if (createArray && KindOf(*slot) != VALUE_ARRAY) {
    FreeRValue(slot);
    CreateArrayRValue(slot, CreateRefArray());
    GCWriteBarrier(GlobalObject, slot->pRefArray);
  }
  bool ok;
  {
    GCOwnerScope owner(GlobalObject);
    ok = GetArrayElement(result, slot, AsInstance(GlobalObject), arrayIndex, createArray, growArray);
  }
  // The method is not stored in the slot, so each read of an unset global that names a function
  // makes a new one.
  if (KindOf(*result) == VALUE_UNSET && FunctionFallback(slotId, result)) return true;
  return ok;
}

void Variable_SetGlobalSlot(int32_t slotId, int32_t arrayIndex, RValue* value) {
  if (!GlobalObject) return;
  GCOwnerScope owner(GlobalObject);
  RValue* slot = OwnSlot(GlobalObject, slotId, true);
  if (slot) {
    // Kind and flags are taken before the write, which may change both. A slot that held a value
    // gets its old flags back; one that was unset gets 7.
    bool wasUnset = KindOf(*slot) == VALUE_UNSET;
    uint32_t flags = slot->flags;
    SetArrayElement(slot, value, AsInstance(GlobalObject), arrayIndex);
    slot->flags = wasUnset ? 7u : flags;
  }
}

bool Variable_GetFromTarget(int32_t target, int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray,
                            bool growArray) {
  g_VariableNoInstance = false;
  ScriptObject* inst = Variable_FirstForRead(target);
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
    // An unreachable instance fails without an error being raised, unlike an id that finds
    // nothing.
    if (Instances_Flags(inst) & kInstanceUnreachableMask) return false;
    return Variable_SetSlot(inst, slotId, arrayIndex, value);
  }
  // Below 100000, only -3 and object indices from 0 up are handled. The targets -1 and -2, which
  // Variable_TargetName takes as self and other, return false here, so a caller has to resolve
  // them first.
  if (target != -3 && target < 0) return false;
  std::vector<ScriptObject*> list;
  // The targets are gathered into a local list before the first write, so a setter that changes
  // the instance lists does not alter which ones are visited.
  Instances_Collect(target, list);
  bool found = !list.empty();
  bool ok = false;
  bool wrote = false;
  for (ScriptObject* inst : list) {
    if (Instances_Flags(inst) & kInstanceInactiveMask) continue;
    // Each write replaces `ok`, so the function returns the outcome of the last one.
    ok = Variable_SetSlot(inst, slotId, arrayIndex, value);
    wrote = true;
  }
  // Target -3 raises an error when no active instance was written. An object index raises one only
  // when the list was empty; if all its instances are inactive, the call returns false quietly.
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
  ScriptObject* o = target == -1 ? self : target == -2 ? other : Variable_FirstForRead(target);
  if (!o) {
    g_VariableNoInstance = true;
    return "<unknown_object>";
  }
  if (o->objectKind == OBJECT_KIND_INSTANCE) {
    const char* name = Instances_ObjectNameOf(o);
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
  // The prefix goes first so that the struct test sees the bare name: "qes_Script____struct___5"
  // becomes "___struct___5" and is reported as "struct".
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
  // Index 10000 in a table of 10000 entries grows it to 11000; the flags already set are kept and
  // the new ones start at 0.
  if (i >= g_GlobalDeclared.size()) g_GlobalDeclared.resize(g_GlobalDeclared.size() + 1000, 0);
  if (i < g_GlobalDeclared.size()) g_GlobalDeclared[i] = 1;
}

void Variable_Global_Init() { g_GlobalDeclared.assign(10000, 0); }

// Swapping with an empty vector gives the memory back, which clear() need not do. Afterwards
// IsGlobalDeclared returns false for any id.
void Variable_Global_Free() { std::vector<uint8_t>().swap(g_GlobalDeclared); }

namespace {

int32_t GlobalSlotCount() { return GlobalObject ? int32_t(GlobalObject->slotCount) : 0; }

}  // namespace

// The order is the slot count, the slot values, the flag count, then one S32 per flag.
// LoadGlobalVariables reads the same sequence, so the two must change together.
void SaveGlobalVariables(ITypedBuffer* buffer) {
  const int32_t n = GlobalSlotCount();
  RValue number;
  InitReal(number, n);
  buffer->WriteItem(BUFFER_S32, &number);
  for (int32_t i = 0; i < n; ++i) {
    // With a slots array the ids run from 0; without one they start at USER_VARIABLE_BASE. Loading
    // uses the same mapping.
    RValue* slot = OwnSlot(GlobalObject, GlobalObject->slots ? i : USER_VARIABLE_BASE + i, true);
    if (slot) SerialiseRValue(slot, buffer);
  }
  InitReal(number, double(g_GlobalDeclared.size()));
  buffer->WriteItem(BUFFER_S32, &number);
  for (uint8_t flag : g_GlobalDeclared) {
    InitReal(number, flag ? 1 : 0);
    buffer->WriteItem(BUFFER_S32, &number);
  }
}

bool LoadGlobalVariables(ITypedBuffer* buffer) {
  const int32_t n = GlobalSlotCount();
  RValue item;
  buffer->ReadItem(BUFFER_S32, &item);
  // The count is checked before a global is touched, so a mismatch leaves the current values as
  // they were.
  if (RValueToInt32(&item) != n) {
    FreeRValue(&item);
    RaiseRuntimeError("Save game format has changed");
    return false;
  }
  // The global object is the GC owner while values are read into its slots; the matching pop has
  // to follow the loop.
  PushGCOwner(GlobalObject);
  for (int32_t i = 0; i < n; ++i) {
    RValue* slot = OwnSlot(GlobalObject, GlobalObject->slots ? i : USER_VARIABLE_BASE + i, true);
    if (!slot) continue;
    FreeRValue(slot);
    DeserialiseRValue(slot, buffer);
  }
  PopGCOwner();
  buffer->ReadItem(BUFFER_S32, &item);
  int32_t length = RValueToInt32(&item);
  // Each flag takes at least one byte of the buffer: a longer count is damage.
  if (length < 0 || length > buffer->BytesLeft()) length = 0;
  // The table takes the saved length, whatever its size was before. A rejected count leaves it
  // empty, and no flags are read.
  g_GlobalDeclared.assign(size_t(length), 0);
  for (int32_t i = 0; i < length; ++i) {
    buffer->ReadItem(BUFFER_S32, &item);
    g_GlobalDeclared[size_t(i)] = HVGetBool(&item, 0) ? 1 : 0;
  }
  return true;
}
