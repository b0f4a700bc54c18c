/*
 * Creates instances, turns existing ones into other objects and records requested room changes,
 * checking each object, layer, sprite or room it is given before acting. The creation commands
 * place the instance through the room and hand it to FinishCreation, which runs the events in a
 * fixed order around the variable struct. The position commands walk the active list through
 * ForEachAtPoint and destroy or change what they hit. Room commands meet in Run_RoomGoto and leave
 * their result in RoomSwitchCode, where a pending end of the game outranks a later room request.
 */
#include "room/run_commands.h"

#include <cstdio>
#include <strings.h>

#include "asset/sprite_table.h"
#include "core/debug_console.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/variable_access.h"

// Room 0 is a real request, so test for a pending change against kRoomSwitchNone, not against
// zero.
int32_t RoomSwitchCode = kRoomSwitchNone;
int32_t CurrentRoomIndex = -1;
int32_t TransitionKind = 0;

namespace {

// Reports "<text><number>" through the runtime-error reporter.
void RaiseWithNumber(const char* text, int32_t number)
{
    // snprintf stops at 255 characters plus the terminator, so an overlong text loses its number
    // instead of overrunning the buffer.
    char message[256];
    std::snprintf(message, sizeof message, "%s%d", text, number);
    // The built text goes in as an argument, so a percent sign in it is not read as a format.
    RaiseRuntimeError("%s", message);
}

// The error is raised here, so on false a caller just returns null; that path is taken when the
// error reporter comes back.
bool ObjectPresent(int32_t objectIndex)
{
    if (ObjectTable_Find(objectIndex)) return true;
    RaiseWithNumber("Creating instance for non-existing object: ", objectIndex);
    return false;
}

// Pre-create, the variable struct, then create.
CInstance* FinishCreation(CInstance* instance, ScriptObject* owner, ScriptObject* variables)
{
    // When the room made no instance there is nothing to run events on, and the null passes to the
    // caller.
    if (!instance) return nullptr;
    // The sequence flags and owner are set before the first event, so both events already see
    // them. The barrier follows the store because the instance now refers to another collected
    // object.
    if (owner) {
        instance->m_Instflags |= INSTANCE_SEQUENCE_CREATED | INSTANCE_IN_SEQUENCE | INSTANCE_SEQUENCE_TAKEN;
        instance->i_sequenceinstance = owner;
        GCWriteBarrier(instance, owner);
    }
    // The struct goes between the two events: its values replace those of pre-create and are ready
    // for create. If pre-create sets hp to 1 and the struct holds hp 5, the create event reads 5.
    DispatchEvent(instance, instance, EVENT_PRECREATE, 0);
    Run_ApplyVarStruct(instance, variables);
    DispatchEvent(instance, instance, EVENT_CREATE, 0);
    instance->m_Instflags |= INSTANCE_CREATED;
    return instance;
}

bool RoomGameEnding()
{
    // True for -100 and -400. A pending restart (-200) does not count, so a later room request
    // replaces it.
    if (RoomSwitchEndsGame()) {
        OutputConsole->Output("Unable to change room when exiting the game\n");
        return true;
    }
    return false;
}

} // namespace

CInstance* Run_InstanceCreate(int32_t objectIndex, float x, float y)
{
    // The room is tested first, so without a current room a bad object index raises no error.
    if (!CurrentRoom || !ObjectPresent(objectIndex)) return nullptr;
    return FinishCreation(Room_CreateInstance(x, y, objectIndex), nullptr, nullptr);
}

CInstance* Run_InstanceCreateDepth(int32_t objectIndex, float x, float y, int32_t depth, ScriptObject* owner,
                                   ScriptObject* variables)
{
    if (!CurrentRoom || !ObjectPresent(objectIndex)) return nullptr;
    return FinishCreation(Room_CreateInstanceDepth(x, y, depth, objectIndex), owner, variables);
}

CInstance* Run_InstanceCreateLayer(int32_t objectIndex, float x, float y, int32_t layerId, ScriptObject* owner,
                                   ScriptObject* variables)
{
    if (!ObjectPresent(objectIndex)) return nullptr;
    CLayer* layer = LayerManager::GetLayerFromID(CurrentRoom, layerId);
    // An unknown layer id costs a console line and a null result, whereas an unknown layer name is
    // a script error.
    if (!layer) {
        OutputConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return FinishCreation(Room_CreateInstanceOnLayer(x, y, layer, objectIndex), owner, variables);
}

CInstance* Run_InstanceCreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                         ScriptObject* variables)
{
    if (!ObjectPresent(objectIndex)) return nullptr;
    CLayer* layer = LayerManager::GetLayerFromName(CurrentRoom, layerName);
    if (!layer) {
        // A null name is printed as an empty one, because %s must not be given a null pointer.
        RaiseRuntimeError("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return FinishCreation(Room_CreateInstanceOnLayer(x, y, layer, objectIndex), nullptr, variables);
}

namespace {

void BindMethod(MethodObject* method, ScriptObject* self)
{
    // What the old self held is released before its fields are overwritten; afterwards the barrier
    // reports the new reference from method to self.
    FreeRValue(&method->boundSelf);
    method->boundSelf.pObj = self;
    method->boundSelf.flags = 0;
    method->boundSelf.kind = VALUE_OBJECT;
    GCWriteBarrier(method, self);
}

// A copy of a script method bound to another self.
MethodObject* CopyMethodBoundTo(const MethodObject* source, ScriptObject* self)
{
    auto* m = new MethodObject();
    m->className = source->className;
    // Of the source's flags just these two carry over; the source's bound self is left out too and
    // set by BindMethod at the end.
    m->flags = source->flags & (OBJ_EXTENSIBLE | OBJ_CONSTRUCTOR);
    m->prototype = source->prototype;
    GCWriteBarrier(m, m->prototype);
    m->script = source->script;
    m->nativeFunction = source->nativeFunction;
    m->pointerArgFunction = source->pointerArgFunction;
    CopyRValue(&m->staticStruct, &source->staticStruct);
    m->constructorPrototype = source->constructorPrototype;
    GCWriteBarrier(m, m->constructorPrototype);
    m->hasInstance = source->hasInstance;
    m->constructHook = source->constructHook;
    m->name = source->name;
    BindMethod(m, self);
    return m;
}

// The script method bound to `owner` that the variable of `slot` of
// `instance` holds, or null.
MethodObject* MethodBoundTo(CInstance* instance, int32_t slot, const ScriptObject* owner)
{
    // Made a valid undefined value first, so the FreeRValue below is right even when the read
    // fails.
    RValue stored;
    InitUndefined(stored);
    MethodObject* found = nullptr;
    if (Variable_GetSlot(instance, slot, ARRAY_INDEX_WHOLE, &stored, false, false) &&
        KindOf(stored) == VALUE_OBJECT && stored.pObj && stored.pObj->objectKind == OBJECT_KIND_METHOD) {
        auto* m = static_cast<MethodObject*>(stored.pObj);
        // Native methods and methods bound elsewhere are left as they are. With struct s holding f
        // bound to s and g bound to t, f is reported and g is not.
        if (m->script && KindOf(m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj == owner) found = m;
    }
    FreeRValue(&stored);
    return found;
}

} // namespace

// The struct's variables become the instance's; a script method of the
// struct bound to the struct is bound to the instance, in the instance (as
// a copy) and in the struct, so it acts on the instance that received it.
void Run_ApplyVarStruct(CInstance* instance, ScriptObject* variables)
{
    if (!instance || !variables || !variables->propertyMap) return;
    int32_t cursor = 0;
    while (auto* slot = variables->propertyMap->Next(cursor)) {
        if (!slot->value) continue;
        const int32_t id = static_cast<int32_t>(slot->key);
        // A variable the instance refuses is skipped together with its rebinding.
        if (!Variable_SetSlot(instance, id, ARRAY_INDEX_WHOLE, slot->value)) continue;
        MethodObject* method = MethodBoundTo(instance, id, variables);
        if (!method) continue;
        RValue copy;
        copy.pObj = CopyMethodBoundTo(method, instance);
        copy.flags = 0;
        copy.kind = VALUE_OBJECT;
        Variable_SetSlot(instance, id, ARRAY_INDEX_WHOLE, &copy);
        // Done after the copy is stored. If the struct holds the same method under a second name,
        // the later pass finds it bound to the instance already and makes no further copy.
        BindMethod(method, instance);
    }
}

void Run_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    if (!ObjectTable_Find(objectIndex)) {
        RaiseWithNumber("Asking to change into non-existing object: ", objectIndex);
        return;
    }
    // The object index is read only once the record is known to be an instance.
    instance = Instance_OrRaise(instance, "not an instance");
    // Changing into the object it already is runs no events.
    if (!instance || objectIndex == instance->i_objectindex) return;
    // Destroy and clean-up run while the instance still has its old object index. If destruction
    // has already started they are not run a second time, but the change and the new object's
    // events still follow.
    if (performEvents && !(instance->m_Instflags & INSTANCE_DESTROY_STARTED)) {
        DispatchEvent(instance, instance, EVENT_DESTROY, 0);
        DispatchEvent(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    if (performEvents) {
        DispatchEvent(instance, instance, EVENT_PRECREATE, 0);
        DispatchEvent(instance, instance, EVENT_CREATE, 0);
    }
}

namespace {

// Calls act for each live instance of the current room's active list that
// contains the point; the next instance is taken before the call, so the
// events act runs may change the instance.
template <typename Act>
void ForEachAtPoint(float x, float y, Act act)
{
    if (!Room_Exists())
        return;
    for (CInstance* i = Room_FirstActive(); i;) {
        CInstance* next = i->i_roomnext;
        // The flags are read when the walk arrives, so an instance that an earlier act marked with
        // a skip flag is passed over.
        if (!(i->m_Instflags & INSTANCE_SKIP_MASK) && i->CollisionPoint(x, y, true))
            act(i);
        i = next;
    }
}

} // namespace

void Run_PositionDestroy(float x, float y)
{
    // Removal waits for the room's sweep, so the next link taken before each call stays usable.
    ForEachAtPoint(x, y, Room_DestroyInstance);
}

void Run_PositionChange(float x, float y, int32_t objectIndex, bool performEvents)
{
    // Checked once before the walk, so a bad index raises one error instead of one for each
    // instance hit.
    if (!ObjectTable_Find(objectIndex)) {
        RaiseWithNumber("Asking to change into non-existing object: ", objectIndex);
        return;
    }
    ForEachAtPoint(x, y, [=](CInstance* i) { Run_InstanceChange(i, objectIndex, performEvents); });
}

void Run_SetSprite(CInstance* instance, int32_t sprite)
{
    if (!Sprite_Exists(sprite)) {
        RaiseWithNumber("Setting instance to non-existing sprite: ", sprite);
        return;
    }
    instance->SetSpriteIndex(sprite);
}

void Run_RoomGoto(int32_t room)
{
    if (RoomGameEnding()) return;
    // Cleared before the room is checked, so a request for an unknown room resets the transition
    // as well.
    TransitionKind = 0;
    if (Room_Exists(room)) {
        // The last request wins: asking for room 3 and then room 5 leaves 5 pending.
        RoomSwitchCode = room;
        return;
    }
    // No unknown room number is ever stored as the pending change; when the
    // error returns (errors suppressed) the game ends as after an error.
    RaiseWithNumber("Unexisting room number: ", room);
    RoomSwitchCode = kRoomSwitchErrorEnd;
}

void Run_RoomGotoPrevious()
{
    // CurrentRoomIndex does not move with a request, so two calls in a row ask for the same room,
    // not for one further back.
    const int32_t previous = Room_Previous(CurrentRoomIndex);
    if (previous < 0) {
        RaiseRuntimeError("Moving to previous room before the first room.");
        RoomSwitchCode = kRoomSwitchErrorEnd;
        return;
    }
    Run_RoomGoto(previous);
}

void Run_RoomGotoNext()
{
    const int32_t next = Room_Next(CurrentRoomIndex);
    if (next < 0) {
        RaiseRuntimeError("Moving to next room after the last room.");
        // Stored without asking RoomGameEnding; a pending -100 becomes -400, and the game ends
        // either way.
        RoomSwitchCode = kRoomSwitchErrorEnd;
        return;
    }
    Run_RoomGoto(next);
}

void Run_RoomRestart()
{
    // Requests the current index like any other room, with the same checks and transition reset;
    // restarting the whole game is kRoomSwitchRestart.
    Run_RoomGoto(CurrentRoomIndex);
}
