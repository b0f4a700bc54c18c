// Built-in calls and text joins inside loops, run with and without the fast
// paths: numbers and texts, and the arguments that take the general call
// (structs, arrays, undefined); errors a built-in raises, caught by the
// script that goes on looping; a built-in whose argument's toString runs
// script; and joins of texts with numbers and with nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

std::string L(const std::string& name)
{
    return "push.l.v " + name + "\n";
}

std::string Store(const std::string& push, const std::string& name)
{
    return push + "pop.v.v local." + name + "\n";
}

// for (i = 0; i < count; i++) body, with its own labels.
std::string Loop(const std::string& label, int count, const std::string& body)
{
    return "push.i.e 0\npop.v.i local.i\n" + label + ":\npush.l.v i\npush.i " + std::to_string(count) +
           "\nconv.i.v\nset.v.v lt\nbf " + label + "_end\n" + body +
           "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb " + label + "\n" + label + "_end:\n";
}

// "k" + string(i): a key made in the loop.
const std::string kKey = "push.s \"k\"\n" + Value("string", {L("i")}) + "add.v.s\n";

// Script 100000 gives the text its struct's toString stands for; find_in
// returns ds_map_find_value(argument0, argument1).
GameBuilder CallsGame(const std::string& code)
{
    GameBuilder b;
    b.AddCode("qes_Script_named", "push.s \"named\"\nconv.s.v\nret.v\n");
    b.AddScript("named", "qes_Script_named");
    b.AddCode("qes_Script_find_in",
              Value("ds_map_find_value", {"push.v -15.argument0\n", "push.v -15.argument1\n"}) + "ret.v\n", 0, 2);
    b.AddScript("find_in", "qes_Script_find_in");
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n", 4);
    AddTesterRoom(b, "tester_create");
    return b;
}

TEST(BuiltinCallsEndToEnd, CallsInLoopsGiveTheSameResultsAndErrorsWithOrWithoutTheFastPaths)
{
    struct Case {
        const char* name;
        std::string code;
        std::string expected;
    };
    const std::string map = Store(Value("ds_map_create"), "m");
    const std::string list = Store(Value("ds_list_create"), "l");
    const std::string named = Store("call.i @@NewObject@@ 0\n" + Value("method", {"call.i @@NewObject@@ 0\n", Int(100000)}),
                                    "f") +
                              Store(Value("@@NewObject@@", {Text("toString"), L("f")}), "s");
    const std::vector<Case> cases = {
        {"a map filled and read with keys made in the loop",
         map + Loop("fill", 5, Call("ds_map_add", {L("m"), kKey, L("i")})) + Store(Int(0), "sum") +
             Loop("find", 5, Store(L("sum") + Value("ds_map_find_value", {L("m"), kKey}) + "add.v.v\n", "sum")) +
             Line({L("sum"), Value("ds_map_size", {L("m")}), Value("ds_map_exists", {L("m"), Text("k4")}),
                   Value("ds_map_exists", {L("m"), Text("k5")})}),
         "10 5 1 0"},
        {"a map set and a list filled in the loop, then read",
         map + list +
             Loop("fill", 3,
                  Call("ds_map_set", {L("m"), L("i"), kKey}) + Call("ds_list_add", {L("l"), L("i"), kKey})) +
             Line({Value("ds_map_find_value", {L("m"), Int(2)}), Value("ds_list_size", {L("l")}),
                   Value("ds_list_find_value", {L("l"), Int(5)})}),
         "k2 6 k2"},
        {"string of numbers, texts, a format and of no argument",
         Store(Text(""), "t") +
             Loop("join", 3,
                  Store(L("t") + Value("string", {L("i")}) + "add.v.v\n" + Value("string", {Text("-")}) + "add.v.v\n",
                        "t")) +
             Line({L("t"), Value("string", {Text("{0}+{1}"), Int(2), Real("0.5")}), Value("string", {})}),
         "0-1-2- 2+0.50 "},
        {"arrays, structs and undefined take the general call",
         map + Store(Value("@@NewQESArray@@", {Int(7), Int(8)}), "a") + Store(Value("@@NewObject@@", {Text("x"), Int(9)}), "o") +
             Loop("fill", 2,
                  Call("ds_map_add", {L("m"), Text("a"), L("a")}) + Call("ds_map_add", {L("m"), Text("o"), L("o")})) +
             Line({Value("string", {L("a")}), Value("string", {Value("ds_map_find_value", {L("m"), Text("none")})}),
                   Value("ds_map_find_value", {L("m"), Text("o")}) + "push.v stacktop.x\n",
                   Value("array_length", {Value("ds_map_find_value", {L("m"), Text("a")})})}),
         "[ 7,8 ] undefined 9 2"},
        {"a struct's toString runs script from inside string",
         named + Store(Text(""), "t") +
             Loop("join", 2, Store(L("t") + Value("string", {L("s")}) + "add.v.v\n", "t")) + Line({L("t")}),
         "namednamed"},
        {"errors raised by the built-ins are caught and the loop goes on",
         map + Call("ds_map_destroy", {L("m")}) + Store(Int(0), "n") +
             Loop("fail", 3,
                  PrintCaught("add", Call("ds_map_add", {Int(-1), kKey, L("i")})) +
                      PrintCaught("find", Call("ds_map_find_value", {L("m"), kKey})) +
                      PrintCaught("list", Call("ds_list_add", {Int(12345)})) +
                      PrintCaught("size", Call("ds_map_size", {Text("abc")})) +
                      Store(L("n") + "push.i.e 1\nadd.i.v\n", "n")) +
             Line({L("n")}),
             [] {
                 const std::string missing = "Data structure with index does not exist.\n";
                 std::string lines;
                 for (int i = 0; i < 3; ++i)
                     lines += missing + missing + missing +
                              "ds_map_size argument 1 incorrect type (string) expecting a Number (HVKI32)\n";
                 return lines + "3";
             }()},
        {"a called script's built-in fails inside the loop, caught by the caller",
         map + Call("ds_map_add", {L("m"), Text("k1"), Int(5)}) + Store(Text(""), "t") +
             Loop("call", 3,
                  Store(L("t") + Value("find_in", {L("m"), Text("k1")}) + "call.i string 1\nadd.v.v\n", "t") +
                      PrintCaught("callee", Call("find_in", {Int(-1), Text("k1")}))) +
             Line({L("t")}),
         "Data structure with index does not exist.\nData structure with index does not exist.\n"
         "Data structure with index does not exist.\n555"},
        {"texts joined with numbers, with undefined and with texts",
         map + Store(Int(4), "n") + Store(Text("x"), "t") +
             PrintCaught("joina", Print(L("t") + L("n") + "add.v.v\n")) +
             PrintCaught("joinb", Print(Value("ds_map_find_value", {L("m"), Text("none")}) + "push.s \"y\"\nadd.s.v\n")) +
             PrintCaught("joinc", Print(L("n") + "push.s \"5\"\nadd.s.v\n")) +
             Print("push.s \"z\"\n" + L("t") + "push.s \"y\"\nadd.s.v\nadd.v.s\n" + L("t") + "add.v.v\n"),
         "DoAdd :: Execution Error\nDoAdd :2: undefined value\n9\nzxyx"},
    };
    for (const Case& c : cases) {
        GameBuilder b = CallsGame(c.code);
        std::string outputs[2];
        int k = 0;
        for (const char* flags : {"", "-nofastpaths"}) {
            const RunnerResult r = RunGame(b, flags);
            EXPECT_EQ(r.exitCode, 0) << c.name << " " << flags << "\n" << r.output;
            outputs[k++] = Between(r.output);
        }
        EXPECT_EQ(outputs[0], outputs[1]) << c.name;
        EXPECT_EQ(outputs[0], c.expected + "\n") << c.name;
    }
}

// An error a built-in raises that nothing catches, inside a script called
// from a loop, reports the script above the event, whichever path ran it.
TEST(BuiltinCallsEndToEnd, AnUncaughtErrorInACalledScriptsBuiltinReportsTheCallStack)
{
    GameBuilder b = CallsGame(Loop("call", 3, Call("find_in", {L("i"), Text("k")})) + Say("not reached"));
    const std::string expected = TesterCreateError("Data structure with index does not exist.\nat qes_Script_find_in\n",
                                                   {"qes_Script_find_in (line 0)", "tester_create"});
    for (const char* flags : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, flags);
        EXPECT_EQ(r.exitCode, 1) << flags << "\n" << r.output;
        EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
        const size_t at = r.output.find("ERROR!!! :: ");
        ASSERT_NE(at, std::string::npos) << r.output;
        EXPECT_EQ(r.output.substr(at, expected.size()), expected) << flags << "\n" << r.output;
    }
}

}  // namespace
