#include "vm/instance_access.h"

#include "value/script_object.h"

namespace {
InstanceAccess g_Access;
}

void InstanceAccess_Set(const InstanceAccess& access) { g_Access = access; }

void Instances_Collect(int32_t target, std::vector<ScriptObject*>& out) {
  if (g_Access.collect) g_Access.collect(target, out);
}

ScriptObject* Instances_First(int32_t target) { return g_Access.first ? g_Access.first(target) : nullptr; }

ScriptObject* Instances_FindById(int32_t id) { return g_Access.findById ? g_Access.findById(id) : nullptr; }

ScriptObject* Instances_FirstForRead(int32_t target) {
  return g_Access.firstForRead ? g_Access.firstForRead(target) : nullptr;
}

uint32_t Instances_Flags(ScriptObject* instance) { return g_Access.flags ? g_Access.flags(instance) : 0; }

const char* Instances_ObjectName(int32_t objectIndex) {
  return g_Access.objectName ? g_Access.objectName(objectIndex) : nullptr;
}

const char* Instances_ObjectNameOf(ScriptObject* instance) {
  const int32_t index = g_Access.objectIndexOf ? g_Access.objectIndexOf(instance) : -1;
  return index >= 0 ? Instances_ObjectName(index) : nullptr;
}

bool Instances_IsInstance(const ScriptObject* object) {
  return object && object->objectKind == OBJECT_KIND_INSTANCE;
}
