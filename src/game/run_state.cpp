/*
 * Keeps the run flags and exit code, and ends the process after flushing.
 */
#include "game/run_state.h"

#include <cstdio>

#include "platform/process/process_exit.h"

int32_t g_ExitCode = 0;
bool g_GameStarted = false;
bool g_QuitReceived = false;

void Runner_EndProcess(int32_t code)
{
    g_ExitCode = code;
    std::fflush(nullptr);
    Process_Exit(code);
}
