// Room changes between frames. A request only stores a code in
// RoomSwitchCode (room/run_commands.h); the update stage stops at its next
// cut point and the main loop calls ProcessRoomSwitch after presenting the
// frame. This unit starts and ends rooms with the exact order of events
// around them, carries persistent instances from room to room, keeps
// persistent rooms, and starts and ends whole runs.
#pragma once

#include <cstdint>

#include "room/run_commands.h"

// Reads the rooms and the room order of the loaded game data; false (with
// the message logged and kept as the load error) when the ROOM chunk is
// damaged or the room order is empty.
bool Room_Prepare();

// Carries out the pending change; true when the game has ended.
bool ProcessRoomSwitch();
// Ends the current room and starts the room with that index.
void SwitchRoom(int32_t index);
// gameStart is true only for the first room of a run.
void StartRoom(int32_t index, bool gameStart);
// gameEnd is true when the whole game ends.
void EndRoom(bool gameEnd);
// Starts a run after loading (and after a restart).
void Run_Start();
// Ends a run: room end and game end events, then every live room goes.
void EndGame();
