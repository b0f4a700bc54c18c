// Code that ends with items still on its stack: running off its end or
// exiting, called from a script or by script_execute. What the items hold is
// let go when the code ends, the top value of a code run by script_execute
// still being its result. Code that returns or exits from inside a
// with-block lets go of the block's record, on both run loops.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// The bytes the allocator counts in use (debug_event's "DumpMemory").
const std::string kBytesUsed = Value("debug_event", {Text("DumpMemory"), Int(1)}) + "push.v stacktop.totalUsed\n";

// A fresh text of 1,000 characters under one of 500.
const std::string kLeftItems =
    Value("string_repeat", {Text("y"), Int(500)}) + Value("string_repeat", {Text("x"), Int(1000)});

// Runs `body` `count` times, counting in local `counter`.
std::string Repeat(const std::string& label, const std::string& counter, int count, const std::string& body)
{
    return "push.i 0\npop.v.i local." + counter + "\n" + label + ":\npush.l.v " + counter + "\npush.i " +
           std::to_string(count) + "\nset.i.v lt\nbf " + label + "_done\n" + body + "push.l.v " + counter +
           "\npush.i 1\nadd.i.v\npop.v.v local." + counter + "\nb " + label + "\n" + label + "_done:\n";
}

TEST(CodeEndsEndToEnd, ItemsCodeLeavesOnItsStackAreLetGoWhenItEnds)
{
    GameBuilder b;
    b.AddCode("qes_Script_runs_off", kLeftItems, 0, 0);
    b.AddScript("runs_off", "qes_Script_runs_off");
    b.AddCode("qes_Script_exits", kLeftItems + "exit.i\n", 0, 0);
    b.AddScript("exits", "qes_Script_exits");
    const std::string runsOff = Value("asset_get_index", {Text("runs_off")});
    const std::string exits = Value("asset_get_index", {Text("exits")});
    // Each way of ending, 2,000 times over: 3 MB of texts apiece if kept.
    const std::string create =
        kBytesUsed + "pop.v.v local.before\n" + Repeat("called", "i", 2000, Call("runs_off")) +
        Repeat("run_off", "j", 2000, Call("script_execute", {runsOff})) +
        Repeat("exited", "k", 1000, Call("script_execute", {exits})) + Say("<<") +
        Print(Value("string_length", {Value("script_execute", {runsOff})})) +
        Print(Value("string_length", {Value("script_execute", {exits})})) + Print(Value("runs_off")) +
        Print(kBytesUsed + "push.l.v before\nsub.v.v\n") + Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string between = Between(r.output);
    const size_t grownAt = between.rfind('\n', between.size() - 2);
    ASSERT_NE(grownAt, std::string::npos) << r.output;
    EXPECT_EQ(between.substr(0, grownAt + 1), "1000\n1000\n0\n") << r.output;
    EXPECT_LT(std::stoll(between.substr(grownAt + 1)), 1000000) << r.output;
}

// A script that returns a fresh text of 1,000 characters (`ending` "ret.v")
// or exits ("exit.i") from inside a with-block over object 1, for its first
// instance.
std::string EndsInsideWith(const std::string& ending)
{
    return "push.i 1\npushenv with_pop\nwith_body:\n" + Value("string_repeat", {Text("x"), Int(1000)}) +
           (ending == "exit.i" ? "popz.v\n" : "") + ending + "\nwith_pop:\npopenv with_body\nexit.i\n";
}

TEST(CodeEndsEndToEnd, ReturnsAndExitsInsideWithBlocksLetGoOfTheBlock)
{
    GameBuilder b;
    b.AddCode("qes_Script_returns_inside", EndsInsideWith("ret.v"), 0, 0);
    b.AddScript("returns_inside", "qes_Script_returns_inside");
    b.AddCode("qes_Script_exits_inside", EndsInsideWith("exit.i"), 0, 0);
    b.AddScript("exits_inside", "qes_Script_exits_inside");
    const std::string returnsInside = Value("asset_get_index", {Text("returns_inside")});
    const std::string exitsInside = Value("asset_get_index", {Text("exits_inside")});
    // Each way, 1,000 times over a block of 200 instances, whose record is
    // an array of 1,600 bytes: 1.6 MB apiece if kept.
    const std::string create =
        kBytesUsed + "pop.v.v local.before\n" + Repeat("returned", "i", 1000, Call("returns_inside")) +
        Repeat("run_returned", "j", 1000, Call("script_execute", {returnsInside})) +
        Repeat("exited", "k", 1000, Call("exits_inside")) +
        Repeat("run_exited", "l", 1000, Call("script_execute", {exitsInside})) + Say("<<") +
        Print(Value("string_length", {Value("returns_inside")})) +
        Print(Value("string_length", {Value("script_execute", {returnsInside})})) + Print(Value("exits_inside")) +
        Print("push.v self.id\n") + Print(kBytesUsed + "push.l.v before\nsub.v.v\n") + Say(">>") + GameEnd(0) +
        "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "qes_Object_tester_Create_0"}};
    ObjectDesc thing;
    thing.name = "thing";
    b.objects = {tester, thing};
    std::vector<int32_t> instances(200, 1);
    instances.push_back(0);
    AddRoomOfInstances(b, instances);
    for (const char* arguments : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments << r.output;
        const std::string between = Between(r.output);
        const size_t grownAt = between.rfind('\n', between.size() - 2);
        ASSERT_NE(grownAt, std::string::npos) << arguments << r.output;
        EXPECT_EQ(between.substr(0, grownAt + 1), "1000\n1000\nundefined\nref 100201\n") << arguments << r.output;
        EXPECT_LT(std::stoll(between.substr(grownAt + 1)), 1000000) << arguments << r.output;
    }
}

} // namespace
