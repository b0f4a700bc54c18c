/*
 * Moves instances into and out of the current room and keeps its two lists, the id map, the object
 * containers, the layers and the collision data in step. Creation builds an instance, settles its
 * depth and then links it, because the active list is sorted by depth. Destruction has two phases:
 * Room_DestroyInstance runs the events and marks the instance dead but leaves it linked, and
 * Room_RemoveDeadInstances unlinks it later. Activation is split in the same way, with
 * Room_UpdateActivation moving instances whose flag no longer matches their list. The dead and
 * pending counters decide whether those walks run at all, so a mark and its count must change
 * together.
 */
#include "room/room_instances.h"

#include <cinttypes>

#include "core/debug_console.h"
#include "object/collision_pass.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/object.h"
#include "object/object_table.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "value/method_object.h"
#include "value/runtime_error.h"
#include "vm/instance_access.h"

int32_t DeadInstanceCount = 0;
int32_t PendingDeletionCount = 0;
int64_t CurrentFrame = 0;
int64_t SettledFrame = 0;
bool DeferManagedDestroy = false;
std::vector<CarriedInstance> CarriedInstances;

namespace {

// The comparison is strict: 250 dead instances are still taken out one by one, 251 cause a
// rebuild.
constexpr int32_t kMostDeadBeforeRebuild = 250;

// The object of a new instance takes part in collision checks when an
// ancestor has collision events or is queried.
void InheritCollisionRelevance(CInstance* instance)
{
    CObject* object = instance->i_object;
    if (!object || object->IsCollisionRelevant()) return;
    // The nearest relevant ancestor settles it. The flag goes on the object, not the instance, so
    // it also holds for the object's other instances.
    for (CObject* a = object->m_pParent; a; a = a->m_pParent)
        if (a->IsCollisionRelevant()) {
            object->m_flags |= OBJECT_COLLISION_QUERIED;
            return;
        }
}

void LeaveLayer(CRoom* room, CInstance* instance)
{
    // Makes the call harmless for an instance without a layer, so the unlinking code need not ask
    // whether the room uses layers.
    if (!(instance->m_Instflags & INSTANCE_ON_LAYER)) return;
    LayerManager::RemoveInstance(room, instance);
}

CInstance* NewInstance(float x, float y, int32_t objectIndex)
{
    // LastInstanceId holds the last id given out: at 100041 the new instance gets 100042. The id
    // is used up even when Create returns null.
    return CInstance::Create(x, y, ++LastInstanceId, objectIndex, true);
}

// Rollback play locks managed objects where the simulation cannot see a
// new instance (draw stage, before the game starts); the creation goes on
// when the error is suppressed.
void RefuseLockedManagedCreation(int32_t objectIndex)
{
    const CObject* object = ObjectTable_Find(objectIndex);
    // An unknown object index passes here without an error. The reason may be null, so an empty
    // string replaces it for %s.
    if (object && (object->m_flags & OBJECT_MANAGED) && g_ManagedGuard.readOnlyCount > 0)
        RaiseRuntimeError("Unable to create managed object during draw or destroy event and before the rollback start "
                          "event. %s",
                          g_ManagedGuard.reason ? g_ManagedGuard.reason : "");
}

} // namespace

bool Room_IsCarriedId(int32_t id)
{
    // Entries whose instance is null are skipped, so a cleared entry matches no id.
    for (const CarriedInstance& c : CarriedInstances)
        if (c.instance && c.instance->i_id == id) return true;
    return false;
}

// Expects the final depth on the instance. Without a current room the instance still joins the
// object container and the id map, but no room list and no layer.
void Room_LinkNewInstance(CInstance* instance)
{
    AddToObjectContainer(instance);
    CRoom* room = CurrentRoom;
    if (room) room->activeInstances.InsertByDepth(instance);
    instance->AddToIdMap();
    // An instance that already sits on a layer keeps it; choosing one again would give it a second
    // layer element.
    if (UseLayersAndCameras && room && !(instance->m_Instflags & INSTANCE_ON_LAYER))
        LayerManager::AddInstanceToLayer(room, LayerManager::ChooseInstanceLayer(room, instance), instance);
    // Comes before the collision refresh so that the object's flag is already set when the
    // instance refreshes.
    InheritCollisionRelevance(instance);
    instance->RefreshCollision();
}

CInstance* Room_CreateInstance(float x, float y, int32_t objectIndex)
{
    // No depth is set here, so the place in the active list follows the depth the instance has
    // after CInstance::Create.
    CInstance* instance = NewInstance(x, y, objectIndex);
    if (instance) Room_LinkNewInstance(instance);
    return instance;
}

CInstance* Room_CreateInstanceDepth(float x, float y, int32_t depth, int32_t objectIndex)
{
    RefuseLockedManagedCreation(objectIndex);
    CInstance* instance = NewInstance(x, y, objectIndex);
    if (!instance) return nullptr;
    // Must precede linking, which sorts by this value. A float holds whole numbers exactly only up
    // to 16777216, so a depth of 16777217 is stored as 16777216.
    instance->i_depth = static_cast<float>(depth);
    Room_LinkNewInstance(instance);
    return instance;
}

CInstance* Room_CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (!layer) return nullptr;
    RefuseLockedManagedCreation(objectIndex);
    CInstance* instance = NewInstance(x, y, objectIndex);
    if (!instance) return nullptr;
    // The instance takes the layer's depth before it is inserted. The linking is spelled out here
    // rather than left to Room_LinkNewInstance, which would choose a layer itself instead of using
    // the given one.
    instance->i_depth = static_cast<float>(layer->depth);
    AddToObjectContainer(instance);
    if (CurrentRoom) CurrentRoom->activeInstances.InsertByDepth(instance);
    instance->AddToIdMap();
    LayerManager::AddInstanceToLayer(CurrentRoom, layer, instance);
    InheritCollisionRelevance(instance);
    instance->RefreshCollision();
    return instance;
}

void Room_AddInstance(CInstance* instance)
{
    if (instance) Room_LinkNewInstance(instance);
}

CInstance* Room_UnlinkInstance(CRoom* room, CInstance* instance, bool leaveContainer)
{
    LeaveLayer(room, instance);
    instance->RemoveFromIdMap();
    RemoveFromActiveLists(instance);
    instance->Detach();
    if (leaveContainer) RemoveFromObjectContainer(instance);
    // The flag only decides which list is tried first. It can run ahead of the lists until
    // Room_UpdateActivation has moved the instance, so membership is checked before unlinking and
    // the active list is tried next.
    if (instance->m_Instflags & INSTANCE_DEACTIVATED) {
        if (room->deactivatedInstances.Contains(instance)) return room->deactivatedInstances.Unlink(instance);
    }
    if (room->activeInstances.Contains(instance)) return room->activeInstances.Unlink(instance);
    // Reached by an instance whose deactivated flag is already cleared but which has not yet been
    // moved back.
    if (room->deactivatedInstances.Contains(instance)) return room->deactivatedInstances.Unlink(instance);
    // A null result therefore has two meanings: the instance was in neither list, or it had no
    // previous neighbour.
    return nullptr;
}

void Room_ClearList(CRoom* room, InstanceList& list)
{
    for (CInstance* i = list.first; i;) {
        // Read first, because the instance's own links are cleared below.
        CInstance* next = i->i_roomnext;
        LeaveLayer(room, i);
        i->RemoveFromIdMap();
        RemoveFromActiveLists(i);
        i->Detach();
        RemoveFromObjectContainer(i);
        i->i_roomnext = i->i_roomprev = nullptr;
        i = next;
    }
    // The list is emptied in one go instead of unlinking each instance, which is why the loop
    // clears the neighbour links itself.
    list.Reset();
}

void Room_RemoveManagedInstances()
{
    CRoom* room = CurrentRoom;
    if (!room) return;
    // Only the active list is walked; deactivated managed instances stay where they are.
    for (CInstance* i = room->activeInstances.first; i;) {
        CInstance* next = i->i_roomnext;
        if (i->m_Instflags & INSTANCE_MANAGED) {
            i->m_Instflags &= ~INSTANCE_PERSISTENT;
            Room_UnlinkInstance(room, i, true);
        }
        i = next;
    }
}

void Room_DumpActiveList()
{
    constexpr int32_t kMostListed = 1000;
    OutputConsole->Output("Dump active list\n");
    if (!CurrentRoom) return;
    int32_t listed = 0;
    for (const CInstance* i = CurrentRoom->activeInstances.first; i && listed < kMostListed; i = i->i_roomnext, ++listed)
        OutputConsole->Output("0x%" PRIxPTR "\t%f\t%s\n", reinterpret_cast<uintptr_t>(i), static_cast<double>(i->i_depth),
                              i->i_object && i->i_object->m_pName ? i->i_object->m_pName : "<undefined>");
}

// Does not check for an earlier mark: a second call would count the same instance twice, and the
// sweep would no longer stop at the last dead one. Callers must mark an instance once.
void Instance_MarkDead(CInstance* instance)
{
    instance->m_Instflags |= INSTANCE_DEAD;
    ++DeadInstanceCount;
}

void Room_DestroyInstance(CInstance* instance)
{
    if (!Instance_OrRaise(instance, "not an instance")) return;
    if (instance->m_Instflags & INSTANCE_DESTROY_STARTED) return;
    // Set before the events run, so an instance that destroys itself again in its own destroy
    // event returns at the check above instead of recursing.
    instance->m_Instflags |= INSTANCE_DESTROY_STARTED;
    DispatchEvent(instance, instance, EVENT_DESTROY, 0);
    DispatchEvent(instance, instance, EVENT_CLEANUP, 0);
    Instance_MarkDead(instance);
    // Tested after the events, so a change of activation made by them picks the right list.
    if (instance->m_Instflags & INSTANCE_DEACTIVATED) g_DeactivatedListDirty = true;
    else g_ActiveListDirty = true;
}

void Room_RemoveDeadInstances(bool takeAll)
{
    CRoom* room = CurrentRoom;
    if (!room) {
        DeadInstanceCount = 0;
        return;
    }
    // The comparison below is strict. With CurrentFrame 120 and SettledFrame 112, an instance
    // marked in frame 111 goes in either case, while one marked in 112 or 115 waits unless takeAll
    // raises the threshold to 121.
    const int64_t threshold = takeAll ? CurrentFrame + 1 : SettledFrame;
    if (PendingDeletionCount > 0) {
        for (CInstance* i = room->activeInstances.first; i;) {
            CInstance* next = i->i_roomnext;
            if ((i->m_Instflags & INSTANCE_PENDING_DESTROY) && i->i_destroyframe < threshold) {
                i->m_Instflags &= ~INSTANCE_PENDING_DESTROY;
                // The destroy event runs here only if it was put off at marking time; the clean-up
                // event runs for every due instance.
                if (i->m_Instflags & INSTANCE_DEFERRED_DESTROY_EVENT) {
                    i->m_Instflags |= INSTANCE_DESTROY_STARTED;
                    DispatchEvent(i, i, EVENT_DESTROY, 0);
                }
                DispatchEvent(i, i, EVENT_CLEANUP, 0);
                Instance_MarkDead(i);
                --PendingDeletionCount;
            }
            i = next;
        }
    }
    // Removing many instances one by one from the tree costs more than
    // building it again.
    const bool rebuild = DeadInstanceCount > kMostDeadBeforeRebuild;
    // Dropped before the sweep and built again after it, so the new tree is made once, from the
    // instances that remain.
    if (rebuild) {
        delete ActiveCollisionTree;
        ActiveCollisionTree = nullptr;
    }
    auto sweep = [room](InstanceList& list) {
        // Stops as soon as the count reaches zero: with 3 dead among 500, the walk ends at the
        // third. The second list is visited only if the first did not account for them all.
        for (CInstance* i = list.first; i && DeadInstanceCount > 0;) {
            CInstance* next = i->i_roomnext;
            if (i->m_Instflags & INSTANCE_DEAD) {
                LeaveLayer(room, i);
                i->RemoveFromIdMap();
                RemoveFromActiveLists(i);
                i->Detach();
                RemoveFromObjectContainer(i);
                list.Unlink(i);
                --DeadInstanceCount;
            }
            i = next;
        }
    };
    if (DeadInstanceCount > 0) sweep(room->activeInstances);
    if (DeadInstanceCount > 0) sweep(room->deactivatedInstances);
    // Drops any remainder, so a count without a matching instance does not carry over into the
    // next call.
    DeadInstanceCount = 0;
    if (rebuild) RebuildCollisionTree(false);
}

void Room_CleanUpPersistentInstances()
{
    if (!CurrentRoom) return;
    for (CInstance* i = CurrentRoom->activeInstances.first; i;) {
        CInstance* next = i->i_roomnext;
        // Only the event runs; the instance is not marked dead and stays in its list.
        if (i->m_Instflags & INSTANCE_PERSISTENT) DispatchEvent(i, i, EVENT_CLEANUP, 0);
        i = next;
    }
}

void Room_UpdateActivation()
{
    CRoom* room = CurrentRoom;
    if (!room) return;
    auto reposition = [room](CInstance* i) {
        if (UseLayersAndCameras && (i->m_Instflags & INSTANCE_ON_LAYER))
            LayerManager::RepositionInstanceElement(room, i);
    };
    // Reactivated instances move first. Their flag is already clear, so the second loop, which
    // meets them in the active list, leaves them there.
    for (CInstance* i = room->deactivatedInstances.first; i;) {
        CInstance* next = i->i_roomnext;
        if (!(i->m_Instflags & INSTANCE_DEACTIVATED)) {
            room->deactivatedInstances.Unlink(i);
            room->activeInstances.InsertByDepth(i);
            i->m_Instflags &= ~INSTANCE_IN_DEACTIVATED_LIST;
            // An object's own instance list holds active instances, so it is updated with every
            // move in either direction.
            if (i->i_object) i->i_object->AddInstance(i);
            reposition(i);
        }
        i = next;
    }
    for (CInstance* i = room->activeInstances.first; i;) {
        CInstance* next = i->i_roomnext;
        if (i->m_Instflags & INSTANCE_DEACTIVATED) {
            room->activeInstances.Unlink(i);
            // The deactivated list is not kept in depth order; InsertByDepth restores the order
            // when the instance returns.
            room->deactivatedInstances.Append(i);
            if (i->i_object) i->i_object->RemoveInstance(i);
            i->m_Instflags |= INSTANCE_IN_DEACTIVATED_LIST;
            reposition(i);
        }
        i = next;
    }
}
