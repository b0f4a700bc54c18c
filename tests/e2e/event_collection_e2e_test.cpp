// Collection inside one event: a game that makes hundreds of thousands of
// structs in its create event gets collections while the event runs, and
// every value the running code still holds (locals and arguments of a deep
// recursion, array elements, a struct under construction, a callback's
// results, an exception in flight) comes through intact.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// `for (var <counter> = 0; <counter> < count; <counter>++) body`.
std::string Loop(const std::string& label, const std::string& counter, int count, const std::string& body)
{
    return "push.i.e 0\npop.v.i local." + counter + "\n" + label + ":\npush.l.v " + counter + "\npush.i " +
           std::to_string(count) + "\nset.i.v lt\nbf " + label + "_end\n" + body + "push.l.v " + counter +
           "\npush.i.e 1\nadd.i.v\npop.v.v local." + counter + "\nb " + label + "\n" + label + "_end:\n";
}

// Pushes { <name> : value } for the value `push` leaves.
std::string NewStruct(const std::string& name, const std::string& push)
{
    return push + "push.s \"" + name + "\"\nconv.s.v\ncall.i @@NewObject@@ 2\n";
}

// Makes `count` structs and drops each at once (locals j and junk).
std::string Garbage(const std::string& label, int count)
{
    return Loop(label, "j", count, NewStruct("x", "push.l.v j\n") + "pop.v.v local.junk\n");
}

// Keeps the collector's count of completed cycles in local `into`.
std::string CyclesInto(const std::string& into)
{
    return "call.i gc_get_stats 0\npush.v stacktop.gc_frame\npop.v.v local." + into + "\n";
}

// Says "collected while running" when more than two cycles completed since
// CyclesInto("before").
std::string SayCollectedSince()
{
    return "call.i gc_get_stats 0\npush.v stacktop.gc_frame\npush.l.v before\nsub.v.v\npush.i 2\nset.i.v gt\n"
           "bf few\n" + Say("collected while running") + "few:\n";
}

// nest(d, arg): holds { v : d } in a local and its argument { w : d } only
// on the stack, makes 2,000 structs, recurses down to 0, and returns the sum
// of v and w over the levels below and its own.
const std::string kNest = NewStruct("v", "push.v builtin.argument0\n") + "pop.v.v local.s\n" + Garbage("junk", 2000) +
                          "push.v builtin.argument0\npush.i.e 0\nset.i.v gt\nbf bottom\n" +
                          NewStruct("w", "push.v builtin.argument0\npush.i.e 1\nsub.i.v\n") +
                          "push.v builtin.argument0\npush.i.e 1\nsub.i.v\ncall.i nest 2\npop.v.v local.r\n"
                          "b sum\nbottom:\npush.i.e 0\npop.v.i local.r\nsum:\n"
                          "push.l.v r\npush.l.v s\npush.v stacktop.v\nadd.v.v\n"
                          "push.v builtin.argument1\npush.v stacktop.w\nadd.v.v\nret.v\n";

// The create event: total = nest(300, { w : 300 }); then 100,000 structs
// { t : { k : i } } in an array, with a dropped struct between them, summed
// through their inner structs.
const std::string kHeldCreate =
    CyclesInto("before") + Say("<<") + NewStruct("w", "push.i 300\nconv.i.v\n") +
    "push.i 300\nconv.i.v\ncall.i nest 2\npop.v.v local.total\n" + Print("push.l.v total\n") +
    Loop("fill", "i", 100000,
         NewStruct("t", NewStruct("k", "push.l.v i\n")) + "push.i.e -7\npush.l.v i\nconv.v.i\npop.v.v stack.a[]\n" +
             NewStruct("x", "push.l.v i\n") + "pop.v.v local.junk\n") +
    "push.i.e 0\npop.v.i local.sum\n" +
    Loop("walk", "i", 100000,
         "push.l.v sum\npush.i.e -7\npush.l.v i\nconv.v.i\npush.v stack.a[]\npush.v stacktop.t\n"
         "push.v stacktop.k\nadd.v.v\npop.v.v local.sum\n") +
    Print("push.l.v sum\n") + SayCollectedSince() + Say(">>") + GameEnd(0) + "exit.i\n";

// Locals and arguments of a recursion 300 deep, and the elements of an array
// built in a loop, live through the collections that the garbage made
// between them brings about inside the create event; so on the general
// handlers' way as well.
TEST(EventCollectionEndToEnd, LocalsArgumentsAndArrayElementsOutliveCollectionsInsideOneEvent)
{
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b;
        b.AddCode("qes_Script_nest", kNest, 6, 2);
        b.AddScript("nest", "qes_Script_nest");
        b.AddCode("tester_create", kHeldCreate, 8);
        AddTesterRoom(b, "tester_create");
        const RunnerResult r = RunGame(b, arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments << r.output;
        EXPECT_EQ(Between(r.output), "90300\n4999950000\ncollected while running\n") << arguments << r.output;
    }
}

// Script ids: 100000 + the order of AddScript below.
constexpr const char* kHolderId = "100000";
constexpr const char* kWrapId = "100001";

// Constructor Holder(): sets a = { v : 11 }, makes 150,000 structs while the
// new struct is held by nothing but the construction, then b = { v : 31 }.
const std::string kHolder = NewStruct("v", "push.i 11\nconv.i.v\n") + "pop.v.v self.a\n" + Garbage("junk", 150000) +
                            NewStruct("v", "push.i 31\nconv.i.v\n") + "pop.v.v self.b\nexit.i\n";

// wrap(x): makes 300 structs, then returns { v : x }.
const std::string kWrap = Garbage("junk", 300) + NewStruct("v", "push.v builtin.argument0\n") + "ret.v\n";

// thrower(): throws { v : 77, inner : { w : 5 } }.
const std::string kThrower = NewStruct("w", "push.i 5\nconv.i.v\n") +
                             "push.s \"inner\"\nconv.s.v\npush.i 77\nconv.i.v\npush.s \"v\"\nconv.s.v\n"
                             "call.i @@NewObject@@ 4\ncall.i @@throw@@ 1\npopz.v\nexit.i\n";

// passes(): try { thrower() } finally { make 150,000 structs }: the thrown
// struct is only in flight while the finally code runs.
const std::string kPasses = "push.i fin\nconv.i.v\npush.i -1\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
                            "call.i thrower 0\npopz.v\ncall.i @@try_unhook@@ 0\nb run\n"
                            "fin:\ncall.i @@try_unhook@@ 0\npopz.v\nrun:\npopz.v\n" +
                            Garbage("junk", 150000) + "call.i @@finish_finally@@ 0\npopz.v\nexit.i\n";

// The create event: h = new Holder(); m = array_map(0..999, wrap) summed
// through its structs; try { passes() } catch (e) { e.v + e.inner.w }.
const std::string kCalledCreate =
    CyclesInto("before") + Say("<<") + "push.i " + kHolderId + "\nconv.i.v\ncall.i @@NewQESObject@@ 1\n"
    "pop.v.v local.h\n" + Print("push.l.v h\npush.v stacktop.a\npush.v stacktop.v\npush.l.v h\npush.v stacktop.b\n"
                                "push.v stacktop.v\nadd.v.v\n") +
    Loop("fill", "i", 1000, "push.l.v i\npush.i.e -7\npush.l.v i\nconv.v.i\npop.v.v stack.a[]\n") + "push.i " +
    kWrapId + "\nconv.i.v\npush.i -16\nconv.i.v\ncall.i method 2\npush.l.v a\ncall.i array_map 2\npop.v.v local.m\n"
    "push.i.e 0\npop.v.i local.sum\n" +
    Loop("walk", "i", 1000,
         "push.l.v sum\npush.i.e -7\npush.l.v i\nconv.v.i\npush.v stack.m[]\npush.v stacktop.v\nadd.v.v\n"
         "pop.v.v local.sum\n") +
    Print("push.l.v sum\n") + "push.i -1\nconv.i.v\npush.i caught\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n"
    "call.i passes 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\nb caught_end\n"
    "caught:\npop.v.v local.e\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" +
    Print("push.l.v e\npush.v stacktop.v\npush.l.v e\npush.v stacktop.inner\npush.v stacktop.w\nadd.v.v\n") +
    "caught_end:\n" + SayCollectedSince() + Say(">>") + GameEnd(0) + "exit.i\n";

// A struct under construction while its constructor makes garbage, the
// structs a callback returns to array_map while it makes garbage, and a
// thrown struct while finally code on its way makes garbage all come
// through whole.
TEST(EventCollectionEndToEnd, ValuesHeldByBuiltInsAndExceptionsOutliveCollectionsInsideOneEvent)
{
    GameBuilder b;
    b.AddCode("qes_Script_Holder", kHolder, 2);
    b.AddCode("qes_Script_wrap", kWrap, 2, 1);
    b.AddCode("qes_Script_thrower", kThrower);
    b.AddCode("qes_Script_passes", kPasses, 2);
    b.AddScript("Holder", "qes_Script_Holder", true);
    b.AddScript("wrap", "qes_Script_wrap");
    b.AddScript("thrower", "qes_Script_thrower");
    b.AddScript("passes", "qes_Script_passes");
    b.AddCode("tester_create", kCalledCreate, 8);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "42\n499500\n82\ncollected while running\n") << r.output;
}

// The create event: keeps 80,000 structs in an array, then makes and drops
// structs a hundred at a time, reading the count of completed cycles after
// each hundred; says how many hundreds lie between the first two cycles
// that complete while it drops them.
const std::string kPaceCreate =
    Say("<<") +
    Loop("fill", "i", 80000, NewStruct("x", "push.l.v i\n") + "push.i.e -7\npush.l.v i\nconv.v.i\npop.v.v stack.a[]\n") +
    CyclesInto("seen") + "push.i -1\nconv.i.v\npop.v.v local.first\npush.i -1\nconv.i.v\npop.v.v local.gap\n" +
    Loop("churn", "k", 2000,
         Garbage("junk", 100) + CyclesInto("c") + "push.l.v c\npush.l.v seen\nset.v.v eq\nbt same\n"
         "push.l.v c\npop.v.v local.seen\npush.l.v first\npush.i.e 0\nset.i.v lt\nbt mark\n"
         "push.l.v gap\npush.i.e 0\nset.i.v lt\nbf same\npush.l.v k\npush.l.v first\nsub.v.v\n"
         "pop.v.v local.gap\nb same\nmark:\npush.l.v k\npop.v.v local.first\nsame:\n") +
    Print("push.l.v gap\n") + Say(">>") + GameEnd(0) + "exit.i\n";

// While a game keeps 80,000 structs and drops every struct it makes inside
// one event, a collection comes once it has made a quarter as many as it
// keeps: about 20,000 structs (and the two objects each reading of the
// cycle count makes), 196 hundreds, rather than the 26,667 of a third.
TEST(EventCollectionEndToEnd, CollectionsInsideAnEventComeOnceAQuarterOfTheKeptObjectsAreMade)
{
    GameBuilder b;
    b.AddCode("tester_create", kPaceCreate, 9);
    AddTesterRoom(b, "tester_create");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string gap = Between(r.output);
    ASSERT_FALSE(gap.empty()) << r.output;
    const int hundreds = std::stoi(gap);
    EXPECT_GE(hundreds, 190) << r.output;
    EXPECT_LE(hundreds, 205) << r.output;
}

} // namespace
