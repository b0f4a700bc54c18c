// The effects manager as rooms drive it: prepared when a run starts, told of
// room starts and ends, stepped once per frame, and clearing the effects of
// every room's effect layers when the game ends. This build has no effect
// types yet: no layer carries an effect, so there is nothing to tell, step or
// clear.
#pragma once

namespace EffectsManager {
void Init();
// Calls the named event ("room_start", "room_end") on every active effect.
void BroadcastEvent(const char* event);
void ClearRoomEffects();
} // namespace EffectsManager

// The per-frame step of the effects on the current room's layers.
void FX_StepLayerEffects();
