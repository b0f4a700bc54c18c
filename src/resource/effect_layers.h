// The effects manager as rooms drive it: prepared when a run starts (the
// effect instances of every room's effect layers: layers with effect data,
// and layers named "effect_..." or "filter_..." which use the type "_" +
// name), stepped once per frame ("step" to the hosts of the current room's
// visible layers whose effect is enabled, at most once per instance and
// frame, then the sweep of temporary surfaces), told of room starts and ends,
// and cleared when the game ends so that a restart prepares them again.
// The room-side part lives with the resource built-ins, where rooms and
// effect types meet.
#pragma once

class CRoom;
struct CLayer;

namespace EffectsManager {
// Does nothing while already prepared.
void Init();
void SetupLayerEffect(CRoom* room, CLayer* layer);
// Once per update stage; nothing while no room is current.
void Step();
// Calls the named event ("room_start", "room_end") on every effect of the
// current room's effect layers, visible or not.
void BroadcastEvent(const char* event);
// Game end: every room's effect layers lose their effect, the temporary
// surfaces are freed and the next Init prepares everything again.
void ClearRoomEffects();
} // namespace EffectsManager

// The per-frame step of the effects on the current room's layers.
void FX_StepLayerEffects();
