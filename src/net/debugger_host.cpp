/*
 * Keeps one shared copy of the host's callbacks, null until set.
 */
#include "net/debugger_host.h"

namespace {

DebuggerHost g_Host;

} // namespace

void Debug_SetHost(const DebuggerHost& host)
{
    g_Host = host;
}

const DebuggerHost& Debug_Host()
{
    return g_Host;
}
