// The debugger link over loopback: the handshake, pause and resume, request
// framing (whole, malformed and unknown packets), batches, the quit that
// waits for the tool to go, and what a disconnection undoes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "debugger_test_support.h"
#include "data/buffer.h"
#include "data/buffer_table.h"
#include "game/main_loop.h"
#include "net/debug_commands.h"
#include "net/debug_messages.h"

namespace {

TEST_F(DebuggerLinkTest, ServerListensOnLoopbackOnlyAndTakesOneTool)
{
    OsSocketAddress local;
    // Asks the listening socket itself for its address, so this checks what was really bound and
    // not a setting.
    ASSERT_EQ(OsSocket_LocalAddress(m_Debugger->server->listening->mainSocket, local), 0);
    EXPECT_EQ(OsSocketAddress_Format(local), "127.0.0.1");

    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // A second tool is refused while the first is connected.
    ToolClient second(port);
    // The refused client reads these six bytes where an accepted one would read its greeting.
    EXPECT_EQ(second.ReadBytes(6), "ZK:BYE");
}

// Follows one pause from packet to main loop and back. The status requests in between both report
// the state and set the frame wait.
TEST_F(DebuggerLinkTest, PauseStatusAndResume)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());

    tool.Send(DebugPacket(kDebugCmdPause));
    ASSERT_TRUE(ServiceUntil([] { return Debug_IsPaused(); }));
    // The pause is kept in the main loop's own flag too, and the two must agree for the game to
    // stand still.
    EXPECT_TRUE(g_MainLoop.debuggerPause);

    // Status: paused, the echo, then the rest of the record; flag bit 1 turns the frame wait off.
    ReplyReader status(tool.Request(kDebugCmdStatus, Le32(77) + Le32(2)));
    EXPECT_EQ(status.U32(), kDebugMagic);
    // The size word counts the whole reply, header included.
    EXPECT_EQ(status.U32(), uint32_t(status.Size()));
    EXPECT_EQ(status.U32(), uint32_t(kDebugCmdStatus));
    EXPECT_EQ(status.U32(), 1u);
    EXPECT_EQ(status.U32(), 77u);
    EXPECT_FALSE(g_MainLoop.framePacingEnabled);

    tool.Send(DebugPacket(kDebugCmdResume));
    ASSERT_TRUE(ServiceUntil([] { return !Debug_IsPaused(); }));
    // With flags 0 the frame wait comes back on. Each status request sets it afresh from bit 1, so
    // 2 turns it off and 0 turns it on.
    ReplyReader running(tool.Request(kDebugCmdStatus, Le32(78) + Le32(0)));
    running.Skip(12);
    EXPECT_EQ(running.U32(), 0u);
    EXPECT_EQ(running.U32(), 78u);
    EXPECT_TRUE(g_MainLoop.framePacingEnabled);
}

TEST_F(DebuggerLinkTest, MalformedAndUnknownPacketsGetNoReply)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Unknown commands get no reply, so the log lines are the one sign that they were read. The
    // capture runs until the later request is answered, by which time both lines have been
    // written.
    testing::internal::CaptureStdout();
    // Unknown command numbers (5 is unused).
    tool.Send(DebugPacket(5));
    tool.Send(DebugPacket(22));
    // A header too short to hold a command, and one whose length is too small to frame.
    tool.Send(Le32(kDebugMagic) + Le32(kDebugRequestMarker) + Le32(12));
    EXPECT_TRUE(tool.Silent());

    // The link still answers after them (and had handled them all, in order,
    // before it answers).
    ReplyReader mouse(tool.Request(kDebugCmdMouseInstance));
    mouse.Skip(8);
    EXPECT_EQ(mouse.U32(), uint32_t(kDebugCmdMouseInstance));
    EXPECT_EQ(mouse.S32(), -1);
    EXPECT_TRUE(mouse.AtEnd());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ProcessDebugPacket called with unknown command 5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ProcessDebugPacket called with unknown command 22\n"), std::string::npos) << log;
}

TEST_F(DebuggerLinkTest, RequestCountsAreBoundedByTheRequest)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    // Claims a million instance ids but carries two: two records come back.
    ReplyReader r(tool.Request(kDebugCmdInstances, Le32(1000000) + Le32(uint32_t(-5)) + Le32(123456789)));
    r.Skip(12);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), uint32_t(-5));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 123456789u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());
}

TEST_F(DebuggerLinkTest, BatchRunsRequestCommandsOnly)
{
    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    testing::internal::CaptureStdout();
    // The batch payload is a count and then the commands, each with its own arguments. Neither of
    // these two is given arguments, so the command words stand side by side.
    ReplyReader r(tool.Request(kDebugCmdBatch, Le32(2) + Le32(kDebugCmdMouseInstance) + Le32(kDebugCmdBreakpoints)));
    const std::string log = testing::internal::GetCapturedStdout();
    r.Skip(8);
    EXPECT_EQ(r.U32(), uint32_t(kDebugCmdBatch));
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), uint32_t(kDebugCmdMouseInstance));
    EXPECT_EQ(r.S32(), -1);
    // A breakpoint list inside a batch is unknown there: its command word alone.
    EXPECT_EQ(r.U32(), uint32_t(kDebugCmdBreakpoints));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_NE(log.find("Debug_ReadCommand: unknown command 9\n"), std::string::npos) << log;
}

TEST_F(DebuggerLinkTest, QuitWaitsForTheToolToDisconnect)
{
    // Held by pointer so that the connection can be closed in the middle of the test by destroying
    // the client.
    auto tool = std::make_unique<ToolClient>(port);
    ASSERT_TRUE(tool->Handshake());
    tool->Send(DebugPacket(kDebugCmdQuit));
    ASSERT_TRUE(ServiceUntil([] { return g_DebugLink.quitRequested; }));
    // With the tool still connected, further service steps must leave the server in place. Only
    // the disconnection that follows lets the quit finish.
    for (int i = 0; i < 5; ++i) Debug_Tick();
    EXPECT_NE(m_Debugger, nullptr);

    tool.reset();
    EXPECT_TRUE(ServiceUntil([] { return m_Debugger == nullptr; }));
    EXPECT_FALSE(Debug_IsConnected());
}

TEST_F(DebuggerLinkTest, DisconnectionResumesAndForgetsTheSession)
{
    auto tool = std::make_unique<ToolClient>(port);
    ASSERT_TRUE(tool->Handshake());
    // Flags 3 include bit 1, so the frame wait goes off. Packets are handled in order, and once
    // the status reply is read the pause is known to be in effect too.
    tool->Send(DebugPacket(kDebugCmdPause) + DebugPacket(kDebugCmdStatus, Le32(1) + Le32(3)));
    tool->ReadReply();
    ASSERT_TRUE(Debug_IsPaused());
    ASSERT_FALSE(g_MainLoop.framePacingEnabled);

    tool.reset();
    ASSERT_TRUE(ServiceUntil([] { return !Debug_IsConnected(); }));
    // With the tool gone nobody could send a resume, so the disconnection itself must lift the
    // pause and bring the frame wait back.
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_TRUE(g_MainLoop.framePacingEnabled);

    // A new tool can connect afterwards.
    ToolClient again(port);
    EXPECT_TRUE(again.Handshake());
}

TEST_F(DebuggerLinkTest, ShortOrMismatchedHandshakeIsRefused)
{
    ToolClient tool(port);
    // Takes in the 18-byte greeting first, then answers it with a packet that the server must not
    // accept as a handshake.
    ASSERT_EQ(tool.ReadBytes(18).size(), 18u);
    tool.Send(Le32(0xCAFEBABE) + Le32(0xDEADB00C) + Le32(16) + Le32(0));
    EXPECT_TRUE(ServiceUntil([] { return m_Debugger->server->clientCount == 0; }));
    EXPECT_FALSE(Debug_IsConnected());
    // The refused client must have given up its place, since the server takes one tool at a time.
    ToolClient next(port);
    EXPECT_TRUE(next.Handshake());
}

TEST_F(DebuggerLinkTest, RepliesLargerThanTheSocketBuffersArriveWhole)
{
    // A script buffer of 4 MB and a batch asking for every page of it: an
    // 8 MB reply, read by the tool on its own thread meanwhile.
    const int32_t size = 4 << 20;
    const int32_t buffer = CreateBuffer(size, buffer_fixed, 1);
    // Every byte of a page holds the page number cut to 8 bits, so page 4095 is filled with 255. A
    // page that arrives in the wrong place then shows in its first byte.
    for (int32_t i = 0; i < size; ++i) GetBuffer(buffer)->data[i] = uint8_t(i / 1024);
    std::string payload;
    // 4 MB in pages of 1024 bytes makes 4096 pages, each asked for with a buffer index and a page
    // number.
    const int32_t pages = size / 1024;
    payload += Le32(1) + Le32(kDebugCmdBufferPages) + Le32(uint32_t(pages));
    for (int32_t p = 0; p < pages; ++p) payload += Le32(uint32_t(buffer)) + Le32(uint32_t(p));

    ToolClient tool(port);
    ASSERT_TRUE(tool.Handshake());
    tool.Send(DebugPacket(kDebugCmdBatch, payload));
    std::string reply;
    std::atomic<bool> done{false};
    // The reply does not fit the socket buffers, so sending and reading must go on together. The
    // tool reads on this thread while the main thread keeps servicing the link.
    std::thread reader([&] {
        reply = tool.ReadBlocking(5000);
        done = true;
    });
    // The 6 seconds outlast the reader's own limit of 5, so the servicing does not stop while the
    // reader is still waiting.
    ServiceUntil([&] { return done.load(); }, 6000);
    reader.join();
    DeleteBuffer(buffer);

    ReplyReader r(reply);
    r.Skip(4);
    ASSERT_EQ(r.U32(), uint32_t(reply.size()));
    r.Skip(4 + 4 + 4);
    EXPECT_EQ(r.U32(), uint32_t(pages));
    // The step of pages - 1 visits just the first page, 0, and the last, 4095, whose place depends
    // on all the records between them.
    for (int32_t p = 0; p < pages; p += pages - 1) {
        // Page records start at byte 24: five words up to the inner command, then the page count.
        // Each takes seven words and 1024 bytes, 1052 in all, so page 1 begins at 24 + 1052 =
        // 1076.
        ReplyReader page(reply.substr(24 + size_t(p) * (7 * 4 + 1024)));
        EXPECT_EQ(page.U32(), uint32_t(buffer));
        EXPECT_EQ(page.U32(), uint32_t(size));
        page.Skip(12);
        EXPECT_EQ(page.U32(), uint32_t(p) * 1024u);
        EXPECT_EQ(page.U32(), 1024u);
        EXPECT_EQ(uint8_t(page.Get<uint8_t>()), uint8_t(p));
    }
}

} // namespace

namespace {

// The announcement to the tool's address: one "ZKT:Ping" datagram behind the
// engine header every half second until the tool connects.
TEST(DebuggerAnnouncement, PingsTheToolUntilItConnects)
{
    // Plays the tool's side of the announcement. Binding to port 0 lets the system pick a free
    // port, which is read back and passed to the server as the ping target.
    const OsSocketHandle listener = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Datagram);
    ASSERT_EQ(OsSocket_Bind(listener, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)), 0);
    OsSocketAddress local;
    ASSERT_EQ(OsSocket_LocalAddress(listener, local), 0);
    DebuggerServer* link = DebuggerServer_Create();
    ASSERT_TRUE(DebuggerServer_Listen(link, "127.0.0.1", local.port, 0));
    ASSERT_TRUE(g_DebugLink.pingActive);

    // Services the link for up to 1.5 seconds and returns the first datagram that arrives, or an
    // empty string if none does. That spans about three announcement intervals.
    auto received = [&] {
        char buffer[64];
        std::string got;
        ServiceUntil([&] {
            OsPollEntry entry;
            entry.socket = listener;
            entry.wantRead = true;
            // Polls with a timeout of 0 so that the wait never blocks. The announcements are sent
            // by the same service steps, and a blocking read here would hold them up.
            if (OsSocket_Poll(&entry, 1, 0) != 1) return false;
            const int64_t n = OsSocket_RecvFrom(listener, buffer, sizeof buffer, nullptr);
            if (n > 0) got.assign(buffer, size_t(n));
            return n > 0;
        }, 1500);
        return got;
    };
    EXPECT_EQ(received(), Le32(0xDEADC0DE) + Le32(12) + Le32(8) + "ZKT:Ping");

    ToolClient tool(DebuggerPort());
    ASSERT_TRUE(tool.Handshake());
    EXPECT_FALSE(g_DebugLink.pingActive);
    EXPECT_EQ(g_DebugLink.pingSocket, -1);
    EXPECT_EQ(received(), "") << "no announcement once the tool is connected";

    DebuggerServer_Destroy(link);
    OsSocket_Close(listener);
}

} // namespace

namespace {

TEST(DebuggerServerStart, ABusyPortFailsSoTheNextCanBeTried)
{
    const OsSocketHandle busy = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Stream);
    // The system picks the port and this socket keeps it, so the first attempt to listen below is
    // certain to meet a port in use.
    ASSERT_EQ(OsSocket_Bind(busy, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0)), 0);
    ASSERT_EQ(OsSocket_Listen(busy, 1), 0);
    OsSocketAddress local;
    ASSERT_EQ(OsSocket_LocalAddress(busy, local), 0);

    DebuggerServer* link = DebuggerServer_Create();
    EXPECT_FALSE(DebuggerServer_Listen(link, "", kDebugPingDefaultPort, local.port));
    EXPECT_FALSE(g_DebugLink.waitingForDebugger);
    // The same server object is used again after the failure, so a failed attempt must leave it
    // fit for another. Port 0 then asks for any free port.
    EXPECT_TRUE(DebuggerServer_Listen(link, "", kDebugPingDefaultPort, 0));
    EXPECT_TRUE(g_DebugLink.waitingForDebugger);
    DebuggerServer_Destroy(link);
    EXPECT_EQ(m_Debugger, nullptr);
    OsSocket_Close(busy);
}

} // namespace

namespace {

// Kept outside the test because the mouse reader is a lambda without captures and can reach it
// only here.
bool g_ButtonDown = false;

TEST_F(DebuggerLinkTest, MousePickOncePerPressAndOnlyWhilePaused)
{
    Debug_SetMouseReader([](int32_t* x, int32_t* y) {
        *x = 5;
        *y = 5;
        return g_ButtonDown;
    });
    // The 9 is a marker. There is no instance under the pointer, so any pick overwrites it with
    // -1, and a 9 that is still there proves that no pick took place.
    g_DebugLink.mouseInstance = 9;
    g_ButtonDown = true;
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.mouseInstance, 9) << "a click while the game runs picks nothing";

    Debug_SetPaused(true);
    // The button has been down since before the pause. The press was not used up while the game
    // ran, so the first paused step still picks.
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.mouseInstance, -1) << "nothing under the pointer";
    g_DebugLink.mouseInstance = 9;
    Debug_Tick();
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.mouseInstance, 9) << "a held button picks once";
    // The release has to be seen by a service step of its own. Without the Debug_Tick between
    // them, the two presses would look like one held button.
    g_ButtonDown = false;
    Debug_Tick();
    g_ButtonDown = true;
    Debug_Tick();
    EXPECT_EQ(g_DebugLink.mouseInstance, -1);
    // The reader is global, so it is removed here to keep later tests from getting this one's
    // pointer.
    Debug_SetMouseReader(nullptr);
}

} // namespace
