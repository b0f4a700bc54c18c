// The running room and the room order as global built-in variables.
#pragma once

// room, room_first and room_last, in order.
void RegisterRoomOrderVariables();
// instance_count, instance_id and the running room's width, height,
// caption, speed and persistence, in order.
void RegisterRunningRoomVariables();
