/*
 * Passes the command line's crash report choices to the crash handler, and later moves reports to
 * the save area when no directory was chosen.
 */
#include "game/crash_reports.h"

#include "core/command_line.h"
#include "core/load_save.h"
#include "platform/crash/crash_report.h"
#include "vm/debug_lines.h"

namespace {

bool s_CrashHandlerInstalled = false;

} // namespace

void CrashReports_Install()
{
    const RunnerOptions& o = g_RunnerOptions;
    // CrashReports_FollowSaveArea does nothing unless this is set.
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
