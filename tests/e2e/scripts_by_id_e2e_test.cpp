// Scripts called by id while the game runs: script_execute hands on its
// further arguments, script_execute_ext those of an array from an offset
// and up to a count, and the event's own argument count is back afterwards.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Runs one game whose single object makes every call in its create event, then compares the text
// printed between the two markers. Two small scripts make the arguments visible: one returns how
// many it received, the other its first minus its second, so a wrong order or offset changes the
// result.
TEST(ScriptsByIdEndToEnd, ScriptsRunWithTheArgumentsTheCallHandsOn)
{
    const std::string count = Value("asset_get_index", {Text("count")});
    const std::string diff = Value("asset_get_index", {Text("diff")});
    const std::string arr = "push.v global.arr\n";
    // The array ends up as 50, 40, 30, 20, 5. Offset 3 therefore gives 20 - 5 = 15, and offset 1
    // gives 40 - 30 = 10 even though the count of 9 exceeds the four entries left. Offset 5 is
    // just past the end, so the script gets no arguments.
    const std::string create =
        Value("array_create", {Int(1), Int(50)}) + "pop.v.v global.arr\n" +
        Call("array_push", {arr, Int(40), Int(30), Int(20), Int(5)}) + Say("<<") +
        Print(Value("script_exists", {count})) + Print(Value("script_exists", {Int(0)})) +
        Print(Value("script_execute", {count, Int(1), Int(2), Int(3)})) + Print(Value("script_execute", {count})) +
        Print(Value("script_execute", {diff, Int(10), Int(3)})) +
        Print(Value("script_execute_ext", {count, arr})) + Print(Value("script_execute_ext", {count, arr, Int(1)})) +
        Print(Value("script_execute_ext", {count, arr, Int(0), Int(2)})) +
        Print(Value("script_execute_ext", {count, arr, Int(5)})) +
        Print(Value("script_execute_ext", {diff, arr, Int(3)})) +
        Print(Value("script_execute_ext", {diff, arr, Int(1), Int(9)})) + Print("push.v builtin.argument_count\n") +
        Say(">>") + GameEnd(0);
    const std::string game = GameHeader("ScriptsById", "speed 60") + R"(
code qes_Script_count
    push.v builtin.argument_count
    ret.v
end

code qes_Script_diff
    push.v -15.argument0
    push.v -15.argument1
    sub.v.v
    ret.v
end

script count qes_Script_count
script diff qes_Script_diff

code caller_create
)" + create + R"(    exit.i
end

object caller
    event 0 0 caller_create
end

room first
    instance caller 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The last 0 is the create event's own count, read after all the calls.
    EXPECT_EQ(Between(r.output), "1\n1\n3\n0\n7\n5\n4\n2\n0\n15\n10\n0\n") << r.output;
}

} // namespace
