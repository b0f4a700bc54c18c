/*
 * Gives layer code small functions for the instance fields it works with: id, depth, layer id and
 * flags. Lookup and destruction are passed on to the room's instance functions. None of them tests
 * for a null instance, so callers must do so.
 */
#include "room/layer_instance.h"

#include "object/instance.h"
#include "room/room_instances.h"

int32_t LayerInstance_Id(const CInstance* instance) { return instance->i_id; }
float LayerInstance_Depth(const CInstance* instance) { return instance->i_depth; }
void LayerInstance_SetDepth(CInstance* instance, float depth) { instance->i_depth = depth; }
int32_t LayerInstance_LayerId(const CInstance* instance) { return instance->i_layer; }
// Changes the id alone; the on-layer flag keeps its state.
void LayerInstance_SetLayerId(CInstance* instance, int32_t layerId) { instance->i_layer = layerId; }
uint32_t LayerInstance_Flags(const CInstance* instance) { return instance->m_Instflags; }
bool LayerInstance_OnLayer(const CInstance* instance) { return (instance->m_Instflags & INSTANCE_ON_LAYER) != 0; }

// Keeps flag and layer id in step. When on is false, layerId is ignored and -1 is stored.
void LayerInstance_SetOnLayer(CInstance* instance, bool on, int32_t layerId)
{
    if (on) {
        instance->m_Instflags |= INSTANCE_ON_LAYER;
        instance->i_layer = layerId;
    } else {
        instance->m_Instflags &= ~INSTANCE_ON_LAYER;
        instance->i_layer = -1;
    }
}

bool LayerInstance_Deactivated(const CInstance* instance) { return (instance->m_Instflags & INSTANCE_DEACTIVATED) != 0; }
CInstance* LayerInstance_Find(int32_t id) { return InstanceIdMap_Find(id); }
void LayerInstance_Destroy(CInstance* instance) { Room_DestroyInstance(instance); }
