// Built-in calls and text joins inside loops, run with and without the fast
// paths: numbers and texts, and the arguments that take the general call
// (structs, arrays, undefined); errors a built-in raises, caught by the
// script that goes on looping; a built-in whose argument's toString runs
// script; and joins of texts with numbers and with nothing. The math, text,
// list and map built-ins the loops use most, with their errors reported
// at the line of the failing call (a debug side file gives every
// instruction a line of its own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Gives the code that pushes a local. The snippets are joined as text, so whatever one pushes is
// there for the next to use.
std::string L(const std::string& name)
{
    return "push.l.v " + name + "\n";
}

// The pushed code must leave a variable on the stack, since pop.v.v takes one.
std::string Store(const std::string& push, const std::string& name)
{
    return push + "pop.v.v local." + name + "\n";
}

// for (i = 0; i < count; i++) body, with its own labels.
std::string Loop(const std::string& label, int count, const std::string& body)
{
    // The counter is local.i in each loop, so loops may follow one another but not nest. The test
    // comes before the body, so a count of 0 skips it, and i stands at count afterwards, which
    // some cases print. Labels must be unique within one code entry, as the label also names the
    // end. The body has to leave the stack as it found it.
    return "push.i.e 0\npop.v.i local.i\n" + label + ":\npush.l.v i\npush.i " + std::to_string(count) +
           "\nconv.i.v\nset.v.v lt\nbf " + label + "_end\n" + body +
           "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb " + label + "\n" + label + "_end:\n";
}

// "k" + string(i): a key made in the loop.
const std::string kKey = "push.s \"k\"\n" + Value("string", {L("i")}) + "add.v.s\n";

// Runs the game on both paths: each ends with code 0 and prints `expected`
// between its markers.
void ExpectOnBothPaths(GameBuilder b, const std::string& name, const std::string& expected)
{
    // Slot 0 holds the run with the fast paths and slot 1 the run without them.
    std::string outputs[2];
    int k = 0;
    for (const char* flags : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, flags);
        EXPECT_EQ(r.exitCode, 0) << name << " " << flags << "\n" << r.output;
        outputs[k++] = Between(r.output);
    }
    // The two runs are compared with each other first, so a failure shows whether the paths
    // disagree or both differ from the expected text. The newline is added because the last
    // printed line ends with one.
    EXPECT_EQ(outputs[0], outputs[1]) << name;
    EXPECT_EQ(outputs[0], expected + "\n") << name;
}

// Script 100000 gives the text its struct's toString stands for; find_in
// returns ds_map_find_value(argument0, argument1).
GameBuilder CallsGame(const std::string& code)
{
    // The order of the AddScript calls matters: named comes first and so gets the number 100000
    // that the method calls below pass as a literal.
    GameBuilder b;
    b.AddCode("qes_Script_named", "push.s \"named\"\nconv.s.v\nret.v\n");
    b.AddScript("named", "qes_Script_named");
    b.AddCode("qes_Script_find_in",
              Value("ds_map_find_value", {"push.v -15.argument0\n", "push.v -15.argument1\n"}) + "ret.v\n", 0, 2);
    b.AddScript("find_in", "qes_Script_find_in");
    // The case's code runs once in the create event, and the game ends with code 0 right after the
    // closing marker, so an exit code of 0 shows that the code ran to its end.
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n", 4);
    AddTesterRoom(b, "tester_create");
    return b;
}

// Each case is one piece of create code that loops over built-in calls and prints its results. The
// same game is run on both paths and must print the same expected text.
TEST(BuiltinCallsEndToEnd, CallsInLoopsGiveTheSameResultsAndErrorsWithOrWithoutTheFastPaths)
{
    // The expected text leaves out the newline after its last line, which ExpectOnBothPaths adds.
    struct Case {
        const char* name;
        std::string code;
        std::string expected;
    };
    // Setup snippets shared by the cases: a case puts them in front of its code and then finds the
    // map in local m, the list in l and the struct in s.
    const std::string map = Store(Value("ds_map_create"), "m");
    const std::string list = Store(Value("ds_list_create"), "l");
    // The struct s has a toString member holding a method made from script 100000, so turning s
    // into text runs that script in the middle of a built-in call.
    const std::string named = Store("call.i @@NewObject@@ 0\n" + Value("method", {"call.i @@NewObject@@ 0\n", Int(100000)}),
                                    "f") +
                              Store(Value("@@NewObject@@", {Text("toString"), L("f")}), "s");
    // The first case sums 0 to 4 into 10 and finds k4 but not k5. In the second, each of three
    // passes adds two list entries, so index 5 is the last, k2. The third ends in a space because
    // string with no argument gives an empty text. In the joins, a text plus the number 4 raises
    // an error, but 4 plus the text 5 gives 9.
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
                 // The same message serves three calls of each pass: a map index of -1, a map
                 // already destroyed, and a list index that was not created.
                 const std::string missing = "Data structure with index does not exist.\n";
                 std::string lines;
                 // Each pass fails four times in the order of the calls, and the size call comes
                 // last with a type error instead, because its argument is a text.
                 for (int i = 0; i < 3; ++i)
                     lines += missing + missing + missing +
                              "ds_map_size argument 1 incorrect type (string) expecting a Number (HVKI32)\n";
                 // The closing 3 is n, which is raised after the four failures of a pass, so it
                 // shows that each pass went on to its end.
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
    // Each case gets a freshly built game, so nothing is carried over from one case to the next.
    for (const Case& c : cases) {
        ExpectOnBothPaths(CallsGame(c.code), c.name, c.expected);
    }
}

// An error a built-in raises that nothing catches, inside a script called
// from a loop, reports the script above the event, whichever path ran it.
TEST(BuiltinCallsEndToEnd, AnUncaughtErrorInACalledScriptsBuiltinReportsTheCallStack)
{
    // No map is ever made here, so index 0 already fails in the first pass and the text after the
    // loop must not be printed.
    GameBuilder b = CallsGame(Loop("call", 3, Call("find_in", {L("i"), Text("k")})) + Say("not reached"));
    const std::string expected = TesterCreateError("Data structure with index does not exist.\nat qes_Script_find_in\n",
                                                   {"qes_Script_find_in (line 0)", "tester_create"});
    for (const char* flags : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, flags);
        EXPECT_EQ(r.exitCode, 1) << flags << "\n" << r.output;
        EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
        // The report is compared from its marker on, for the length of the expected text only, so
        // what the runner prints before or after it does not matter. The marker is asserted first
        // because substr throws on a position that was not found.
        const size_t at = r.output.find("ERROR!!! :: ");
        ASSERT_NE(at, std::string::npos) << r.output;
        EXPECT_EQ(r.output.substr(at, expected.size()), expected) << flags << "\n" << r.output;
    }
}

// Script 100000 gives the text its struct's toString stands for; in_script
// (100001) returns real(argument0); thrower (100002) throws the text "boom".
// The create code has the locals it names.
GameBuilder LoopsGame(const std::string& code)
{
    // The AddScript calls must stay in this order: the cases use the numbers 100000 for named and
    // 100002 for thrower as literals in their method calls.
    GameBuilder b;
    b.AddCode("qes_Script_named", "push.s \"named\"\nconv.s.v\nret.v\n");
    b.AddScript("named", "qes_Script_named");
    // The script passes its argument straight to real, so a text that is no number fails one call
    // below the event and puts a second entry in the call stack.
    b.AddCode("qes_Script_in_script", Value("real", {"push.v -15.argument0\n"}) + "ret.v\n", 0, 1);
    b.AddScript("in_script", "qes_Script_in_script");
    // The return of the text no comes after the throw, so it would show up in a case's output only
    // if the throw let the script carry on.
    b.AddCode("qes_Script_thrower", Call("@@throw@@", {Text("boom")}) + "push.s \"no\"\nconv.s.v\nret.v\n");
    b.AddScript("thrower", "qes_Script_thrower");
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n", 12);
    AddTesterRoom(b, "tester_create");
    return b;
}

// A debug side file whose every code index has the source "l0\nl1\n..." and
// a line table that puts the instruction word at pc 4k on line k + 1 (text
// "lk"), so that an error report names the very instruction that failed.
std::string SideFileOfInstructionLines()
{
    // The table covers the instruction words at pc 0 to 16380. A test's code has to fit in that
    // range for its errors to get lines of their own.
    constexpr uint32_t kWords = 4096;
    std::string source;
    std::vector<std::pair<uint32_t, uint32_t>> lines;
    for (uint32_t k = 0; k < kWords; ++k) {
        // The offset is taken before the line's text is appended, so it points at the start of
        // that line: word 0 maps to offset 0, word 1 to 3 and word 2 to 6, as each of the first
        // lines is three characters long with its newline.
        lines.emplace_back(4 * k, uint32_t(source.size()));
        source += "l" + std::to_string(k) + "\n";
    }
    return SideFileWithLines(source, lines);
}

// Runs the game with the side file on both paths and returns the outputs;
// each run must end with `exitCode`.
std::vector<std::string> RunBothWithLines(GameBuilder& b, int exitCode, const std::string& name)
{
    // The order of the result is fixed by the flags: element 0 comes from the run with the fast
    // paths, element 1 from the run without.
    std::vector<std::string> outputs;
    for (const char* flags : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGameWithFiles(b, flags, {{"game.hvdebug", SideFileOfInstructionLines()}});
        EXPECT_EQ(r.exitCode, exitCode) << name << " " << flags << "\n" << r.output;
        outputs.push_back(r.output);
    }
    return outputs;
}

// try { body } catch (e) { print(e.message); print(e.line); print(e.stacktrace) }.
std::string PrintCaughtWhere(const std::string& label, const std::string& body)
{
    // The hook is given the label as the place to go on after an error. If the body ends normally,
    // it is unhooked and the handler jumped over. After an error, the exception is on the stack at
    // the label and must be popped into local e before the other calls. Both ways meet at the end
    // label, so code that follows runs in either case. The label must be unique within the code
    // entry.
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
           Print("push.l.v e\npush.v stacktop.message\n") + Print("push.l.v e\npush.v stacktop.line\n") +
           Print("push.l.v e\npush.v stacktop.stacktrace\n") + label + "_end:\n";
}

// try { body } catch (e) { print(e) }.
std::string PrintCaughtValue(const std::string& label, const std::string& body)
{
    // The same flow as PrintCaughtWhere, but the caught value itself is printed. That suits the
    // thrower script, which throws a plain text with no message, line or stacktrace to read.
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
           Print("push.l.v e\n") + label + "_end:\n";
}

// i + n, as a variable.
std::string Plus(int n)
{
    return L("i") + "push.i.e " + std::to_string(n) + "\nadd.i.v\n";
}

// These cases follow the same scheme as the calls test above, with built-ins that work on numbers,
// texts, lists, maps and random draws. Several feed digit texts where numbers are expected, or
// numbers where texts are, to cover the conversions.
TEST(BuiltinCallsEndToEnd, MathTextListAndMapBuiltinsInLoopsGiveTheSameResultsWithOrWithoutTheFastPaths)
{
    struct Case {
        const char* name;
        std::string code;
        std::string expected;
    };
    // In pass i the local t holds ab followed by the digit, such as ab2, so its length is 3 in
    // each pass.
    const std::string text = Store(Text("ab") + Value("string", {L("i")}) + "add.v.v\n", "t");
    const std::string named = Store("call.i @@NewObject@@ 0\n" + Value("method", {"call.i @@NewObject@@ 0\n", Int(100000)}),
                                    "f") +
                              Store(Value("@@NewObject@@", {Text("toString"), L("f")}), "s");
    // for (k = ds_map_find_first(m); !is_undefined(k); k = ds_map_find_next(m, k)) { n++; sum += m[? k] }
    const std::string walk = Store(Int(0), "n") + Store(Int(0), "sum") +
                             Store(Value("ds_map_find_first", {L("m")}), "k") + "walk:\n" +
                             Value("is_undefined", {L("k")}) + "conv.v.b\nbt walk_end\n" +
                             Store(L("n") + "push.i.e 1\nadd.i.v\n", "n") +
                             Store(L("sum") + Value("ds_map_find_value", {L("m"), L("k")}) + "add.v.v\n", "sum") +
                             Store(Value("ds_map_find_next", {L("m"), L("k")}), "k") + "b walk\nwalk_end:\n";
    // The list is 3, 2, 1, 0 and then the texts 0 to 3 after filling. Two edits each delete an
    // entry and put r in its place's index; the second leaves six entries, so setting index 7
    // lengthens the list to 8 with a 0 in the gap, giving rr012001. The map loses k3, and the
    // second delete of it raises nothing; 10, 11 and 2 sum to 23. Twenty draws of three characters
    // make the length 60, and the same seed must repeat them.
    const std::vector<Case> cases = {
        {"math of numbers and digit texts",
         Loop("math", 4,
              Line({Value("max", {L("i"), Int(2)}), Value("min", {L("i"), Text("2")}),
                    Value("clamp", {L("i"), Int(1), Int(2)}), Value("lerp", {Int(0), Int(10), L("i")}),
                    Value("point_distance", {Int(0), Int(0), L("i"), Int(0)}),
                    Value("lengthdir_x", {L("i"), Int(0)}), Value("power", {Int(2), L("i")}),
                    Value("sign", {L("i")}), Value("round", {Value("real", {Text("2.5")})}),
                    Value("mean", {L("i"), Int(1), Int(2)}), Value("median", {Int(3), L("i"), Int(1)})})),
         "2 0 1 0 0 0 1 0 2 1 1\n2 1 1 10 1 1 2 1 2 1.33 1\n2 2 2 20 2 2 4 1 2 1.67 2\n3 2 2 30 3 3 8 1 2 2 3"},
        {"texts of texts and numbers",
         Loop("text", 3,
              text + Line({Value("string_length", {L("t")}), Value("string_char_at", {L("t"), Plus(1)}),
                           Value("string_copy", {L("t"), Int(2), Int(2)}), Value("string_pos", {L("i"), L("t")}),
                           Value("string_upper", {L("t")}), Value("string_replace_all", {L("t"), Text("b"), Text("-")}),
                           Value("string_repeat", {L("i"), Int(2)}), Value("string_concat", {L("i"), Text("+"), L("t")}),
                           Value("ord", {Value("chr", {Plus(65)})}), Value("string_ends_with", {L("t"), L("i")})})),
         "3 a b0 3 AB0 a-0 00 0+ab0 65 1\n3 b b1 3 AB1 a-1 11 1+ab1 66 1\n3 2 b2 3 AB2 a-2 22 2+ab2 67 1"},
        {"a list edited in loops",
         Store(Value("ds_list_create"), "l") +
             Loop("fill", 4,
                  Call("ds_list_add", {L("l"), Value("string", {L("i")})}) + Call("ds_list_insert", {L("l"), Int(0), L("i")})) +
             Loop("edit", 2,
                  Call("ds_list_delete", {L("l"), L("i")}) + Call("ds_list_replace", {L("l"), L("i"), Text("r")}) +
                      Call("ds_list_set", {L("l"), Plus(6), L("i")})) +
             Store(Text(""), "t") +
             Loop("read", 8, Store(L("t") + Value("string", {Value("ds_list_find_value", {L("l"), L("i")})}) + "add.v.v\n", "t")) +
             Line({L("t"), Value("ds_list_size", {L("l")}), Value("ds_list_find_index", {L("l"), Text("2")}),
                   Value("ds_list_empty", {L("l")})}),
         "rr012001 8 4 0"},
        {"a map edited in loops and walked by its keys",
         Store(Value("ds_map_create"), "m") +
             Loop("fill", 4, Call("ds_map_add", {L("m"), Text("k") + Value("string", {L("i")}) + "add.v.v\n", L("i")})) +
             Loop("edit", 2,
                  Call("ds_map_replace", {L("m"), Text("k") + Value("string", {L("i")}) + "add.v.v\n", Plus(10)}) +
                      Call("ds_map_delete", {L("m"), Text("k3")})) +
             walk + Line({L("n"), L("sum"), Value("ds_map_empty", {L("m")}), Value("ds_map_exists", {L("m"), Text("k3")})}),
         "3 23 0 0"},
        {"draws from a seeded generator",
         Call("random_set_seed", {Int(7)}) + Store(Text(""), "t") +
             Loop("draw", 20,
                  Store(L("t") + Value("string", {Value("irandom", {Int(9)})}) +
                            Value("string", {Value("irandom_range", {Int(5), Int(9)})}) + "add.v.v\n" +
                            Value("choose", {Text("a"), Text("b")}) + "add.v.v\nadd.v.v\n",
                        "t")) +
             Store(L("t"), "r") + Call("random_set_seed", {Int(7)}) + Store(Text(""), "t") +
             Loop("again", 20,
                  Store(L("t") + Value("string", {Value("irandom", {Int(9)})}) +
                            Value("string", {Value("irandom_range", {Int(5), Int(9)})}) + "add.v.v\n" +
                            Value("choose", {Text("a"), Text("b")}) + "add.v.v\nadd.v.v\n",
                        "t")) +
             Line({Value("string_length", {L("t")}), L("t") + L("r") + "set.v.v eq\nconv.b.v\n"}),
         "60 1"},
        {"a struct's toString runs script from inside text built-ins",
         named + Loop("named", 2,
                      Line({Value("string_length", {L("s")}), Value("string_upper", {L("s")}),
                            Value("string_concat", {L("s"), L("i")}), Value("string_pos", {Text("m"), L("s")})})),
         "5 NAMED named0 3\n5 NAMED named1 3"},
        {"a struct's toString throws from inside text built-ins, caught in the loop",
         Store("call.i @@NewObject@@ 0\n" + Value("method", {"call.i @@NewObject@@ 0\n", Int(100002)}), "f") +
             Store(Value("@@NewObject@@", {Text("toString"), L("f")}), "s") +
             Loop("thrown", 2,
                  PrintCaughtValue("length", Print(Value("string_length", {L("s")})) + Say("not reached")) +
                      PrintCaughtValue("upper", Print(Value("string_concat", {L("i"), L("s")})) + Say("not reached"))) +
             Line({L("i")}),
         "boom\nboom\nboom\nboom\n2"},
    };
    // LoopsGame is used here instead of CallsGame because one case needs the throwing script at
    // number 100002.
    for (const Case& c : cases) {
        ExpectOnBothPaths(LoopsGame(c.code), c.name, c.expected);
    }
}

// Errors the built-ins raise inside a loop, caught there: the message names
// the built-in, and the line and call stack are those of the failing call,
// on both paths.
TEST(BuiltinCallsEndToEnd, ErrorsOfPlainBuiltinsInALoopNameTheBuiltinAndTheFailingLine)
{
    // Each pass makes six failing calls, each caught by a handler of its own. arcsin gets 2 and
    // then 3, both outside its range of -1 to 1. The ds_list_set at the end of the pass is valid
    // and stands outside the handlers, so the list grows to size 2 only if both passes come
    // through all six errors.
    const std::string code =
        Store(Text("ab"), "t") + Store(Text("x"), "x") + Store(Value("ds_list_create"), "l") +
        Loop("fail", 2,
             PrintCaughtWhere("real", Call("real", {L("x") + Value("string", {L("i")}) + "add.v.v\n"})) +
                 PrintCaughtWhere("dist", Call("point_distance", {L("i"), L("t"), Int(0), Int(0)})) +
                 PrintCaughtWhere("repeat", Call("string_repeat", {L("t"), L("x")})) +
                 PrintCaughtWhere("arcsin", Call("arcsin", {Plus(2)})) +
                 PrintCaughtWhere("list", Call("ds_list_set", {Int(-1), L("i"), L("i")})) +
                 PrintCaughtWhere("script", Call("in_script", {L("t")})) +
                 Call("ds_list_set", {L("l"), L("i"), L("i")})) +
        Line({Value("ds_list_size", {L("l")})});
    GameBuilder b = LoopsGame(code);
    // The side file gives each instruction its own line, so equal output means that both paths
    // blamed the same instruction, not just the same built-in.
    const std::vector<std::string> outputs = RunBothWithLines(b, 0, "caught");
    EXPECT_EQ(Between(outputs[0]), Between(outputs[1]));
    const std::string out = Between(outputs[0]);
    for (const char* message : {"unable to convert string \"x0\" to number\n", "unable to convert string \"x1\" to number\n",
                                "point_distance argument 2 incorrect type (string) expecting a Number (HVKF)\n",
                                "string_repeat argument 2 incorrect type (string) expecting a Number (HVKI32)\n",
                                "Error in function arcsin().\n", "Data structure with index does not exist.\n",
                                "unable to convert string \"ab\" to number\n"})
        EXPECT_NE(out.find(message), std::string::npos) << message << "\n" << out;
    // The reports name lines of the side file (none is line 0).
    EXPECT_EQ(out.find("\n0\n"), std::string::npos) << out;
    // The stack trace prints as an array, and its first entry must be the called script, as real
    // failed inside it and not in the event.
    EXPECT_NE(out.find("[ \"qes_Script_in_script (line "), std::string::npos) << out;
    // The search for a newline starts before the final one, so this cuts out the last printed
    // line: the list's size, 2.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "2\n") << out;
}

// An error a plain built-in raises that nothing catches, in the loop of the
// event and in a script called from a loop: the report names the failing
// line and the call stack exactly as the general path does.
TEST(BuiltinCallsEndToEnd, AnUncaughtErrorOfAPlainBuiltinInALoopReportsTheFailingLine)
{
    // Both cases read the characters of 12x one by one. The first two passes convert 1 and 2, and
    // the third fails on x, so the error comes after the loop has already run successfully. The
    // second case does the conversion inside in_script, which must then be named as the place of
    // the failure.
    const struct {
        const char* name;
        std::string code;
        std::string message;
    } cases[] = {
        {"in the event's loop",
         Loop("go", 3,
              Print(Value("real", {Value("string_char_at", {Text("12x"), Plus(1)})}))) + Say("not reached"),
         "unable to convert string \"x\" to number\n at tester_create (line "},
        {"in a script called from the loop",
         Loop("go", 3, Print(Value("in_script", {Value("string_char_at", {Text("12x"), Plus(1)})}))) +
             Say("not reached"),
         "unable to convert string \"x\" to number\n at qes_Script_in_script (line "},
    };
    for (const auto& c : cases) {
        // The exit code expected of both runs is 1, as nothing catches the error and the game does
        // not reach its own ending.
        GameBuilder b = LoopsGame(c.code);
        const std::vector<std::string> outputs = RunBothWithLines(b, 1, c.name);
        const size_t at = outputs[0].find("ERROR!!! :: ");
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << outputs[0];
        EXPECT_EQ(outputs[0].find("not reached"), std::string::npos) << outputs[0];
        // The two converted numbers must be printed right after the opening marker, which shows
        // that the error struck in the third pass and not sooner.
        EXPECT_NE(outputs[0].find("<<\n1\n2\n"), std::string::npos) << c.name << "\n" << outputs[0];
        // The report runs from the marker to the end of the output, so the comparison below takes
        // in the message, the failing line and the whole call stack.
        const std::string report = outputs[0].substr(at);
        EXPECT_EQ(outputs[1].substr(outputs[1].find("ERROR!!! :: ")), report) << c.name;
        EXPECT_NE(report.find(c.message), std::string::npos) << c.name << "\n" << report;
        // The event must have a line of its own in the call stack in both cases: as the failing
        // code in the first, as the caller in the second.
        EXPECT_NE(report.find("\ntester_create (line "), std::string::npos) << c.name << "\n" << report;
    }
}

}  // namespace
