// Reading and writing variable slots by slot id on an object, on the global
// object and on the instances a target number denotes, as the push and pop
// instructions use them. A slot is the object's direct slot array element
// for the id, else its property-map entry; reads follow the prototype chain
// (or, for an object without one, the static holder of the running code).
// Array elements go through the value layer's element access.
#pragma once

#include <cstdint>

#include "value/rvalue.h"
#include "value/script_object.h"
#include "vm/builtin_variables.h"
#include "vm/instance_access.h"

class ScriptObject;
class ITypedBuffer;

// Set when a target denoted no instance; read by the push instruction.
extern bool g_VariableNoInstance;
// Failed writes and the text of the last one.
extern int32_t g_VariableWriteErrors;
extern const char* g_VariableLastWriteError;

bool Variable_GetSlot(ScriptObject* object, int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray,
                      bool growArray);
bool Variable_SetSlot(ScriptObject* object, int32_t slotId, int32_t arrayIndex, RValue* value);
// The object's own slot for an id: its direct slot array element when it
// has slots, else its property-map entry; null when it has none. `hint` is
// the caller's lookup hint for the map (ScriptObject::FindOwnProperty).
[[gnu::always_inline]] inline RValue* Variable_OwnSlot(ScriptObject* object, int32_t slotId, int32_t& hint) {
  if (object->slots) return (slotId >= 0 && uint32_t(slotId) < object->slotCount) ? &object->slots[slotId] : nullptr;
  return object->FindOwnProperty(slotId, hint);
}
// False for an instance's built-in variables, and for every instance
// variable while rollback watches managed variables.
[[gnu::always_inline]] inline bool Variable_InstanceSlotIsPlain(int32_t slotId) {
  const bool builtin = uint32_t(slotId) <= uint32_t(BUILTIN_VARIABLE_ID_LIMIT) && slotId < BuiltinFirstGlobalId();
  return !builtin && !g_ManagedGuard.active;
}
// The object's own slot for an id when whole reads and stores may use it
// directly (as Variable_GetSlot and Variable_SetSlot would find it); null when
// they may not or the object has no such slot.
[[gnu::always_inline]] inline RValue* Variable_PlainOwnSlot(ScriptObject* object, int32_t slotId, int32_t& hint) {
  if (!object) return nullptr;
  if (object->objectKind == OBJECT_KIND_INSTANCE && !Variable_InstanceSlotIsPlain(slotId)) return nullptr;
  return Variable_OwnSlot(object, slotId, hint);
}
bool Variable_GetGlobalSlot(int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray, bool growArray);
void Variable_SetGlobalSlot(int32_t slotId, int32_t arrayIndex, RValue* value);
// The instance a read through a target number uses: for an id (100000 and
// above) that instance unless it is deleted or pending deletion, for -3 and
// object indices the first active instance the target denotes; null when
// there is none.
inline ScriptObject* Variable_FirstForRead(int32_t target) { return Instances_FirstForRead(target); }
bool Variable_GetFromTarget(int32_t target, int32_t slotId, int32_t arrayIndex, RValue* result, bool createArray,
                            bool growArray);
bool Variable_SetOnTarget(int32_t target, int32_t slotId, int32_t arrayIndex, RValue* value);
// The name an error message uses for what a target denotes.
const char* Variable_TargetName(ScriptObject* self, ScriptObject* other, int32_t target);

bool IsGlobalDeclared(int32_t slotId);
void MarkGlobalDeclared(int32_t slotId);
void Variable_Global_Init();
// Empties the global declared flags (shutdown).
void Variable_Global_Free();

// The globals block of a game save: the global slot count, every global
// slot, then the declared flags. Loading a save with another slot count
// fails with "Save game format has changed" and restores nothing.
void SaveGlobalVariables(ITypedBuffer* buffer);
bool LoadGlobalVariables(ITypedBuffer* buffer);
