#include "net/debugger_link.h"

#include "net/socket_table.h"

DebuggerServer* DebuggerServer_Create()
{
    return new DebuggerServer();
}

bool DebuggerServer_Listen(DebuggerServer* server, const std::string&, int32_t)
{
    return server && server->enabled;
}

void DebuggerServer_Destroy(DebuggerServer* server)
{
    delete server;
}

void Debug_Tick() {}

void Network_Update()
{
    Network_Tick();
}

void Profiler_Init(const std::string&, int32_t) {}

void Profiler_EndFrame() {}
