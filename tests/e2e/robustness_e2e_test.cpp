// Ordinary game code never crashes the runner: values read from structs
// stay owned by the struct, array writes far out of range and values nested
// too deep give script errors, and the runner's limits hold against what a
// game asks for. The suite also runs against the AddressSanitizer runner.
#include <gtest/gtest.h>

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

} // namespace
