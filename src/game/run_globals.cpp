#include "game/run_globals.h"

#include "asset/font.h"
#include "core/main_loop_state.h"
#include "game/run_state.h"
#include "room/room_draw.h"
#include "room/run_commands.h"
#include "value/rvalue.h"
#include "vm/builtin_var_util.h"

RunGlobals g_RunGlobals;

void RunGlobals_Reset()
{
    VarHoldText(g_RunGlobals.captionScore, nullptr);
    VarHoldText(g_RunGlobals.captionLives, nullptr);
    VarHoldText(g_RunGlobals.captionHealth, nullptr);
    g_RunGlobals = RunGlobals{};
    RValue health;
    CreateStringRValue(&health, "Health: ");
    g_RunGlobals.captionHealth = health.pRefString;
}

void InitRunGlobals()
{
    RunGlobals_Reset();
    g_CursorSprite = -1;
    g_ViewCurrent = 0;
    g_ApplicationSurfaceShown = kApplicationSurfaceUnset;
    g_FontTexturePageSize = 1024;
    g_DrawFrameCounter = 0;
    g_MainLoop.drawEventsEnabled = true;
    g_MainLoop.debuggerPause = false;
    g_GameStarted = false;
    g_QuitReceived = false;
    // A game ended by game_end leaves its code behind; a restarted pass
    // starts with no room change pending, or it would end before its first room.
    RoomSwitchCode = kRoomSwitchNone;
}
