/*
 * Lets a script flip runtime debugging switches or read figures about the process by keyword.
 * F_DebugEvent creates the result struct, finds the keyword in a table and calls its handler with
 * that struct; handlers that report add members to it, the others change global state that
 * outlasts the call. Afterwards the keyword is passed on as a debugger message.
 */
#include "game/debug_event.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/debug_console.h"
#include "core/debug_events.h"
#include "core/memory_manager.h"
#include "value/arg_fetchers.h"
#include "value/builtin_function_table.h"
#include "value/property_model.h"
#include "value/script_object.h"
#include "vm/gc_collector.h"
#include "vm/runtime_error_text.h"
#include "vm/vm_context.h"

namespace {

struct DebugEventArgs {
    ScriptObject* out;
    bool quiet;
};

// Callback for MemoryManager::DumpUsage; user must be the ScriptObject that DumpMemory passes
// along.
void AddUsage(void* user, const char* key, uint64_t value)
{
    static_cast<ScriptObject*>(user)->AddInt64(key, static_cast<int64_t>(value));
}

void DumpMemory(const DebugEventArgs& a) { MemoryManager::DumpUsage(AddUsage, a.out, a.quiet); }

// Ends the process through the crash handler, which writes the crash report.
void CrashNow(const DebugEventArgs&) { std::raise(SIGABRT); }

void TraceOn(const DebugEventArgs&) { VM_SetTrace(true); }
void TraceOff(const DebugEventArgs&) { VM_SetTrace(false); }
void BadRefsIgnore(const DebugEventArgs&) { g_VMBadRefsIgnore = true; }
void BadRefsCrash(const DebugEventArgs&) { g_VMBadRefsIgnore = false; }
void GcThreadOn(const DebugEventArgs&) { GCSetMultithreaded(true); }
void GcThreadOff(const DebugEventArgs&) { GCSetMultithreaded(false); }
void OutputDebugOn(const DebugEventArgs&) { DebugConsole_SetDebuggerOutput(true); }
void OutputDebugOff(const DebugEventArgs&) { DebugConsole_SetDebuggerOutput(false); }
void BreakOnError(const DebugEventArgs&) { g_BreakOnError = true; }
void ResourceCounts(const DebugEventArgs& a) { DebugEvent_ResourceCounts(a.out, a.quiet); }

void GetUsedMem(const DebugEventArgs& a)
{
    const int64_t bytes = DebugEvent_PrivateBytes();
    if (bytes >= 0)
        a.out->AddInt64("usedMem", bytes);
    else
        a.out->AddReal("usedMem", -1);
}

struct Keyword {
    const char* text;
    size_t compared;   // the keyword matches any text beginning with this many of its characters
    void (*act)(const DebugEventArgs&);
};

// The compared length may be shorter than the text: "DumpMe" already runs DumpMemory, and
// "MultithreadGCOf" is enough for the Off switch. Longer input such as "CrashNow2" matches too.
const Keyword kKeywords[] = {
    {"DumpMemory", 6, DumpMemory},
    {"CrashNow", 8, CrashNow},
    {"VMTraceOn", 9, TraceOn},
    {"VMTraceOff", 10, TraceOff},
    {"VMBadRefsIgnore", 15, BadRefsIgnore},
    {"VMBadRefsCrash", 14, BadRefsCrash},
    {"MultithreadGCOn", 15, GcThreadOn},
    {"MultithreadGCOff", 15, GcThreadOff},
    {"OutputDebugOn", 13, OutputDebugOn},
    {"OutputDebugOff", 14, OutputDebugOff},
    {"BreakOnError", 12, BreakOnError},
    {"ResourceCounts", 14, ResourceCounts},
    {"GetUsedMem", 10, GetUsedMem},
};

void F_DebugEvent(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The old value is released before the new struct takes its place, and the struct must exist
    // before a handler adds to it.
    FreeRValue(&result);
    NewPlainStruct(&result);
    // Without a keyword there is nothing to act on: the result stays an empty struct.
    if (argc < 1) return;
    const char* keyword = HVGetString(args, 0);
    // The flag counts only with exactly two arguments; otherwise the handler is not quiet.
    const bool quiet = argc == 2 && HVGetBool(args, 1);
    const DebugEventArgs a{result.pObj, quiet};
    for (const Keyword& k : kKeywords) {
        if (std::strncmp(keyword, k.text, k.compared) == 0) {
            k.act(a);
            break;
        }
    }
    // Sent even when no keyword matched.
    Debug_AddMessageText(kDebugEventDialog, keyword);
}

} // namespace

int64_t DebugEvent_PrivateBytes()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    // Stays -1 when no line matches, which the return below passes on as a failure. A line of 2048
    // kB gives 2097152 bytes.
    long long kilobytes = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "RssAnon: %lld kB", &kilobytes) == 1) break;
    }
    std::fclose(f);
    return kilobytes < 0 ? -1 : static_cast<int64_t>(kilobytes) * 1024;
}

void RegisterDebugEventFunction()
{
    AddBuiltinFunction("debug_event", F_DebugEvent, -1);
}
