// Structs made by script constructors with static methods, method calls,
// and exceptions thrown across scripts, caught and uncaught, as the runner
// prints them.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Script ids: 100000 + the order of AddScript below (the listings use them too).
constexpr const char* kVecId = "100000";
constexpr const char* kSumId = "100001";

// Constructor Vec(x, y): links its static struct into the new struct's
// prototype chain, defines the static method "sum" once, then sets x and y.
constexpr const char* kVec = R"(
    push.i 100000
    conv.i.v
    call.i @@CopyStatic@@ 1
    popz.v
    isstaticok.e
    bt statics_done
    push.i 100001
    conv.i.v
    push.i -16
    conv.i.v
    call.i method 2
    pop.v.v static.sum
    setstatic.e
statics_done:
    push.v builtin.argument0
    pop.v.v self.x
    push.v builtin.argument1
    pop.v.v self.y
    exit.i
)";

// The static method: self.x + self.y.
constexpr const char* kSum = R"(
    push.v self.x
    push.v self.y
    add.v.v
    ret.v
)";

// inner(v): throws the struct { message : "too small", value : v }.
constexpr const char* kInner = R"(
    push.v builtin.argument0
    push.s "value"
    conv.s.v
    push.s "too small"
    conv.s.v
    push.s "message"
    conv.s.v
    call.i @@NewObject@@ 4
    call.i @@throw@@ 1
    popz.v
    push.s "not reached"
    conv.s.v
    ret.v
)";

// middle(v): returns inner(v).
constexpr const char* kMiddle = R"(
    push.v builtin.argument0
    call.i inner 1
    ret.v
)";

// broken(): reads a member of a struct that was never set.
constexpr const char* kBroken = R"(
    call.i @@NewObject@@ 0
    pop.v.v local.empty
    push.l.v empty
    push.v stacktop.missing
    ret.v
)";

// raise(v): throws v.
constexpr const char* kRaise = R"(
    push.v builtin.argument0
    call.i @@throw@@ 1
    popz.v
    exit.i
)";

// A try around `body` whose catch stores the caught value in local `into`.
std::string TryCatch(const std::string& label, const std::string& body, const std::string& into)
{
    return "push.i -1\nconv.i.v\npush.i " + label + "\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n" + body +
           "call.i @@try_unhook@@ 0\npopz.v\nb " + label + "_end\n" + label + ":\npop.v.v local." + into +
           "\ncall.i @@finish_catch@@ 0\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\n" + label + "_end:\n";
}

std::string Member(const std::string& local, const std::string& name)
{
    return "push.l.v " + local + "\npush.v stacktop." + name + "\n";
}

GameBuilder StructGame(const std::string& createCode)
{
    GameBuilder b;
    b.AddCode("qes_Script_Vec", kVec, 0, 2);
    b.AddCode("qes_Script_Vec_sum", kSum);
    b.AddCode("qes_Script_inner", kInner, 0, 1);
    b.AddCode("qes_Script_middle", kMiddle, 0, 1);
    b.AddCode("qes_Script_broken", kBroken);
    b.AddCode("qes_Script_raise", kRaise, 0, 1);
    b.AddScript("Vec", "qes_Script_Vec", true);
    b.AddScript("Vec_sum", "qes_Script_Vec_sum");
    b.AddScript("inner", "qes_Script_inner");
    b.AddScript("middle", "qes_Script_middle");
    b.AddScript("broken", "qes_Script_broken");
    b.AddScript("raise", "qes_Script_raise");
    b.AddCode("tester_create", createCode);
    AddTesterRoom(b, "tester_create");
    return b;
}

TEST(StructsAndExceptionsEndToEnd, ConstructedStructsStaticMethodsAndCaughtExceptionsPrintVerbatim)
{
    std::string code = Say("<<");
    // s = new Vec(3, 4); show_debug_message(s); show_debug_message(s.sum())
    code += std::string("push.i 4\nconv.i.v\npush.i 3\nconv.i.v\npush.i ") + kVecId +
            "\nconv.i.v\ncall.i @@NewQESObject@@ 3\npop.v.v local.s\n";
    code += Print("push.l.v s\n");
    code += Print("push.l.v s\ndup.v 0\npush.v stacktop.sum\ncall.v 0\n");
    // A second struct shares the statics made once by the first construction.
    code += std::string("push.i 2\nconv.i.v\npush.i 1\nconv.i.v\npush.i ") + kVecId +
            "\nconv.i.v\ncall.i @@NewQESObject@@ 3\npop.v.v local.t\n";
    code += Print("push.l.v t\ndup.v 0\npush.v stacktop.sum\ncall.v 0\n");
    code += Print(std::string("push.i ") + kSumId + "\nconv.i.v\npush.l.v t\npush.v stacktop.sum\n"
                  "call.i method_get_index 1\nset.v.v eq\nconv.b.v\n");
    // try { middle(-5) } catch (e) { show e.message and e.value }: thrown two scripts down
    code += TryCatch("caught", "push.i -5\nconv.i.v\ncall.i middle 1\npopz.v\n", "e");
    code += Print(Member("e", "message"));
    code += Print(Member("e", "value"));
    // try { broken() } catch (err) { show its members }
    code += TryCatch("failed", "call.i broken 0\npopz.v\n", "err");
    for (const char* name : {"message", "script", "line", "stacktrace", "longMessage"})
        code += Print(Member("err", name));
    code += Say(">>");
    code += GameEnd(3) + "exit.i\n";
    GameBuilder b = StructGame(code);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_EQ(Between(r.output), "{ x : 3, y : 4 }\n"
                                 "7\n"
                                 "3\n"
                                 "1\n"
                                 "too small\n"
                                 "-5\n"
                                 "Variable <unknown_object>.missing(100002, -2147483648) not set before reading it.\n"
                                 "qes_Script_broken\n"
                                 "0\n"
                                 "[ \"qes_Script_broken (line 0)\",\"tester_create\" ]\n"
                                 "ERROR in\n"
                                 "action number 1\n"
                                 "of Create Event\n"
                                 "for object tester:\n"
                                 "\n"
                                 "\n"
                                 "Variable <unknown_object>.missing(100002, -2147483648) not set before reading it.\n"
                                 "at qes_Script_broken\n"
                                 "\n");
}

TEST(StructsAndExceptionsEndToEnd, AnExceptionNothingCatchesEndsTheGameWithItsText)
{
    std::string code = Say("before");
    code += Call("raise", {Text("out of range")});
    code += Say("not reached");
    code += "exit.i\n";
    GameBuilder b = StructGame(code);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
    const std::string expected =
        TesterCreateError("Unable to find a handler for exception out of range\n\nat qes_Script_raise\n",
                          {"qes_Script_raise (line 0)", "tester_create"});
    const size_t at = r.output.find("ERROR!!! :: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(at, expected.size()), expected) << r.output;
}

} // namespace

namespace {

// The bytes the allocator counts in use (debug_event's "DumpMemory").
const std::string kBytesInUse = Value("debug_event", {Text("DumpMemory"), Int(1)}) + "push.v stacktop.totalUsed\n";

// A fresh text ("x" + string(i)) as a value: no number, and no text kept for
// the game's run.
const std::string kFreshText = "push.s \"x\"\nconv.s.v\npush.l.v i\ncall.i string 1\nadd.v.v\n";

// The same after 400 more letters: a round that kept one would leave them
// behind where the pools cannot hide them.
const std::string kLargeText =
    "push.d 400\nconv.d.v\npush.s \"y\"\nconv.s.v\ncall.i string_repeat 2\n" + kFreshText + "add.v.v\n";

// Zeroes the frame counter of the tester's step (AddRounds).
const std::string kStartFrames = "push.i 0\npop.v.i global.frames\n";

// Gives the tester of `b` (object `tester`, whose create event runs
// kStartFrames) a script that runs `round` 10,000 times, which its step runs
// in frame 1 and again in frame 31, each time asking for a collection. The
// bytes in use are noted at the start of frame 31, when the object pools have
// grown to what the rounds need and the collector has had 30 idle frames to
// finish with what the first rounds dropped, and again at frame 61, after as
// many: the step prints the message of the last caught error (local `e` of
// the rounds), then between "<<" and ">>" how far the bytes in use grew, and
// ends the game.
void AddRounds(GameBuilder& b, int32_t tester, const std::string& round)
{
    b.AddCode("qes_Script_rounds", "push.i 0\npop.v.i local.i\nround:\n" + round +
                                       "push.l.v i\npush.i 1\nadd.i.v\npop.v.v local.i\npush.l.v i\npush.i 10000\n"
                                       "set.i.v lt\nbt round\n" + Member("e", "message") +
                                       "pop.v.v global.message\nexit.i\n");
    b.AddScript("rounds", "qes_Script_rounds");
    const std::string rounds = "call.i rounds 0\npopz.v\ncall.i gc_collect 0\npopz.v\n";
    b.AddCode("tester_step", CountFrame() + UnlessFrame(1, "first") + rounds + "first:\n" + UnlessFrame(31, "second") +
                                 kBytesInUse + "pop.v.v global.before\n" + rounds + "second:\n" +
                                 UnlessFrame(61, "last") + Print("push.v global.message\n") + Say("<<") +
                                 Print(kBytesInUse + "push.v global.before\nsub.v.v\n") + Say(">>") + GameEnd(0) +
                                 "last:\nexit.i\n");
    b.objects[tester].events.push_back({3, 0, "tester_step"});
}

} // namespace

// A script that catches the errors of many kinds of instruction (a
// built-in's setter and a struct's valueOf among them), each on fresh texts
// with more of them on the stack under the failing operands, and calls a
// script that returns with items under its result, 20,000 times over
// (AddRounds): what the failing instructions and the stack between the try
// and them held is given back each time, so the second 10,000 rounds leave
// the bytes in use where they were, give or take what the pools keep (each
// round had left about 470 bytes behind: 4.7 MB over the half).
TEST(StructsAndExceptionsEndToEnd, CaughtErrorsGiveBackWhatTheFailingCodeHeld)
{
    std::string round = TryCatch("sub", kFreshText + kFreshText + "sub.v.v\npopz.v\n", "e");
    round += TryCatch("rem", kFreshText + kFreshText + kFreshText + "rem.v.v\npopz.v\npopz.v\n", "e");
    round += TryCatch("and", kFreshText + kFreshText + "push.d 1\nconv.d.s\nand.s.v\npopz.v\npopz.v\n", "e");
    round += TryCatch("neg", kFreshText + kFreshText + "neg.v\npopz.v\npopz.v\n", "e");
    round += TryCatch("conv", kFreshText + kFreshText + "conv.v.d\npopz.d\npopz.v\n", "e");
    round += TryCatch("setter", kFreshText + kLargeText + "pop.v.v self.x\npopz.v\n", "e");
    round += TryCatch("stacktop", kFreshText + kLargeText + "push.v stacktop.x\npopz.v\npopz.v\n", "e");
    round += TryCatch("keyed", kFreshText + kLargeText + kLargeText + "push.v -10.x\npopz.v\npopz.v\n", "e");
    // An add of the kind that converts a struct through its valueOf
    // (mode 1), whose valueOf throws after the fresh text on its left was
    // taken as a primitive.
    round += TryCatch("ecma", kFreshText + kLargeText + "push.v global.refusing\nadd.v.v 256\npopz.v\npopz.v\n", "e");
    round += TryCatch("in", kFreshText + kFreshText + "set.v.v 11\npopz.i\n", "e");
    // Not an error: a script that returns with its argument left on its
    // stack under the result, as a malformed game may.
    round += kLargeText + "call.i leave 1\npopz.v\n";
    // A script holding its two arguments over a try whose catch its own flow
    // reaches with an empty stack, and which returns from there.
    round += kLargeText + kLargeText + "call.i strand 2\npopz.v\n";
    // global.refusing = { valueOf : a method of refuse (script 100007),
    // which throws a text }.
    const std::string refusing = Value("@@NewObject@@", {Text("valueOf"), Value("method", {Int(-16), Int(100007)})});
    GameBuilder b = StructGame(kStartFrames + refusing + "pop.v.v global.refusing\nexit.i\n");
    b.AddCode("qes_Script_leave", "push.v builtin.argument0\npush.d 1\nconv.d.v\nret.v\n", 0, 1);
    b.AddScript("leave", "qes_Script_leave");
    b.AddCode("qes_Script_strand",
              "push.v builtin.argument0\npush.v builtin.argument1\npush.i -1\nconv.i.v\npush.i strand_catch\n"
              "conv.i.v\ncall.i @@try_hook@@ 2\npopz.v\npush.v builtin.argument0\npush.v builtin.argument1\n"
              "sub.v.v\npopz.v\npopz.v\npopz.v\nstrand_catch:\ncall.i @@finish_catch@@ 0\npopz.v\n"
              "call.i @@try_unhook@@ 0\npopz.v\npush.d 1\nconv.d.v\nret.v\n",
              0, 2);
    b.AddScript("strand", "qes_Script_strand");
    b.AddCode("qes_Script_refuse", "push.s \"no primitive\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\nexit.i\n");
    b.AddScript("refuse", "qes_Script_refuse");
    AddRounds(b, 0, round);
    // The rounds take about 6 s on the release runner and five times or more
    // on the AddressSanitizer one.
    const RunnerResult r = RunGameWithFiles(b, "", {}, "", 240);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string grown = Between(r.output);
    ASSERT_FALSE(grown.empty()) << r.output;
    EXPECT_LT(std::stoll(grown), 2000000) << r.output;
    EXPECT_NE(r.output.find("right-hand side of in operator must be an object\n<<"), std::string::npos) << r.output;
}

// The same inside a with-block over 40 instances that a try outside it
// catches errors from: the block's record, which holds the instances left to
// visit, and the text the block's code holds above it are given back (each
// round had left 370 bytes behind).
TEST(StructsAndExceptionsEndToEnd, ErrorsCaughtOutsideAWithBlockGiveBackItsRecord)
{
    const std::string round =
        TryCatch("caught", "push.i.e 0\npushenv with_end\nwith_body:\n" + kFreshText + kFreshText + kFreshText +
                             "sub.v.v\npopz.v\npopz.v\nwith_end:\npopenv with_body\n", "e");
    GameBuilder b;
    b.AddCode("tester_create", kStartFrames + "exit.i\n");
    ObjectDesc member;
    member.name = "member";
    ObjectDesc tester;
    tester.name = "tester";
    tester.events = {{0, 0, "tester_create"}};
    b.objects = {member, tester};
    std::vector<int32_t> instances(40, 0);
    instances.push_back(1);
    AddRoomOfInstances(b, instances);
    AddRounds(b, 1, round);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string grown = Between(r.output);
    ASSERT_FALSE(grown.empty()) << r.output;
    EXPECT_LT(std::stoll(grown), 2000000) << r.output;
    EXPECT_NE(r.output.find("unable to convert string \"x9999\" to float\n<<"), std::string::npos) << r.output;
}
