#include "game/startup.h"

#include "game/entry.h"
#include "game/load_game.h"

bool RunnerEarlyInit()
{
    return true;
}

void RunnerInit()
{
    RunnerLoadGame();
}

void RunMainLoopPass()
{
    g_GameStarted = false;
}

void EndGame()
{
}

void ShutdownRunner()
{
}
