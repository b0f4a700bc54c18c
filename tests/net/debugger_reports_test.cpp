// What the runner keeps for the debugger between requests (the event queue,
// the log text, frame-rate samples) and the profiler's tree, status section
// and report file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "debugger_test_support.h"
#include "core/debug_console.h"
#include "core/profiler.h"
#include "game/game_header.h"
#include "net/debug_messages.h"

namespace {

// Built with an explicit size, because replies contain zero bytes that would otherwise end the
// string early.
std::string Bytes(const DebugReplyBuffer& out)
{
    return std::string(reinterpret_cast<const char*>(out.Data()), out.Size());
}

// Taking the section between frames also empties the profiler's tree, so a second call does not
// return the same data.
std::string Section()
{
    const std::vector<uint8_t> bytes = Profiler::TakeSection();
    return std::string(bytes.begin(), bytes.end());
}

// The event queue and the profiler are shared by the whole process. Messages are cleared before
// and after each test, and the profiler is shut down even when a test never started it.
class DebugReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Debug_ResetMessages();
        Debug_SetEventsPosted(true);
    }
    void TearDown() override
    {
        Debug_SetEventsPosted(false);
        Debug_ResetMessages();
        Profiler::Shutdown();
    }
};

TEST_F(DebugReportsTest, EventsAreCutQueuedUpToTheLimitAndEmptiedByTheirReply)
{
    Debug_AddMessage(kDebugEventDialog, "%s", std::string(600, 'e').c_str());
    // debug_event texts are queued as they are, not read as formats.
    Debug_AddMessageText(kDebugEventDialog, "100%s done");
    // Two events are already queued, so the loop starts at 2 and offers ten more than fit. The
    // surplus is dropped and the oldest events stay, as the first three read below show.
    for (int i = 2; i < kDebugEventLimit + 10; ++i) Debug_AddMessage(kDebugEventGameFlow, "Room switch from %s to %s", "a", "b");
    EXPECT_EQ(Debug_EventCount(), kDebugEventLimit);
    EXPECT_TRUE(Debug_EventsOverflowed());

    DebugReplyBuffer out;
    // The reply is a 16-bit count followed by a 16-bit kind and a text for each event. Writing it
    // empties the queue and clears the overflow mark.
    Debug_WriteEvents(out);
    ReplyReader r(Bytes(out));
    EXPECT_EQ(r.U16(), uint16_t(kDebugEventLimit));
    EXPECT_EQ(r.U16(), uint16_t(kDebugEventDialog));
    // The 600 characters were cut to 511.
    EXPECT_EQ(r.Text(), std::string(511, 'e'));
    EXPECT_EQ(r.U16(), uint16_t(kDebugEventDialog));
    EXPECT_EQ(r.Text(), "100%s done");
    EXPECT_EQ(r.U16(), uint16_t(kDebugEventGameFlow));
    EXPECT_EQ(r.Text(), "Room switch from a to b");
    EXPECT_EQ(Debug_EventCount(), 0);
    EXPECT_FALSE(Debug_EventsOverflowed());
}

TEST_F(DebugReportsTest, LogTextIsTheConsoleMemoryLogEmptiedBySending)
{
    DebugReplyBuffer empty;
    Debug_WriteLogText(empty);
    // An empty log is still a valid text item: length 1 and the zero byte alone.
    EXPECT_EQ(Bytes(empty), Le32(1) + std::string(1, '\0'));

    DebugConsole_SetMemoryLog(true);
    OutputConsole->Output("first\n");
    OutputConsole->Output("second\n");
    // Turning the memory log off stops the collecting but keeps the text gathered so far for the
    // next reply.
    DebugConsole_SetMemoryLog(false);
    DebugReplyBuffer out;
    Debug_WriteLogText(out);
    // The length is 6 + 7 + 1 = 14: both lines with their line breaks and the closing zero, which
    // the string takes from the literal.
    EXPECT_EQ(Bytes(out), Le32(14) + std::string("first\nsecond\n", 14));
    DebugReplyBuffer again;
    Debug_WriteLogText(again);
    EXPECT_EQ(Bytes(again), Le32(1) + std::string(1, '\0'));
}

TEST_F(DebugReportsTest, FrameRatesBySampleListOrAverage)
{
    // Older data without a sample: the average of nothing is the smallest int32.
    DebugReplyBuffer none;
    Debug_WriteFrameRate(none, false, 60);
    EXPECT_EQ(Bytes(none), Le32(0x80000000u));

    for (int i = 0; i < 130; ++i) Debug_RecordFrameRate(float(50 + (i % 2) * 20));
    DebugReplyBuffer list;
    Debug_WriteFrameRate(list, true, 59);
    ReplyReader r(Bytes(list));
    EXPECT_EQ(r.U32(), uint32_t(kDebugFrameRateSamples));
    EXPECT_EQ(r.F32(), 50.0f);
    EXPECT_EQ(r.F32(), 70.0f);
    // Two samples were read one by one; the rest are skipped to reach the number passed as the
    // last argument, which follows the list.
    r.Skip(4 * (kDebugFrameRateSamples - 2));
    EXPECT_EQ(r.S32(), 59);
    EXPECT_TRUE(r.AtEnd());

    // Sending the list has used up the earlier samples, so only these two count: (50 + 61) / 2 =
    // 55.5, which is cut to 55 and not rounded up.
    Debug_RecordFrameRate(50);
    Debug_RecordFrameRate(61);
    DebugReplyBuffer average;
    Debug_WriteFrameRate(average, false, 0);
    EXPECT_EQ(Bytes(average), Le32(55));
}

TEST_F(DebugReportsTest, ProbesFormATreeByPathAndTheSectionResetsIt)
{
    Profiler::Init(nullptr, 0, false);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    ASSERT_TRUE(g_ProfilerActive);
    // Gives five nodes in order of first opening: 0 the root, 1 region 4, 2 the script under it, 3
    // region 13, 4 the same script again. Nodes 2 and 4 share a key and differ only in their path.
    for (uint32_t region : {4u, 13u}) {
        Profiler::BeginProbe(kProfileRegion, region);
        Profiler::BeginProbe(kProfileCode, 7);  // the same script under both regions
        Profiler::EndProbe();
        Profiler::EndProbe();
    }
    Profiler::EndProbe();  // nothing open: no change
    // Read during the frame: a single 0 and nothing is reset.
    EXPECT_EQ(Section(), Le32(0));
    // The frame has to be closed before the section is taken, or the reply would again be a single
    // 0.
    Profiler::EndFrame();

    const std::vector<ProfileNode>& nodes = Profiler::Nodes();
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].firstChild, 1);
    EXPECT_EQ(nodes[1].nextSibling, 3);
    EXPECT_EQ(nodes[1].firstChild, 2);
    EXPECT_EQ(nodes[3].firstChild, 4);
    EXPECT_EQ(nodes[2].key, nodes[4].key);
    EXPECT_EQ(nodes[2].calls, 1u);

    ReplyReader r(Section());
    EXPECT_EQ(r.S32(), 1);
    r.Skip(12);
    EXPECT_EQ(r.S32(), 5);
    // Each node takes five 32-bit fields, starting with the key and the call count and ending with
    // the first child and next sibling.
    r.Skip(5 * 4);  // the root
    // The key joins kind and number: region 4 becomes 600004 and code 7 becomes 100007.
    EXPECT_EQ(r.U32(), 600004u);
    EXPECT_EQ(r.U32(), 1u);
    r.Skip(4);
    EXPECT_EQ(r.S32(), 2);
    EXPECT_EQ(r.S32(), 3);
    EXPECT_EQ(r.U32(), 100007u);
    // Passes the other four fields of node 2 and all of nodes 3 and 4: 16 + 40 = 56 bytes.
    r.Skip(4 * 4 + 2 * 5 * 4);
    EXPECT_EQ(r.U32(), 0u) << "no per-frame records for this data";
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(Profiler::FrameCount(), 0);
    // Only the root is left once the section has been taken.
    EXPECT_EQ(Profiler::Nodes().size(), 1u);
}

// A probe site left by an exception, or whose inner probes were left open,
// closes everything opened inside it.
TEST_F(DebugReportsTest, AProbeSiteClosesTheProbesLeftOpenInsideIt)
{
    Profiler::Init(nullptr, 0, false);
    Profiler::SetEnabled(true);
    Profiler::BeginFrame();
    {
        const ProfileProbe outer(kProfileCode, 3);
        try {
            const ProfileProbe site(kProfileRegion, kRegionHandleStep);
            // Opened without a matching close. The throw destroys site, which must close this
            // probe along with its own.
            Profiler::OpenProbe(kProfileBuiltin, 12);
            throw 1;
        } catch (int) {
        }
        // Also left open, for outer to close at the end of the block. Had the built-in 12 stayed
        // open, this one would have landed under it instead of beside the region.
        Profiler::BeginProbe(kProfileBuiltin, 13);
    }
    Profiler::EndFrame();
    const std::vector<ProfileNode>& nodes = Profiler::Nodes();
    ASSERT_EQ(nodes.size(), 5u);
    for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i].calls, 1u) << i;
    EXPECT_EQ(nodes[0].firstChild, 1);
    EXPECT_EQ(nodes[1].firstChild, 2) << "the step region under the code";
    EXPECT_EQ(nodes[2].firstChild, 3) << "the built-in under the region";
    EXPECT_EQ(nodes[2].nextSibling, 4) << "the later built-in beside the region, under the code";
    Profiler::SetEnabled(false);
}

TEST_F(DebugReportsTest, SuspendedOrDisabledProfilerMeasuresNothing)
{
    // Init alone does not start measuring, so BeginFrame leaves the profiler inactive. Below, it
    // is enabled but suspended, with the same result.
    Profiler::Init(nullptr, 0, false);
    Profiler::BeginFrame();
    EXPECT_FALSE(g_ProfilerActive);
    Profiler::SetEnabled(true);
    Profiler::SetSuspended(true);
    Profiler::BeginFrame();
    EXPECT_FALSE(g_ProfilerActive);
    Profiler::EndFrame();
    EXPECT_EQ(Section(), Le32(0));
    // Undone here so that the suspension does not carry over into later tests.
    Profiler::SetSuspended(false);
}

TEST_F(DebugReportsTest, ReportMergesProbesByKeyLargestFirst)
{
    // A writable array, because mkstemp replaces the X characters in place with the name it
    // picked.
    char path[] = "/tmp/zk_profile_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    Profiler_SetGamePath("/games/demo.win");
    // The report path is enough to have frames measured here; SetEnabled is not called.
    Profiler::Init(path, 0, false);
    ASSERT_EQ(Profiler::DumpPath(), path);
    Profiler::BeginFrame();
    // Recorded at the root, while the 2000 below is recorded inside region 4, so one key ends up
    // in two nodes. The report adds them up: 3000 + 2000 prints as 5.000, and over two calls as
    // 2.500.
    Profiler::AddSample(kProfileRegion, 0, 3000);
    Profiler::BeginProbe(kProfileRegion, 4);
    Profiler::AddSample(kProfileRegion, 0, 2000);
    Profiler::AddSample(kProfileRegion, 23, 100);
    Profiler::EndProbe();
    Profiler::EndFrame();
    Profiler::FinalDump();

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The text is already in memory, so the file can go before the checks and is not left behind
    // when one of them fails.
    std::remove(path);
    std::istringstream lines(text.str());
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "/games/demo.win (Win32)");
    std::getline(lines, line);
    EXPECT_EQ(line, "");
    std::getline(lines, line);
    EXPECT_EQ(line, "Frame Count:                   1");
    for (int i = 0; i < 4; ++i) std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 4), "CALL");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 18), "[HandleCollision] ") << "both HandleCollision nodes merged, largest first";
    EXPECT_NE(line.find(" 5.000 "), std::string::npos) << line;
    EXPECT_NE(line.find(" 2.500 "), std::string::npos) << line;
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 14), "[ProfileCode] ");
    // The 2100 added inside HandleStep does not lift it above the 100 of ProfileCode, so it comes
    // last.
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 13), "[HandleStep] ");
}

} // namespace
