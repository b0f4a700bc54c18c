// The interpreter as games meet it: arrays shared or copied by the game's
// copy-on-write option, try/catch/finally nesting, runtime errors of the
// operator handlers caught by a try, with-blocks left early, the array and
// with-block instructions and the variable push and pop texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

constexpr uint64_t kCopyOnWrite = 1ull << 29;

// try { body } catch (e) { handler }: the caught value is in local `e`.
std::string TryCatch(const std::string& label, const std::string& body, const std::string& handler)
{
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" + handler +
           label + "_end:\n";
}

// try { body } finally { handler }: the body's normal end unhooks before the
// finally code, a throw reaches the finally code, which unhooks itself; the
// value left in the hook's place is dropped before the finally code runs.
std::string TryFinally(const std::string& label, const std::string& body, const std::string& handler)
{
    return "push.i " + label + "\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\nb " + label + "_run\n" + label + ":\ncall.i @@try_unhook@@ 0\npopz.v\n" +
           label + "_run:\npopz.v\n" + handler + "call.i @@finish_finally@@ 0\npopz.v\n";
}

// try { body } catch (e) { handler } finally { last }: the catch code keeps
// the record until its end, so that a throw from it reaches the finally code.
std::string TryCatchFinally(const std::string& label, const std::string& body, const std::string& handler,
                            const std::string& last)
{
    return "push.i " + label + "_fin\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" +
           body + "call.i @@try_unhook@@ 0\nb " + label + "_run\n" + label +
           ":\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\n" + handler + "call.i @@try_unhook@@ 0\nb " +
           label + "_run\n" + label + "_fin:\ncall.i @@try_unhook@@ 0\npopz.v\n" + label + "_run:\npopz.v\n" + last +
           "call.i @@finish_finally@@ 0\npopz.v\n";
}

std::string Throw(const std::string& push)
{
    return push + "call.i @@throw@@ 1\npopz.v\n";
}

// Prints the message of the exception caught in local `e`.
const std::string kShowMessage = Print("push.l.v e\npush.v stacktop.message\n");
const std::string kShowCaught = Print("push.l.v e\n");

// Objects: 0 "tester" (one instance at x 7, placed last, whose create event
// runs `code`), 1 "dot" (five instances at x 10 to 50), 2 "ghost" (none).
GameBuilder InterpreterGame(const std::string& code, uint64_t optionFlags = 0)
{
    GameBuilder b;
    b.options.flags = optionFlags;
    b.AddCode("tester_create", Say("<<") + code + Say(">>") + GameEnd(0) + "exit.i\n");
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "tester_create"}};
    ObjectDesc dot;
    dot.name = "dot";
    ObjectDesc ghost;
    ghost.name = "ghost";
    b.objects = {tester, dot, ghost};
    RoomDesc room;
    room.name = "room0";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    for (int i = 0; i < 6; ++i) {
        RoomInstanceDesc inst;
        inst.object = i < 5 ? 1 : 0;
        inst.x = i < 5 ? 10 * (i + 1) : 7;
        inst.id = 100001 + i;
        room.instances.push_back(inst);
        layer.instances.push_back(static_cast<size_t>(i));
    }
    room.layers.push_back(layer);
    b.rooms.push_back(room);
    return b;
}

// A statement that raises an error, and the message its catch reads.
struct Raised {
    std::string body;
    std::string message;
};

// Appends each body inside a try whose catch prints the message, and the
// lines that prints.
void AddCaught(const std::vector<Raised>& cases, std::string& code, std::string& expected)
{
    for (const Raised& c : cases) {
        code += TryCatch("caught" + std::to_string(&c - cases.data()), c.body, kShowMessage);
        expected += c.message + "\n";
    }
}

std::string RunBetween(GameBuilder& b)
{
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Between(r.output);
}

// Writes value into `variable` at `index` (the index popped after the value).
std::string Store(const std::string& value, int index, const std::string& variable)
{
    return value + "push.i " + std::to_string(index) + "\npop.v.v " + variable + "[]\n";
}

std::string Element(const std::string& variable, int index)
{
    return "push.i " + std::to_string(index) + "\npush.v " + variable + "[]\n";
}

std::string SetOwner(int token)
{
    return "push.i " + std::to_string(token) + "\nsetowner.e\n";
}

const std::string kNewArray = Value("@@NewQESArray@@", {Int(1), Int(2), Int(3)});

TEST(InterpreterEndToEnd, ArrayWritesInAnotherScopeCopyOnlyWithTheGamesCopyOnWriteOption)
{
    struct Case {
        const char* name;
        std::string code;         // leaves self.a to be shown
        const char* withCopy;     // a[0] and the length of a, switch on
        const char* withoutCopy;  // switch off
    };
    const Case cases[] = {
        {"shared, written in another scope",
         SetOwner(1) + kNewArray + "pop.v.v self.a\npush.v self.a\npop.v.v self.b\n" + SetOwner(2) +
             Store(Int(99), 0, "self.b"),
         "1 3", "99 3"},
        {"shared, written in the same scope",
         SetOwner(1) + kNewArray + "pop.v.v self.a\npush.v self.a\npop.v.v self.b\n" + Store(Int(99), 0, "self.b"),
         "99 3", "99 3"},
        {"held by a local, written in another scope",
         SetOwner(1) + kNewArray + "pop.v.v self.a\npush.v self.a\npop.v.v local.b\n" + SetOwner(2) +
             Store(Int(99), 0, "local.b"),
         "1 3", "99 3"},
        {"grown through the second holder in another scope",
         SetOwner(1) + kNewArray + "pop.v.v self.a\npush.v self.a\npop.v.v self.b\n" + SetOwner(2) +
             Store(Int(7), 5, "self.b"),
         "1 3", "1 6"},
        {"passed to a script that writes its argument",
         SetOwner(1) + kNewArray + "pop.v.v self.a\n" + Call("writer", {"push.v self.a\n"}), "1 3", "99 3"},
    };
    for (const bool copyOnWrite : {true, false}) {
        std::string code, expected;
        for (const Case& c : cases) {
            code += c.code + Print(Value("string", {Element("self.a", 0)}) + Text(" ") + "add.v.v\n" + Value("array_length", {"push.v self.a\n"}) +
                                   "call.i string 1\nadd.v.v\n");
            expected += std::string(copyOnWrite ? c.withCopy : c.withoutCopy) + "\n";
        }
        GameBuilder b = InterpreterGame(code, copyOnWrite ? kCopyOnWrite : 0);
        b.AddCode("qes_Script_writer", Store(Int(99), 0, "builtin.argument0") + "exit.i\n", 0, 1);
        b.AddScript("writer", "qes_Script_writer");
        EXPECT_EQ(RunBetween(b), expected) << (copyOnWrite ? "copy-on-write on" : "copy-on-write off");
    }
}

// The dup that moves the new value of an update below the two items its
// store pops: an index and its owner ("i"), or a key and its target ("v").
std::string SwapBelow(const std::string& type)
{
    return "dup." + type + " " + std::to_string(0x8000 | 2 << 11 | (type == "i" ? 4 : 1)) + "\n";
}

// a = [1, 2, 3] made under owner token 1 and shared with b, then token 2
// runs: a write through b goes to an array of another owner that is shared.
// kSharedGrid does the same with a = [[1, 2], [3, 4]].
const std::string kSharedPair =
    SetOwner(1) + kNewArray + "pop.v.v local.a\npush.l.v a\npop.v.v local.b\n" + SetOwner(2);
const std::string kSharedGrid =
    SetOwner(1) +
    Value("@@NewQESArray@@", {Value("@@NewQESArray@@", {Int(1), Int(2)}), Value("@@NewQESArray@@", {Int(3), Int(4)})}) +
    "pop.v.v local.a\npush.l.v a\npop.v.v local.b\n" + SetOwner(2);
// a = [1, 2, 3] made by make_array (script 100003) as a method of a new
// struct, which keeps it in a member, so owned by that struct's scope, and
// shared with b.
const std::string kMethodsPair = "call.i @@NewObject@@ 0\n" +
                                 Value("method", {"call.i @@NewObject@@ 0\n", Int(100003)}) +
                                 "call.v 0\npop.v.v local.a\npush.l.v a\npop.v.v local.b\n";
// b[0] = 99 and b[0] += 5 through the keyed target (instance type -10).
const std::string kKeyedStore = Int(99) + Int(0) + "push.l.v b\npop.v.v -10.b\n";
const std::string kKeyedUpdate = Int(0) + "push.l.v b\ndup.v 1\npush.v -10.b\npush.i.e 5\nadd.i.v\n" +
                                 SwapBelow("v") + "pop.v.v -10.b\n";
// holder[0][1] = 99 and += 5 through pushaf, pushac and popaf.
std::string GridStore(const std::string& holder)
{
    return Int(99) + "push.v local." + holder + "\npush.i.e 0\npushac.e\npush.i.e 1\npopaf.e\n";
}
std::string GridUpdate(const std::string& holder)
{
    return "push.l.v " + holder + "\npush.i.e 0\npushaf.e\npush.i.e 1\npushaf.e\npush.i.e 5\nadd.i.v\npush.v local." +
           holder + "\npush.i.e 0\npushac.e\npush.i.e 1\npopaf.e\n";
}

// Every form of element write, into an array that another owner made and
// that another variable shares: a write through a variable gives that
// variable a copy with the write in it; a write through a value on the
// stack (a keyed target, the outer array of pushac, an accessor
// built-in's argument) lands in the array the value refers to, so the other
// holder sees it too, as does a write through an element taken by reference
// without growth. No write is lost.
TEST(InterpreterEndToEnd, ArrayWritesOfEveryFormLandWhereTheyAreMade)
{
    struct Case {
        const char* name;
        std::string code; // leaves b and a to be shown
        const char* expected;
    };
    const std::string copied = "[ 99,2,3 ] [ 1,2,3 ]", shared = "[ 99,2,3 ] [ 99,2,3 ]";
    const Case cases[] = {
        {"element", kSharedPair + Store(Int(99), 0, "local.b"), copied.c_str()},
        {"element update",
         kSharedPair + "push.i.e -7\npush.i.e 0\ndup.i 1\npush.v stack.b[]\npush.i.e 5\nadd.i.v\n" + SwapBelow("i") +
             "pop.v.v stack.b[]\n",
         "[ 6,2,3 ] [ 1,2,3 ]"},
        {"keyed", kSharedPair + kKeyedStore, shared.c_str()},
        {"keyed update", kSharedPair + kKeyedUpdate, "[ 6,2,3 ] [ 6,2,3 ]"},
        {"element, method's array", kMethodsPair + Store(Int(99), 0, "local.b"), copied.c_str()},
        {"keyed, method's array", kMethodsPair + kKeyedStore, shared.c_str()},
        {"keyed update, method's array", kMethodsPair + kKeyedUpdate, "[ 6,2,3 ] [ 6,2,3 ]"},
        // pushac takes the outer array as it is; a shared row is copied into it
        {"grid", kSharedGrid + GridStore("b"), "[ [ 1,99 ],[ 3,4 ] ] [ [ 1,99 ],[ 3,4 ] ]"},
        {"grid update", kSharedGrid + GridUpdate("b"), "[ [ 1,7 ],[ 3,4 ] ] [ [ 1,7 ],[ 3,4 ] ]"},
        {"grid, shared row",
         SetOwner(1) + kNewArray + "pop.v.v local.b\n" + Value("@@NewQESArray@@", {"push.l.v b\n"}) +
             "pop.v.v local.a\n" + SetOwner(2) + GridStore("a"),
         "[ 1,2,3 ] [ [ 1,99,3 ] ]"},
        {"grid update, shared row",
         SetOwner(1) + kNewArray + "pop.v.v local.b\n" + Value("@@NewQESArray@@", {"push.l.v b\n"}) +
             "pop.v.v local.a\n" + SetOwner(2) + GridUpdate("a"),
         "[ 1,2,3 ] [ [ 1,7,3 ] ]"},
        // the outer array taken by reference: grown, a variable holding an
        // array of another owner gets its own copy first; only made, it does not
        {"grid by reference", kSharedGrid + Int(99) + "push.i.e 0\npush.v local.b[grown]\npush.i.e 1\npopaf.e\n",
         "[ [ 1,99 ],[ 3,4 ] ] [ [ 1,2 ],[ 3,4 ] ]"},
        {"grid update by reference",
         kSharedGrid + "push.l.v b\npush.i.e 0\npushaf.e\npush.i.e 1\npushaf.e\npush.i.e 5\nadd.i.v\n"
                       "push.i.e 0\npush.v local.b[grown]\npush.i.e 1\npopaf.e\n",
         "[ [ 1,7 ],[ 3,4 ] ] [ [ 1,2 ],[ 3,4 ] ]"},
        {"grid by reference, not grown",
         kSharedGrid + Int(99) + "push.i.e 0\npush.v local.b[made]\npush.i.e 1\npopaf.e\n",
         "[ [ 1,99 ],[ 3,4 ] ] [ [ 1,99 ],[ 3,4 ] ]"},
        {"struct member's grid by reference",
         kSharedGrid + Value("@@NewObject@@", {Text("arr"), "push.l.v b\n"}) + "pop.v.v local.s\n" + Int(99) +
             "push.l.v s\npush.i.e 0\npush.v stacktop.arr[grown]\npush.i.e 1\npopaf.e\n"
             "push.l.v s\npush.v stacktop.arr\npop.v.v local.b\n",
         "[ [ 1,99 ],[ 3,4 ] ] [ [ 1,2 ],[ 3,4 ] ]"},
        {"struct member",
         kSharedPair + Value("@@NewObject@@", {Text("arr"), "push.l.v b\n"}) + "pop.v.v local.s\n" + Int(99) +
             "push.l.v s\npush.i.e 0\npop.v.v stacktop.arr[]\npush.l.v s\npush.v stacktop.arr\npop.v.v local.b\n",
         copied.c_str()},
        {"instance variable",
         kSharedPair + "push.l.v b\npop.v.v self.c\n" + Store(Int(99), 0, "self.c") + "push.v self.c\npop.v.v local.b\n",
         copied.c_str()},
        {"other instance's variable in a with block",
         kSharedPair + "push.l.v b\npop.v.v 100001.c\npush.i 100001\npushenv w_pop\nw:\n" + Store(Int(99), 0, "self.c") +
             "w_pop:\npopenv w\npush.v 100001.c\npop.v.v local.b\n",
         copied.c_str()},
        // the scripts write their argument and return it
        {"argument0", kSharedPair + Value("writer", {"push.l.v b\n"}) + "pop.v.v local.b\n", copied.c_str()},
        {"argument array", kSharedPair + Value("arg_writer", {"push.l.v b\n"}) + "pop.v.v local.b\n", copied.c_str()},
        // give_c() returns self.c; its result written through the keyed target
        {"returned array, keyed",
         kSharedPair + "push.l.v b\npop.v.v self.c\n" + Int(99) + Int(0) + Value("give_c") +
             "pop.v.v -10.b\npush.v self.c\npop.v.v local.b\n",
         shared.c_str()},
        {"returned array, grid",
         kSharedGrid + "push.l.v b\npop.v.v self.c\n" + Int(99) + Value("give_c") +
             "push.i.e 0\npushac.e\npush.i.e 1\npopaf.e\npush.v self.c\npop.v.v local.b\n",
         "[ [ 1,99 ],[ 3,4 ] ] [ [ 1,99 ],[ 3,4 ] ]"},
        {"accessor", kSharedPair + Call("array_set", {"push.l.v b\n", Int(0), Int(99)}), shared.c_str()},
    };
    std::string code, expected;
    for (const Case& c : cases) {
        code += c.code + Line({Text(c.name), "push.l.v b\n", "push.l.v a\n"});
        expected += std::string(c.name) + " " + c.expected + "\n";
    }
    GameBuilder b = InterpreterGame(code, kCopyOnWrite);
    b.AddCode("qes_Script_writer", Store(Int(99), 0, "builtin.argument0") + "push.v builtin.argument0\nret.v\n", 0, 1);
    b.AddScript("writer", "qes_Script_writer");
    b.AddCode("qes_Script_arg_writer", Store(Int(99), 0, "-15.argument0") + "push.v -15.argument0\nret.v\n", 0, 1);
    b.AddScript("arg_writer", "qes_Script_arg_writer");
    b.AddCode("qes_Script_give_c", "push.v self.c\nret.v\n");
    b.AddScript("give_c", "qes_Script_give_c");
    b.AddCode("qes_Script_make_array", kNewArray + "pop.v.v self.r\npush.v self.r\nret.v\n");
    b.AddScript("make_array", "qes_Script_make_array");
    for (const char* arguments : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), expected) << arguments;
    }
}

// An element taken by reference (by a push that takes it so, or by
// array_get's reference form) names its array and index: a write through it
// after the array grew lands in the element, wherever the array's storage
// moved.
TEST(InterpreterEndToEnd, AnElementTakenByReferenceIsWrittenAfterItsArrayGrows)
{
    const std::string grid =
        Value("@@NewQESArray@@", {Value("@@NewQESArray@@", {Int(1), Int(2)}), Value("@@NewQESArray@@", {Int(3), Int(4)})}) +
        "pop.v.v local.g\n";
    const std::string grow = Call("array_resize", {"push.l.v g\n", Int(1000)});
    const std::string show = Line({Value("array_length", {"push.l.v g\n"}), "push.l.v g\npush.i.e 0\npushaf.e\n"});
    const std::string code = grid + Int(99) + "push.i.e 0\npush.v local.g[made]\n" + grow + "push.i.e 1\npopaf.e\n" +
                             show + grid + Value("array_get", {"push.l.v g\n", Int(0), Int(1)}) + "pop.v.v local.r\n" +
                             grow + Call("array_set", {"push.l.v r\n", Int(1), Int(99)}) + show;
    GameBuilder b = InterpreterGame(code, kCopyOnWrite);
    for (const char* arguments : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), "1000 [ 1,99 ]\n1000 [ 1,99 ]\n") << arguments;
    }
}

TEST(InterpreterEndToEnd, TryCatchAndFinallyNestAcrossBlocksAndScripts)
{
    std::string code;
    // A finally-only try nested in a try with a catch: the finally code runs,
    // then the unwinding goes on to the outer catch.
    code += TryCatch("a_outer", TryFinally("a_inner", Throw(Text("x")), Say("a: inner finally")),
                     Say("a: caught") + kShowCaught);
    // A finally inside a catch: a throw from it runs the finally code and
    // reaches the next catch out.
    code += TryCatch("b_outer",
                     TryCatch("b_catch", Throw(Int(1)),
                              Say("b: catch") + kShowCaught +
                                  TryFinally("b_fin", Throw(Int(2)), Say("b: finally in catch"))),
                     Say("b: caught") + kShowCaught);
    // A catch inside a finally the body reached normally.
    code += TryFinally("c_fin", Say("c: body"),
                       TryCatch("c_catch", Throw(Int(3)), Say("c: caught in finally") + kShowCaught) +
                           Say("c: finally done"));
    // Across a script call: the script's finally runs before the caller's catch.
    code += TryCatch("d_outer", Call("thrower"), Say("d: caught") + kShowCaught);
    // A throw from the finally code replaces the exception being unwound.
    code += TryCatch("e_outer", TryFinally("e_inner", Throw(Int(1)), Say("e: finally") + Throw(Int(4))),
                     Say("e: caught") + kShowCaught);
    // A catch inside a finally that a throw reached: the exception being
    // unwound goes on after the finally code.
    code += TryCatch("g_outer",
                     TryFinally("g_fin", Throw(Int(5)),
                                TryCatch("g_catch", Throw(Int(6)), Say("g: caught in finally") + kShowCaught) +
                                    Say("g: finally done")),
                     Say("g: caught") + kShowCaught);
    // Tries inside a finally that a throw reached hold the exception being
    // unwound aside: a finally of their own does not rethrow it, the rest
    // of the outer finally code runs, and then the unwinding goes on.
    code += TryCatch("h_outer",
                     TryFinally("h_fin", Throw(Int(7)),
                                TryFinally("h_inner", Say("h: inner body"), Say("h: inner finally")) +
                                    TryCatchFinally("h_tcf", Throw(Int(8)), Say("h: inner caught") + kShowCaught,
                                                    Say("h: inner catch's finally")) +
                                    Call("quiet") + Say("h: finally done")),
                     Say("h: caught") + kShowCaught);
    // An exception thrown out of such a try replaces the one held aside.
    code += TryCatch("k_outer",
                     TryFinally("k_fin", Throw(Int(11)),
                                TryCatchFinally("k_tcf", Throw(Int(12)), Throw(Int(13)), Say("k: inner finally")) +
                                    Say("k: not reached")),
                     Say("k: caught") + kShowCaught);
    // The end of a finally inside the finally code of a try that holds an
    // exception aside is not that try's end: the held exception stays aside
    // until the rest of its finally code has run.
    code += TryCatch("m_outer",
                     TryFinally("m_fin", Throw(Int(14)),
                                TryFinally("m_held", Say("m: held body"),
                                           TryFinally("m_inner", Say("m: inner body"), Say("m: inner finally")) +
                                               Say("m: held finally done")) +
                                    Say("m: finally done")),
                     Say("m: caught") + kShowCaught);
    // Nothing is left pending: a later finally falls through.
    code += TryFinally("f_fin", Say("f: body"), Say("f: finally"));
    code += Say("done");
    GameBuilder b = InterpreterGame(code);
    b.AddCode("qes_Script_thrower", TryFinally("t", Throw(Text("deep")), Say("d: script finally")) +
                                        Say("d: not reached") + "exit.i\n");
    b.AddScript("thrower", "qes_Script_thrower");
    // Tries in a script called from finally code, one left by returning.
    b.AddCode("qes_Script_quiet", TryCatch("q", Say("h: quiet body"), Say("h: not caught")) +
                                      TryFinally("qf", Say("h: quiet try"), Say("h: quiet finally")) +
                                      TryCatch("qr", "exit.i\n", Say("h: not caught")) + "exit.i\n");
    b.AddScript("quiet", "qes_Script_quiet");
    EXPECT_EQ(RunBetween(b), "a: inner finally\n"
                             "a: caught\n"
                             "x\n"
                             "b: catch\n"
                             "1\n"
                             "b: finally in catch\n"
                             "b: caught\n"
                             "2\n"
                             "c: body\n"
                             "c: caught in finally\n"
                             "3\n"
                             "c: finally done\n"
                             "d: script finally\n"
                             "d: caught\n"
                             "deep\n"
                             "e: finally\n"
                             "e: caught\n"
                             "4\n"
                             "g: caught in finally\n"
                             "6\n"
                             "g: finally done\n"
                             "g: caught\n"
                             "5\n"
                             "h: inner body\n"
                             "h: inner finally\n"
                             "h: inner caught\n"
                             "8\n"
                             "h: inner catch's finally\n"
                             "h: quiet body\n"
                             "h: quiet try\n"
                             "h: quiet finally\n"
                             "h: finally done\n"
                             "h: caught\n"
                             "7\n"
                             "k: inner finally\n"
                             "k: caught\n"
                             "13\n"
                             "m: held body\n"
                             "m: inner body\n"
                             "m: inner finally\n"
                             "m: held finally done\n"
                             "m: finally done\n"
                             "m: caught\n"
                             "14\n"
                             "f: body\n"
                             "f: finally\n"
                             "done\n");
}

TEST(InterpreterEndToEnd, RuntimeErrorsOfTheOperatorHandlersAreCaughtWithTheirMessages)
{
    const std::vector<Raised> cases = {
        {"push.s \"a\"\npush.d 1\nadd.d.s\npopz.d\n", "DoAdd :: Execution Error"},
        {"push.d 1\npush.s \"a\"\nadd.s.d\npopz.d\n", "unable to convert string \"a\" to float"},
        {"push.l.v arr\npush.d 1\nsub.d.v\npopz.v\n", "DoSub :2: illegal array use"},
        {"push.l.v arr\npush.d 2\nmul.d.v\npopz.v\n", "Variable is malformed"},
        {"push.i 1\npush.i 0\ndiv.i.i\npopz.i\n", "DoDiv :: Divide by zero"},
        {"push.i 1\npush.i 0\nrem.i.i\npopz.i\n", "DoRem :: Divide by zero"},
        {"push.i 1\npush.i 0\nmod.i.i\npopz.i\n", "DoMod :: Divide by zero"},
        {"push.s \"a\"\npush.i 1\nand.i.s\npopz.d\n", "unable to convert string \"a\" to float"},
        {"push.l.v arr\nneg.v\npopz.v\n", "DoNeg :1: illegal array use"},
        {"push.l.v arr\nnot.v\npopz.v\n", "DoNot :: illegal array use"},
        {"push.l.v arr\npush.d 1\nset.d.v lt\npopz.b\n", "illegal array use"},
        {"push.l.v arr\nconv.v.d\npopz.d\n", "DoConv :1: illegal array use"},
        {"push.s \"x\"\nconv.s.d\npopz.d\n", "unable to convert string \"x\" to float"},
    };
    std::string code = Value("@@NewQESArray@@") + "pop.v.v local.arr\n";
    std::string expected;
    AddCaught(cases, code, expected);
    GameBuilder b = InterpreterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

TEST(InterpreterEndToEnd, AWithBlockLeftThroughTheExitFormRestoresSelfAndOther)
{
    // with (dot) { show x; if (++global.seen == stop) leave the block }
    auto withDots = [](const std::string& label, int stop) {
        return "push.i 0\npop.v.i global.seen\npush.i 1\npushenv " + label + "_pop\n" + label + ":\n" +
               Show("self.x") + "push.v global.seen\npush.i 1\nadd.i.v\npop.v.v global.seen\n"
               "push.v global.seen\npush.i " + std::to_string(stop) + "\nset.i.v eq\nbf " + label + "_pop\n"
               "popenv exit\nb " + label + "_end\n" + label + "_pop:\npopenv " + label + "\n" + label + "_end:\n" +
               Show("self.x") + Say(label + " done");
    };
    // The same over a struct and over the instance ids 100001 and 100002.
    std::string code = withDots("first", 1) + withDots("second", 2) + withDots("all", 0);
    code += Value("@@NewObject@@", {Text("x"), Int(5)}) + "pushenv struct struct_pop\nstruct:\n" + Show("self.x") + Show("other.x") +
            "popenv exit\nb struct_end\nstruct_pop:\npopenv struct\nstruct_end:\n" + Show("self.x");
    GameBuilder b = InterpreterGame(code);
    EXPECT_EQ(RunBetween(b), "50\n7\nfirst done\n"
                             "50\n40\n7\nsecond done\n"
                             "50\n40\n30\n20\n10\n7\nall done\n"
                             "5\n7\n7\n");
}

TEST(InterpreterEndToEnd, WithBlocksVisitEachTargetInOrderAndRestoreSelfAndOther)
{
    // Each visit prints self.x * 100 + other.x; after the block self.x again.
    const std::string visit = Print("push.v self.x\npush.i 100\nmul.i.v\npush.v other.x\nadd.v.v\n");
    auto with = [&](const std::string& label, const std::string& target, const std::string& body) {
        return target + "pushenv " + label + "_pop\n" + label + ":\n" + body + label + "_pop:\npopenv " + label + "\n";
    };
    // Over nothing (ghost), one instance (100003), the five dots, every
    // instance, a block inside a block, and two dots left of five.
    std::string code = with("none", "push.i 2\n", visit) + with("one", "push.i 100003\n", visit) +
                       with("five", "push.i 1\n", visit) + with("every", "push.i -3\n", visit) +
                       with("outer", "push.i 1\n", with("inner", "push.i 0\n", visit) + visit) + Show("self.x");
    for (int id = 100001; id <= 100003; ++id)
        code += Call("instance_destroy", {Int(id)});
    code += with("two", "push.i 1\n", visit) + Show("self.x");
    GameBuilder b = InterpreterGame(code);
    EXPECT_EQ(RunBetween(b), "3007\n"
                             "5007\n4007\n3007\n2007\n1007\n"
                             "707\n5007\n4007\n3007\n2007\n1007\n"
                             "750\n5007\n740\n4007\n730\n3007\n720\n2007\n710\n1007\n7\n"
                             "4007\n5007\n7\n");
}

TEST(InterpreterEndToEnd, VariablePushPopAndWithBlockErrorsNameTheirTargets)
{
    const std::vector<Raised> cases = {
        // Reads of variables that were never set name the object of the instance.
        {"push.v self.nope\npopz.v\n", "Variable tester.nope(100001, -2147483648) not set before reading it."},
        {"push.v 100002.nope\npopz.v\n", "Variable dot.nope(100001, -2147483648) not set before reading it."},
        {"push.v 1.nope\npopz.v\n", "Variable dot.nope(100001, -2147483648) not set before reading it."},
        {"push.l.v never\npopz.v\n", "local variable never(100004) not set before reading it."},
        {"push.g.v gnever\npopz.v\n", "global variable name 'gnever' index (100005) not set before reading it."},
        // Element indices out of range, read and written.
        {Element("self.arr", 5) + "popz.v\n", "Push :: Execution Error - Variable Index [5] out of range [3] - -1.arr(100000,5)"},
        {Store(Int(0), -1, "self.arr"), "Pop :: Execution Error - Variable Index [-1] out of range [3] - -1.arr(100000,-1)"},
        // Targets that denote nothing or cannot take a store.
        {"push.v builtin.undefined\npush.v stacktop.x\npopz.v\n",
         "Variable <unknown_object>.x(0, -2147483648) cannot be resolved."},
        {Real("100099") + "push.v stacktop.x\npopz.v\n", "Unable to find instance for object index 100099"},
        {Int(1) + "pop.v.v all.x\n", "Pop :: Execution Error - Variable references invalid object (-3).x"},
        {Int(1) + "pop.v.v 2.x\n", "Unable to find any instance for object index '2' name 'ghost'"},
        {Int(1) + "pop.v.v argument.257\n", "Unable to find any instance for argument scope '1 / 1'"},
        // With-blocks over targets they cannot take.
        {"push.i -5\npushenv w1\nw1:\npopenv w1\n", "Cannot use global in with statement"},
        {"push.i -7\npushenv w2\nw2:\npopenv w2\n", "Cannot use local in with statement"},
        {Int(3) + "pushenv struct w3\nw3:\npopenv w3\n", "FOo"},
        {"push.l.v arr\npush.i -9\npushenv w4\nw4:\npopenv w4\n", "invalid with reference"},
        // The array break operations.
        {"push.i -1\nchkindex.e\npopz.i\n", "Array index must be positive"},
        {"push.i 32000\nchkindex.e\npopz.i\n", "Array index must be < 32000"},
        {"push.v self.arr\npush.i 9\npushaf.e\npopz.v\n", "Variable Index [9] out of range [3]"},
        {Int(0) + "push.v self.arr\npush.i -1\npushac.e\npush.i 0\npopaf.e\n", "Variable Index [-1] out of range [3]"},
        {Int(0) + Int(3) + "push.i 0\npushac.e\npush.i 0\npopaf.e\n", "variable is not an array"},
    };
    std::string code = kNewArray + "pop.v.v self.arr\n" + kNewArray + "pop.v.v local.arr\n";
    std::string expected;
    AddCaught(cases, code, expected);
    // chkindex leaves the index in place and passes 31999.
    code += "push.i 31999\nchkindex.e\npop.v.i self.checked\n" + Show("self.checked");
    expected += "31999\n";
    GameBuilder b = InterpreterGame(code);
    EXPECT_EQ(RunBetween(b), expected);
}

TEST(InterpreterEndToEnd, ArrayKeyedArgumentAndDeleteFormsReadAndWriteTheirTargets)
{
    std::string code = Value("@@NewQESArray@@", {Int(1), Int(2)}) + "pop.v.v self.g\n";
    // g[5][0] = 7 through pushac and popaf: g grows to 6, elements 2 to 4
    // read as 0 and element 5 becomes an array; the current array is kept
    // across savearef and restorearef.
    code += Int(7) + "push.v self.g\npush.i 5\npushac.e\nsavearef.e\nrestorearef.e\npush.i 0\npopaf.e\n" +
            Show("self.g");
    // pushaf reads an element of a variable and of an element reference.
    code += Print("push.v self.g\npush.i 1\npushaf.e\n");
    code += Print("push.v self.g\npush.i 5\npushac.e\npush.i 0\npushaf.e\n");
    // Keyed targets: an array by a number key (3.9 reads element 3), a
    // struct by a text key; a keyed store into each.
    code += Value("@@NewObject@@", {Text("k"), Int(4)}) + "pop.v.v self.s\n";
    code += Print(Real("3.9") + "push.v self.g\npush.v -10.x\n");
    code += Print(Text("k") + "push.v self.s\npush.v -10.x\n");
    const std::string showK = Print("push.v self.s\npush.v stacktop.k\n");
    code += Int(8) + Text("k") + "push.v self.s\npop.v.v -10.x\n" + showK;
    code += Int(9) + Real("1") + "push.v self.g\npop.v.v -10.x\n" + Show("self.g");
    // Deletes: a local holding undefined gives true, one holding a number
    // false; a struct member is removed.
    code += "push.v builtin.undefined\npop.v.v local.u\npop.v.~ local.u\n" + Print("");
    code += Int(1) + "pop.v.v local.one\npop.v.~ local.one\n" + Print("");
    code += Text("k") + "push.v self.s\npop.v.~ -10.x\n" + Print("") +
            Print(Value("variable_struct_exists", {"push.v self.s\n", Text("k")}));
    // Argument scope 0: the arguments of the running call, read and written.
    code += Call("args", {Int(10), Int(20)});
    GameBuilder b = InterpreterGame(code);
    b.AddCode("qes_Script_args",
              Print("push.v argument.1\n") + Int(21) + "pop.v.v argument.1\n" + Print("push.v builtin.argument1\n") +
                  "exit.i\n",
              0, 2);
    b.AddScript("args", "qes_Script_args");
    EXPECT_EQ(RunBetween(b), "[ 1,2,0,0,0,[ 7 ] ]\n"
                             "2\n"
                             "7\n"
                             "0\n"
                             "4\n"
                             "8\n"
                             "[ 1,9,0,0,0,[ 7 ] ]\n"
                             "1\n"
                             "0\n"
                             "1\n"
                             "0\n"
                             "20\n"
                             "21\n");
}

TEST(InterpreterEndToEnd, NumbersConvertToTextAsWholeNumbersOnlyWhenTheyAreOne)
{
    std::string code;
    for (const char* v : {"3", "2.5", "1.333", "-9223372036854775808", "9223372036854775808", "1e20", "-1e19"})
        code += Print(Value("string", {Real(v)}));
    code += Print(Value("string", {Real("1e300") + Real("1e300") + "mul.v.v\n"}));
    GameBuilder b = InterpreterGame(code);
    EXPECT_EQ(RunBetween(b), "3\n"
                             "2.50\n"
                             "1.33\n"
                             "-9223372036854775808\n"
                             "9223372036854775808.00\n"
                             "100000000000000000000.00\n"
                             "-10000000000000000000.00\n"
                             "inf\n");
}

// A built-in given a text where it wants a number reads a "0x" prefix as
// hexadecimal, digits of either case, up to the first other character.
TEST(InterpreterEndToEnd, HexadecimalTextsConvertToNumbersForBuiltins)
{
    std::string code;
    for (const char* v : {"0x1f", "0XfF", "0x7FFFFFFF", "0xA0"})
        code += Print(Value("abs", {Text(v)}));
    GameBuilder b = InterpreterGame(code);
    EXPECT_EQ(RunBetween(b), "31\n255\n2147483647\n160\n");
}

// A script whose finally code, reached by a throw, returns: the exception
// goes with the finally code. The script's result is the returned value,
// and its caller's tries go on as if nothing were thrown: a finally reached
// normally falls through and a catch takes nothing.
TEST(InterpreterEndToEnd, AReturnFromFinallyCodeDropsTheExceptionThatLedThere)
{
    GameBuilder b = InterpreterGame(Print("push.i 0\nconv.i.v\ncall.i f 1\n") +
                                    TryFinally("u", Say("body"), Say("finally")) + Say("after") +
                                    TryCatch("c", Say("try"), Say("caught") + kShowCaught) + Say("done"));
    b.AddCode("qes_Script_f", TryFinally("t", Throw(Int(7)), Int(5) + "ret.v\n") + Int(9) + "ret.v\n", 1, 2);
    b.AddScript("f", "qes_Script_f");
    EXPECT_EQ(RunBetween(b), "5\nbody\nfinally\nafter\ntry\ndone\n");
}

} // namespace
