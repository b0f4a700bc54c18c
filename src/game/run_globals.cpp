#include "game/run_globals.h"

#include <cmath>

#include "game/main_loop.h"

RunGlobals g_RunGlobals;

namespace {

void SetUndefined(RValue& v)
{
    FreeRValue(&v);
    InitUndefined(v);
}

} // namespace

void InitRunGlobals()
{
    RunGlobals& g = g_RunGlobals;
    g.score = 0;
    g.lives = -1;
    g.health = 100.0;
    g.showScore = true;
    g.showScoreSet = false;
    g.showLives = false;
    g.showHealth = false;
    SetUndefined(g.captionScore);
    SetUndefined(g.captionLives);
    SetUndefined(g.captionHealth);
    CreateStringRValue(&g.captionHealth, "Health: ");
    g.transitionKind = 0;
    g.cursorSprite = -1;
    g.viewCurrent = 0;
    g.gameId = 0;
    g.drawFrameCounter = 0;
    g_MainLoop.drawEventsEnabled = true;
    g_MainLoop.debuggerPause = false;
}

void RunGlobals_SetShowScore(double value)
{
    g_RunGlobals.showScore = std::nearbyint(value) > 0.5;
    g_RunGlobals.showScoreSet = true;
}
