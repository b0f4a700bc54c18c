/*
 * Connects the instance variables and the garbage collector to the running engine by handing them
 * small functions that read or change engine state when called. Installation only stores these
 * functions.
 */
#include "asset/nine_slice_object.h"
#include "object/instance_variables.h"
#include "room/builtin_var_services.h"

#include <algorithm>

#include "core/main_loop_state.h"
#include "object/instance.h"
#include "object/room_services.h"
#include "room/camera_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "vm/gc_collector.h"

namespace {

void AddDepthChange(CInstance* instance)
{
    auto& list = g_DepthChangedList;
    // The search keeps an instance from being listed twice when its depth changes repeatedly; the
    // order of first changes is kept.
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

// The collector's engine roots: the instances the layer and camera scripts
// run as, and the nine-slice objects sprites hold (they live as long as their
// sprites).
void EnumerateEngineRoots(void (*add)(ScriptObject* object))
{
    // Either script instance may be absent, and then adds no root.
    if (CInstance* layerSelf = LayerManager::GetScriptInstance()) add(AsObject(layerSelf));
    if (CInstance* cameraSelf = g_CameraManager.scriptInstance) add(AsObject(cameraSelf));
    NineSlice_EnumerateAttached(add);
}

} // namespace

void InstallBuiltinVariableServices()
{
    // Works on a copy of the current host, so entries not assigned here keep their values; nothing
    // takes effect until the Set call below.
    InstanceVariableHost instance = InstanceVariableHost_Get();
    instance.setSpriteIndex = [](CInstance* i, int32_t sprite) { i->SetSpriteIndex(sprite); };
    instance.imageIndex = [](CInstance* i) { return i->GetImageIndex(); };
    instance.imageNumber = ImageNumber;
    instance.updateDrawSimple = [](CInstance* i) { i->UpdateDrawSimpleFlag(); };
    instance.pathState = [](CInstance* i) { return i->GetPathState(); };
    instance.addDepthChange = AddDepthChange;
    InstanceVariableHost_Set(instance);

    // CurrentRoom is tested at each call, not captured at installation.
    GC_SetRootSource(GCRootSource{[] { return CurrentRoom != nullptr; }, EnumerateEngineRoots});
    GC_SetGameSpeedSource(GameSpeed);
}
