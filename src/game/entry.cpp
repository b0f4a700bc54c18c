/*
 * Runs the process from start to exit. Settings made once come before the loop; each pass of the
 * loop parses g_CommandLine into g_RunnerOptions, applies the options, then starts and plays a
 * game. The parse must come first, as the later steps read those options.
 */
#include "game/entry.h"

#include <algorithm>
#include <cstdlib>

#include "core/command_line.h"
#include "core/debug_console.h"
#include "core/timing.h"
#include "game/crash_reports.h"
#include "game/message_pump.h"
#include "game/room_switch.h"
#include "game/run_state.h"
#include "game/scheduler_resolution.h"
#include "game/startup.h"
#include "input/input_state.h"
#include "platform/process/process.h"
#include "vm/vm_branch.h"

bool MoveAtSignFile(const std::string& name)
{
    if (name.find('@') == std::string::npos) return false;
    std::string target;
    for (char c : name) {
        if (c == '@') {
            Process_MakeDirectory(target);
            target += '/';
        } else {
            target += c;
        }
    }
    // An existing target is not overwritten.
    return Process_RenameNoReplace(name, target);
}

// Console destinations chosen on the command line.
static void ApplyConsoleOptions()
{
    const RunnerOptions& o = g_RunnerOptions;
    DebugConsole_SetLogFile(0, o.outputFile.c_str());
    DebugConsole_SetLogFile(1, o.debugOutputFile.c_str());
    DebugConsole_EnableNullConsole(!o.debugOutputFile.empty());
    if (o.outputDebugString) DebugConsole_SetDebuggerOutput(true);
}

void MoveAtSignFiles()
{
    // A file that cannot be moved is left, and the rest are still tried.
    for (const std::string& name : Process_ListMovableFiles('@'))
        MoveAtSignFile(name);
}

int Runner_Main(int argc, const char* const* argv)
{
    g_ExitCode = 0;
    MessagePump_SetMainThread();
    g_VMProcessMessages = ProcessScriptMessages;
    Timing_SetMessagePump(ProcessMessages);
    g_CommandLine = CommandLine_FromArgv(argc, argv);
    MoveAtSignFiles();

    for (;;) {
        const std::string defaultGame = Process_ExecutableDirectory() + "data.win";
        // Set afresh before each parse, so the previous pass's game file does not carry over.
        g_RunnerOptions.gameFile = Process_FileReadable(defaultGame) ? defaultGame : std::string();
        ParseCommandLine(g_CommandLine.c_str());
        ApplyConsoleOptions();
        if (g_RunnerOptions.sleepMarginSet)
            Timing_SetSleepMargin(static_cast<uint32_t>(std::max(0, g_RunnerOptions.sleepMargin)));
        if (g_RunnerOptions.miniDump || g_RunnerOptions.fullMiniDump || g_RunnerOptions.headless)
            CrashReports_Install();
        if (!g_RunnerOptions.gameFile.empty())
            g_RunnerOptions.gameFile = Process_AbsolutePath(g_RunnerOptions.gameFile);

        RunnerStartEarly();
        if (!RunnerEarlyInit()) return 0;
        SetSchedulerResolution(kSchedulerPeriodMin);
        RunnerInit();
        if (!g_RunnerOptions.headless) {
            while (g_GameStarted) {
                IO_CopyTouchTable();
                RunMainLoopPass();
                ProcessMessages();
            }
        }
        if (!g_GameStarted) EndGame();
        // Leaving here skips ShutdownRunner, which is needed only when another pass follows.
        if (!BuildRestartCommandLine()) break;
        ShutdownRunner();
    }
    // The last pass leaves its tables and devices to the OS: freeing them one
    // by one would only delay the exit.
    FinishRunner();
    SetSchedulerResolution(0);
    Runner_EndProcess(g_ExitCode);
}
