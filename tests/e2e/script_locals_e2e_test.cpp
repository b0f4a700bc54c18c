// A script's locals belong to one call: each call of a script starts with
// locals of its own, whatever the last call kept in its locals (arrays,
// parsed arrays, structs), and a call inside a call does not reach its
// caller's locals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// keep(name): s = "text " + name; v = <value>; w = <value>; show s; return s.
std::string KeepScript(const std::string& value)
{
    return "push.s \"text \"\nconv.s.v\npush.v -15.argument0\nadd.v.v\npop.v.v local.s\n" + value +
           "pop.v.v local.v\n" + value + "pop.v.v local.w\n" + Print("push.l.v s\n") + "push.l.v s\nret.v\n";
}

TEST(ScriptLocalsEndToEnd, EachCallOfAScriptStartsWithItsOwnLocalsWhateverTheLastKept)
{
    struct Case {
        const char* label;
        std::string value;  // pushes the value the script keeps in two locals
    };
    const std::vector<Case> cases = {
        {"array literal", Value("@@NewQESArray@@", {Int(1), Int(2)})},
        {"parsed array", Value("json_parse", {Text("[3]")})},
        {"made array", Value("array_create", {Int(2)})},
        {"struct", Value("@@NewObject@@", {Text("x"), Int(4)})},
        {"number", Int(5)},
    };
    for (const Case& c : cases) {
        GameBuilder b;
        b.AddCode("gml_Script_keep", KeepScript(c.value), 3, 1);
        b.AddScript("keep", "gml_Script_keep");
        std::string create = Say("<<");
        for (const char* name : {"first", "second", "third"})
            create += Call("keep", {Text(name)});
        // The script called from a script that keeps locals of its own.
        b.AddCode("gml_Script_outer",
                  c.value + "pop.v.v local.k\n" + Call("keep", {Text("inner")}) + Print("push.l.v k\ncall.i typeof 1\n") +
                      "exit.i\n",
                  1, 0);
        b.AddScript("outer", "gml_Script_outer");
        create += Call("outer") + Call("keep", {Text("last")}) + Say(">>") + GameEnd(0) + "exit.i\n";
        b.AddCode("gml_Object_tester_Create_0", create, 4);
        AddTesterRoom(b, "gml_Object_tester_Create_0");
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << c.label << "\n" << r.output;
        const std::string kind = c.value == Int(5) ? "number" : c.value.find("Object") != std::string::npos ? "struct"
                                                                                                          : "array";
        EXPECT_EQ(Between(r.output), "text first\ntext second\ntext third\ntext inner\n" + kind + "\ntext last\n")
            << c.label << "\n" << r.output;
    }
}

TEST(ScriptLocalsEndToEnd, ACallOfTheSameScriptKeepsItsCallersLocals)
{
    // down(n): k = n; if (n > 0) down(n - 1); show k. Each call shows its
    // own n, the deepest first; with an array kept beside it as well.
    for (const bool keepArray : {false, true}) {
        GameBuilder b;
        const std::string array = keepArray ? Value("@@NewQESArray@@", {"push.v -15.argument0\n"}) +
                                                  "pop.v.v local.a\n"
                                            : "";
        b.AddCode("gml_Script_down",
                  "push.v -15.argument0\npop.v.v local.k\n" + array +
                      "push.v -15.argument0\npush.i.e 0\nset.i.v gt\nbf shown\npush.v -15.argument0\npush.i.e 1\n"
                      "sub.i.v\ncall.i down 1\npopz.v\nshown:\n" +
                      Print("push.l.v k\n") + "exit.i\n",
                  2, 1);
        b.AddScript("down", "gml_Script_down");
        b.AddCode("gml_Object_tester_Create_0",
                  Say("<<") + Call("down", {Int(3)}) + Call("down", {Int(1)}) + Say(">>") + GameEnd(0) + "exit.i\n",
                  4);
        AddTesterRoom(b, "gml_Object_tester_Create_0");
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), "0\n1\n2\n3\n0\n1\n") << "array kept: " << keepArray << "\n" << r.output;
    }
}

} // namespace
