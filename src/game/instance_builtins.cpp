/*
 * Script functions that find, count, make, copy, change and destroy instances.
 * RegisterInstanceFunctions binds each script name to a handler, which fetches its arguments by
 * index, calls the room or collision code and writes the result; handlers that can leave early
 * write their "nothing found" answer first. Searches and counts over a target pass their
 * candidates through the skip flags, so an instance can be in a list and still not be seen.
 * Destruction goes through DestroyInstancesOf, which gathers its targets before it runs events
 * and, while DeferManagedDestroy is set, only marks the managed ones.
 */
#include "game/instance_builtins.h"

#include <vector>

#include "game/found_instances.h"
#include "lib/builtin_support.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/instance_ref.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/run_collision.h"
#include "room/run_commands.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "vm/instance_access.h"

namespace {

constexpr double kNoone = -4;

// One set bit of the mask is enough to hide an instance. The lists walked in this code can hold
// such instances, so the test belongs before an item is counted or returned.
bool Live(const CInstance* i)
{
    return !(i->m_Instflags & INSTANCE_SKIP_MASK);
}

// Reads the object's flag, not the instance's own INSTANCE_MANAGED flag that decides on deferral
// in DestroyInstancesOf. An instance without an object counts as not managed.
bool ManagedObject(const CInstance* i)
{
    return i->i_object && (i->i_object->m_flags & OBJECT_MANAGED);
}

// A managed instance destroyed during a rollback game stays in the room,
// skipped by everything, until no saved state can bring it back; it records
// the frame and whether its destroy event is to run then.
void MarkPendingDestroy(CInstance* i, bool events)
{
    // A second destroy must not raise PendingDeletionCount again or move the recorded frame, so
    // the first call also settles whether the event runs.
    if (i->m_Instflags & INSTANCE_PENDING_DESTROY)
        return;
    ++PendingDeletionCount;
    i->i_destroyframe = CurrentFrame;
    i->m_Instflags |= INSTANCE_PENDING_DESTROY;
    // Both branches write the flag, so a bit left over from earlier cannot decide the matter.
    if (events)
        i->m_Instflags |= INSTANCE_DEFERRED_DESTROY_EVENT;
    else
        i->m_Instflags &= ~INSTANCE_DEFERRED_DESTROY_EVENT;
}

// The instance the struct argument names, or null (after the error) when
// a fifth argument is given and is not a struct.
ScriptObject* VariableStruct(int argc, RValue* args)
{
    // A missing fifth argument is no error: the callers then create the instance with null
    // variables.
    if (argc < 5)
        return nullptr;
    // The kind is tested before pObj is touched, because the value holds an object pointer only
    // for that kind; objectKind then turns away script objects that are not structs.
    if (KindOf(args[4]) != VALUE_OBJECT || !args[4].pObj || args[4].pObj->objectKind != OBJECT_KIND_STRUCT) {
        RaiseRuntimeError("argument 5 needs to be a struct");
        return nullptr;
    }
    return args[4].pObj;
}

// n counts live instances from 0 in iterator order. If the first instance is skipped, n = 1 gives
// the third one: the second takes count 0, the third count 1. A negative n, or one past the last
// live instance, leaves noone.
void F_InstanceFind(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetResultReal(result, kNoone);
    const int32_t object = HVGetInt32(args, 0);
    const int32_t n = HVGetInt32(args, 1);
    InstanceIterator it;
    it.Init(object, self, other, false);
    int32_t count = 0;
    for (CInstance* i = it.Get(); i; it.Next(), i = it.Get()) {
        if (!Live(i))
            continue;
        if (count++ == n) {
            SetResultInstanceRef(result, i->i_id);
            return;
        }
    }
}

void F_InstanceExists(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    SetResultReal(result, 0);
    // These two kinds answer 0 before HVGetInt32 is asked to make a number of them.
    if (args[0].kind == VALUE_UNDEFINED || args[0].kind == VALUE_ARRAY)
        return;
    SetResultReal(result, Instance_Exists(self, other, HVGetInt32(args, 0)) ? 1 : 0);
}

void F_InstanceNumber(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    const int32_t target = HVGetInt32(args, 0);
    // Run_InstanceNumber is given no self or other to resolve these targets with, so they are
    // answered here: 1 for a live instance, 0 for a skipped one or none.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        const CInstance* who = Instance_Of(target == TARGET_SELF ? self : other);
        SetResultReal(result, who && Live(who) ? 1 : 0);
        return;
    }
    SetResultReal(result, Run_InstanceNumber(target));
}

// With null for the list the one instance returned is the whole answer; instance_position_list
// passes a vector to the same search to gather all hits.
void F_InstancePosition(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t object = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    SetResultInstanceOrNoone(result, Run_InstancePosition(x, y, object, nullptr));
}

using FindAll = void (*)(CInstance* self, float x, float y, int32_t object, std::vector<CInstance*>* found);

// instance_position_list and instance_place_list: the instances found are
// appended to the ds_list (argument 3) as instance references, nearest to
// (x, y) first when ordered (argument 4) is true; the result is their count.
void FillInstanceList(RValue& result, CInstance* self, int argc, RValue* args, FindAll find)
{
    int32_t listIndex;
    // When the list cannot be fetched no search is made, and this function writes no result of its
    // own.
    if (!FoundList_Fetch(args, 3, &listIndex))
        return;
    // The count is tested first, so args[4] is not read when it was not passed; the list is then
    // unordered.
    const bool ordered = argc > 4 && HVGetBool(args, 4);
    const float x = HVGetFloat(args, 0);
    const float y = HVGetFloat(args, 1);
    const int32_t object = HVGetInt32(args, 2);
    // The search finishes before the script's list is filled, so FoundList_Fill has the full set
    // to count and, when ordered, to sort by distance from (x, y).
    std::vector<CInstance*> found;
    find(self, x, y, object, &found);
    FoundList_Fill(result, listIndex, found, ordered, x, y);
}

void F_InstancePositionList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // A point test needs no calling instance, so the lambda ignores that parameter. It captures
    // nothing, which is what lets it convert to the plain FindAll function pointer.
    FillInstanceList(result, self, argc, args,
                     [](CInstance*, float x, float y, int32_t object, std::vector<CInstance*>* found) {
                         Run_InstancePosition(x, y, object, found);
                     });
}

// Self goes into the search, since the test is made with the calling instance placed at (x, y) and
// not with the bare point as in instance_position.
void F_InstancePlace(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t object = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    SetResultInstanceOrNoone(result, Run_PlaceMeeting(self, x, y, object, nullptr));
}

void F_InstancePlaceList(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    FillInstanceList(result, self, argc, args,
                     [](CInstance* me, float x, float y, int32_t object, std::vector<CInstance*>* found) {
                         Run_PlaceMeeting(me, x, y, object, found);
                     });
}

// instance_nearest and instance_furthest: the room list for -3, the
// object's list for an object index; ids, self and other give -4.
void NearestOrFurthest(RValue& result, RValue* args, bool furthest)
{
    SetResultReal(result, kNoone);
    const int32_t target = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    // What gets through is TARGET_ALL or a number below INSTANCE_ID_BASE; whether that number is a
    // real object is left to ObjectTable_Find, and an unknown one keeps noone.
    if (!Room_Exists() || target < TARGET_ALL || target == TARGET_SELF || target == TARGET_OTHER ||
        target >= INSTANCE_ID_BASE)
        return;
    // A squared distance is never below 0, so -1 loses to the first live instance even when it
    // stands exactly on the point. The nearest search starts from the largest float for the same
    // reason.
    float best = furthest ? -1.0f : 3.4028235e38f;
    const CInstance* found = nullptr;
    auto consider = [&](const CInstance* i) {
        if (!Live(i))
            return;
        const float dx = i->i_x - x;
        const float dy = i->i_y - y;
        // The square root is left out because it would not change the order: offsets (3, 4) give
        // 25 and (6, 8) give 100.
        const float d = dx * dx + dy * dy;
        // Both comparisons are strict, so among equal distances the instance met first stays.
        if (furthest ? d > best : d < best) {
            best = d;
            found = i;
        }
    };
    if (target == TARGET_ALL) {
        for (const CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
            consider(i);
    } else if (const CObject* o = ObjectTable_Find(target)) {
        for (auto* n = o->m_instancesRecursive.first; n; n = n->next)
            consider(n->item);
    }
    if (found)
        SetResultInstanceRef(result, found->i_id);
}

void F_InstanceNearest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    NearestOrFurthest(result, args, false);
}

void F_InstanceFurthest(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    NearestOrFurthest(result, args, true);
}

// n is a place in the active room list, counted from 0 without asking Live, so it need not agree
// with the n of instance_find. The result is a plain number, not an instance reference.
void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t n = HVGetInt32(args, 0);
    SetResultReal(result, kNoone);
    if (!Room_Exists() || n < 0)
        return;
    int32_t k = 0;
    for (const CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
        if (k++ == n) {
            SetResultReal(result, i->i_id);
            return;
        }
}

void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The struct is checked before anything is made, so no instance exists yet when a wrong fifth
    // argument raises its error.
    ScriptObject* variables = VariableStruct(argc, args);
    const int32_t depth = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    const int32_t object = HVGetInt32(args, 3);
    const CInstance* made = Run_InstanceCreateDepth(object, x, y, depth, nullptr, variables);
    // A failed creation gives a reference with id -1 here, while instance_create_layer gives -4.
    SetResultInstanceRef(result, made ? made->i_id : -1);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ScriptObject* variables = VariableStruct(argc, args);
    CInstance* made = nullptr;
    // A string names the layer; a value of another kind is read as the layer's number.
    if (KindOf(args[2]) != VALUE_STRING) {
        const int32_t layer = HVGetInt32(args, 2);
        const float y = HVGetFloat(args, 1);
        const float x = HVGetFloat(args, 0);
        const int32_t object = HVGetInt32(args, 3);
        made = Run_InstanceCreateLayer(object, x, y, layer, nullptr, variables);
    } else {
        const char* name = HVGetString(args, 2);
        const float y = HVGetFloat(args, 1);
        const float x = HVGetFloat(args, 0);
        const int32_t object = HVGetInt32(args, 3);
        // This path checks the object before the layer name is used. The result is set after the
        // error call as well, so it holds -4 if control comes back.
        if (!Object_Exists(object)) {
            RaiseRuntimeError("Creating instance for non-existing object: %d", object);
            SetResultInstanceRef(result, -4);
            return;
        }
        made = Run_InstanceCreateLayerByName(object, x, y, name, variables);
    }
    SetResultInstanceRef(result, made ? made->i_id : -4);
}

void F_InstanceCopy(RValue& result, CInstance* who, CInstance*, int, RValue* args)
{
    SetResultReal(result, -1);
    CInstance* self = Instance_SelfOf(who, "instance_copy");
    if (!Room_Exists() || !self)
        return;
    // The counter is raised before use, which gives the copy a number above the last one handed
    // out. That number is spent even if Create returns null.
    CInstance* copy = CInstance::Create(self->i_x, self->i_y, ++LastInstanceId, self->i_objectindex, true);
    if (!copy)
        return;
    // The new id is kept aside and set again after CopyFrom, so the copy cannot end up under the
    // id of its source.
    const int32_t id = copy->i_id;
    copy->CopyFrom(self, true);
    copy->SetId(id, false);
    // The on-layer flag may have come over from the source and says nothing about the copy, so it
    // is cleared before the room takes the copy in.
    copy->m_Instflags &= ~INSTANCE_ON_LAYER;
    Room_AddInstance(copy);
    // Without events the copy just keeps the state it was given. With them, pre-create runs before
    // create, and INSTANCE_CREATED is set only after both.
    if (HVGetBool(args, 0)) {
        DispatchEvent(copy, copy, EVENT_PRECREATE, 0);
        DispatchEvent(copy, copy, EVENT_CREATE, 0);
        copy->m_Instflags |= INSTANCE_CREATED;
    }
    // Using the saved id keeps the result independent of what the events did to the copy.
    SetResultInstanceRef(result, id);
}

void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The handler sorts out the argument count itself: none destroys self with events, one names
    // the target, and a second says whether the events run.
    int32_t target = TARGET_SELF;
    bool events = true;
    if (argc >= 2) {
        events = HVGetBool(args, 1);
        target = HVGetInt32(args, 0);
    } else if (argc == 1) {
        target = HVGetInt32(args, 0);
    }
    DestroyInstancesOf(self, other, target, events);
}

void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const CInstance* instance = Instance_Of(self);
    // The guard looks at the object the instance has before the change, not the one it is to
    // become. While readOnlyCount is above 0, managed instances may not be changed.
    if (instance && ManagedObject(instance) && g_ManagedGuard.readOnlyCount > 0)
        RaiseRuntimeError("Unable to change managed object: %s", "No error");
    const bool perform = HVGetBool(args, 1);
    const int32_t object = HVGetInt32(args, 0);
    Run_InstanceChange(self, object, perform);
}

void F_PositionEmpty(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetResultReal(result, 0);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    // The answer is turned round: a hit on any instance gives 0, no hit gives 1.
    SetResultReal(result, Run_InstancePosition(x, y, TARGET_ALL, nullptr) ? 0 : 1);
}

void F_PositionMeeting(RValue& result, CInstance* self, CInstance* other, int, RValue* args)
{
    // InitBool writes over the value, so what it held before is released first. From here on the
    // result is a valid false while the arguments are fetched.
    FreeRValue(&result);
    InitBool(result, false);
    int32_t object = HVGetInt32(args, 2);
    // Run_PositionMeeting takes no self or other, so both are turned into an instance id first, or
    // into TARGET_NOONE when there is no such instance.
    if (object == TARGET_SELF || object == TARGET_OTHER) {
        const CInstance* who = Instance_Of(object == TARGET_SELF ? self : other);
        object = who ? who->i_id : TARGET_NOONE;
    }
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    InitBool(result, Run_PositionMeeting(x, y, object));
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    Run_PositionDestroy(x, y);
}

void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const bool perform = HVGetBool(args, 3);
    const int32_t object = HVGetInt32(args, 2);
    const float y = HVGetFloat(args, 1);
    const float x = HVGetFloat(args, 0);
    Run_PositionChange(x, y, object, perform);
}

} // namespace

// The first live match ends the walk, but a skipped one does not: a target with one dead and one
// live instance still gives true.
bool Instance_Exists(CInstance* self, CInstance* other, int32_t target)
{
    InstanceIterator it;
    it.Init(target, self, other, false);
    for (CInstance* i = it.Get(); i; it.Next(), i = it.Get())
        if (Live(i))
            return true;
    return false;
}

int32_t Run_InstanceNumber(int32_t target)
{
    if (!Room_Exists())
        return 0;
    int32_t count = 0;
    if (target == TARGET_ALL) {
        for (const CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
            count += Live(i);
        return count;
    }
    // An id names at most one instance, so the answer is 0 or 1 and the object lists are not
    // needed.
    if (target >= INSTANCE_ID_BASE) {
        const CInstance* i = InstanceIdMap_Find(target);
        return i && Live(i) ? 1 : 0;
    }
    const CObject* o = ObjectTable_Find(target);
    if (!o)
        return 0;
    // Instances that changed object are left out of this walk and counted from g_ChangedObjectList
    // by their present object. One that went from object 3 to object 5 thus adds nothing here for
    // 3 and one below for 5, and cannot count twice.
    for (auto* n = o->m_instancesRecursive.first; n; n = n->next)
        count += !(n->item->m_Instflags & (INSTANCE_SKIP_MASK | INSTANCE_OBJECT_CHANGED));
    for (const CInstance* i : g_ChangedObjectList)
        count += Live(i) && Object_IsOrDescends(i->i_objectindex, target);
    // Only entries still flagged as being in the deactivated list are added; an entry without the
    // flag adds nothing here, which guards against counting it a second time.
    for (const CInstance* i : g_PendingActivationList)
        count += Live(i) && (i->m_Instflags & INSTANCE_IN_DEACTIVATED_LIST) &&
                 Object_IsOrDescends(i->i_objectindex, target);
    return count;
}

void DestroyInstancesOf(CInstance* self, CInstance* other, int32_t target, bool events)
{
    // Self, other or the global struct named as the target must be an instance.
    if (ScriptObject* single = Target_Single(target, self, other);
        single && !Instance_OrRaise(AsInstance(single), "not an instance"))
        return;
    InstanceIterator it;
    it.Init(target, self, other, false);
    // The events below run script code that can create, change or destroy instances and so disturb
    // a running iterator. Gathering first also means that instances created by those events are
    // not destroyed by this call.
    std::vector<CInstance*> found;
    for (CInstance* i = it.Get(); i; it.Next(), i = it.Get())
        found.push_back(i);
    for (CInstance* i : found) {
        if (ManagedObject(i) && g_ManagedGuard.readOnlyCount > 0)
            RaiseRuntimeError("Unable to destroy managed object during draw or destroy event and before the rollback "
                              "start event.");
        // Tested here and not while gathering, because an earlier destroy event may have killed a
        // later target: with A and B found, if A's event destroys B, B is passed over when its
        // turn comes.
        if (i->m_Instflags & (INSTANCE_DEAD | INSTANCE_DEACTIVATED))
            continue;
        // A deferred instance gets neither an event nor a dead mark here; MarkPendingDestroy only
        // records what is to happen later.
        if (DeferManagedDestroy && (i->m_Instflags & INSTANCE_MANAGED)) {
            MarkPendingDestroy(i, events);
            continue;
        }
        if (events) {
            Room_DestroyInstance(i);
        } else if (!(i->m_Instflags & INSTANCE_DESTROY_STARTED)) {
            // The flag goes up before the clean-up event, so destroying the same instance from
            // inside that event does not start the clean-up again. The dead mark comes last, so
            // the instance is not yet dead while its event runs.
            i->m_Instflags |= INSTANCE_DESTROY_STARTED;
            DispatchEvent(i, i, EVENT_CLEANUP, 0);
            Instance_MarkDead(i);
        }
    }
}

// The handlers have internal linkage, so scripts reach them only through the names given here. A
// new handler needs its line in this list.
void RegisterInstanceFunctions()
{
    AddBuiltinFunction("instance_find", F_InstanceFind, 2);
    AddBuiltinFunction("instance_exists", F_InstanceExists, 1);
    AddBuiltinFunction("instance_number", F_InstanceNumber, 1);
    AddBuiltinFunction("instance_position", F_InstancePosition, 3);
    AddBuiltinFunction("instance_position_list", F_InstancePositionList, 4);
    AddBuiltinFunction("instance_nearest", F_InstanceNearest, 3);
    AddBuiltinFunction("instance_furthest", F_InstanceFurthest, 3);
    AddBuiltinFunction("instance_place", F_InstancePlace, 3);
    AddBuiltinFunction("instance_place_list", F_InstancePlaceList, 5);
    AddBuiltinFunction("instance_create_depth", F_InstanceCreateDepth, 4);
    AddBuiltinFunction("instance_create_layer", F_InstanceCreateLayer, 4);
    AddBuiltinFunction("instance_copy", F_InstanceCopy, 1);
    AddBuiltinFunction("instance_change", F_InstanceChange, 2);
    // No fixed argument count is declared, as the handler copes with zero, one or two.
    AddBuiltinFunction("instance_destroy", F_InstanceDestroy, -1);
    AddBuiltinFunction("position_empty", F_PositionEmpty, 2);
    AddBuiltinFunction("position_meeting", F_PositionMeeting, 3);
    AddBuiltinFunction("position_destroy", F_PositionDestroy, 2);
    AddBuiltinFunction("position_change", F_PositionChange, 4);
    AddBuiltinFunction("instance_id_get", F_InstanceIdGet, 1);
}
