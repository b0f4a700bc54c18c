#include "game/run_globals.h"

#include "core/main_loop_state.h"
#include "game/run_state.h"
#include "room/room_draw.h"
#include "room/run_commands.h"

void InitRunGlobals()
{
    RunGlobals_Reset();
    g_DrawFrameCounter = 0;
    g_MainLoop.drawEventsEnabled = true;
    g_MainLoop.debuggerPause = false;
    g_GameStarted = false;
    g_QuitReceived = false;
    // A game ended by game_end leaves its code behind; a restarted pass
    // starts with no room change pending, or it would end before its first room.
    RoomSwitchCode = kRoomSwitchNone;
}
