// Particle systems in rooms: creating and destroying systems together with
// the particle-system layer elements that place them in the current room
// (games with layers), moving a system to another layer or depth, and
// carrying systems across a room change.
//
// In games with layers every system has an element in the current room:
// on the layer it was created on, or on the dynamic layer of its depth.
// At room end each system forgets its element and remembers the name of its
// layer (systems not created persistent are destroyed); at the next room
// start it gets an element on the layer of that name (created at the
// system's depth when missing) or on the dynamic layer of its depth.
// Legacy games place systems by depth alone; only the depth queue and the
// element step of ParticleSystem_Reset act there, as they do not look at
// the kind of game. Main thread only.
#pragma once

#include <cstdint>

class CRoom;

// A new system: layer id -1 places it on the dynamic layer at depth 0 of the
// current room; another id names a layer of the room that layer operations
// address. -1 when that layer is not found (nothing is created then).
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
// Frees the system's particles and emitters and restores its settings; with
// moveToDepth0 its element goes to a layer of depth 0 unless it is on one.
void ParticleSystem_Reset(int32_t index, bool moveToDepth0);
void ParticleSystem_Destroy(int32_t index);
// Destroys every system and frees the table.
void ParticleSystem_DeleteAll();

// The id of the layer holding the system's element in the current room, or -1.
int32_t ParticleSystem_GetLayer(int32_t index);
// Moves the system's element to a layer of the current room, or to the
// dynamic layer of the system's depth when that layer is not there.
void ParticleSystem_SetLayer(int32_t index, int32_t layerId);
// Sets the depth and queues the system for re-placement at that depth.
void ParticleSystem_SetDepth(int32_t index, float depth);
// Re-places every queued system on the dynamic layer of its depth (run by
// the update of the active lists) and empties the queue.
void ParticleSystem_ProcessDepthQueue();
// Systems waiting in the depth queue.
int32_t ParticleSystem_DepthQueueLength();

// Room end and start of games with layers.
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// The room that layer operations address: the target room when one is set
// and exists, else the current room (null when there is none).
CRoom* ParticleSystem_LayerRoom();
// Puts an element on the dynamic layer at a depth of the current room
// (creating the layer), gives it an id and instantiates it; the element's id,
// or -1 (the element given back to its pool) when there is no current room.
int32_t ParticleSystem_AddElementAtDepth(int32_t depth, int32_t systemIndex);
