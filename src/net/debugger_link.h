// The remote debugger's server and the per-frame network and profiler
// services as the runner drives them. The debugger itself is not built yet:
// a server record is created but never enabled, so the runner goes on
// without a debugger, and the debugger and profiler services do nothing.
// Network_Update runs the network tick of every script socket and server.
#pragma once

#include <cstdint>
#include <string>

#include "net/socket_table.h"

// The debugger's listening socket. `enabled` is set only when the socket
// layer has started.
struct DebuggerServer {
    bool enabled = false;
};

constexpr int32_t kDefaultDebuggerPort = 6502;

DebuggerServer* DebuggerServer_Create();
// Listens on the port at the given address (loopback when empty).
bool DebuggerServer_Listen(DebuggerServer* server, const std::string& address, int32_t port);
void DebuggerServer_Destroy(DebuggerServer* server);

void Debug_Tick();
void Network_Update();

// The profiler started at game start ("-profiledump" file and frame count)
// and its per-frame end.
void Profiler_Init(const std::string& reportFile, int32_t frames);
void Profiler_EndFrame();
