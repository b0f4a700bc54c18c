#include "game/entry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/command_line.h"
#include "core/debug_console.h"
#include "core/load_save.h"
#include "core/timing.h"
#include "game/message_pump.h"
#include "game/room_switch.h"
#include "game/startup.h"
#include "input/input_state.h"
#include "platform/crash/crash_report.h"
#include "platform/process/process.h"
#include "platform/process/process_exit.h"
#include "vm/debug_lines.h"
#include "vm/vm_branch.h"

int32_t g_ExitCode = 0;
bool g_GameStarted = false;
bool g_QuitReceived = false;

void Runner_EndProcess(int32_t code)
{
    g_ExitCode = code;
    std::fflush(nullptr);
    Process_Exit(code);
}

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

namespace {

constexpr int32_t kTimerPeriodMin = 1;
constexpr int32_t kTimerPeriodMax = 1000000;

bool s_PeriodSet = false;
int32_t s_Period = 0;
uint32_t s_SavedSleepMargin = 0;

} // namespace

void SetSchedulerResolution(int32_t period)
{
    if (s_PeriodSet) {
        s_PeriodSet = false;
        MainConsole->Output("Unsetting previous scheduler resolution of %d\n", s_Period);
        Timing_SetSleepMargin(s_SavedSleepMargin);
    }
    if (period <= 0) return;
    period = std::max(std::min(period, kTimerPeriodMax), kTimerPeriodMin);
    s_Period = period;
    s_PeriodSet = true;
    MainConsole->Output("Setting scheduler resolution to %d\n", period);
    s_SavedSleepMargin = Timing_SleepMargin();
    Timing_SetSleepMargin(std::min(s_SavedSleepMargin, static_cast<uint32_t>(period)));
}

int32_t GetSchedulerResolution()
{
    return s_PeriodSet ? s_Period : -1;
}

static bool s_CrashHandlerInstalled = false;

// Until the game's name gives the save area, reports without "-minidumpdir"
// go to the working directory.
static void InstallCrashHandler()
{
    const RunnerOptions& o = g_RunnerOptions;
    s_CrashHandlerInstalled = true;
    CrashReportSettings settings;
    settings.directory = o.miniDumpDir.c_str();
    settings.fullDump = o.fullMiniDump;
    settings.scriptStack = WriteCallstackNames;
    Crash_Install(settings);
}

void CrashReports_FollowSaveArea()
{
    if (s_CrashHandlerInstalled && g_RunnerOptions.miniDumpDir.empty()) Crash_SetDirectory(SavePrePend().c_str());
}

void MoveAtSignFiles()
{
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
        g_RunnerOptions.gameFile = Process_FileReadable(defaultGame) ? defaultGame : std::string();
        ParseCommandLine(g_CommandLine.c_str());
        ApplyConsoleOptions();
        if (g_RunnerOptions.sleepMarginSet)
            Timing_SetSleepMargin(static_cast<uint32_t>(std::max(0, g_RunnerOptions.sleepMargin)));
        if (g_RunnerOptions.miniDump || g_RunnerOptions.fullMiniDump || g_RunnerOptions.headless)
            InstallCrashHandler();
        if (!g_RunnerOptions.gameFile.empty())
            g_RunnerOptions.gameFile = Process_AbsolutePath(g_RunnerOptions.gameFile);

        RunnerStartEarly();
        if (!RunnerEarlyInit()) return 0;
        SetSchedulerResolution(kTimerPeriodMin);
        RunnerInit();
        if (!g_RunnerOptions.headless) {
            while (g_GameStarted) {
                IO_CopyTouchTable();
                RunMainLoopPass();
                ProcessMessages();
            }
        }
        if (!g_GameStarted) EndGame();
        if (!BuildRestartCommandLine()) break;
        ShutdownRunner();
    }
    // The last pass leaves its tables and devices to the OS: freeing them one
    // by one would only delay the exit.
    FinishRunner();
    SetSchedulerResolution(0);
    Runner_EndProcess(g_ExitCode);
}
