// The debugger's commands: what each command number reads from a request,
// what it changes in the running game and the reply it builds. Direct
// commands act (and some answer) at once; request commands answer with
// their payload behind a reply header that repeats the command, and command
// 19 runs a batch of them.
#pragma once

#include <cstdint>
#include <vector>

#include "net/debug_request.h"

enum DebugCommand : uint32_t {
    kDebugCmdStatus = 1,
    kDebugCmdGameDescription = 2,
    kDebugCmdPause = 3,
    kDebugCmdResume = 4,
    kDebugCmdStep = 6,
    kDebugCmdInstances = 7,
    kDebugCmdStructs = 8,
    kDebugCmdBreakpoints = 9,
    kDebugCmdWatches = 10,
    kDebugCmdState = 11,
    kDebugCmdArrays = 12,
    kDebugCmdStructures = 13,
    kDebugCmdRestart = 14,
    kDebugCmdMouseInstance = 15,
    kDebugCmdBufferPages = 16,
    kDebugCmdSetElement = 17,
    kDebugCmdTextures = 18,
    kDebugCmdBatch = 19,
    kDebugCmdQuit = 20,
    kDebugCmdSideFile = 21,
};

// Runs one command whose payload `in` is positioned at (offset 16 of the
// request). True with the reply in `out` when the command answers.
bool Debug_RunCommand(uint32_t command, DebugRequest& in, DebugReplyBuffer& out);
// Appends one request command's reply payload (also for a batch entry);
// unknown numbers are logged and add nothing.
void Debug_ReadCommand(uint32_t command, DebugReplyBuffer& out, DebugRequest& in);

// Sets (or clears) the breakpoint at a code-word address. A breakpoint is
// accepted only at an instruction start of loaded code; an address already
// set keeps its first condition. False when refused or the table is full.
bool Debug_SetBreakpoint(uint64_t address, bool set, std::vector<uint8_t> condition);
// Empties the breakpoint table and frees the conditions.
void Debug_ClearBreakpoints();
// The condition bytes of the breakpoint at an address; null when it has none.
const std::vector<uint8_t>* Debug_BreakpointCondition(const uint32_t* address);

// Whether a reference sent by the tool names a live script object (struct,
// array, method or instance).
bool Debug_IsLiveObject(uint64_t reference);
