// The runner's end of the authoring tool's debugger connection: a listening
// server (one client) on the debugger port, the announcement datagram to the
// tool, the per-frame service step that polls the connection and re-arms the
// breakpoints, the loop that holds the game while the debugger has it
// paused, and the dispatch of received debugger packets to the commands.
//
// Requests are {u32 0xBE11C0DE, u32 44, u32 total length, u32 command,
// payload}; replies {u32 0xBE11C0DE, u32 total length, u32 command, payload}.
// Everything runs on the main thread, except the dialog service thread that
// polls the connection while a modal dialog blocks it.
//
// The server listens on the loopback address unless options.ini names the
// tool's address; breakpoints and memory references sent by the tool are
// accepted only where they name a loaded instruction or a live object.
#pragma once

#include <cstdint>
#include <string>

#include "net/socket_table.h"

class hvServer;
class hvSocket;

// The link: its listening server. `enabled` is set once the server object
// exists; a link without it is never started.
struct DebuggerServer {
    bool enabled = false;
    hvServer* server = nullptr;
};

// The link of the run; null while there is no debugger server.
extern DebuggerServer* m_Debugger;

constexpr int32_t kDefaultDebuggerPort = 6502;
constexpr int32_t kDebugPingDefaultPort = 560339;

// Process-wide link state.
struct DebugLinkState {
    std::string debugIP;              // the tool's host for the announcement; empty for none
    int32_t debugIPPort = kDebugPingDefaultPort;
    int32_t pingSocket = -1;
    bool pingActive = false;
    int64_t lastPingTime = 0;
    bool connected = false;
    bool waitingForDebugger = false;
    bool breakpointsReceived = false;
    bool quitRequested = false;
    int32_t mouseInstance = -1;
    bool lastMouseState = false;
    int64_t lastServiceTime = 0;
};
extern DebugLinkState g_DebugLink;

// Creates the link and its server (stored in m_Debugger).
DebuggerServer* DebuggerServer_Create();
// Starts the server on the port: on the loopback address when `toolHost` is
// empty or names the loopback, else on all local addresses. A tool host (the
// options' "debugIP") also starts the announcement to it at `pingPort`.
bool DebuggerServer_Listen(DebuggerServer* server, const std::string& toolHost, int32_t pingPort, int32_t port);
// Destroys the server (and the debugger's client) and the link.
void DebuggerServer_Destroy(DebuggerServer* server);

// The service step: restores the code words, polls the connection (which
// handles the received packets), re-arms the breakpoints, announces, picks
// the instance under the mouse while paused and ends the link after a quit.
void Debug_Tick();
// The start-up wait: while the server has just started, services the link
// until the tool has connected and sent its breakpoints (or the game is
// closed), so that breakpoints hold from the game's first instruction.
void Debug_WaitAtStart();
// The network tick of every script socket and server.
void Network_Update();

// The pause loop; true when the debugger asked for a step.
bool Debug_WaitWhilePaused();
// Pausing holds the main loop (and suspends the profiler); resuming lets it
// run and brings its window forward.
void Debug_SetPaused(bool paused);
bool Debug_IsPaused();
void Debug_SetConnected(bool connected);
bool Debug_IsConnected();
// Called by the server when the debugger's client completes the handshake
// and when it goes away.
void Debug_ClientConnected();
void Debug_ClientGone();
// Handles one complete debugger packet of the connected client.
void ProcessDebugPacket(hvSocket* client, const uint8_t* bytes, int32_t length);
// After a restart: lets the breakpoints be armed again and arms them.
void Debug_ResumeBreakpoints();

// The main mouse button's state now (not waiting for a frame) and the
// pointer in window pixels; installed by the input side. Without it no
// instance is picked.
using DebugMouseReader = bool (*)(int32_t* windowX, int32_t* windowY);
void Debug_SetMouseReader(DebugMouseReader reader);

// While paused: a new press of the button picks the first instance of the
// running room (not deleted, deactivated or being destroyed) whose precise
// collision covers the pointer; its id (or -1) is the mouse instance.
void Debug_PickInstanceUnderMouse();

// Keep the link serviced while a modal dialog blocks the main thread: a
// service thread polls the connection every 16 ms (the profiler is
// suspended meanwhile). Breakpoint words stay restored until the dialog closes.
void Debug_StartDialogThread();
void Debug_StopDialogThread();
// True on the service thread (its requests must not use the renderer).
bool Debug_OnDialogThread();

// The announcement datagram to the tool.
void DebuggerCreateIPSocket();
void DebuggerDestroyIPSocket();
void PingIP();
