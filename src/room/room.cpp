/*
 * Holds the room globals and takes a CRoom from its defaults to its teardown. The constructor
 * relies on Reset, the destructor on Clear, and Clear calls Reset in turn. Clear makes the room
 * current, runs the clean-up events and the cleared hook while instances and layers are still in
 * place, and only then frees and resets.
 */
#include "room/room.h"

#include <algorithm>

#include "core/memory_manager.h"
#include "object/collision_pass.h"
#include "object/event_dispatch.h"
#include "room/layer_manager.h"
#include "room/room_instances.h"
#include "value/rvalue.h"

CRoom* CurrentRoom = nullptr;
bool UseLayersAndCameras = false;
int32_t LastInstanceId = 100000;
int32_t LastTileId = 10000000;

CRoom::CRoom()
{
    Reset();
}

CRoom::~CRoom()
{
    Clear();
}

void CRoom::Reset()
{
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    // Reset only drops the pointer, so an owned caption must be freed before the call, as Clear
    // does.
    caption = nullptr;
    hasCreationCodeText = false;
    hasRecord = false;
    fileTiles.clear();
    fileInstances.clear();
    physicsEnabled = false;
    for (RoomBackground& b : backgrounds) b = RoomBackground{};
    viewsEnabled = clearViewBackground = clearDisplayBuffer = false;
    for (RoomView& v : views) {
        // The surface id outlives a reset in every game, the camera id only in games without
        // layers; otherwise it returns to -1.
        const int32_t surface = v.surfaceId;
        const int32_t camera = v.cameraId;
        v = RoomView{};
        v.surfaceId = surface;
        if (!UseLayersAndCameras) v.cameraId = camera;
    }
    Room_ClearList(this, activeInstances);
    Room_ClearList(this, deactivatedInstances);
    createdInstanceIds.clear();
    tiles.clear();
    tileCacheIndex = -1;
    LayerManager::ClearLayers(this);
    activeSequenceElements.clear();
    RebuildCollisionTree(true);
    TreeHoldsAllObjects = false;
}

RoomLifecycleHooks g_RoomLifecycleHooks;

void CRoom::Clear()
{
    CRoom* previous = CurrentRoom;
    CurrentRoom = this;
    if (UseLayersAndCameras) {
        auto cleanUp = [](InstanceList& list, uint32_t skip) {
            for (CInstance* i = list.first; i;) {
                // The next link is read before the event, so the walk does not rely on i
                // afterwards.
                CInstance* next = i->i_roomnext;
                if (!(i->m_Instflags & skip)) {
                    i->m_Instflags |= INSTANCE_DESTROY_STARTED;
                    DispatchEvent(i, i, 12, 0);
                }
                i = next;
            }
        };
        cleanUp(activeInstances, INSTANCE_DEAD | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT);
        cleanUp(deactivatedInstances, INSTANCE_DEAD | INSTANCE_PERSISTENT);
    }
    if (g_RoomLifecycleHooks.cleared) g_RoomLifecycleHooks.cleared(this);
    MemoryManager::Free(caption);
    caption = nullptr;
    Reset();
    MemoryManager::Free(name);
    name = nullptr;
    // A room that was itself current leaves no current room behind.
    CurrentRoom = previous == this ? nullptr : previous;
}

void CRoom::SetName(const char* text)
{
    MemoryManager::Free(name);
    name = StrDup(text);
}

void CRoom::AddEffectLayer(int32_t layerId)
{
    if (std::find(effectLayerIds.begin(), effectLayerIds.end(), layerId) == effectLayerIds.end())
        effectLayerIds.push_back(layerId);
}
