// Object definition built-ins: getters and setters of the definition's
// fields, the ancestor test, re-parenting, and run-time creation and
// deletion. Getters and setters on an index without an object do nothing
// and give their default.
#include "core/debug_console.h"
#include "lib/builtin_support.h"
#include "object/object.h"
#include "object/object_parent.h"
#include "object/object_table.h"
#include "resource/resource_builtins.h"
#include "room/room_table.h"
#include "value/arg_fetchers.h"
#include "value/runtime_error.h"

namespace {

CObject* ObjectArg(RValue* args)
{
    return ObjectTable_Find(HVGetInt32(args, 0));
}

void FlagResult(RValue& result, RValue* args, uint32_t flag)
{
    const CObject* object = ObjectArg(args);
    SetResultReal(result, object && (object->m_flags & flag) ? 1.0 : 0.0);
}

} // namespace

ZK_RESOURCE_BUILTIN(object_exists)
{
    SetResultReal(result, ObjectArg(args) ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(object_get_name)
{
    const CObject* object = ObjectArg(args);
    SetResultString(result, object && object->m_pName ? object->m_pName : "<undefined>");
}

ZK_RESOURCE_BUILTIN(object_get_sprite)
{
    const CObject* object = ObjectArg(args);
    SetResultReal(result, object ? object->m_spriteIndex : -1);
}

ZK_RESOURCE_BUILTIN(object_get_solid)
{
    FlagResult(result, args, OBJECT_SOLID);
}

ZK_RESOURCE_BUILTIN(object_get_visible)
{
    FlagResult(result, args, OBJECT_VISIBLE);
}

ZK_RESOURCE_BUILTIN(object_get_persistent)
{
    FlagResult(result, args, OBJECT_PERSISTENT);
}

ZK_RESOURCE_BUILTIN(object_get_mask)
{
    const CObject* object = ObjectArg(args);
    SetResultReal(result, object ? object->m_maskIndex : -1);
}

ZK_RESOURCE_BUILTIN(object_get_parent)
{
    const CObject* object = ObjectArg(args);
    SetResultReal(result, object ? object->m_parentIndex : -1);
}

ZK_RESOURCE_BUILTIN(object_get_physics)
{
    const CObject* object = ObjectArg(args);
    SetResultReal(result, object && object->m_physicsEnabled ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(object_is_ancestor)
{
    const CObject* object = ObjectArg(args);
    SetResultReal(result, object && object->InheritsFrom(HVGetInt32(args, 1)) ? 1.0 : 0.0);
}

ZK_RESOURCE_BUILTIN(object_set_sprite)
{
    if (CObject* object = ObjectArg(args)) object->m_spriteIndex = HVGetInt32(args, 1);
}

ZK_RESOURCE_BUILTIN(object_set_solid)
{
    if (CObject* object = ObjectArg(args)) object->SetSolid(HVGetBool(args, 1));
}

ZK_RESOURCE_BUILTIN(object_set_visible)
{
    if (CObject* object = ObjectArg(args)) object->SetVisible(HVGetBool(args, 1));
}

ZK_RESOURCE_BUILTIN(object_set_persistent)
{
    if (CObject* object = ObjectArg(args)) object->SetPersistent(HVGetBool(args, 1));
}

ZK_RESOURCE_BUILTIN(object_set_mask)
{
    if (CObject* object = ObjectArg(args)) object->m_maskIndex = HVGetInt32(args, 1);
}

ZK_RESOURCE_BUILTIN(object_set_parent)
{
    switch (Object_SetParent(HVGetInt32(args, 0), HVGetInt32(args, 1))) {
    case ObjectParentResult::MissingParent: RaiseRuntimeError("Setting a non-existing parent."); break;
    case ObjectParentResult::Cycle: RaiseRuntimeError("Creating a cycle in the parent relation."); break;
    case ObjectParentResult::Changed:
    case ObjectParentResult::Unchanged: break;
    }
}

ZK_RESOURCE_BUILTIN(object_add)
{
    SetResultReal(result, Object_AddInternal());
}

// Instances keep a pointer to their object definition (for their events and
// object lists), so a definition that still has instances is not deleted:
// active ones, deactivated ones (which are in no object list) and those of
// kept persistent rooms.
ZK_RESOURCE_BUILTIN(object_delete)
{
    SetResultReal(result, 0);
    const int32_t index = HVGetInt32(args, 0);
    const CObject* object = ObjectTable_Find(index);
    if (!object) {
        RaiseRuntimeError("Trying to delete non-existing object.");
        return;
    }
    if (object->m_instances.count > 0 || Room_HasInstanceOf(object)) {
        RaiseRuntimeError("Trying to delete an object that still has instances.");
        return;
    }
    SetResultBool(result, Object_Delete(index));
}

// The object's instances, those made before as well as after, and those of
// heirs that inherited the event, no longer run it.
ZK_RESOURCE_BUILTIN(object_event_clear)
{
    Object_ClearEvent(HVGetInt32(args, 0), HVGetInt32(args, 1), HVGetInt32(args, 2));
}

ZK_RESOURCE_BUILTIN(object_event_add)
{
    OutputConsole->Output("object_event_add :: deprecated function\n");
}
