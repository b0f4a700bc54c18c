#include "net/debugger_link.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/debug_console.h"
#include "core/game_header_info.h"
#include "core/main_loop_state.h"
#include "core/profiler.h"
#include "core/timing.h"
#include "input/gesture_screen.h"
#include "input/main_window.h"
#include "net/debug_code_block.h"
#include "net/debug_commands.h"
#include "net/debug_messages.h"
#include "net/debug_overlay.h"
#include "net/debugger_host.h"
#include "net/hv_server.h"
#include "net/hv_socket.h"
#include "net/socket_types.h"
#include "object/instance.h"
#include "object/room_services.h"
#include "platform/socket/os_socket.h"
#include "vm/debugger_hooks.h"
#include "vm/vm_branch.h"
#include "vm/vm_context.h"
#include "vm/vm_exec.h"

DebuggerServer* m_Debugger = nullptr;
DebugLinkState g_DebugLink;

namespace {

constexpr int64_t kPingIntervalMicros = 500000;
// A reply the tool does not take within this time is abandoned.
constexpr int kReplySendTimeoutMs = 2000;

// The service thread that polls the connection while a modal dialog blocks
// the main thread.
struct DialogThread {
    std::thread thread;
    std::mutex lock;
    bool stop = false;
};
DialogThread* g_DialogThread = nullptr;
// Set on the service thread, which may answer the tool but not touch the
// renderer: the graphics belong to the main thread.
thread_local bool t_onDialogThread = false;
DebugMouseReader g_MouseReader = nullptr;

void ProcessHostMessages()
{
    if (const auto process = Debug_Host().processMessages) process();
}

bool HostQuitReceived()
{
    const auto quit = Debug_Host().quitReceived;
    return quit && quit();
}

bool IsLoopbackName(const std::string& host)
{
    return host.empty() || host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1";
}

// Sends the whole reply; a client that stops reading for longer than the
// time-out loses the rest (the poll then finds the connection broken).
void SendReply(hvSocket* client, const DebugReplyBuffer& reply)
{
    const uint8_t* at = reply.Data();
    size_t left = reply.Size();
    const int64_t start = Timing_Time();
    while (left > 0 && client->mainSocket != kOsInvalidSocket) {
        const int64_t sent = OsSocket_Send(client->mainSocket, at, left);
        if (sent > 0) {
            at += sent;
            left -= size_t(sent);
            continue;
        }
        if (OsSocket_LastError() != OsSocketError::WouldBlock) return;
        if (Timing_Time() - start > int64_t(kReplySendTimeoutMs) * 1000) return;
        OsPollEntry entry;
        entry.socket = client->mainSocket;
        entry.wantWrite = true;
        OsSocket_Poll(&entry, 1, 10);
    }
}

void PollServer()
{
    if (m_Debugger != nullptr && m_Debugger->server != nullptr) m_Debugger->server->Poll();
}

// Whether a breakpoint's condition asks for the stop: for layer-model data
// the condition runs, and the game stops when it fails or its result, read
// as a number, is above 0.5. Without a condition the game always stops.
bool ConditionHolds(const uint32_t* at)
{
    if (g_GameHeader.majorVersion < 2) return true;
    const std::vector<uint8_t>* condition = Debug_BreakpointCondition(at);
    if (condition == nullptr) return true;
    DebugRequest in(condition->data(), condition->size());
    RValue result;
    InitUnset(result);
    bool failed = false;
    Debug_ExecuteCode(in, &result, &failed);
    double value = 0;
    std::memcpy(&value, &result.val, sizeof value);
    FreeRValue(&result);
    return failed || value > 0.5;
}

// The interpreter stopped at an armed breakpoint or at the end of a step.
// The code words stay restored while the game is held; the interpreter runs
// the restored instruction and arms the breakpoints again.
void OnBreak(VMExecContext* ctx)
{
    const uint32_t* at = ctx->words + (ctx->pc >> 2);
    const bool stepped = g_StepState.mode >= 0 || g_StepState.breakRequested;
    g_StepState.mode = -1;
    g_StepState.breakRequested = false;
    Breakpoints_Restore();
    if (stepped || ConditionHolds(at)) {
        Profiler::SetSuspended(true);
        if (m_Debugger != nullptr) Debug_WaitWhilePaused();
    }
}

} // namespace

DebuggerServer* DebuggerServer_Create()
{
    auto* link = new DebuggerServer();
    link->server = new hvServer(false);
    link->enabled = true;
    m_Debugger = link;
    g_DebuggerTick = Debug_Tick;
    g_DebuggerStepCheck = Debug_StepCheck;
    g_VMBreakpointHit = OnBreak;
    return link;
}

bool DebuggerServer_Listen(DebuggerServer* server, const std::string& toolHost, int32_t pingPort, int32_t port)
{
    if (server == nullptr || !server->enabled || server->server == nullptr) return false;
    server->server->listenAddress = IsLoopbackName(toolHost)
                                        ? OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)
                                        : OsSocketAddress_Any(OsSocketFamily::IPv4, 0);
    if (server->server->Start(0, port, 1, true) != 0) return false;
    DebugLinkState& s = g_DebugLink;
    s.debugIP = toolHost;
    s.debugIPPort = pingPort;
    DebuggerCreateIPSocket();
    s.waitingForDebugger = true;
    return true;
}

void DebuggerServer_Destroy(DebuggerServer* server)
{
    if (server == nullptr) return;
    DebuggerDestroyIPSocket();
    delete server->server;
    if (m_Debugger == server) {
        m_Debugger = nullptr;
        g_DebuggerTick = nullptr;
        g_DebuggerStepCheck = nullptr;
        g_VMBreakpointHit = nullptr;
        g_DebuggerAttached = false;
        g_DebugLink = DebugLinkState();
    }
    delete server;
}

void DebuggerCreateIPSocket()
{
    DebugLinkState& s = g_DebugLink;
    if (s.debugIP.empty()) return;
    OutputConsole->Output("DebuggerCreateIPSocket\n");
    SocketLock lock;
    const int32_t slot = AllocSocketSlot();
    if (slot >= 0) {
        auto* socket = new hvSocket(eSocketType_udp);
        socket->id = slot;
        SocketTable[slot].socket = socket;
        if (socket->CreateOSSocket() != 0) {
            FreeSocket(slot);
            return;
        }
    }
    s.pingSocket = slot;
    s.pingActive = slot >= 0;
}

void DebuggerDestroyIPSocket()
{
    DebugLinkState& s = g_DebugLink;
    if (s.pingSocket >= 0) {
        OutputConsole->Output("DebuggerDestroyIPSocket %d\n", s.pingSocket);
        FreeSocket(s.pingSocket);
        s.pingSocket = -1;
    }
    s.pingActive = false;
}

void PingIP()
{
    DebugLinkState& s = g_DebugLink;
    const int64_t now = Timing_Time();
    if (now - s.lastPingTime <= kPingIntervalMicros) return;
    SocketLock lock;
    s.lastPingTime = now;
    OutputConsole->Output("PingIP %s Port:%d\n", s.debugIP.c_str(), s.debugIPPort);
    if (s.pingSocket < 0 || s.pingSocket >= kSocketTableSize || !SocketTable[s.pingSocket].inUse) return;
    hvSocket* socket = SocketTable[s.pingSocket].socket;
    if (socket == nullptr) return;
    static const char kPing[] = "ZKT:Ping";
    const int32_t sent = socket->SendUDP(s.debugIP, s.debugIPPort % 65536, reinterpret_cast<const uint8_t*>(kPing),
                                         int32_t(sizeof(kPing) - 1), true);
    OutputConsole->Output("---sent= %d\n", sent);
}

void Debug_Tick()
{
    if (m_Debugger == nullptr) return;
    const ProfileProbe probe(kProfileRegion, kRegionTickDebugger);
    DebugLinkState& s = g_DebugLink;
    s.lastServiceTime = Timing_Time();
    g_DebuggerLastServiceTime = s.lastServiceTime;
    Breakpoints_Restore();
    PollServer();
    if (m_Debugger == nullptr) return;
    RearmBreakpoints();
    if (s.waitingForDebugger && !Debug_IsPaused()) s.waitingForDebugger = false;
    if (s.pingActive) PingIP();
    if (Debug_IsPaused()) Debug_PickInstanceUnderMouse();
    if (!Debug_IsPaused()) {
        // The overlay's real frame rate; until the overlay measures frames,
        // the time between two service steps.
        static int64_t previous = 0;
        if (DebugOverlay_FpsReal() > 0)
            Debug_RecordFrameRate(DebugOverlay_FpsReal());
        else if (previous != 0 && s.lastServiceTime > previous)
            Debug_RecordFrameRate(float(1000000.0 / double(s.lastServiceTime - previous)));
        previous = s.lastServiceTime;
    }
    if (!s.connected && s.quitRequested) {
        OutputConsole->Output("Killing debug server\n");
        s.quitRequested = false;
        DebuggerServer_Destroy(m_Debugger);
    }
}

void Debug_WaitAtStart()
{
    DebugLinkState& s = g_DebugLink;
    if (m_Debugger == nullptr || !s.waitingForDebugger) return;
    OutputConsole->Output("Waiting for debugger to connect...\n");
    while (m_Debugger != nullptr && !HostQuitReceived() && (s.waitingForDebugger || !s.breakpointsReceived)) {
        Debug_Tick();
        ProcessHostMessages();
        Timing_Sleep(1000, false);
    }
}

void Network_Update()
{
    Network_Tick();
}

bool Debug_WaitWhilePaused()
{
    Debug_SetPaused(true);
    while (Debug_IsPaused() && m_Debugger != nullptr && !HostQuitReceived()) {
        Debug_PickInstanceUnderMouse();
        g_DebugLink.lastServiceTime = Timing_Time();
        g_DebuggerLastServiceTime = g_DebugLink.lastServiceTime;
        ProcessHostMessages();
        PollServer();
        if (g_StepState.mode >= 0) return true;
        // A paused game has nothing to do between requests.
        Timing_Sleep(1000, false);
    }
    return false;
}

void Debug_SetMouseReader(DebugMouseReader reader)
{
    g_MouseReader = reader;
}

void Debug_PickInstanceUnderMouse()
{
    if (g_MouseReader == nullptr) return;
    DebugLinkState& s = g_DebugLink;
    int32_t x = 0, y = 0;
    const bool down = g_MouseReader(&x, &y);
    if (down == s.lastMouseState) return;
    s.lastMouseState = down;
    if (!down) return;
    s.mouseInstance = -1;
    int32_t roomX = 0, roomY = 0;
    WindowToRoom(x, y, &roomX, &roomY);
    for (CInstance* instance = Room_FirstActive(); instance != nullptr; instance = instance->i_roomnext) {
        if (instance->m_Instflags & INSTANCE_SKIP_MASK) continue;
        if (instance->CollisionPoint(float(roomX), float(roomY), true)) {
            s.mouseInstance = instance->i_id;
            return;
        }
    }
}

// Resuming brings the game's window forward, past the tool's (only from the
// main thread: the window belongs to it).
void Debug_SetPaused(bool paused)
{
    Profiler::SetSuspended(paused);
    g_StepState.line = -1;
    g_StepState.source = nullptr;
    g_MainLoop.debuggerPause = paused;
    if (!paused && !Debug_OnDialogThread()) Window_BringForward();
}

bool Debug_IsPaused()
{
    return g_MainLoop.debuggerPause;
}

void Debug_SetConnected(bool connected)
{
    g_DebugLink.connected = connected;
    g_DebuggerAttached = connected;
    if (connected) {
        OutputConsole->Output("Debugger connected\n");
        return;
    }
    OutputConsole->Output("Debugger disconnected\n");
    g_MainLoop.framePacingEnabled = true;
    Profiler::SetEnabled(false);
}

bool Debug_IsConnected()
{
    return g_DebugLink.connected;
}

void Debug_ClientConnected()
{
    DebuggerDestroyIPSocket();
    Debug_SetConnected(true);
}

void Debug_ClientGone()
{
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    Debug_SetConnected(false);
}

void ProcessDebugPacket(hvSocket* client, const uint8_t* bytes, int32_t length)
{
    // The framing hands out whole packets; one whose header claims another
    // length, or that is too short for a command, is not a request.
    if (client == nullptr || bytes == nullptr || length < int32_t(kDebugRequestHeaderSize)) return;
    DebugRequest in(bytes, size_t(length));
    in.U32();
    in.U32();
    const uint32_t total = in.U32();
    const uint32_t command = in.U32();
    if (total != uint32_t(length)) return;
    if (command < kDebugCmdStatus || command > kDebugCmdSideFile || command == 5) {
        OutputConsole->Output("ProcessDebugPacket called with unknown command %d\n", int32_t(command));
        return;
    }
    DebugReplyBuffer reply(4096);
    if (Debug_RunCommand(command, in, reply)) SendReply(client, reply);
}

void Debug_ResumeBreakpoints()
{
    g_BreakpointsSuspended = false;
    RearmBreakpoints();
}

// The code words stay restored while a dialog is open: the main thread runs
// no code meanwhile, and breakpoints the tool clears or sets from the
// service thread then never leave a break word behind. Closing the dialog
// arms the table as it then stands.
void Debug_StartDialogThread()
{
    Profiler::SetSuspended(true);
    if (g_DialogThread != nullptr) return;
    Breakpoints_Restore();
    g_DialogThread = new DialogThread();
    DialogThread* t = g_DialogThread;
    t->thread = std::thread([t] {
        t_onDialogThread = true;
        for (;;) {
            PollServer();
            {
                std::lock_guard<std::mutex> hold(t->lock);
                if (t->stop) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
}

void Debug_StopDialogThread()
{
    Profiler::SetSuspended(Debug_IsPaused());
    if (g_DialogThread == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(g_DialogThread->lock);
        g_DialogThread->stop = true;
    }
    g_DialogThread->thread.join();
    delete g_DialogThread;
    g_DialogThread = nullptr;
    RearmBreakpoints();
}

bool Debug_OnDialogThread()
{
    return t_onDialogThread;
}
