// The debugger's description of the loaded game (command 2): the code
// objects, the objects with their events, the scripts with their code
// ranges, the built-in function and variable names, the rooms with their
// creation code and the timelines with their moments, each section behind
// its tag. Code addresses are the addresses of the code objects' first
// words, which the tool sends back as breakpoint addresses. Also the debug
// side file as loaded (command 21).
#pragma once

#include "net/debug_reply.h"

// Section tags: four characters read from the most significant byte down.
inline constexpr uint32_t kDescTagVersion = 0x5645525F;   // VER_
inline constexpr uint32_t kDescTagCode = 0x434F4445;      // CODE
inline constexpr uint32_t kDescTagObjects = 0x4F424A5F;   // OBJ_
inline constexpr uint32_t kDescTagScripts = 0x53435254;   // SCRT
inline constexpr uint32_t kDescTagFunctions = 0x46554E43; // FUNC
inline constexpr uint32_t kDescTagRooms = 0x43434F44;     // CCOD
inline constexpr uint32_t kDescTagTimelines = 0x544D4C4E; // TMLN

// The payload of the command 2 reply (after its header).
void Debug_WriteGameDescription(DebugReplyBuffer& out);
// The whole command 21 reply: magic, total length, then the side file's
// bytes, or a u32 0 without one.
void Debug_WriteSideFile(DebugReplyBuffer& out);
