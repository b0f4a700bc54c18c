/*
 * Finds an object's event, runs its code for a self and an other, and walks the instances a target
 * denotes. DispatchEvent goes through RunInstanceEvent, which applies the instance and room-change
 * rules, to RunEvent, which looks the event up, counts the depth and sets the current-event
 * globals, and then to ExecuteEvent; PerformEvent enters at RunEvent. Scope objects put the shared
 * globals back on return and on exception alike. InstanceIterator is a state machine set up by
 * Init: callers alternate Get and Next until Get gives null, and Get itself may move on to the
 * next source.
 */
#include "object/event_dispatch.h"

#include "object/event_names.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "value/runtime_error.h"
#include "vm/code.h"
#include "vm/interpreter_variables.h"
#include "vm/runtime_error_text.h"
#include "vm/uncaught_exception.h"
#include "vm/vm_exception.h"
#include "vm/vm_exec.h"

int32_t Current_Event_Object = 0;
int32_t Current_Event_Type = 0;
int32_t Current_Event_Number = 0;
int32_t Event_Depth = 0;

namespace {

// Restores the current-event state and the depth however the event ends.
struct EventScope : CurrentEventScope {
    // Undoes an increment made before the scope was created; the base destructor then restores the
    // three event fields.
    ~EventScope() { --Event_Depth; }
};

// The member initializer saves the flag before the constructor body clears it, so the event's code
// starts with it off and the caller gets its own value back.
struct ArgumentRelativeScope {
    bool saved = ArgumentRelative;
    ArgumentRelativeScope() { ArgumentRelative = false; }
    ~ArgumentRelativeScope() { ArgumentRelative = saved; }
};

// The event looked up last, with the key and the tables' stamp it was found
// under: an event pass asks for one object's event instance after instance.
struct FoundEvent {
    // Matches no table state, since g_EventTablesStamp starts at 1 and counts up, so the first
    // lookup goes to the object table.
    uint64_t stamp = 0;
    int32_t objectIndex = 0;
    int32_t type = 0;
    int32_t subtype = 0;
    const CEvent* event = nullptr;
};
FoundEvent LastFound;

// The object's event under (type, subtype); null when the object or the event is missing.
[[gnu::always_inline]] inline const CEvent* FindObjectEvent(int32_t objectIndex, int32_t type, int32_t subtype)
{
    FoundEvent& f = LastFound;
    // A miss is kept too, as a null event, so asking again for an event the object lacks needs no
    // second search. An insert, removal or clear in an event map changes the stamp and makes the
    // entry stale.
    if (f.stamp == g_EventTablesStamp && f.objectIndex == objectIndex && f.type == type && f.subtype == subtype)
        return f.event;
    const CObject* object = ObjectTable_Find(objectIndex);
    f = FoundEvent{g_EventTablesStamp, objectIndex, type, subtype, object ? object->FindEvent(type, subtype) : nullptr};
    return f.event;
}

// Events that still run for persistent instances, or in a persistent room,
// while a room change is pending: create, destroy, alarm, other, pre-create.
constexpr uint32_t kRunsDuringRoomChange = 0x4087;

} // namespace

void (*HandleUncaughtException)(const HVQESException& exception) = VM_HandleUncaughtException;

void EventDispatch_InstallErrorSource()
{
    RuntimeErrorEventSource source;
    // Reads the globals when called, not when installed, so an error text names the event running
    // at that moment.
    source.current = [](int32_t* type, int32_t* number, int32_t* object) {
        *type = Current_Event_Type;
        *number = Current_Event_Number;
        *object = Current_Event_Object;
    };
    source.eventName = GetEventName;
    source.objectName = Object_GetName;
    RuntimeError_SetEventSource(source);
}

namespace {

// The event's code run for self and other, its value dropped.
[[gnu::always_inline]] inline void ExecuteEvent(const CEvent* event, CInstance* self, CInstance* other,
                                                VMRunner* runner)
{
    const ArgumentRelativeScope scope;
    RValue result;
    // Must come before the guard below, which frees the value also when the code throws.
    InitUndefined(result);
    struct Release {
        RValue* v;
        ~Release() { FreeRValue(v); }
    } release{&result};
    Code_Execute(self, other, event->code, &result, runner);
}

[[gnu::always_inline]] inline void RunEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                                            int32_t subtype, VMRunner* runner)
{
    const CEvent* event = FindObjectEvent(objectIndex, type, subtype);
    if (!event)
        return;
    // Counted before the scope exists, so that its decrement also balances a refused event: at
    // depth 32 one more event makes 33, is refused, and leaves 32 behind.
    ++Event_Depth;
    const EventScope scope;
    if (Event_Depth > EVENT_MAX_DEPTH) {
        RaiseRuntimeError("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    // The owner, not objectIndex, because event_inherited continues from the parent of this
    // object. If object 7 takes the event from its parent 3, recording 7 would make
    // event_inherited run 3's event again.
    Current_Event_Object = event->owner;
    Current_Event_Type = type;
    Current_Event_Number = subtype;
    ExecuteEvent(event, self, other, runner);
}

[[gnu::always_inline]] inline void RunInstanceEvent(CInstance* self, CInstance* other, int32_t objectIndex,
                                                    int32_t type, int32_t subtype, VMRunner* runner)
{
    // A self that is not an instance never runs an event, also while errors
    // are suppressed: its record has no instance fields to read.
    if (!Instance_OrRaise(self, kNonInstanceEventText))
        return;
    if (!Room_Exists())
        return;
    // Clean-up skips the room-change test, so it also runs for instances that are not persistent;
    // an error already raised stops it instead.
    if (type == EVENT_CLEANUP) {
        if (RuntimeErrorRaised)
            return;
    } else if (Room_SwitchCode() != -1) {
        // The range test keeps the shift defined and turns away types such as 100000. A step event
        // (3) finds bit 3 of 0x4087 clear and is refused; an alarm (2) finds its bit set, but
        // still needs a persistent instance or room.
        const bool allowedType = type >= 0 && type < 32 && ((kRunsDuringRoomChange >> type) & 1) != 0;
        if (!allowedType || !((self->m_Instflags & INSTANCE_PERSISTENT) || Room_IsPersistent()))
            return;
    }
    RunEvent(self, other, objectIndex, type, subtype, runner);
}

} // namespace

// Bypasses the depth count and the current-event globals, so code run this way still sees the
// event that was running before.
void CEvent::Execute(CInstance* self, CInstance* other) { ExecuteEvent(this, self, other, nullptr); }

// Checks neither the instance nor the room, and lets a script exception pass to the caller.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    RunEvent(self, other, objectIndex, type, subtype, nullptr);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype)
{
    RunInstanceEvent(self, other, objectIndex, type, subtype, nullptr);
}

void DispatchEvent(CInstance* instance, CInstance* other, int32_t type, int32_t subtype, VMRunner* runner)
{
    // Must precede the read of i_objectindex below, which only an instance has.
    if (!Instance_Of(instance))
        return;
    try {
        RunInstanceEvent(instance, other, instance->i_objectindex, type, subtype, runner);
    } catch (const HVQESException& e) {
        HandleUncaughtException(e);
    }
}

// A script exception is not caught here: it ends the walk and reaches the caller. When an event
// starts a room change midway, RunInstanceEvent filters the instances that remain.
void DispatchEventToAll(int32_t type, int32_t subtype)
{
    if (Room_SwitchCode() != -1 || !Room_Exists())
        return;
    for (CInstance* inst = Room_FirstActive(); inst;) {
        // Taken before the event runs, because its code may change the instance's place in the
        // room list.
        CInstance* next = inst->i_roomnext;
        if (!(inst->m_Instflags & INSTANCE_SKIP_MASK))
            PerformInstanceEvent(inst, inst, inst->i_objectindex, type, subtype);
        inst = next;
    }
}

CEvent* Object_FindEventWithOwner(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* owner)
{
    if (owner)
        *owner = objectIndex;
    const CObject* object = ObjectTable_Find(objectIndex);
    CEvent* event = object ? object->FindEvent(type, subtype) : nullptr;
    if (event && owner)
        *owner = event->owner;
    return event;
}

// ---------------------------------------------------------------------------
// InstanceIterator

ScriptObject* Target_Single(int32_t target, CInstance* self, CInstance* other)
{
    switch (target) {
    case TARGET_SELF:
        return AsObject(self);
    case TARGET_OTHER:
        return AsObject(other);
    case TARGET_GLOBAL:
        return GlobalObject;
    default:
        return nullptr;
    }
}

ScriptObject* Target_FirstObject(int32_t target, CInstance* self, CInstance* other)
{
    if (ScriptObject* single = Target_Single(target, self, other))
        return single;
    InstanceIterator it;
    it.Init(target, self, other, false);
    return AsObject(it.Get());
}

// m_state picks the source: -1 the single instance, -2 the room's active list, 0 the object's
// recursive list, 1 the changed-object list, 2 the pending activation list, 3 the deactivated
// list. Object targets pass through 0 to 3 in turn. Without a running room, TARGET_ALL stays at -1
// with no instance, an empty walk.
void InstanceIterator::Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
{
    *this = InstanceIterator{};
    m_target = target;
    m_includeDeactivated = includeDeactivated;
    if (target == TARGET_SELF || target == TARGET_OTHER || target == TARGET_GLOBAL) {
        m_single = Instance_Of(AsInstance(Target_Single(target, self, other)));
    } else if (target == TARGET_ALL) {
        if (Room_Exists()) {
            m_roomCursor = Room_FirstActive();
            m_state = -2;
        }
    } else if (target >= INSTANCE_ID_BASE) {
        m_single = InstanceIdMap_Find(target);
    } else {
        m_state = 0;
        m_object = ObjectTable_Find(target);
        if (m_object)
            m_objectCursor = m_object->m_instancesRecursive.first;
        // Get in state 0 would return null here and end the walk before the waiting lists were
        // looked at.
        if (!m_objectCursor || !m_objectCursor->item)
            m_state = 1;
    }
}

bool InstanceIterator::Matches(const CInstance* instance) const
{
    if (instance->i_objectindex == m_target)
        return true;
    const CObject* object = ObjectTable_Find(instance->i_objectindex);
    return object && object->InheritsFrom(m_target);
}

// State 3 is entered even when deactivated instances are not wanted; the null cursor then ends the
// walk for good.
CInstance* InstanceIterator::StartDeactivated()
{
    m_state = 3;
    m_position = 0;
    if (!m_includeDeactivated || !Room_Exists()) {
        m_deactivatedCursor = nullptr;
        return nullptr;
    }
    m_deactivatedCursor = Room_FirstDeactivated();
    return Get();
}

// Leaves m_position on the match, so repeated Get calls return the same instance. With matches at
// 2 and 5, Get stops at 2, Next makes it 3 and the following Get scans on to 5. An index, unlike a
// vector iterator, stays usable when the list grows between calls.
CInstance* InstanceIterator::FromList(int32_t listState)
{
    const std::vector<CInstance*>& list = listState == 1 ? g_ChangedObjectList : g_PendingActivationList;
    for (; m_position < static_cast<int32_t>(list.size()); ++m_position) {
        CInstance* inst = list[static_cast<size_t>(m_position)];
        if (!Matches(inst))
            continue;
        if (listState == 2 && !(inst->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST))
            continue;
        return inst;
    }
    m_position = 0;
    if (listState == 1) {
        m_state = 2;
        return FromList(2);
    }
    return StartDeactivated();
}

CInstance* InstanceIterator::Get()
{
    switch (m_state) {
    case -1:
        return m_single;
    case -2:
        return m_roomCursor;
    case 0:
        return m_objectCursor ? m_objectCursor->item : nullptr;
    case 1:
    case 2:
        return FromList(m_state);
    case 3:
        while (m_deactivatedCursor && !Matches(m_deactivatedCursor))
            m_deactivatedCursor = m_deactivatedCursor->i_roomnext;
        return m_deactivatedCursor;
    default:
        return nullptr;
    }
}

// In states 1 and 2 this steps over one raw entry, matching or not, so Get has to run between two
// calls.
void InstanceIterator::Next()
{
    switch (m_state) {
    case -1:
        m_single = nullptr;
        break;
    case -2:
        if (m_roomCursor)
            m_roomCursor = m_roomCursor->i_roomnext;
        break;
    case 0:
        if (m_objectCursor)
            m_objectCursor = m_objectCursor->next;
        if (!m_objectCursor || !m_objectCursor->item) {
            m_state = 1;
            m_position = 0;
        }
        break;
    case 1:
    case 2: {
        const std::vector<CInstance*>& list = m_state == 1 ? g_ChangedObjectList : g_PendingActivationList;
        if (m_position < static_cast<int32_t>(list.size()))
            ++m_position;
        break;
    }
    case 3:
        // The link is followed now rather than in Get, so it is read as the caller's work on the
        // instance left it.
        if (m_deactivatedCursor)
            m_deactivatedCursor = m_deactivatedCursor->i_roomnext;
        break;
    default:
        break;
    }
}
