#include "game/load_game.h"

#include <cstdio>
#include <cstdlib>

#include "game/command_line.h"
#include "platform/process/process.h"

void RunnerLoadGame()
{
    const std::string& file = g_RunnerOptions.gameFile;
    if (file.empty() && g_RunnerOptions.headless) std::exit(1);
    if (file.empty() || !Process_FileReadable(file)) {
        std::fprintf(stderr, "Usage: runner [-game <game file>] [options]\n");
        std::fprintf(stderr, "Unable to find game!!: %s\n", file.c_str());
        std::exit(1);
    }
}
