// The effects manager as rooms drive it (contract in resource/effect_layers.h):
// the effect instances of every room's effect layers, made when the run
// starts, stepped once per frame and told of room starts and ends.
#include "resource/effect_layers.h"

#include <cstring>
#include <string>

#include "render/effect_instance.h"
#include "render/effect_temp_surfaces.h"
#include "room/layer_manager.h"
#include "room/layer_records.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/rvalue.h"

namespace {

// Set at the end of Init and cleared by ClearRoomEffects. Between the two, a repeated Init returns
// at once and makes no second set of instances.
bool initialised = false;

// Both prefixes are 7 characters long, hence the shared count. The match is case-sensitive, a null
// name fails it, and a bare "effect_" with nothing after it passes.
bool IsEffectLayerName(const char* name)
{
    return name && (std::strncmp(name, "effect_", 7) == 0 || std::strncmp(name, "filter_", 7) == 0);
}

// Both halves are needed: the layer holds the instance, and the room's id list is how Step,
// BroadcastEvent and ClearRoomEffects find the layer again.
void StoreEffect(CRoom* room, CLayer* layer, EffectInstance* instance)
{
    RValue value;
    value.pObj = instance;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    layer->SetFX(&value);
    room->AddEffectLayer(layer->id);
}

} // namespace

namespace EffectsManager {

// Effect data takes precedence over the layer's name. A layer with data never reaches the name
// branch, even when its effect cannot be created.
void SetupLayerEffect(CRoom* room, CLayer* layer)
{
    if (!room || !layer) return;
    if (const LayerEffectInfo* info = layer->effectInfo) {
        EffectInstance* instance = CreateEffect(info->effectType ? info->effectType : "");
        if (!instance) return;
        StoreEffect(room, layer, instance);
        // A null parameter table counts as empty, whatever paramCount says.
        for (int32_t i = 0; i < info->paramCount && info->params; ++i) {
            const LayerEffectParam& p = info->params[i];
            instance->SetParameterData(p.name, p.type, p.count, p.values);
        }
        RValue flag;
        InitInt32(flag, info->affectsSingleLayer ? 1 : 0);
        if (RValue* slot = instance->host->GetPropertyByNameAdd("zkAffectsSingleLayerOnly")) AssignRValue(slot, &flag);
        return;
    }
    // Only a layer whose effect is still undefined gets one from its name, so an effect set
    // earlier is kept. For example, a layer named "filter_x" asks for the type "_filter_x".
    if (!IsEffectLayerName(layer->name) || KindOf(layer->effect) != VALUE_UNDEFINED) return;
    EffectInstance* instance = CreateEffect(("_" + std::string(layer->name)).c_str());
    if (instance) StoreEffect(room, layer, instance);
}

void Init()
{
    if (initialised) return;
    for (int32_t r = 0; r < Room_Count(); ++r) {
        CRoom* room = Room_Get(r);
        if (!room) continue;
        for (CLayer* layer = room->layers.first; layer; layer = layer->next)
            if (layer->effectInfo || IsEffectLayerName(layer->name)) SetupLayerEffect(room, layer);
    }
    initialised = true;
}

void Step()
{
    CRoom* room = CurrentRoom;
    if (!room) return;
    const int32_t frame = FrameCounter();
    for (int32_t id : room->effectLayerIds) {
        CLayer* layer = LayerManager::GetLayerFromID(room, id);
        if (!layer) continue;
        // Copied before the visibility test, so hidden layers take over a changed effectEnabled as
        // well.
        layer->effectActive = layer->effectEnabled;
        if (!layer->visible || !layer->effectActive || !IsEffectInstance(&layer->effect)) continue;
        auto* instance = static_cast<EffectInstance*>(layer->effect.pObj);
        // One instance can sit on several layers, since layer_set_fx accepts the same object
        // repeatedly. The first eligible layer steps it and marks the frame; the others skip it.
        if (instance->lastStep == frame) continue;
        FilterHost_CallEvent(instance->host, "step", 0, nullptr);
        instance->lastStep = frame;
    }
    FreeUnusedTempSurfaces();
    // Advanced only after the loop, so that all layers compare against the same number and the
    // marks in lastStep no longer match at the next Step.
    AdvanceFrameCounter();
}

void BroadcastEvent(const char* event)
{
    CRoom* room = CurrentRoom;
    if (!room) return;
    // A copy: an event may change the list.
    const std::vector<int32_t> ids = room->effectLayerIds;
    // Each id is looked up again at its turn, so a layer that an earlier event removed is passed
    // over.
    for (int32_t id : ids) {
        CLayer* layer = LayerManager::GetLayerFromID(room, id);
        if (layer && IsEffectInstance(&layer->effect))
            FilterHost_CallEvent(EffectInstance_GetHost(&layer->effect), event, 0, nullptr);
    }
}

void ClearRoomEffects()
{
    RValue undefined;
    InitUndefined(undefined);
    for (int32_t r = 0; r < Room_Count(); ++r) {
        CRoom* room = Room_Get(r);
        if (!room) continue;
        // The id list must still be filled here, as it is the only way the layers with effects are
        // found; it is emptied afterwards.
        for (int32_t id : room->effectLayerIds)
            if (CLayer* layer = LayerManager::GetLayerFromID(room, id)) layer->SetFX(&undefined);
        room->effectLayerIds.clear();
    }
    FreeAllTempSurfaces();
    initialised = false;
}

} // namespace EffectsManager

void FX_StepLayerEffects()
{
    EffectsManager::Step();
}
