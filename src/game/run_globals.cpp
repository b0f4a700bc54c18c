#include "game/run_globals.h"

#include "game/frame_stages.h"
#include "game/main_loop.h"

void InitRunGlobals()
{
    RunGlobals_Reset();
    g_DrawFrameCounter = 0;
    g_MainLoop.drawEventsEnabled = true;
    g_MainLoop.debuggerPause = false;
}
