/*
 * Defines the four entry points as functions that do nothing.
 */
#include "render/effects_manager.h"

namespace EffectsManager {

void Init() {}

void BroadcastEvent(const char*) {}

void ClearRoomEffects() {}

} // namespace EffectsManager

void FX_StepLayerEffects() {}
