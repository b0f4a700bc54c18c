// The update stage of a frame: the current room's instances move through one
// game step, event by event in a fixed order. After each stage the room's
// instance lists are brought up to date and a pending room change ends the
// stage.
#pragma once

#include <cstdint>

void DoUpdate();

// Frames per second of the current room (60 without a room; a speed below 1
// is repaired to 1 in the room itself).
int32_t Update_RoomSpeed();
