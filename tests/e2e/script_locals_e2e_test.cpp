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
        b.AddCode("qes_Script_keep", KeepScript(c.value), 3, 1);
        b.AddScript("keep", "qes_Script_keep");
        std::string create = Say("<<");
        for (const char* name : {"first", "second", "third"})
            create += Call("keep", {Text(name)});
        // The script called from a script that keeps locals of its own.
        b.AddCode("qes_Script_outer",
                  c.value + "pop.v.v local.k\n" + Call("keep", {Text("inner")}) + Print("push.l.v k\ncall.i typeof 1\n") +
                      "exit.i\n",
                  1, 0);
        b.AddScript("outer", "qes_Script_outer");
        create += Call("outer") + Call("keep", {Text("last")}) + Say(">>") + GameEnd(0) + "exit.i\n";
        b.AddCode("qes_Object_tester_Create_0", create, 4);
        AddTesterRoom(b, "qes_Object_tester_Create_0");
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
        b.AddCode("qes_Script_down",
                  "push.v -15.argument0\npop.v.v local.k\n" + array +
                      "push.v -15.argument0\npush.i.e 0\nset.i.v gt\nbf shown\npush.v -15.argument0\npush.i.e 1\n"
                      "sub.i.v\ncall.i down 1\npopz.v\nshown:\n" +
                      Print("push.l.v k\n") + "exit.i\n",
                  2, 1);
        b.AddScript("down", "qes_Script_down");
        b.AddCode("qes_Object_tester_Create_0",
                  Say("<<") + Call("down", {Int(3)}) + Call("down", {Int(1)}) + Say(">>") + GameEnd(0) + "exit.i\n",
                  4);
        AddTesterRoom(b, "qes_Object_tester_Create_0");
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), "0\n1\n2\n3\n0\n1\n") << "array kept: " << keepArray << "\n" << r.output;
    }
}

TEST(ScriptLocalsEndToEnd, LocalsStayEachCallsOwnAtAnyDepthAndAnyCount)
{
    // down(n): k = n; a = [n]; s = n > 0 ? down(n - 1) : 0; return s + k + a[0]:
    // n (n + 1) for 300 calls deep, run twice.
    GameBuilder b;
    b.AddCode("qes_Script_down",
              "push.v -15.argument0\npop.v.v local.k\n" + Value("@@NewQESArray@@", {"push.v -15.argument0\n"}) +
                  "pop.v.v local.a\npush.i.e 0\nconv.i.v\npop.v.v local.s\npush.v -15.argument0\npush.i.e 0\n"
                  "set.i.v gt\nbf sum\npush.v -15.argument0\npush.i.e 1\nsub.i.v\ncall.i down 1\npop.v.v local.s\n"
                  "sum:\npush.l.v s\npush.l.v k\nadd.v.v\npush.i.e -7\npush.i.e 0\npush.v stack.a[]\nadd.v.v\nret.v\n",
              3, 1);
    b.AddScript("down", "qes_Script_down");
    // many(n): forty locals m0 .. m39 = n + i, then their sum: 40 n + 780.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "push.v -15.argument0\npush.i " + std::to_string(i) + "\nadd.i.v\npop.v.v local.m" + std::to_string(i) +
                "\n";
    many += "push.l.v m0\n";
    for (int i = 1; i < 40; ++i) many += "push.l.v m" + std::to_string(i) + "\nadd.v.v\n";
    b.AddCode("qes_Script_many", many + "ret.v\n", 40, 1);
    b.AddScript("many", "qes_Script_many");
    // once(set): if (set) x = 5; return x. The second call sets no x: the
    // first call's x is not its own.
    b.AddCode("qes_Script_once",
              "push.v -15.argument0\nconv.v.b\nbf read\npush.i.e 5\nconv.i.v\npop.v.v local.x\nread:\n"
              "push.l.v x\nret.v\n",
              1, 1);
    b.AddScript("once", "qes_Script_once");
    b.AddCode("qes_Object_tester_Create_0",
              Say("<<") + Print(Value("down", {Int(300)})) + Print(Value("down", {Int(300)})) +
                  Print(Value("many", {Int(1)})) + Print(Value("many", {Int(2)})) + Print(Value("once", {Int(1)})) +
                  Say(">>") + Print(Value("once", {Int(0)})) + Say("not reached") + "exit.i\n",
              4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Between(r.output), "90300\n90300\n820\n860\n5\n") << r.output;
    EXPECT_NE(r.output.find("local variable x("), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

TEST(ScriptLocalsEndToEnd, ALocalOneCallLeftUnsetHoldsNothingOfAnEarlierCall)
{
    // pick(n): n == 1: x = "kept" + "!", return x; n == 0: y = 7, return y;
    // otherwise return x, which this call never set. The calls that set y
    // leave x unset, and the calls that set x leave y unset.
    GameBuilder b;
    b.AddCode("qes_Script_pick",
              "push.v -15.argument0\npush.i.e 1\nset.i.v eq\nbf other\npush.s \"kept\"\nconv.s.v\n"
              "push.s \"!\"\nconv.s.v\nadd.v.v\npop.v.v local.x\npush.l.v x\nret.v\nother:\n"
              "push.v -15.argument0\npush.i.e 0\nset.i.v eq\nbf unset\npush.i.e 7\nconv.i.v\npop.v.v local.y\n"
              "push.l.v y\nret.v\nunset:\npush.l.v x\nret.v\n",
              2, 1);
    b.AddScript("pick", "qes_Script_pick");
    std::string create = Say("<<");
    for (int n : {1, 0, 1, 0, 0, 1})
        create += Print(Value("pick", {Int(n)}));
    create += Say(">>") + Print(Value("pick", {Int(2)})) + Say("not reached") + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Between(r.output), "kept!\n7\nkept!\n7\n7\nkept!\n") << r.output;
    EXPECT_NE(r.output.find("local variable x("), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

TEST(ScriptLocalsEndToEnd, ALocalIsEmptiedWhenItsCallEndsAfterTracingWasSwitchedInIt)
{
    // mark(set): if (set) { x = "kept" + "!"; flip() } return x, where
    // flip() switches tracing on and off. Switching tracing changes what call
    // sites and locals know of the code they run; the string a call left in
    // x is released all the same when the call ends, and a later call finds
    // x unset.
    GameBuilder b;
    b.AddCode("qes_Script_flip",
              Call("debug_event", {Text("VMTraceOn")}) + Call("debug_event", {Text("VMTraceOff")}) +
                  "push.i.e 0\nconv.i.v\nret.v\n");
    b.AddScript("flip", "qes_Script_flip");
    b.AddCode("qes_Script_mark",
              "push.v -15.argument0\nconv.v.b\nbf read\npush.s \"kept\"\nconv.s.v\npush.s \"!\"\nconv.s.v\n"
              "add.v.v\npop.v.v local.x\n" +
                  Call("flip") + "read:\npush.l.v x\nret.v\n",
              1, 1);
    b.AddScript("mark", "qes_Script_mark");
    b.AddCode("qes_Object_tester_Create_0",
              Say("<<") + Print(Value("mark", {Int(1)})) + Print(Value("mark", {Int(1)})) + Say(">>") +
                  Print(Value("mark", {Int(0)})) + Say("not reached") + "exit.i\n",
              4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Between(r.output), "kept!\nkept!\n") << r.output;
    EXPECT_NE(r.output.find("local variable x("), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

TEST(ScriptLocalsEndToEnd, LocalsPushedAsArgumentsArriveInTheirOrderWhateverTheyHold)
{
    // pair(a, b): return typeof(a) + "," + string(b), called with the
    // values of locals u and v pushed just before the call; one(a): return
    // a, with u's (its type shown). count(n): m = n - 1; if (n <= 0) return
    // 0; return count(m) + 1, 300 calls deep, each given its own m.
    GameBuilder b;
    b.AddCode("qes_Script_pair",
              "push.v -15.argument0\ncall.i typeof 1\npush.s \",\"\nconv.s.v\npush.v -15.argument1\n"
              "call.i string 1\nadd.v.v\nadd.v.v\nret.v\n",
              0, 2);
    b.AddScript("pair", "qes_Script_pair");
    b.AddCode("qes_Script_one", "push.v -15.argument0\nret.v\n", 0, 1);
    b.AddScript("one", "qes_Script_one");
    // three(a, b, c): return string(a) + string(b) + string(c).
    b.AddCode("qes_Script_three",
              "push.v -15.argument0\ncall.i string 1\npush.v -15.argument1\ncall.i string 1\nadd.v.v\n"
              "push.v -15.argument2\ncall.i string 1\nadd.v.v\nret.v\n",
              0, 3);
    b.AddScript("three", "qes_Script_three");
    b.AddCode("qes_Script_count",
              "push.v -15.argument0\npush.i.e 1\nsub.i.v\npop.v.v local.m\npush.v -15.argument0\npush.i.e 0\n"
              "set.i.v le\nbf deeper\npush.i.e 0\nconv.i.v\nret.v\ndeeper:\npush.l.v m\ncall.i count 1\n"
              "push.i.e 1\nadd.i.v\nret.v\n",
              1, 1);
    b.AddScript("count", "qes_Script_count");
    const std::string both = "push.l.v v\npush.l.v u\ncall.i pair 2\n";
    const std::string first = "push.l.v u\ncall.i one 1\ncall.i typeof 1\n";
    struct Case {
        std::string u, v;
    };
    const std::vector<Case> cases = {
        {Int(7), Real("2.5")},
        {Text("left"), Text("right")},
        {Int(3), Text("three")},
        {Value("@@NewObject@@", {Text("x"), Int(4)}), Int(1)},
        {"push.v builtin.undefined\n", Int(9)},
        {Int(-1), Value("@@NewQESArray@@", {Int(5), Int(6)})},
        {Real("0.5"), Int(-4)},
    };
    std::string create = Say("<<");
    for (const Case& c : cases)
        create += c.u + "pop.v.v local.u\n" + c.v + "pop.v.v local.v\n" + Print(both) + Print(first);
    for (const char* w : {"3", "4"})
        create += "push.i " + std::string(w) + "\nconv.i.v\npop.v.v local.w\n" +
                  Print("push.l.v w\npush.l.v v\npush.l.v u\ncall.i three 3\n");
    create += Print("push.i 300\nconv.i.v\npop.v.v local.u\npush.l.v u\ncall.i count 1\n") + Print(both) +
              Say(">>") + "push.l.v never\ncall.i one 1\npopz.v\n" + Say("not reached") + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Between(r.output), "number,2.50\nnumber\nstring,right\nstring\nnumber,three\nnumber\nstruct,1\n"
                                 "struct\nundefined,9\nundefined\nnumber,[ 5,6 ]\nnumber\nnumber,-4\nnumber\n0.50-43\n0.50-44\n"
                                 "300\nnumber,-4\n")
        << r.output;
    EXPECT_NE(r.output.find("local variable never("), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

TEST(ScriptLocalsEndToEnd, ACallLeftByAnExceptionLeavesItsNextCallNoLocals)
{
    // mark(n): n == 1: x = "kept" + "!", throw x; n == 2: return x, which
    // this call never set; otherwise x = n, return x. The call the throw
    // leaves ends with its locals like any other: the next call of mark
    // starts with none.
    GameBuilder b;
    b.AddCode("qes_Script_mark",
              "push.v -15.argument0\npush.i.e 1\nset.i.v eq\nbf other\npush.s \"kept\"\nconv.s.v\n"
              "push.s \"!\"\nconv.s.v\nadd.v.v\npop.v.v local.x\npush.l.v x\ncall.i @@throw@@ 1\npopz.v\n"
              "other:\npush.v -15.argument0\npush.i.e 2\nset.i.v eq\nbt unset\npush.v -15.argument0\n"
              "pop.v.v local.x\nunset:\npush.l.v x\nret.v\n",
              1, 1);
    b.AddScript("mark", "qes_Script_mark");
    std::string create = Say("<<");
    for (int round : {0, 3, 4}) {
        const std::string label = "caught" + std::to_string(round);
        create += "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
                  Call("mark", {Int(1)}) + "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
                  ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
                  Print("push.l.v e\n") + label + "_end:\n" + Print(Value("mark", {Int(round)}));
    }
    create += Say(">>") + Print(Value("mark", {Int(2)})) + Say("not reached") + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Between(r.output), "kept!\n0\nkept!\n3\nkept!\n4\n") << r.output;
    EXPECT_NE(r.output.find("local variable x("), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
}

TEST(ScriptLocalsEndToEnd, AScriptCalledFromAWithBlockGetsItsSelfAndLocalsOfItsOwn)
{
    // tag(a): t = a + self.x; return t, called with the caller's local k
    // from a with-block over structs { x : 10 } and { x : 20 }, then from
    // the instance itself (x = 100) after the blocks.
    GameBuilder b;
    b.AddCode("qes_Script_tag", "push.v -15.argument0\npush.v self.x\nadd.v.v\npop.v.v local.t\npush.l.v t\nret.v\n", 1,
              1);
    b.AddScript("tag", "qes_Script_tag");
    std::string create = "push.i 100\npop.v.i self.x\npush.i 3\npop.v.i local.k\n" + Say("<<");
    for (const char* x : {"10", "20"}) {
        const std::string label = std::string("w") + x;
        create += Value("@@NewObject@@", {Text("x"), Int(std::stoi(x))}) + "pushenv struct " + label + "_pop\n" + label +
                  ":\n" + Print("push.l.v k\ncall.i tag 1\n") + label + "_pop:\npopenv " + label + "\n";
    }
    create += Print("push.l.v k\ncall.i tag 1\n") + Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "13\n23\n103\n") << r.output;
}

TEST(ScriptLocalsEndToEnd, ACallGivesItsCallerBackItsSelfOtherLocalsAndCode)
{
    // In a with-block over a struct { x : 10 } (other is the instance, x =
    // 100), with its local k = 3, the caller calls peek(a), which keeps a
    // local of its own and, when asked, returns from inside a with-block of
    // its own over { x : 7 } (self and other moved once more), and the
    // struct's method m(a), which runs with the struct as self. After each
    // call the caller shows self.x, other.x and k, and goes on in its own
    // code.
    GameBuilder b;
    b.AddCode("qes_Script_peek",
              "push.v -15.argument0\npush.i.e 1\nadd.i.v\npop.v.v local.t\npush.v -15.argument0\npush.i.e 0\n"
              "set.i.v eq\nbt plain\n" +
                  Value("@@NewObject@@", {Text("x"), Int(7)}) +
                  "pushenv struct inner_pop\ninner:\npush.v self.x\npush.v other.x\nadd.v.v\npush.l.v t\nadd.v.v\n"
                  "ret.v\ninner_pop:\npopenv inner\nplain:\npush.l.v t\nret.v\n",
              1, 1);
    b.AddScript("peek", "qes_Script_peek");
    b.AddCode("qes_Script_m", "push.v self.x\npush.v -15.argument0\nadd.v.v\npop.v.v local.u\npush.l.v u\nret.v\n", 1,
              1);
    b.AddScript("m", "qes_Script_m");
    const std::string show = Print("push.v self.x\n") + Print("push.v other.x\n") + Print("push.l.v k\n");
    std::string create =
        "push.i 100\npop.v.i self.x\npush.i 3\npop.v.i local.k\n" + Say("<<") +
        Value("@@NewObject@@",
              {Text("x"), Int(10), Text("m"), Value("method", {"push.v builtin.undefined\n", Int(100001)})}) +
        "pop.v.v local.s\npush.l.v s\npushenv struct w_pop\nw:\n";
    for (int a : {0, 1}) create += Print(Value("peek", {Int(a)})) + show;
    create += Print("push.i 5\nconv.i.v\npush.l.v s\ndup.v 0\npush.v stacktop.m\ncall.v 1\n") + show;
    create += "w_pop:\npopenv w\n" + Print("push.v self.x\n") + Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    for (const char* arguments : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), "1\n10\n100\n3\n19\n10\n100\n3\n15\n10\n100\n3\n100\n")
            << arguments << "\n"
            << r.output;
    }
}

TEST(ScriptLocalsEndToEnd, ATextAScriptStoresIntoAnArgumentALocalGaveIsReleasedAsItReturns)
{
    // name(a): argument0 = "n" + "m"; return argument0, and twice(a):
    // return a * 2, each called with the caller's local i (a number) for i
    // = 0 to 2; the texts the calls made are released as they return (the
    // sanitizer builds find any left over at exit).
    GameBuilder b;
    b.AddCode("qes_Script_name",
              "push.s \"n\"\nconv.s.v\npush.s \"m\"\nconv.s.v\nadd.v.v\npop.v.v -15.argument0\n"
              "push.v -15.argument0\nret.v\n",
              0, 1);
    b.AddScript("name", "qes_Script_name");
    b.AddCode("qes_Script_twice", "push.v -15.argument0\npush.i.e 2\nmul.i.v\nret.v\n", 0, 1);
    b.AddScript("twice", "qes_Script_twice");
    std::string create = Say("<<");
    for (int i = 0; i < 3; ++i)
        create += "push.i " + std::to_string(i) + "\npop.v.i local.i\n" + Print("push.l.v i\ncall.i name 1\n") +
                  Print("push.l.v i\ncall.i twice 1\n");
    create += Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    for (const char* arguments : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), "nm\n0\nnm\n2\nnm\n4\n") << arguments << "\n" << r.output;
    }
}

TEST(ScriptLocalsEndToEnd, ALocalBeyondThoseTheFastLoopKeepsIsEmptiedWithTheOthers)
{
    // grow(n): m0 .. m31 = n, the most locals the fast loop keeps slots
    // for; if (n == 1) y = "kept" + "!"; if (n == 2) return y; return m0 +
    // m31. The calls before the first with n = 1 leave only the m locals;
    // that call adds y, which only the handlers reach, and a later call
    // reading y before setting it finds it unset all the same.
    std::string grow;
    for (int i = 0; i < 32; ++i) grow += "push.v -15.argument0\npop.v.v local.m" + std::to_string(i) + "\n";
    grow += "push.v -15.argument0\npush.i.e 1\nset.i.v eq\nbf read\npush.s \"kept\"\nconv.s.v\npush.s \"!\"\n"
            "conv.s.v\nadd.v.v\npop.v.v local.y\nread:\npush.v -15.argument0\npush.i.e 2\nset.i.v eq\nbf plain\n"
            "push.l.v y\nret.v\nplain:\npush.l.v m0\npush.l.v m31\nadd.v.v\nret.v\n";
    GameBuilder b;
    b.AddCode("qes_Script_grow", grow, 33, 1);
    b.AddScript("grow", "qes_Script_grow");
    std::string create = Say("<<");
    for (int n : {0, 3, 4, 1, 5, 1, 6})
        create += Print(Value("grow", {Int(n)}));
    create += Say(">>") + Print(Value("grow", {Int(2)})) + Say("not reached") + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    for (const char* arguments : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 1) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), "0\n6\n8\n2\n10\n2\n12\n") << arguments << "\n" << r.output;
        EXPECT_NE(r.output.find("local variable y("), std::string::npos) << arguments << "\n" << r.output;
        EXPECT_EQ(r.output.find("not reached"), std::string::npos) << arguments << "\n" << r.output;
    }
}

TEST(ScriptLocalsEndToEnd, AnExceptionPassingThroughCallsWithLocalsLeavesTheCatchersLocalsAndTheirNextCallsNone)
{
    // inner(n): i = n * 10; if (n == 1) throw i; return i. mid(n): if (n !=
    // 9) { m = n; inner(n) } return m. The instance's code, with a local c,
    // catches the throw from two calls down; mid's and inner's next calls
    // start with no locals, so mid(9) finds m unset.
    GameBuilder b;
    b.AddCode("qes_Script_inner",
              "push.v -15.argument0\npush.i.e 10\nmul.i.v\npop.v.v local.i\npush.v -15.argument0\npush.i.e 1\n"
              "set.i.v eq\nbf done\npush.l.v i\ncall.i @@throw@@ 1\npopz.v\ndone:\npush.l.v i\nret.v\n",
              1, 1);
    b.AddScript("inner", "qes_Script_inner");
    b.AddCode("qes_Script_mid",
              "push.v -15.argument0\npush.i.e 9\nset.i.v eq\nbt read\npush.v -15.argument0\npop.v.v local.m\n"
              "push.v -15.argument0\ncall.i inner 1\npopz.v\nread:\npush.l.v m\nret.v\n",
              1, 1);
    b.AddScript("mid", "qes_Script_mid");
    std::string create = "push.i 5\nconv.i.v\npop.v.v local.c\n" + Say("<<");
    for (int round : {0, 1}) {
        const std::string label = "caught" + std::to_string(round);
        create += "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
                  Call("mid", {Int(1)}) + "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
                  ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
                  Print("push.l.v e\n") + label + "_end:\n" + Print("push.l.v c\n") +
                  Print(Value("mid", {Int(round + 2)})) + Print(Value("inner", {Int(round + 2)}));
    }
    create += Say(">>") + Print(Value("mid", {Int(9)})) + Say("not reached") + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    for (const char* arguments : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 1) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), "10\n5\n2\n20\n10\n5\n3\n30\n") << arguments << "\n" << r.output;
        EXPECT_NE(r.output.find("local variable m("), std::string::npos) << arguments << "\n" << r.output;
        EXPECT_EQ(r.output.find("not reached"), std::string::npos) << arguments << "\n" << r.output;
    }
}

} // namespace
