#include "object/event_builtins.h"

#include <cstdint>

#include "data/async_request.h"

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/object.h"
#include "object/object_table.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"

namespace {

// The event runs on self; a self that is not an instance is refused here,
// before dispatch, so that the error reaches the calling script's try.
void F_EventPerform(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t type = HVGetInt32(args, 0);
    const int32_t subtype = HVGetInt32(args, 1);
    if (CInstance* instance = Instance_OrRaise(self, kNonInstanceEventText))
        DispatchEvent(instance, other, type, subtype);
}

void F_EventUser(RValue&, CInstance* self, CInstance* other, int, RValue* args)
{
    const int64_t subtype = int64_t{HVGetInt32(args, 0)} + 10;
    CInstance* instance = Instance_OrRaise(self, kNonInstanceEventText);
    // A number past the last subtype names no event.
    if (instance && subtype <= INT32_MAX)
        DispatchEvent(instance, other, EVENT_OTHER, int32_t(subtype));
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
        RaiseRuntimeError("%s", kNonInstanceEventText);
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
