/*
 * Connects the skeleton runtime to the engine's memory manager and supplies the frame rates used
 * for posing. The installed service table is copied into one shared structure, and the rate
 * functions read it at each call, falling back to 30 where a service is absent. The same state
 * holds the current event map, which is swapped in around an animation event and put back
 * afterwards.
 */
#include "skeleton/skeleton_engine.h"

#include "asset/sprite.h"
#include "core/memory_manager.h"
#include "data/ds_common.h"
#include "data/ds_tables.h"
#include "object/event_dispatch.h"
#include "object/room_services.h"
#include "skeleton/extension.h"

CInstance* CurrentSkeletonOwner = nullptr;

namespace {

SkeletonServices g_Services;
int32_t g_EventDataMap = -1;

constexpr int32_t kAnimationEventSubtype = 59;

void* SpineAllocHook(size_t size, const char*, int)
{
    return MemoryManager::Alloc(size);
}

void SpineFreeHook(void* block)
{
    MemoryManager::Free(block);
}

void* SpineReallocHook(void* block, size_t size)
{
    return MemoryManager::Realloc(block, size);
}

} // namespace

void SkeletonServices_Set(const SkeletonServices& services)
{
    g_Services = services;
}

void Skeleton_InstallMemoryHooks()
{
    // All three hooks lead to the same manager, because a block allocated through one is later
    // resized or freed through the others.
    spSetDebugMalloc(SpineAllocHook);
    spSetFree(SpineFreeHook);
    spSetRealloc(SpineReallocHook);
}

bool Skeleton_IsVersion2()
{
    return ObjectServices_Get().useLayerModel;
}

double Skeleton_CurrentFrameRate()
{
    return g_Services.frameRate ? g_Services.frameRate() : 30.0;
}

double Skeleton_RoomSpeed()
{
    const int32_t speed = g_Services.roomSpeed ? g_Services.roomSpeed() : 0;
    return speed > 0 ? static_cast<double>(speed) : 30.0;
}

double Skeleton_PosingFps(const CSprite* sprite)
{
    if (!Skeleton_IsVersion2())
        return Skeleton_RoomSpeed();
    if (sprite && sprite->frame_type != 1)
        return sprite->frame_speed;
    return Skeleton_CurrentFrameRate();
}

int32_t Skeleton_FrameAccessFps()
{
    return static_cast<int32_t>(Skeleton_IsVersion2() ? Skeleton_CurrentFrameRate() : Skeleton_RoomSpeed());
}

double Skeleton_TimeFps()
{
    return Skeleton_IsVersion2() ? Skeleton_CurrentFrameRate() : Skeleton_RoomSpeed();
}

int32_t Skeleton_EventDataMap()
{
    return g_EventDataMap;
}

// Events can nest, so the outer map is saved and put back: if an event using map 4 triggers one
// using map 7, map 4 is current again once 7 is done.
void Skeleton_RunAnimationEvent(CInstance* owner, int32_t map)
{
    const int32_t saved = g_EventDataMap;
    g_EventDataMap = map;
    DispatchEvent(owner, owner, EVENT_OTHER, kAnimationEventSubtype);
    if (g_EventDataMap >= 0) {
        DsLockGuard lock;
        // The event's own code may already have destroyed the map, so it is looked up again before
        // being destroyed.
        if (DsMap_Get(g_EventDataMap))
            DsMap_Destroy(g_EventDataMap);
    }
    g_EventDataMap = saved;
}
