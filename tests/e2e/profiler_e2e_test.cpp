// The profiler sees the running game: with "-profiledump" the report names
// the scripts, built-ins and engine regions a frame spent its time in; a
// debugging tool that switches profiling on receives the probe tree, keyed
// by path, in its status exchanges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "debugger_tool.h"
#include "game_snippets.h"

namespace {

// A walker that prints in its step and draws a rectangle in its draw event
// for 40 frames of a 60-frame-per-second room.
std::string WalkerGame(const std::string& header)
{
    return header + R"(
code walker_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code walker_step
)" + CountFrame() + Print("push.v global.frames\n") + UnlessFrame(40, "going") + GameEnd(0) + R"(going:
    exit.i
end

code walker_draw
)" + Call("draw_rectangle", {Int(0), Int(0), Int(8), Int(8), Int(0)}) + R"(    exit.i
end

object walker
    event 0 0 walker_create
    event 3 0 walker_step
    event 8 0 walker_draw
end

room first speed 60
    instance walker 0 0
end
)";
}

// The report's lines that begin with a name, by name.
std::map<std::string, std::string> ReportLines(const std::string& report)
{
    std::map<std::string, std::string> lines;
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(at, end - at);
        const size_t space = line.find(' ');
        if (space != std::string::npos) lines[line.substr(0, space)] = line;
        at = end + 1;
    }
    return lines;
}

TEST(ProfilerEndToEnd, TheReportNamesScriptsBuiltinsAndEngineRegions)
{
    const std::string report = ::testing::TempDir() + "zk_profile_report.txt";
    std::remove(report.c_str());
    const int port = FreePort();
    GameBuilder b;
    GameDescription_Parse(WalkerGame(DebuggedGameHeader("Profiled", port)), b);
    DebuggedRun runner(b, "-profiledump " + report + " 1");
    // A game built with debugging waits for the tool's breakpoints; the tool
    // then only stays connected.
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    tool.Command(9, U32(0));
    const RunnerResult& run = runner.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Dumping profile data to " + report + "\n"), std::string::npos) << run.output;

    const std::string text = FileBytes(report);
    std::remove(report.c_str());
    const auto lines = ReportLines(text);
    EXPECT_NE(text.find("Frame Count:"), std::string::npos) << text;
    for (const char* name : {"walker_step", "walker_draw", "show_debug_message", "draw_rectangle", "[DoAStep]",
                             "[HandleStep]", "[DrawRoom]", "[RoomSpeedSync]", "[UpdateActiveLists]"})
        EXPECT_EQ(lines.count(name), 1u) << name << "\n" << text;
    // 40 step events over the measured frames: about one call per frame.
    const std::string& step = lines.count("walker_step") ? lines.at("walker_step") : text;
    const double callsPerFrame = std::atof(step.substr(step.rfind(' ') + 1).c_str());
    EXPECT_GT(callsPerFrame, 0.9) << step;
    EXPECT_LT(callsPerFrame, 1.1) << step;
}

struct ProfileTree {
    int32_t frames = 0;
    std::vector<uint32_t> keys, firstChild, nextSibling, calls;
    // The keys of a node's children.
    std::vector<uint32_t> Children(size_t node) const
    {
        std::vector<uint32_t> out;
        for (int32_t c = int32_t(firstChild[node]); c >= 0; c = int32_t(nextSibling[size_t(c)])) out.push_back(keys[size_t(c)]);
        return out;
    }
    // The first node with a key, or -1.
    int32_t Find(uint32_t key) const
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return int32_t(i);
        return -1;
    }
};

ProfileTree ReadTree(Items& r)
{
    ProfileTree t;
    t.frames = r.S32();
    if (t.frames == 0) return t;
    r.at += 12;
    const int32_t count = r.S32();
    for (int32_t i = 0; count > 1 && i < count; ++i) {
        t.keys.push_back(r.U32());
        t.calls.push_back(r.U32());
        r.U32();
        t.firstChild.push_back(r.U32());
        t.nextSibling.push_back(r.U32());
    }
    return t;
}

TEST(ProfilerEndToEnd, AToolThatSwitchesProfilingOnReceivesTheProbeTree)
{
    const int port = FreePort();
    GameBuilder b;
    GameDescription_Parse(WalkerGame(DebuggedGameHeader("ProfiledLive", port)), b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    tool.Command(9, U32(0));

    // Profiling on (status flag bit 0); each later exchange carries what was
    // measured since the one before.
    ProfileTree tree;
    for (int i = 0; i < 500 && tree.keys.empty(); ++i) {
        Status status = AskStatus(tool, 1);
        if (!status.rest.Ok()) break;
        tree = ReadTree(status.rest);
        if (tree.keys.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(tree.keys.empty()) << runner.Finish().output;
    EXPECT_GT(tree.frames, 0);
    EXPECT_EQ(tree.keys[0], 0u) << "the root";

    // DoAStep holds the update's step region, which holds the step script,
    // which holds the built-in it calls.
    const int32_t doAStep = tree.Find(600021);
    ASSERT_GE(doAStep, 0);
    const int32_t handleStep = tree.Find(600004);
    ASSERT_GE(handleStep, 0);
    uint32_t script = 0;
    for (uint32_t key : tree.Children(size_t(handleStep)))
        if (key >= 100000 && key < 200000) script = key;
    ASSERT_NE(script, 0u) << "a script under HandleStep";
    const int32_t scriptNode = tree.Find(script);
    bool builtin = false;
    for (uint32_t key : tree.Children(size_t(scriptNode))) builtin = builtin || key < 100000;
    EXPECT_TRUE(builtin) << "a built-in under the script";

    AskStatus(tool, 0);
    EXPECT_EQ(runner.Finish().exitCode, 0) << runner.Finish().output;
}

} // namespace
