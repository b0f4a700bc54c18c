// Room changes between frames. A request only stores a code in
// RoomSwitchCode; the update stage stops at its next cut point and the main
// loop calls ProcessRoomSwitch after presenting the frame.
#pragma once

#include <cstdint>

constexpr int32_t kRoomSwitchNone = -1;
constexpr int32_t kRoomSwitchEndGame = -100;
constexpr int32_t kRoomSwitchRestart = -200;
constexpr int32_t kRoomSwitchErrorEnd = -400;

// -1 none, 0 or more the next room, -100 end, -200 restart, -400 end after an error.
extern int32_t RoomSwitchCode;

// Carries out the pending change; true when the game has ended.
bool ProcessRoomSwitch();
// Starts a run after loading (and after a restart).
void Run_Start();
// Ends a run: room end and game end events.
void EndGame();
