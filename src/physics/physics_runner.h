// What the rest of the runner calls on physics: the world of a room as it
// starts, is copied and is cleared, the frame's step in place of the
// engine's own motion, and the release of an instance's body when the
// instance is freed.
#pragma once

class CInstance;
class CRoom;

// Gives a room whose data asks for physics its world (scale from the room,
// steps per second from the game or room speed, the room's whole-number
// gravity); nothing when it has one already or asks for none.
void Physics_RoomStarted(CRoom* room);
// Destroys the room's world, with the bodies and joints of its instances.
void Physics_RoomCleared(CRoom* room);
// Whether the current room has a world (its collisions are then physics
// contacts, not the engine's collision pass).
bool Physics_RoomHasWorld();
// Runs the frame's physics when the current room has a world; false (and
// nothing done) when it has none, so the caller runs the engine's motion.
bool Physics_HandleInstanceMovement(bool anyInstanceOnPath);
// Gives a new instance of an object with physics enabled (and a valid
// sprite) its body from the object's physics data, when the current room
// has a world.
void Physics_InstanceCreated(CInstance* instance);
// After an instance changed its object: the old body goes, and the new
// object's body comes when it has physics enabled.
void Physics_InstanceObjectChanged(CInstance* instance);
// Releases an instance's physics object (its joints and body with it).
void Physics_InstanceFreed(CInstance* instance);
// Frees every fixture definition (game end).
void Physics_FreeAll();
