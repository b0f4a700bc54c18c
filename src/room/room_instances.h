// Instances entering and leaving the current room: creation (by the next
// instance id, by depth or on a layer), unlinking, the end-of-step removal
// of dead instances, the clearing of a room's lists and the moves between
// the active and deactivated lists after activation changes.
//
// Also the instances carried from one room to the next: persistent
// instances with the name of the (non-dynamic) layer they were on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class CRoom;
struct CLayer;
struct InstanceList;

// Instances marked dead and not yet removed.
extern int32_t DeadInstanceCount;
// Managed instances marked for a deferred deletion and not yet carried out.
extern int32_t PendingDeletionCount;
// Frame counters of the deferred deletions (set by rollback multiplayer).
extern int64_t CurrentFrame;
extern int64_t SettledFrame;
// While set (a rollback game that re-runs frames), destroying a managed
// instance only marks it pending deletion with CurrentFrame.
extern bool DeferManagedDestroy;

struct CarriedInstance {
    CInstance* instance;
    std::string layerName;   // empty: no layer remembered
    bool hasLayerName;
};
extern std::vector<CarriedInstance> CarriedInstances;
// Whether an instance id is that of a carried persistent instance.
bool Room_IsCarriedId(int32_t id);

CInstance* Room_CreateInstance(float x, float y, int32_t objectIndex);
CInstance* Room_CreateInstanceDepth(float x, float y, int32_t depth, int32_t objectIndex);
// Null, without using an instance id, for a null layer.
CInstance* Room_CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
// Puts an already built instance (id, position, depth set) into the current room.
void Room_AddInstance(CInstance* instance);
// Links a new instance into the current room and its layer, as creation does.
void Room_LinkNewInstance(CInstance* instance);

// Removes an instance from its layer, the id map, the pending lists, its
// object's lists and the room list that holds it; returns its former
// previous neighbour. With leaveContainer it also leaves the object container.
CInstance* Room_UnlinkInstance(CRoom* room, CInstance* instance, bool leaveContainer);
// Unlinks every instance of one list of a room.
void Room_ClearList(CRoom* room, InstanceList& list);
// Takes every managed instance out of the current room without events; they
// no longer survive a room change.
void Room_RemoveManagedInstances();
// Writes the current room's active instances (at most 1000: address, depth
// and object name) to the log.
void Room_DumpActiveList();
// Carries out due deferred deletions and removes the dead instances.
void Room_RemoveDeadInstances(bool takeAll);
// Clean-up event of every persistent active instance of the current room.
void Room_CleanUpPersistentInstances();
// Moves instances between the current room's two lists by their deactivated flag.
void Room_UpdateActivation();
// Marks an instance dead and counts it.
void Instance_MarkDead(CInstance* instance);
// Destroys an instance: its destroy and clean-up events run once, then it is
// marked dead and its room list is left for the end-of-step removal.
void Room_DestroyInstance(CInstance* instance);
