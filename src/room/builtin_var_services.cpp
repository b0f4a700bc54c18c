#include "room/builtin_var_services.h"

#include <algorithm>

#include "game/game_header.h"
#include "game/main_loop.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/room_services.h"
#include "platform/process/process.h"
#include "room/layer_manager.h"
#include "room/room.h"
#include "room/run_commands.h"
#include "vm/builtin_var_host.h"
#include "vm/gc_collector.h"

namespace {

bool CurrentRoomFields(RoomVariableAccess* out)
{
    CRoom* room = CurrentRoom;
    if (room == nullptr) return false;
    *out = RoomVariableAccess{&CurrentRoomIndex, &room->caption,    &room->speed,      &room->width,
                              &room->height,     &room->persistent, &room->colour,     &room->showColour,
                              &room->viewsEnabled, room->backgrounds, room->views};
    return true;
}

int32_t RoomFirst()
{
    const auto& order = g_GameHeader.roomOrder;
    return order.empty() ? -1 : order.front();
}

int32_t RoomLast()
{
    const auto& order = g_GameHeader.roomOrder;
    return order.empty() ? -1 : order.back();
}

int32_t InstanceCount()
{
    return CurrentRoom != nullptr ? CurrentRoom->activeInstances.count : 0;
}

int32_t InstanceIdAt(int32_t n)
{
    if (CurrentRoom == nullptr) return -4;
    CInstance* instance = CurrentRoom->activeInstances.first;
    for (int32_t i = 0; instance != nullptr && i < n; ++i) instance = instance->i_roomnext;
    return instance != nullptr ? instance->i_id : -4;
}

int32_t LayerKind(int32_t layerId)
{
    const CLayer* layer = LayerManager::GetLayerFromID(CurrentRoom, layerId);
    if (layer == nullptr) return 0;
    return layer->dynamic ? 2 : 1;
}

void RemoveFromLayer(CInstance* instance, int32_t layerId)
{
    LayerManager::RemoveInstanceFromLayer(CurrentRoom, LayerManager::GetLayerFromID(CurrentRoom, layerId), instance);
}

void AddToLayer(CInstance* instance, int32_t layerId)
{
    LayerManager::AddInstanceToLayer(CurrentRoom, LayerManager::GetLayerFromID(CurrentRoom, layerId), instance);
}

void AddDepthChange(CInstance* instance)
{
    auto& list = g_DepthChangedList;
    if (std::find(list.begin(), list.end(), instance) == list.end()) list.push_back(instance);
}

float ImageNumber(CInstance* instance)
{
    const int32_t frames = Sprite_FrameCount(instance->i_spriteindex);
    return frames > 0 ? static_cast<float>(frames) : 0.0f;
}

GCGameSpeed GameSpeed()
{
    return GCGameSpeed{GetCurrentFrameRate(), 0};
}

} // namespace

void InstallBuiltinVariableServices()
{
    GlobalVariableHost global = GlobalVariableHost_Get();
    global.currentRoom = CurrentRoomFields;
    global.roomGoto = Run_RoomGoto;
    global.roomFirst = RoomFirst;
    global.roomLast = RoomLast;
    global.instanceCount = InstanceCount;
    global.instanceIdAt = InstanceIdAt;
    global.dispatchEventToAll = DispatchEventToAll;
    global.debugMode = [] { return !g_GameHeader.debugOff; };
    global.projectName = [] { return g_GameHeader.gameName.c_str(); };
    global.programDirectory = [] { return Process_ExecutablePath().c_str(); };
    global.speedInFramesPerSecond = [] { return UseLayersAndCameras; };
    global.currentFrameRate = GetCurrentFrameRate;
    global.setTargetFrameRate = SetTargetFrameRate;
    global.fps = [] { return g_MainLoop.fps.fps; };
    global.deltaTime = [] { return g_MainLoop.deltaTime; };
    global.argumentRelative = [] { return ArgumentRelative; };
    global.eventType = [] { return Current_Event_Type; };
    global.eventNumber = [] { return Current_Event_Number; };
    global.eventObject = [] { return Current_Event_Object; };
    GlobalVariableHost_Set(global);

    InstanceVariableHost instance = InstanceVariableHost_Get();
    instance.setSpriteIndex = [](CInstance* i, int32_t sprite) { i->SetSpriteIndex(sprite); };
    instance.imageIndex = [](CInstance* i) { return i->GetImageIndex(); };
    instance.imageNumber = ImageNumber;
    instance.updateDrawSimple = [](CInstance* i) { i->UpdateDrawSimpleFlag(); };
    instance.pathState = [](CInstance* i) { return i->GetPathState(); };
    instance.addDepthChange = AddDepthChange;
    instance.layerKind = LayerKind;
    instance.removeFromLayer = RemoveFromLayer;
    instance.addToLayer = AddToLayer;
    InstanceVariableHost_Set(instance);

    GC_SetRootSource(GCRootSource{[] { return CurrentRoom != nullptr; }, nullptr});
    GC_SetGameSpeedSource(GameSpeed);
}
