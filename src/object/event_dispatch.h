// Running events: PerformEvent runs one event of one object for a self and
// an other instance, keeping the current-event state that scripts and error
// messages read, and refuses nesting deeper than 32 levels; the depth and
// the current-event state are restored also when a script exception leaves
// an event. PerformInstanceEvent adds the rules that hold while a room change
// is pending; DispatchEvent is the common entry of the frame stages and
// built-ins and stops script exceptions there; DispatchEventToAll sends an
// event to every live instance of the room.
//
// InstanceIterator walks the instances a target denotes: -1 self, -2 other,
// -3 every instance of the running room, 100000 and above an instance id,
// any other value an object index (the instances of that object and of its
// descendants, including those waiting in the changed-object and pending
// activation lists). It yields instances only: self or other when it is a
// struct, and -5 (the global struct), denote none.
#pragma once

#include <cstdint>

#include "object/linked_list.h"

class CInstance;
class CObject;
class ScriptObject;
struct CEvent;
struct HVQESException;
struct VMRunner;

// EventType
enum EventType : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEYPRESS = 9,
    EVENT_KEYRELEASE = 10,
    EVENT_CLEANUP = 12,
    EVENT_PRECREATE = 14,
    EVENT_TIMELINE_MOMENT = 100000,
};

// Instance targets.
inline constexpr int32_t TARGET_SELF = -1;
inline constexpr int32_t TARGET_OTHER = -2;
inline constexpr int32_t TARGET_ALL = -3;
inline constexpr int32_t TARGET_NOONE = -4;
inline constexpr int32_t TARGET_GLOBAL = -5;

inline constexpr int32_t EVENT_MAX_DEPTH = 32;

// The error of an event asked to run on something that is not an instance.
inline constexpr const char* kNonInstanceEventText = "Attempt to dispatch event on non-instance object";

// The current-event state.
extern int32_t Current_Event_Object;
extern int32_t Current_Event_Type;
extern int32_t Current_Event_Number;
extern int32_t Event_Depth;

// Restores the current-event state however the code run under it ends.
struct CurrentEventScope {
    int32_t object = Current_Event_Object;
    int32_t type = Current_Event_Type;
    int32_t number = Current_Event_Number;
    ~CurrentEventScope()
    {
        Current_Event_Object = object;
        Current_Event_Type = type;
        Current_Event_Number = number;
    }
};

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// With a runner (an event pass's), the event's code runs on its context.
void DispatchEvent(CInstance* instance, CInstance* other, int32_t type, int32_t subtype, VMRunner* runner = nullptr);
void DispatchEventToAll(int32_t type, int32_t subtype);
// The event of an object under (type, subtype) and its owner; null (owner =
// objectIndex) when the object or the event is missing.
CEvent* Object_FindEventWithOwner(int32_t objectIndex, int32_t type, int32_t subtype, int32_t* owner);

// Tells the interpreter's error texts which event of which object runs.
void EventDispatch_InstallErrorSource();

// Handles a script exception that reached DispatchEvent (the interpreter's
// handler unless replaced).
extern void (*HandleUncaughtException)(const HVQESException& exception);

// The object a single target names, whatever its kind: self for -1, other
// for -2, the global struct for -5; null for every other target.
ScriptObject* Target_Single(int32_t target, CInstance* self, CInstance* other);
// The object code reading a target's variables uses: Target_Single's, else
// the first instance InstanceIterator yields; null when none.
ScriptObject* Target_FirstObject(int32_t target, CInstance* self, CInstance* other);

class InstanceIterator {
public:
    void Init(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated);
    CInstance* Get();
    void Next();

private:
    bool Matches(const CInstance* instance) const;
    CInstance* FromList(int32_t listState);
    CInstance* StartDeactivated();

    SLinkedList<CInstance>::Node* m_objectCursor = nullptr;
    CInstance* m_roomCursor = nullptr;
    CInstance* m_deactivatedCursor = nullptr;
    CObject* m_object = nullptr;
    CInstance* m_single = nullptr;
    int32_t m_target = 0;
    int32_t m_state = -1;
    int32_t m_position = 0;
    bool m_includeDeactivated = false;
};
