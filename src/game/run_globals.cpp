#include "game/run_globals.h"

#include "game/main_loop.h"

void InitRunGlobals()
{
    RunGlobals_Reset();
    g_MainLoop.drawEventsEnabled = true;
    g_MainLoop.debuggerPause = false;
}
