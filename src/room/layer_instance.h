// What the layer system reads and writes of an instance: its id, depth,
// layer id, flags and the on-layer flag (0x400). Clearing the on-layer flag
// through SetOnLayer also sets the layer id to -1.
#pragma once

#include <cstdint>

class CInstance;

inline constexpr uint32_t kInstOnLayer = 0x400;
inline constexpr uint32_t kInstInDeactivatedList = 0x80000;

int32_t LayerInstance_Id(const CInstance* instance);
float LayerInstance_Depth(const CInstance* instance);
void LayerInstance_SetDepth(CInstance* instance, float depth);
int32_t LayerInstance_LayerId(const CInstance* instance);
void LayerInstance_SetLayerId(CInstance* instance, int32_t layerId);
uint32_t LayerInstance_Flags(const CInstance* instance);
bool LayerInstance_OnLayer(const CInstance* instance);
// Sets the on-layer flag and layer id; off also clears the layer id to -1.
void LayerInstance_SetOnLayer(CInstance* instance, bool on, int32_t layerId);
bool LayerInstance_Deactivated(const CInstance* instance);
CInstance* LayerInstance_Find(int32_t id);
// Destroys the instance with its destroy and clean-up events.
void LayerInstance_Destroy(CInstance* instance);
