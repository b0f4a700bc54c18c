// debug_event(keyword, [quiet]): the debugging switchboard. The keyword is
// matched by prefix against a fixed table (the first match acts): memory
// usage, a deliberate crash, the instruction trace, bad-reference handling,
// the collector's worker thread, console copies to the debugger output,
// stopping in a native debugger on errors, resource counts and the
// process's private memory. The result is a new struct holding whatever the
// keyword reports (empty for the others); the keyword also goes to the
// remote debugger as an event.
#pragma once

#include <cstdint>

class ScriptObject;

// Fills a struct with the resource-count members, and writes them to the
// debug console unless quiet.
void DebugEvent_ResourceCounts(ScriptObject* out, bool quiet);

// The process's private (anonymous resident) memory in bytes; -1 when it cannot be read.
int64_t DebugEvent_PrivateBytes();

void RegisterDebugEventFunction();
