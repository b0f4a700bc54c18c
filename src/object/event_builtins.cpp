#include "object/event_builtins.h"

#include "data/async_request.h"

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

void F_EventPerform(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t type = HVGetInt32(args, 0);
    const int32_t subtype = HVGetInt32(args, 1);
    DispatchEvent(self, other, type, subtype);
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t n = HVGetInt32(args, 0);
    DispatchEvent(self, other, EVENT_OTHER, n + 10);
}

void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t object = HVGetInt32(args, 0);
    const int32_t type = HVGetInt32(args, 1);
    const int32_t subtype = HVGetInt32(args, 2);
    PerformInstanceEvent(self, other, object, type, subtype);
}

// Queues the asynchronous event of a kind with a map; the frame loop's next
// asynchronous dispatch delivers it and frees the map.
void F_EventPerformAsync(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t kind = HVGetInt32(args, 0);
    const int32_t map = HVGetInt32(args, 1);
    PostAsyncMapEvent(map, kind);
}

void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, RValue*)
{
    const CObject* running = ObjectTable_Find(Current_Event_Object);
    if (!running) {
        RaiseRuntimeError("Attempt to dispatch event on non-instance object");
        return;
    }
    PerformInstanceEvent(self, other, running->m_parentIndex, Current_Event_Type, Current_Event_Number);
}

} // namespace

void RegisterEventFunctions()
{
    AddBuiltinFunction("event_inherited", F_EventInherited, 0);
    AddBuiltinFunction("event_perform", F_EventPerform, 2);
    AddBuiltinFunction("event_perform_async", F_EventPerformAsync, 2);
    AddBuiltinFunction("event_user", F_EventUser, 1);
    AddBuiltinFunction("event_perform_object", F_EventPerformObject, 3);
}
