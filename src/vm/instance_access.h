// What the interpreter needs of running instances, which belong to the
// objects subsystem: the instances a target number denotes, lookup by id,
// instance flags and object names. The objects subsystem installs its
// implementation with InstanceAccess_Set; until then every target denotes
// nothing (tests install doubles).
#pragma once

#include <cstdint>
#include <vector>

class ScriptObject;

// Instance flag bits the interpreter tests.
inline constexpr uint32_t kInstanceDeleted = 0x1;
inline constexpr uint32_t kInstanceDeactivated = 0x2;
inline constexpr uint32_t kInstancePendingDelete = 0x100000;
inline constexpr uint32_t kInstanceInactiveMask = 0x100003;
inline constexpr uint32_t kInstanceUnreachableMask = 0x100001;
// Set on an instance that rollback play manages.
inline constexpr uint32_t kInstanceManaged = 0x200000;

struct InstanceAccess {
  // Appends, in visiting order, the active instances of a target: -3 the
  // current room's instance list; 0..99999 the object's instances and those
  // of every object descending from it (each instance once).
  void (*collect)(int32_t target, std::vector<ScriptObject*>& out) = nullptr;
  // The first instance collect would append for a target, without the list; null when none.
  ScriptObject* (*first)(int32_t target) = nullptr;
  // The first instance the objects subsystem's iterator meets for a target
  // (-3 the room's list, an id, an object index with the pending lists),
  // whatever its flags; null when none.
  ScriptObject* (*firstOfAny)(int32_t target) = nullptr;
  // The instance with an id (100000 and above), whatever its flags; null when none.
  ScriptObject* (*findById)(int32_t id) = nullptr;
  // The instance flag word of an instance.
  uint32_t (*flags)(ScriptObject* instance) = nullptr;
  // The instance a read through a target uses: for an id, that instance
  // unless its flags hold kInstanceUnreachableMask; for -3 and object
  // indices, first(target); null when none.
  ScriptObject* (*firstForRead)(int32_t target) = nullptr;
  // The name of an object index, or null when it names no object.
  const char* (*objectName)(int32_t objectIndex) = nullptr;
  // The object index of an instance, -1 when it has no object.
  int32_t (*objectIndexOf)(ScriptObject* instance) = nullptr;
  // The instance's object record: its name and whether rollback play
  // manages it; false (nothing written) when the instance has none.
  bool (*objectRecord)(ScriptObject* instance, const char** name, bool* managed) = nullptr;
};

// The guard on managed instances, which rollback play sets: while `active`,
// writes to managed instances are checked and the fast paths leave instance
// variables alone; while readOnlyCount is above zero those writes are
// refused with `reason` in the message.
struct ManagedInstanceGuard {
  bool active = false;
  int32_t readOnlyCount = 0;
  const char* reason = "";
};
extern ManagedInstanceGuard g_ManagedGuard;

void InstanceAccess_Set(const InstanceAccess& access);
// The installed access, read in line by the helpers that reads of variables use.
extern InstanceAccess g_InstanceAccess;

// Helpers over the installed access.
void Instances_Collect(int32_t target, std::vector<ScriptObject*>& out);
ScriptObject* Instances_First(int32_t target);
ScriptObject* Instances_FindById(int32_t id);
// What a target denotes for self and other: -1 self, -2 other, -5 the
// global object, any other target firstOfAny.
ScriptObject* Instances_Denoted(int32_t target, ScriptObject* self, ScriptObject* other);
inline ScriptObject* Instances_FirstForRead(int32_t target) {
  return g_InstanceAccess.firstForRead ? g_InstanceAccess.firstForRead(target) : nullptr;
}
uint32_t Instances_Flags(ScriptObject* instance);
const char* Instances_ObjectName(int32_t objectIndex);
// The name of an instance's object, or null when it has none.
const char* Instances_ObjectNameOf(ScriptObject* instance);
bool Instances_ObjectRecord(ScriptObject* instance, const char** name, bool* managed);
// True when the object is a running instance (object kind 1).
bool Instances_IsInstance(const ScriptObject* object);
