#include "game/room_switch.h"

#include "core/debug_console.h"
#include "game/entry.h"

int32_t RoomSwitchCode = kRoomSwitchNone;

bool ProcessRoomSwitch()
{
    switch (RoomSwitchCode) {
    case kRoomSwitchNone:
        return false;
    case kRoomSwitchEndGame:
    case kRoomSwitchErrorEnd:
        g_GameStarted = false;
        return true;
    case kRoomSwitchRestart:
        EndGame();
        Run_Start();
        return false;
    default:
        RoomSwitchCode = kRoomSwitchNone;
        return false;
    }
}

void Run_Start()
{
    if (RoomSwitchCode == kRoomSwitchEndGame || RoomSwitchCode == kRoomSwitchErrorEnd) {
        NullConsole->Output("Game ended before loading first room\n");
        g_GameStarted = false;
        return;
    }
    RoomSwitchCode = kRoomSwitchNone;
}

void EndGame()
{
}
