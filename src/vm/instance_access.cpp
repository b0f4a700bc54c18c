/*
 * Passes the interpreter's questions about running instances on to a table of function pointers
 * kept in one global. Each forwarder tests its own pointer first, so an empty or partly filled
 * table gives null, zero, false or an untouched list. Setting the access replaces the whole table,
 * so an entry left null in the new one also drops the old one.
 */
#include "vm/instance_access.h"

#include "value/script_object.h"

InstanceAccess g_InstanceAccess;
ManagedInstanceGuard g_ManagedGuard;

void InstanceAccess_Set(const InstanceAccess& access) { g_InstanceAccess = access; }

void Instances_Collect(int32_t target, std::vector<ScriptObject*>& out) {
  if (g_InstanceAccess.collect) g_InstanceAccess.collect(target, out);
}

ScriptObject* Instances_First(int32_t target) {
  return g_InstanceAccess.first ? g_InstanceAccess.first(target) : nullptr;
}

ScriptObject* Instances_FindById(int32_t id) {
  return g_InstanceAccess.findById ? g_InstanceAccess.findById(id) : nullptr;
}

ScriptObject* Instances_Denoted(int32_t target, ScriptObject* self, ScriptObject* other) {
  // Self and other come back as passed, null included. A target such as -4 matches none of these
  // and goes to firstOfAny.
  if (target == -1) return self;
  if (target == -2) return other;
  if (target == -5) return GlobalObject;
  return g_InstanceAccess.firstOfAny ? g_InstanceAccess.firstOfAny(target) : nullptr;
}

uint32_t Instances_Flags(ScriptObject* instance) {
  return g_InstanceAccess.flags ? g_InstanceAccess.flags(instance) : 0;
}

const char* Instances_ObjectName(int32_t objectIndex) {
  return g_InstanceAccess.objectName ? g_InstanceAccess.objectName(objectIndex) : nullptr;
}

const char* Instances_ObjectNameOf(ScriptObject* instance) {
  const int32_t index = g_InstanceAccess.objectIndexOf ? g_InstanceAccess.objectIndexOf(instance) : -1;
  return index >= 0 ? Instances_ObjectName(index) : nullptr;
}

bool Instances_ObjectRecord(ScriptObject* instance, const char** name, bool* managed) {
  return g_InstanceAccess.objectRecord && g_InstanceAccess.objectRecord(instance, name, managed);
}

bool Instances_IsInstance(const ScriptObject* object) {
  return object && object->objectKind == OBJECT_KIND_INSTANCE;
}
