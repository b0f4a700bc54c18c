// Ordinary game code never crashes the runner: values read from structs
// stay owned by the struct, array writes far out of range and values nested
// too deep give script errors, and the runner's limits hold against what a
// game asks for. The suite also runs against the AddressSanitizer runner.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// try { body } catch (e) { print(e.message) }.
std::string PrintCaught(const std::string& label, const std::string& body)
{
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
           Print("push.l.v e\npush.v stacktop.message\n") + label + "_end:\n";
}

// One tester instance whose create event prints "<<", runs `code`, prints
// ">>" and ends the game; script 100000 "two" returns the text "two".
GameBuilder TesterGame(const std::string& code)
{
    GameBuilder b;
    b.AddCode("qes_Script_two", Text("two") + "ret.v\n");
    b.AddScript("two", "qes_Script_two");
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n");
    AddTesterRoom(b, "tester_create");
    return b;
}

std::string RunBetween(GameBuilder& b)
{
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Between(r.output);
}

TEST(RobustnessEndToEnd, StructMembersOfEveryKindStayOwnedByTheStructThroughEveryReadAndWrite)
{
    struct Member {
        const char* kind;
        std::string push;    // pushes the member's value
        std::string shown;   // how the member prints
    };
    const Member members[] = {
        {"string", Text("two"), "two"},
        {"number", Real("2.5"), "2.50"},
        {"int64", "push.l 5000000000\nconv.l.v\n", "5000000000"},
        {"int32", Int(7), "7"},
        {"bool", Value("bool", {Int(1)}), "1"},
        {"undefined", "push.v builtin.undefined\n", "undefined"},
        {"array", Value("@@NewQESArray@@", {Text("x"), Text("y")}), "[ \"x\",\"y\" ]"},
        {"struct", Value("@@NewObject@@", {Text("k"), Text("inner")}), "inner"},
        {"method", Value("method", {"push.v builtin.undefined\n", Int(100000)}), "two"},
    };
    // For each kind: s = { b : value }; then "b" in s, s.b, s[$ "b"] twice,
    // a keyed write of the same member, "b" in s again, a collection and
    // s.b read once more. A method member is shown by calling it, a struct
    // member by its own member k.
    std::string code;
    std::string expected;
    for (const Member& m : members) {
        const std::string kind = m.kind;
        const auto show = [&](const std::string& read) {
            if (kind == "method") return Print("push.v builtin.undefined\n" + read + "call.v 0\n");
            if (kind == "struct") return Print(read + "push.v stacktop.k\n");
            return Print(read);
        };
        const std::string member = "push.l.v s\npush.v stacktop.b\n";
        const std::string keyed = Text("b") + "push.l.v s\npush.v -10.x\n";
        code += Say(kind);
        code += Value("@@NewObject@@", {Text("b"), m.push}) + "pop.v.v local.s\n";
        code += Print(Text("b") + "push.l.v s\nset.v.v 11\nconv.b.v\n");
        code += Print(Text("c") + "push.l.v s\nset.v.v 11\nconv.b.v\n");
        code += show(member) + show(keyed) + show(keyed);
        code += keyed + "pop.v.v local.copy\n";
        code += "push.l.v copy\n" + Text("b") + "push.l.v s\npop.v.v -10.x\n";
        code += Print(Text("b") + "push.l.v s\nset.v.v 11\nconv.b.v\n");
        code += Call("gc_collect") + show(member);
        expected += kind + "\n1\n0\n" + m.shown + "\n" + m.shown + "\n" + m.shown + "\n";
        expected += "1\n" + m.shown + "\n";
    }
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

TEST(RobustnessEndToEnd, ArrayWritesAtTheLargestIndexGiveAScriptErrorThroughEveryGrowthPath)
{
    const std::string big = Int(2147483647);
    const auto tooLarge = [](const char* size) {
        return std::string("Array size ") + size + " is too large: an array holds at most 268435456 elements";
    };
    const std::string newArray = Value("array_create", {Int(2)});
    struct Path {
        const char* name;
        std::string body;      // a write into the two-element array in self.a, global.a or local.a
        std::string array;     // the variable whose length is printed afterwards
        std::string message;
    };
    const std::string store = "push.i 2147483647\n";
    const Path paths[] = {
        {"global", Int(1) + store + "pop.v.v global.a[]\n", "global.a", tooLarge("2147483648")},
        {"instance", Int(1) + store + "pop.v.v self.a[]\n", "self.a", tooLarge("2147483648")},
        {"local", Text("x") + store + "pop.v.v local.a[]\n", "local.a", tooLarge("2147483648")},
        {"fast local", Int(1) + store + "pop.v.v local.a[]\n", "local.a", tooLarge("2147483648")},
        {"fused local", "push.l.v one\npush.l.v big\nconv.v.i\npop.v.v local.a[]\n", "local.a", tooLarge("2147483648")},
        {"keyed", Int(1) + big + "push.v self.a\npop.v.v -10.x\n", "self.a", tooLarge("2147483648")},
        {"array_set", Call("array_set", {"push.v self.a\n", big, Int(1)}), "self.a", tooLarge("2147483648")},
        {"array_copy", Call("array_copy", {"push.v self.a\n", big, "push.v global.a\n", Int(0), Int(1)}), "self.a",
         tooLarge("2147483648")},
        {"array_resize", Call("array_resize", {"push.v self.a\n", big}), "self.a", tooLarge("2147483647")},
        {"array_insert", Call("array_insert", {"push.v self.a\n", big, Int(1)}), "self.a", tooLarge("2147483648")},
        {"outer dimension", Int(1) + "push.v self.a\n" + store + "pushac.e\npush.i 0\npopaf.e\n", "self.a",
         tooLarge("2147483648")},
        {"inner dimension", Int(1) + "push.v self.a\npush.i 0\npushac.e\n" + store + "popaf.e\n", "self.a",
         tooLarge("2147483648")},
        {"array_create", Value("array_create", {big}) + "pop.v.v self.a\n", "self.a", tooLarge("2147483647")},
    };
    std::string code = big + "pop.v.v local.big\n" + Int(1) + "pop.v.v local.one\n";
    std::string expected;
    for (const Path& p : paths) {
        code += newArray + "pop.v.v global.a\n" + newArray + "pop.v.v self.a\n" + newArray + "pop.v.v local.a\n";
        code += Say(p.name) + PrintCaught("caught" + std::to_string(&p - paths), p.body);
        code += Print(Value("array_length", {"push.v " + p.array + "\n"}));
        expected += std::string(p.name) + "\n" + p.message + "\n2\n";
    }
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

// local.<name> = 0, then `levels` times local.<name> = [local.<name>].
std::string Nest(const std::string& name, int levels)
{
    const std::string label = "nest_" + name;
    return Int(0) + "pop.v.v local." + name + "\n" + Int(levels) + "pop.v.v local.left\n" + label + ":\n" +
           Value("array_create", {Int(1), "push.l.v " + name + "\n"}) + "pop.v.v local." + name + "\n" +
           "push.l.v left\npush.i 1\nsub.i.v\npop.v.v local.left\npush.l.v left\npush.i 0\nset.i.v gt\nbt " + label +
           "\n";
}

TEST(RobustnessEndToEnd, ValuesNestedDeeperThanTheWalkLimitGiveAScriptErrorInsteadOfOverflowingTheStack)
{
    const std::string tooDeep = "value nested deeper than 4096 levels";
    // 4096 levels print and compare; one more, and 100000, give the error.
    std::string code = Nest("a", 4096) + Nest("b", 4096) + Nest("c", 4097) + Nest("d", 4097) + Nest("g", 100000) +
                       Nest("h", 100000);
    code += Print(Value("string_length", {Value("string", {"push.l.v a\n"})}));
    code += Print(Value("array_equals", {"push.l.v a\n", "push.l.v b\n"}));
    code += PrintCaught("c_text", Call("string", {"push.l.v c\n"}));
    code += PrintCaught("c_equal", Call("array_equals", {"push.l.v c\n", "push.l.v d\n"}));
    code += PrintCaught("g_text", Call("show_debug_message", {"push.l.v g\n"}));
    code += PrintCaught("g_equal", Call("array_equals", {"push.l.v g\n", "push.l.v h\n"}));
    // The values are intact after the errors.
    code += Print(Value("array_length", {"push.l.v g\n"}));
    GameBuilder b = TesterGame(code);
    EXPECT_EQ(RunBetween(b), "16385\n1\nstring :: " + tooDeep + "\narray_equals :: " + tooDeep + "\nstring :: " +
                                 tooDeep + "\narray_equals :: " + tooDeep + "\n1\n");
}


// The smallest integer as a string position counts as position 1, and a room
// whose size in the game file is the smallest integer runs and is drawn
// (its frames are shown before the values are printed).
TEST(RobustnessEndToEnd, TheSmallestIntegerAsAPositionOrARoomSizeIsHandledWithoutOverflow)
{
    const std::string least = "push.i -2147483648\nconv.i.v\n";
    std::string code = Print(Value("string_copy", {Text("abc"), least, Int(2)}));
    code += Print(Value("string_char_at", {Text("abc"), least}));
    code += Print(Value("string_ord_at", {Text("abc"), least}));
    code += Print(Value("string_insert", {Text("x"), Text("abc"), least}));
    code += Print("push.v builtin.room_height\n");
    GameBuilder b;
    b.AddCode("tester_create", Int(0) + "pop.v.v global.frames\nexit.i\n");
    b.AddCode("tester_step", CountFrame() + UnlessFrame(3, "running") + Say("<<") + code + Say(">>") + GameEnd(0) +
                                 "running:\nexit.i\n");
    AddTesterRoom(b, "tester_create");
    b.objects[0].events.push_back({3, 0, "tester_step"});
    b.rooms[0].width = INT32_MIN;
    b.rooms[0].height = INT32_MIN;
    EXPECT_EQ(RunBetween(b), "ab\na\n97\nxabc\n-2147483648\n");
}

} // namespace
