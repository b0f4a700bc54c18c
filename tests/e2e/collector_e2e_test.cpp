// The collector under a game that makes garbage every frame, as the runner
// plays it: what the game keeps stays intact across many collections.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// `for (var i = 0; i < count; i++) body` over the local i.
std::string Loop(const std::string& label, int count, const std::string& body)
{
    return "    push.i.e 0\n    pop.v.i local.i\n" + label + ":\n    push.l.v i\n    push.i " + std::to_string(count) +
           "\n    set.i.v lt\n    bf " + label + "_end\n" + body +
           "    push.l.v i\n    push.i.e 1\n    add.i.v\n    pop.v.v local.i\n    b " + label + "\n" + label +
           "_end:\n";
}

// The step event's end (label done) and the controller object in its room.
const std::string kGameTail = R"(done:
    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room first
    instance ctl 0 0
end
)";

// Adds what the collector reports collected to global.collected.
std::string CountCollected()
{
    return "    push.v global.collected\n    call.i gc_get_stats 0\n    push.v stacktop.objects_collected\n"
           "    add.v.v\n    pop.v.v global.collected\n";
}

// Says "collected" when global.collected is above `least`, then ">>", and
// ends the game (the step event's end follows).
std::string EndSayingCollected(int least)
{
    return "    push.v global.collected\n    push.i " + std::to_string(least) + "\n    set.i.v gt\n    bf few\n" +
           Say("collected") + "few:\n" + Say(">>") + GameEnd(0) + kGameTail;
}

// Each step makes 20,000 structs it drops at once ({ x : i, t : "tmp" }),
// adds one struct to a chain it keeps ({ frame : frames, prev : recent })
// and counts what the collector reports collected. The create event keeps a
// nested struct made before any of that. At frame 40 the game walks its
// chain, summing the frame numbers, and prints what it kept.
const std::string kGarbageGame = GameHeader("Garbage", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.recent
    push.i 0
    pop.v.i global.collected
    push.i 7
    conv.i.v
    push.s "v"
    conv.s.v
    call.i @@NewObject@@ 2
    push.s "child"
    conv.s.v
    push.s "kept"
    conv.s.v
    push.s "name"
    conv.s.v
    push.i 42
    conv.i.v
    push.s "n"
    conv.s.v
    call.i @@NewObject@@ 6
    pop.v.v global.keep
    exit.i
end

code ctl_step locals 4
)" + Loop("garbage", 20000,
          "    push.s \"tmp\"\n    conv.s.v\n    push.s \"t\"\n    conv.s.v\n    push.l.v i\n    push.s \"x\"\n"
          "    conv.s.v\n    call.i @@NewObject@@ 4\n    pop.v.v local.s\n") +
                                   CountFrame() + R"(    push.v global.recent
    push.s "prev"
    conv.s.v
    push.v global.frames
    push.s "frame"
    conv.s.v
    call.i @@NewObject@@ 4
    pop.v.v global.recent
)" + CountCollected() + UnlessFrame(40, "done") + R"(    push.i 0
    pop.v.i local.sum
    push.v global.recent
    pop.v.v local.p
walk:
    push.l.v p
    call.i is_struct 1
    conv.v.b
    bf walked
    push.l.v sum
    push.l.v p
    push.v stacktop.frame
    add.v.v
    pop.v.v local.sum
    push.l.v p
    push.v stacktop.prev
    pop.v.v local.p
    b walk
walked:
)" + Say("<<") + Show("local.sum") + R"(    push.v global.keep
    push.v stacktop.n
    call.i show_debug_message 1
    popz.v
    push.v global.keep
    push.v stacktop.name
    call.i show_debug_message 1
    popz.v
    push.v global.keep
    push.v stacktop.child
    push.v stacktop.v
    call.i show_debug_message 1
    popz.v
)" + EndSayingCollected(500000);

// 800,000 short-lived structs over 40 frames, collected as the game goes
// (more than 500,000 of them by the collector's own count): the chain of 40
// structs made one a frame still sums to 1 + ... + 40, and the nested struct
// made at the start still holds its number, its text and its child.
TEST(CollectorEndToEnd, GarbageEveryFrameLeavesWhatTheGameKeepsIntact)
{
    GameBuilder b;
    GameDescription_Parse(kGarbageGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "820\n42\nkept\n7\ncollected\n") << r.output;
}

// Pushes a new struct { frame : global.frames } (with `more` pushing further
// name and value pairs in front of it).
std::string FrameStruct(const std::string& more = "", int pairs = 0)
{
    return more + "    push.v global.frames\n    push.s \"frame\"\n    conv.s.v\n    call.i @@NewObject@@ " +
           std::to_string(2 * (pairs + 1)) + "\n";
}

// Adds member `member` of the struct that `push` leaves on the stack to local.sum.
std::string AddMember(const std::string& push, const std::string& member)
{
    return "    push.l.v sum\n" + push + "    push.v stacktop." + member + "\n    add.v.v\n    pop.v.v local.sum\n";
}

// With the collector's budget at 10 microseconds, marking, sweeping and
// compacting are spread over many frames while each step makes 20,000
// structs it drops at once, each holding the frame's number as a text made
// at run time. What the game keeps meanwhile: that text, pushed on an array
// (the dropped structs release it while the array keeps it), one struct a
// frame pushed on another array, one added to a ds_map under the frame
// number, and one at the head of a chain held by an instance variable (each
// linking to the one before); a struct made in the create event stays in
// another instance variable. At frame 40 the game reads everything back.
const std::string kKeepingGame = GameHeader("Keeping", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Call("gc_target_frame_time", {Int(10)}) +
                                 Value("array_create", {Int(0)}) + "    pop.v.v global.list\n" +
                                 Value("ds_map_create") + "    pop.v.v global.map\n" +
                                 Value("array_create", {Int(0)}) + "    pop.v.v global.texts\n" +
                                 "    push.i 0\n    pop.v.i self.chain\n" +
                                 "    push.s \"first\"\n    conv.s.v\n    push.s \"name\"\n    conv.s.v\n"
                                 "    push.i 7\n    conv.i.v\n    push.s \"n\"\n    conv.s.v\n"
                                 "    call.i @@NewObject@@ 4\n    pop.v.v self.kept\n    exit.i\nend\n\n"
                                 "code ctl_step locals 5\n" + Value("string", {"    push.v global.frames\n"}) +
                                 "    pop.v.v local.label\n" + Call("array_push", {"    push.v global.texts\n", "    push.l.v label\n"}) +
                                 Loop("garbage", 20000,
                                      "    push.l.v label\n    push.s \"t\"\n    conv.s.v\n    push.l.v i\n"
                                      "    push.s \"x\"\n    conv.s.v\n    call.i @@NewObject@@ 4\n    pop.v.v local.s\n") +
                                 CountFrame() + Call("array_push", {"    push.v global.list\n", FrameStruct()}) +
                                 Call("ds_map_add", {"    push.v global.map\n", "    push.v global.frames\n", FrameStruct()}) +
                                 FrameStruct("    push.v self.chain\n    push.s \"prev\"\n    conv.s.v\n", 1) +
                                 "    pop.v.v self.chain\n" + UnlessFrame(40, "done") + "    push.i 0\n    pop.v.i local.sum\n" +
                                 Loop("list", 40, AddMember(Value("array_get", {"    push.v global.list\n", "    push.l.v i\n"}), "frame")) +
                                 Print("    push.l.v sum\n") + "    push.i 0\n    pop.v.i local.sum\n" +
                                 Loop("map", 40,
                                      AddMember(Value("ds_map_find_value",
                                                      {"    push.v global.map\n",
                                                       "    push.l.v i\n    push.i.e 1\n    add.i.v\n"}),
                                                "frame")) +
                                 Print("    push.l.v sum\n") + "    push.i 0\n    pop.v.i local.sum\n" +
                                 Loop("texts", 40,
                                      "    push.l.v sum\n" +
                                          Value("real", {Value("array_get", {"    push.v global.texts\n", "    push.l.v i\n"})}) +
                                          "    add.v.v\n    pop.v.v local.sum\n") +
                                 Print("    push.l.v sum\n") + R"(    push.i 0
    pop.v.i local.sum
    push.v self.chain
    pop.v.v local.p
walk:
    push.l.v p
    call.i is_struct 1
    conv.v.b
    bf walked
)" + AddMember("    push.l.v p\n", "frame") +
                                 R"(    push.l.v p
    push.v stacktop.prev
    pop.v.v local.p
    b walk
walked:
)" + Print("    push.l.v sum\n") + Print("    push.v self.kept\n    push.v stacktop.n\n") +
                                 Print("    push.v self.kept\n    push.v stacktop.name\n") + Say(">>") + GameEnd(0) + kGameTail;

// Everything the game kept reads back whole after 800,000 dropped structs
// collected in steps of a few microseconds: 1 + ... + 40 through the array,
// the ds_map and the instance variable's chain, 0 + ... + 39 through the
// texts, and the create event's struct.
TEST(CollectorEndToEnd, DataKeptInArraysMapsAndInstanceVariablesSurvivesCollectionsSpreadOverFrames)
{
    GameBuilder b;
    GameDescription_Parse(kKeepingGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("820\n820\n780\n820\n7\nfirst\n>>\n"), std::string::npos) << r.output;
}

// Walks the chain from local.p (each struct's "prev" the next, any other
// value its end), adding each struct's "v" to local.sum and counting it in
// local.count.
std::string WalkChain(const std::string& label)
{
    return label + ":\n    push.l.v p\n    call.i is_struct 1\n    conv.v.b\n    bf " + label + "_end\n" +
           AddMember("    push.l.v p\n", "v") +
           "    push.l.v count\n    push.i.e 1\n    add.i.v\n    pop.v.v local.count\n"
           "    push.l.v p\n    push.v stacktop.prev\n    pop.v.v local.p\n    b " + label + "\n" + label + "_end:\n";
}

// With the collector's budget at 10 microseconds, each step adds a chain of
// 2,000 structs { v : i, prev : ... } (v from 1,999 at the head down to 0)
// to global.heads, so marking the growing heap takes many frames, and drops
// 10,000 structs. From frame 3 on, the step also splits the chain made two
// frames before while the collector may be marking it: the 1,000 structs
// past its 1,000th go to global.tails, then the 1,000th struct lets go of
// them. At frame 60 the game walks every chain in both arrays.
const std::string kSlicedGame = GameHeader("Sliced", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.collected
)" + Call("gc_target_frame_time", {Int(10)}) +
                                Value("array_create", {Int(0)}) + "    pop.v.v global.heads\n" +
                                Value("array_create", {Int(0)}) + "    pop.v.v global.tails\n" +
                                "    exit.i\nend\n\ncode ctl_step locals 7\n" + CountFrame() +
                                "    push.i 0\n    pop.v.i local.p\n" +
                                Loop("chain", 2000,
                                     "    push.l.v p\n    push.s \"prev\"\n    conv.s.v\n    push.l.v i\n"
                                     "    push.s \"v\"\n    conv.s.v\n    call.i @@NewObject@@ 4\n    pop.v.v local.p\n") +
                                Call("array_push", {"    push.v global.heads\n", "    push.l.v p\n"}) +
                                Loop("garbage", 10000,
                                     "    push.l.v i\n    push.s \"x\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n"
                                     "    pop.v.v local.s\n") +
                                CountCollected() + R"(    push.v global.frames
    push.i 3
    set.i.v lt
    bt split_done
)" + Value("array_get", {"    push.v global.heads\n", "    push.v global.frames\n    push.i 3\n    sub.i.v\n"}) +
                                "    pop.v.v local.p\n" +
                                Loop("deep", 999, "    push.l.v p\n    push.v stacktop.prev\n    pop.v.v local.p\n") +
                                "    push.l.v p\n    push.v stacktop.prev\n    pop.v.v local.q\n" +
                                Call("array_push", {"    push.v global.tails\n", "    push.l.v q\n"}) +
                                "    push.i 0\n    conv.i.v\n    push.l.v p\n    pop.v.v stacktop.prev\n"
                                "split_done:\n" +
                                UnlessFrame(60, "done") + "    push.i 0\n    pop.v.i local.sum\n    push.i 0\n    pop.v.i local.count\n" +
                                Loop("heads", 60,
                                     Value("array_get", {"    push.v global.heads\n", "    push.l.v i\n"}) +
                                         "    pop.v.v local.p\n" + WalkChain("head_walk")) +
                                Loop("tails", 58,
                                     Value("array_get", {"    push.v global.tails\n", "    push.l.v i\n"}) +
                                         "    pop.v.v local.p\n" + WalkChain("tail_walk")) +
                                Say("<<") + Print("    push.l.v sum\n") + Print("    push.l.v count\n") +
                                EndSayingCollected(100000);

// A large heap marked in slices while the game splits its chains between
// the slices: every struct of the 60 chains is still there, each once, with
// its number (60 x (0 + ... + 1,999) over 120,000 structs), while the
// dropped structs were collected meanwhile.
TEST(CollectorEndToEnd, ALargeHeapSplitBetweenMarkingSlicesKeepsEveryStruct)
{
    GameBuilder b;
    GameDescription_Parse(kSlicedGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "119940000\n120000\ncollected\n") << r.output;
}

// The one large array of kHugeArrayGame and the frames of the game.
constexpr int kHugeLength = 20000;
constexpr int kHugeMoves = 40;
constexpr int kHugeEnd = 60;

// Pushes kHugeLength - global.frames.
std::string FromFarEnd()
{
    return "    push.i " + std::to_string(kHugeLength) + "\n    push.v global.frames\n    sub.v.i\n";
}

// With the collector's budget at 10 microseconds, the create event fills
// global.arr with kHugeLength structs { v : i }, then puts a chain of 1,000
// structs { v : k, prev : ... } (v 999 at the head) in its middle element.
// Each step drops 5,000 structs; in frames f = 1 to kHugeMoves it moves
// the struct of element kHugeLength - f to element f - 1 (letting go of the
// struct there) and puts 0 in its place, while the collector may be
// marking the array a slice at a time. In the last frame the game sums "v"
// over the structs of the array, counting them, then walks the chain.
const std::string kHugeArrayGame =
    GameHeader("HugeArray", "debugoff 1") + "\ncode ctl_create locals 2\n    push.i 0\n    pop.v.i global.frames\n" +
    Call("gc_target_frame_time", {Int(10)}) + Value("array_create", {Int(kHugeLength), Int(0)}) +
    "    pop.v.v global.arr\n" +
    Loop("fill", kHugeLength,
         Call("array_set", {"    push.v global.arr\n", "    push.l.v i\n",
                            "    push.l.v i\n    push.s \"v\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n"})) +
    "    push.i 0\n    pop.v.i local.p\n" +
    Loop("chain", 1000,
         "    push.l.v p\n    push.s \"prev\"\n    conv.s.v\n    push.l.v i\n    push.s \"v\"\n    conv.s.v\n"
         "    call.i @@NewObject@@ 4\n    pop.v.v local.p\n") +
    Call("array_set", {"    push.v global.arr\n", Int(kHugeLength / 2), "    push.l.v p\n"}) +
    "    exit.i\nend\n\ncode ctl_step locals 5\n" + CountFrame() +
    Loop("garbage", 5000,
         "    push.l.v i\n    push.s \"x\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n    pop.v.v local.s\n") +
    "    push.v global.frames\n    push.i " + std::to_string(kHugeMoves) + "\n    set.i.v gt\n    bt moves_done\n" +
    Call("array_set", {"    push.v global.arr\n", "    push.v global.frames\n    push.i 1\n    sub.i.v\n",
                       Value("array_get", {"    push.v global.arr\n", FromFarEnd()})}) +
    Call("array_set", {"    push.v global.arr\n", FromFarEnd(), Int(0)}) + "moves_done:\n" +
    UnlessFrame(kHugeEnd, "done") + "    push.i 0\n    pop.v.i local.sum\n    push.i 0\n    pop.v.i local.count\n" +
    Loop("sum", kHugeLength,
         Value("array_get", {"    push.v global.arr\n", "    push.l.v i\n"}) +
             "    pop.v.v local.p\n    push.l.v p\n    call.i is_struct 1\n    conv.v.b\n    bf not_struct\n" +
             AddMember("    push.l.v p\n", "v") +
             "    push.l.v count\n    push.i.e 1\n    add.i.v\n    pop.v.v local.count\nnot_struct:\n") +
    Say("<<") + Print("    push.l.v sum\n") + Print("    push.l.v count\n") +
    "    push.i 0\n    pop.v.i local.sum\n    push.i 0\n    pop.v.i local.count\n" +
    Value("array_get", {"    push.v global.arr\n", Int(kHugeLength / 2)}) + "    pop.v.v local.p\n" +
    WalkChain("chain_walk") + Print("    push.l.v sum\n") + Print("    push.l.v count\n") + Say(">>") + GameEnd(0) +
    kGameTail;

// A large array marked a slice at a time while the game moves structs from
// its far end, which no slice may have reached yet, to its near end: every
// struct the array holds is still there with its number, and so is the
// chain reached through one element.
TEST(CollectorEndToEnd, StructsMovedWithinALargeArrayWhileItIsMarkedInSlicesAreKept)
{
    long long sum = 0;
    for (int i = kHugeMoves; i < kHugeLength - kHugeMoves; ++i) sum += i == kHugeLength / 2 ? 999 : i;
    for (int f = 1; f <= kHugeMoves; ++f) sum += kHugeLength - f;
    GameBuilder b;
    GameDescription_Parse(kHugeArrayGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), std::to_string(sum) + "\n" + std::to_string(kHugeLength - kHugeMoves) + "\n499500\n1000\n")
        << r.output;
}

// Each step replaces the struct in global.cur with a new one; the create
// event's struct, which global.cur held first, is left with nothing but a
// weak reference. At frame 10 the game prints whether that reference still
// reaches it, and the frame number of the struct global.cur holds now.
const std::string kReplacedGame = GameHeader("Replaced", "debugoff 1") + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
)" + FrameStruct() + "    pop.v.v global.cur\n" + Value("weak_ref_create", {"    push.v global.cur\n"}) +
                                  "    pop.v.v global.w\n    exit.i\nend\n\ncode ctl_step\n" + CountFrame() +
                                  FrameStruct() + "    pop.v.v global.cur\n" + UnlessFrame(10, "done") + Say("<<") +
                                  Print(Value("weak_ref_alive", {"    push.v global.w\n"})) +
                                  Print("    push.v global.cur\n    push.v stacktop.frame\n") + Say(">>") + GameEnd(0) +
                                  kGameTail;

// A struct once kept in a global variable and then replaced goes with the
// next young collections, while the one that replaced it stays.
TEST(CollectorEndToEnd, StructReplacedInAGlobalVariableIsCollectedByYoungCycles)
{
    GameBuilder b;
    GameDescription_Parse(kReplacedGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n10\n") << r.output;
}

// Pushes a struct { name : <name>, @@Dispose@@ : a method of script 100000 }.
std::string DisposableStruct(const std::string& name)
{
    return "    push.s \"" + name +
           "\"\n    conv.s.v\n    push.s \"name\"\n    conv.s.v\n    push.i 100000\n    conv.i.v\n    push.i -16\n"
           "    conv.i.v\n    call.i method 2\n    push.s \"@@Dispose@@\"\n    conv.s.v\n    call.i @@NewObject@@ 4\n";
}

// The create event makes two structs whose "@@Dispose@@" member is a method
// of the script that prints "disposed" and the struct's name: "dropped" is
// let go at once, "kept" stays in a global variable. The collections of
// the first frames and two full ones in frame 3 call the dropped one's
// method once; the kept one's is never called, neither then nor as the
// game ends.
const std::string kDisposeGame = GameHeader("Dispose", "debugoff 1") + "\ncode say_disposed\n" + Say("disposed") +
                                 Show("self.name") + "    exit.i\nend\n\nscript say_disposed say_disposed\n\n" +
                                 "code ctl_create\n    push.i 0\n    pop.v.i global.frames\n" +
                                 DisposableStruct("dropped") + "    popz.v\n" + DisposableStruct("kept") +
                                 "    pop.v.v global.kept\n    exit.i\nend\n\ncode ctl_step\n" +
                                 CountFrame() + UnlessFrame(3, "done") + Call("gc_collect") + Call("gc_collect") +
                                 GameEnd(0) + kGameTail;

TEST(CollectorEndToEnd, AnUnreachableStructsDisposeMethodRunsOnce)
{
    GameBuilder b;
    GameDescription_Parse(kDisposeGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const size_t first = r.output.find("disposed\ndropped\n");
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("disposed", first + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("kept"), std::string::npos) << r.output;
}

// Pushes a method of script 100000 (say_disposed).
const std::string kSayDisposedMethod = "    push.i 100000\n    conv.i.v\n    push.i -16\n    conv.i.v\n    call.i method 2\n";

// Pushes { tag : <tag>, f1 : 1, ... f8 : 8, @@Dispose@@ : say_disposed }:
// more members than the fast loop builds in place, so the literal routine
// makes it.
std::string LargeDisposableStruct(const std::string& tag)
{
    std::string code = kSayDisposedMethod + "    push.s \"@@Dispose@@\"\n    conv.s.v\n";
    for (int f = 8; f >= 1; --f)
        code += "    push.i " + std::to_string(f) + "\n    conv.i.v\n    push.s \"f" + std::to_string(f) + "\"\n    conv.s.v\n";
    return code + "    push.s \"" + tag + "\"\n    conv.s.v\n    push.s \"tag\"\n    conv.s.v\n    call.i @@NewObject@@ 20\n";
}

// The ways a struct comes to hold a dispose method, each dropped at once by
// the create event: a constructor (script 100001) that stores it into self,
// a store into a struct made without it, a literal the fast loop builds and
// one the literal routine builds. The method prints "disposed" and the
// struct's tag; frame 3 runs two full collections and ends the game.
const std::string kDisposeWaysGame =
    GameHeader("DisposeWays", "debugoff 1") + "\ncode say_disposed\n" + Say("disposed") + Show("self.tag") +
    "    exit.i\nend\n\nscript say_disposed say_disposed\n\ncode holder args 1\n    push.v builtin.argument0\n"
    "    pop.v.v self.tag\n" + kSayDisposedMethod + "    pop.v.v self.@@Dispose@@\n    exit.i\nend\n\n"
    "script holder holder constructor\n\ncode ctl_create\n    push.i 0\n    pop.v.i global.frames\n" +
    "    push.s \"constructed\"\n    conv.s.v\n    push.i 100001\n    conv.i.v\n    call.i @@NewQESObject@@ 2\n"
    "    popz.v\n" +
    "    push.s \"added\"\n    conv.s.v\n    push.s \"tag\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n"
    "    pop.v.v global.added\n" + kSayDisposedMethod + "    push.v global.added\n    pop.v.v stacktop.@@Dispose@@\n"
    "    push.i 0\n    pop.v.i global.added\n" +
    "    push.s \"literal\"\n    conv.s.v\n    push.s \"tag\"\n    conv.s.v\n" + kSayDisposedMethod +
    "    push.s \"@@Dispose@@\"\n    conv.s.v\n    call.i @@NewObject@@ 4\n    popz.v\n" + LargeDisposableStruct("routine") +
    "    popz.v\n    exit.i\nend\n\ncode ctl_step\n" + CountFrame() + UnlessFrame(3, "done") + Call("gc_collect") +
    Call("gc_collect") + GameEnd(0) + kGameTail;

// However a struct came to hold its dispose method, the method runs once
// when the struct is unreachable.
TEST(CollectorEndToEnd, DisposeMethodsRunHoweverTheStructCameToHoldThem)
{
    GameBuilder b;
    GameDescription_Parse(kDisposeWaysGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* tag : {"constructed", "added", "literal", "routine"}) {
        const std::string line = std::string("disposed\n") + tag + "\n";
        const size_t first = r.output.find(line);
        EXPECT_NE(first, std::string::npos) << tag << "\n" << r.output;
        if (first != std::string::npos) {
            EXPECT_EQ(r.output.find(line, first + 1), std::string::npos) << tag << "\n" << r.output;
        }
    }
}

// The structs of ManyDisposedGame with a dispose method.
constexpr int kDisposables = 5000;

// The dispose method of ManyDisposedGame's structs (script 100000): counts
// the call in global.dcount, adds the struct's n to global.dsum, counts a
// second call of the same struct in global.twice, and for the struct whose
// n is 0 keeps its child in global.saved.
const std::string kCountDisposeScript = R"(
code on_dispose
    push.v global.dcount
    push.i 1
    add.i.v
    pop.v.v global.dcount
    push.v global.dsum
    push.v self.n
    add.v.v
    pop.v.v global.dsum
    push.v self.calls
    push.i 1
    add.i.v
    pop.v.v self.calls
    push.v self.calls
    push.i 1
    set.i.v gt
    bf once
    push.v global.twice
    push.i 1
    add.i.v
    pop.v.v global.twice
once:
    push.v self.n
    push.i 0
    set.i.v eq
    bf kept
    push.v self.child
    pop.v.v global.saved
kept:
    exit.i
end

script on_dispose on_dispose
)";

// With the collector's budget at 10 microseconds, the create event keeps
// kDisposables structs { n : i, calls : 0, child : { v : i }, @@Dispose@@ :
// a method of on_dispose } in global.held and a weak reference to the one
// whose n is 1. Each step drops `garbage` plain structs; frame 2 lets go of
// the array. Frame 80 waits until every dispose method has run and, when
// `untilFreed`, until the weak reference no longer reaches its struct (the
// collector's budget is a time, so how many frames that takes depends on the
// build and the machine); then the game prints the dispose calls, the sum of
// their n, the second calls, the saved child's v and whether the weak
// reference still reaches its struct.
std::string ManyDisposedGame(int garbage, bool untilFreed)
{
    std::string ready = "    push.v global.dcount\n    push.i " + std::to_string(kDisposables) + "\n    set.i.v eq\n";
    // All disposed and (true > false) the struct no longer reached.
    if (untilFreed) ready += Value("weak_ref_alive", {"    push.v global.w\n"}) + "    set.v.b gt\n";
    return GameHeader("ManyDisposed", "debugoff 1") + kCountDisposeScript +
    "\ncode ctl_create locals 1\n    push.i 0\n    pop.v.i global.frames\n    push.i 0\n    pop.v.i global.waits\n"
    "    push.i 0\n    pop.v.i global.dcount\n"
    "    push.i 0\n    pop.v.i global.dsum\n    push.i 0\n    pop.v.i global.twice\n    push.i 0\n    pop.v.i global.saved\n" +
    Call("gc_target_frame_time", {Int(10)}) + Value("array_create", {Int(0)}) + "    pop.v.v global.held\n" +
    Loop("make", kDisposables,
         Call("array_push",
              {"    push.v global.held\n",
               "    push.i 100000\n    conv.i.v\n    push.i -16\n    conv.i.v\n    call.i method 2\n"
               "    push.s \"@@Dispose@@\"\n    conv.s.v\n"
               "    push.l.v i\n    push.s \"v\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n"
               "    push.s \"child\"\n    conv.s.v\n    push.i 0\n    conv.i.v\n    push.s \"calls\"\n    conv.s.v\n"
               "    push.l.v i\n    push.s \"n\"\n    conv.s.v\n    call.i @@NewObject@@ 8\n"})) +
    Value("weak_ref_create", {Value("array_get", {"    push.v global.held\n", Int(1)})}) + "    pop.v.v global.w\n" +
    "    exit.i\nend\n\ncode ctl_step locals 2\n" + WaitBefore(80, ready) + CountFrame() +
    Loop("garbage", garbage,
         "    push.l.v i\n    push.s \"x\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n    pop.v.v local.s\n") +
    AtFrame(2, "    push.i 0\n    pop.v.i global.held\n") + UnlessFrame(80, "done") + Say("<<") +
    Print("    push.v global.dcount\n") + Print("    push.v global.dsum\n") + Print("    push.v global.twice\n") +
    Print("    push.v global.saved\n    push.v stacktop.v\n") +
    Print(Value("weak_ref_alive", {"    push.v global.w\n"})) + Say(">>") + GameEnd(0) + kGameTail;
}

// Thousands of structs with a dispose method let go of at once, their
// dispose methods run by a survey spread over frames: each runs once, the
// child one of them kept stays, and the structs go with a later cycle. A
// game that makes 20,000 structs a frame also gets collections inside its
// step events, which neither dispose a struct a second time (an old copy of
// its address on a stack does not make it reachable again) nor keep the
// survey from finishing; when its structs go depends on its collections.
TEST(CollectorEndToEnd, ManyUnreachableStructsEachHaveTheirDisposeMethodRunOnce)
{
    const long long sum = static_cast<long long>(kDisposables) * (kDisposables - 1) / 2;
    const std::string disposed = std::to_string(kDisposables) + "\n" + std::to_string(sum) + "\n0\n0\n";
    for (const int garbage : {2000, 20000}) {
        GameBuilder b;
        GameDescription_Parse(ManyDisposedGame(garbage, garbage == 2000), b);
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << garbage << r.output;
        const std::string lines = Between(r.output);
        if (garbage == 2000)
            EXPECT_EQ(lines, disposed + "0\n") << r.output;
        else
            EXPECT_EQ(lines.substr(0, disposed.size()), disposed) << garbage << r.output;
    }
}

// The disposable structs kDisposedEveryFrameGame makes a frame.
constexpr int kDisposedPerFrame = 500;

// The dispose method of kDisposedEveryFrameGame's structs (script 100000):
// counts the call in global.dcount and a second call of the same struct in
// global.twice; in frame 5 the struct whose n is 0 keeps its child (itself
// a disposable struct) in global.saved.
const std::string kOnceDisposeScript = R"(
code on_dispose
    push.v global.dcount
    push.i 1
    add.i.v
    pop.v.v global.dcount
    push.v self.calls
    push.i 1
    add.i.v
    pop.v.v self.calls
    push.v self.calls
    push.i 1
    set.i.v gt
    bf once
    push.v global.twice
    push.i 1
    add.i.v
    pop.v.v global.twice
once:
    push.v global.frames
    push.i 5
    set.i.v eq
    bf kept
    push.v self.n
    push.i 0
    set.i.v eq
    bf kept
    push.v self.child
    pop.v.v global.saved
kept:
    exit.i
end

script on_dispose on_dispose
)";

// Pushes a struct { n : local.i + `offset`, calls : 0, child : <what `child`
// pushes>, @@Dispose@@ : a method of on_dispose }.
std::string DisposableWithChild(int offset, const std::string& child)
{
    return "    push.i 100000\n    conv.i.v\n    push.i -16\n    conv.i.v\n    call.i method 2\n"
           "    push.s \"@@Dispose@@\"\n    conv.s.v\n" +
           child + "    push.s \"child\"\n    conv.s.v\n    push.i 0\n    conv.i.v\n    push.s \"calls\"\n    conv.s.v\n"
                   "    push.l.v i\n    push.i " +
           std::to_string(offset) + "\n    add.i.v\n    push.s \"n\"\n    conv.s.v\n    call.i @@NewObject@@ 8\n";
}

// Leaves the objects in the collector's generations, summed, in local.live
// (`label` names the loop).
std::string LiveObjects(const std::string& label)
{
    return "    call.i gc_get_stats 0\n    push.v stacktop.num_objects_in_generation\n    pop.v.v local.gens\n"
           "    push.i 0\n    pop.v.i local.live\n" +
           Loop(label, 5,
                "    push.l.v live\n" + Value("array_get", {"    push.l.v gens\n", "    push.l.v i\n"}) +
                    "    add.v.v\n    pop.v.v local.live\n");
}

// Each step drops kDisposedPerFrame disposable structs, each holding a
// disposable child that holds a plain struct { v : i }, and asks for a
// collection, which runs after the step: every collection meets the dispose
// methods of the structs the frame dropped. In frame 10 the game takes weak
// references to the last struct dropped and to its child's child, and prints
// whether they still reach their structs in frames 11 and 12. In frame 20 it
// notes the objects in the generations; in frame 40 it prints the dispose
// calls, the second calls, the calls and the child's v of the struct kept in
// frame 5, and how many more objects the generations hold than in frame 20.
const std::string kDisposedEveryFrameGame =
    GameHeader("DisposedEveryFrame", "debugoff 1") + kOnceDisposeScript +
    "\ncode ctl_create\n    push.i 0\n    pop.v.i global.frames\n    push.i 0\n    pop.v.i global.dcount\n"
    "    push.i 0\n    pop.v.i global.twice\n    push.i 0\n    pop.v.i global.saved\n    exit.i\nend\n\n"
    "code ctl_step locals 4\n" +
    CountFrame() +
    Loop("make", kDisposedPerFrame,
         DisposableWithChild(0, DisposableWithChild(kDisposedPerFrame, "    push.l.v i\n    push.s \"v\"\n    conv.s.v\n"
                                                                       "    call.i @@NewObject@@ 2\n")) +
             "    pop.v.v local.s\n") +
    Call("gc_collect") +
    AtFrame(10, Value("weak_ref_create", {"    push.l.v s\n"}) + "    pop.v.v global.wouter\n" +
                    Value("weak_ref_create", {"    push.l.v s\n    push.v stacktop.child\n    push.v stacktop.child\n"}) +
                    "    pop.v.v global.wleaf\n") +
    AtFrame(11, Line({Value("weak_ref_alive", {"    push.v global.wouter\n"}),
                      Value("weak_ref_alive", {"    push.v global.wleaf\n"})})) +
    AtFrame(12, Line({Value("weak_ref_alive", {"    push.v global.wouter\n"}),
                      Value("weak_ref_alive", {"    push.v global.wleaf\n"})})) +
    AtFrame(20, LiveObjects("gens20") + "    push.l.v live\n    pop.v.v global.live20\n") + UnlessFrame(40, "done") +
    LiveObjects("gens40") + Say("<<") + Print("    push.v global.dcount\n") + Print("    push.v global.twice\n") +
    Print("    push.v global.saved\n    push.v stacktop.calls\n") +
    Print("    push.v global.saved\n    push.v stacktop.child\n    push.v stacktop.v\n") +
    Print("    push.l.v live\n    push.v global.live20\n    sub.v.v\n") + Say(">>") + GameEnd(0) + kGameTail;

// A game that drops structs with dispose methods every frame: each
// collection still frees the garbage of the frames before, so the objects
// the game holds stay level from frame 20 to frame 40. Each dispose method
// runs once, also that of a disposable struct held by another; the struct a
// dispose method kept in a global variable stays whole; and a struct reached
// only through a disposed one stays while that one does (frame 11) and goes
// with it (frame 12).
TEST(CollectorEndToEnd, StructsWithDisposeMethodsDroppedEveryFrameAreFreedOnceDisposed)
{
    GameBuilder b;
    GameDescription_Parse(kDisposedEveryFrameGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("1 1\n0 0\n"), std::string::npos) << r.output;
    EXPECT_EQ(Between(r.output), std::to_string(2 * kDisposedPerFrame * 39) + "\n0\n1\n0\n0\n") << r.output;
}

// The objects in the collector's generations, printed as one array.
const std::string kObjectCounts = "    call.i gc_get_stats 0\n    push.v stacktop.num_objects_in_generation\n";

// Run with "-exit" naming itself, so it plays twice in one process. Both
// passes force a collection in frame 1 and print the objects per generation
// in frame 3. The first pass then keeps a chain of 3,000 structs and a struct
// with a dispose method in global variables, notes in a file that it ran and
// ends; the second finds the note, deletes it and ends.
const std::string kChangingGame = GameHeader("Changing", "debugoff 1") + "\ncode say_disposed\n" + Say("disposed") +
                                  "    exit.i\nend\n\nscript say_disposed say_disposed\n" + R"(
code ctl_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.chain
    exit.i
end

code ctl_step locals 1
)" + CountFrame() + AtFrame(1, Call("gc_collect")) + UnlessFrame(3, "done") + Print(kObjectCounts) +
                                  Value("file_exists", {Text("first_pass")}) + "    conv.v.b\n    bt second\n" +
                                  Loop("chain", 3000,
                                       "    push.v global.chain\n    push.s \"prev\"\n    conv.s.v\n"
                                       "    call.i @@NewObject@@ 2\n    pop.v.v global.chain\n") +
                                  DisposableStruct("kept") + "    pop.v.v global.kept\n" +
                                  Value("file_text_open_write", {Text("first_pass")}) + "    pop.v.v global.h\n" +
                                  Call("file_text_close", {"    push.v global.h\n"}) + GameEnd(0) +
                                  "    b done\nsecond:\n" + Call("file_delete", {Text("first_pass")}) + GameEnd(0) +
                                  kGameTail;

// What the first game kept goes with it: the second game starts with as
// many objects in each generation as the first did. The finished game's
// dispose methods are not called: its code is gone by then.
TEST(CollectorEndToEnd, ObjectsOfAFinishedGameAreFreedBeforeTheNextGameRuns)
{
    GameBuilder b;
    GameDescription_Parse(kChangingGame, b);
    const RunnerResult r = RunGame(b, "-exit game.win");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string counts = LinesStartingWith(r.output, "[");
    const size_t firstEnd = counts.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << r.output;
    EXPECT_EQ(counts.substr(firstEnd + 1), counts.substr(0, firstEnd + 1)) << r.output;
    EXPECT_EQ(r.output.find("disposed"), std::string::npos) << r.output;
}

} // namespace

namespace {

constexpr int kHalfBuiltChain = 60000;

// The create event builds a chain of kHalfBuiltChain structs { prev : ... }
// in a local, so collections run inside the event while the chain is being
// built, then drops it and makes as many structs it drops at once. It prints
// the objects per generation before the chain and after the garbage.
const std::string kHalfBuiltGame =
    GameHeader("HalfBuilt", "debugoff 1") + "\ncode ctl_create locals 2\n" + Print(kObjectCounts) +
    "    push.i 0\n    pop.v.i local.c\n" +
    Loop("build", kHalfBuiltChain,
         "    push.l.v c\n    push.s \"prev\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n    pop.v.v local.c\n") +
    "    push.i 0\n    pop.v.i local.c\n" +
    Loop("drop", kHalfBuiltChain,
         "    push.l.v i\n    push.s \"v\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n    pop.v.v local.c\n") +
    Print(kObjectCounts) + GameEnd(0) + "    exit.i\nend\n\ncode ctl_step\n" + kGameTail;

// The objects of generations 1 to 3 in a printed "[ g0,g1,g2,g3,g4 ]".
int OlderObjects(const std::string& counts)
{
    int values[5] = {};
    EXPECT_EQ(std::sscanf(counts.c_str(), "[ %d,%d,%d,%d,%d ]", &values[0], &values[1], &values[2], &values[3], &values[4]), 5)
        << counts;
    return values[1] + values[2] + values[3];
}

// A chain the event was still building when collections inside it ran is
// mostly left young: once dropped, the young collections take it, and at
// most the part that lived through several of them waits in the older
// generations.
TEST(CollectorEndToEnd, AChainDroppedInTheEventThatBuiltItGoesWithTheYoungCollections)
{
    GameBuilder b;
    GameDescription_Parse(kHalfBuiltGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string counts = LinesStartingWith(r.output, "[");
    const size_t firstEnd = counts.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << r.output;
    const int before = OlderObjects(counts.substr(0, firstEnd));
    const int after = OlderObjects(counts.substr(firstEnd + 1));
    EXPECT_LT(after - before, kHalfBuiltChain / 2) << counts;
}

// Pushes a struct { v : i, prev : <local `prev`> } (the event's loop counter i).
std::string Link(const std::string& prev)
{
    return "    push.l.v " + prev + "\n    push.s \"prev\"\n    conv.s.v\n    push.l.v i\n    push.s \"v\"\n    conv.s.v\n"
           "    call.i @@NewObject@@ 4\n";
}

// The create event keeps a chain of 5,000 structs { v : i, prev : ... } in
// a local, then builds and drops chains of 15,000, 30,000, ... 75,000
// structs, so that each collection inside the event sweeps more objects
// than the one before. It walks the kept chain and ends the game, whose
// last collection sweeps everything.
std::string GrowingGarbageGame()
{
    std::string create = GameHeader("Growing", "debugoff 1") + "\ncode ctl_create locals 6\n" +
                         "    push.i 0\n    pop.v.i local.k\n" +
                         Loop("keep", 5000, Link("k") + "    pop.v.v local.k\n");
    for (int round = 1; round <= 5; ++round) {
        create += "    push.i 0\n    pop.v.i local.c\n" +
                  Loop("round" + std::to_string(round), round * 15000, Link("c") + "    pop.v.v local.c\n");
    }
    return create + "    push.i 0\n    pop.v.i local.c\n    push.l.v k\n    pop.v.v local.p\n"
                    "    push.i 0\n    pop.v.i local.sum\n    push.i 0\n    pop.v.i local.count\n" +
           WalkChain("walk") + Say("<<") + Print("    push.l.v sum\n") + Print("    push.l.v count\n") + Say(">>") +
           GameEnd(0) + "    exit.i\nend\n\ncode ctl_step\n" + kGameTail;
}

// Collections that each sweep more than the one before, and the game's last
// one that sweeps everything, list their garbage for the worker in chunks
// that the lists before them had: the kept chain reads back whole (0 + ... +
// 4,999 over 5,000 structs) and no swept object turns up in a slot not its own.
TEST(CollectorEndToEnd, SweepsOfGrowingGarbageKeepWhatTheGameHolds)
{
    GameBuilder b;
    GameDescription_Parse(GrowingGarbageGame(), b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "12497500\n5000\n") << r.output;
    EXPECT_EQ(r.output.find("wrong slot"), std::string::npos) << r.output;
}

// The bytes the allocator counts in use (debug_event's "DumpMemory").
const std::string kBytesUsed = Value("debug_event", {Text("DumpMemory"), Int(1)}) + "    push.v stacktop.totalUsed\n";

// The create event lifts the frame pacing and notes the bytes in use, then
// builds a chain of 60,000 structs { v : i, prev : ... } in a local, drops
// it and makes 30,000 structs { x : i } it drops at once: the collections
// inside the event sweep the chain into the object pools. The first step
// prints how many more bytes are in use than before all that.
const std::string kDroppedAtStartGame =
    GameHeader("DroppedAtStart", "debugoff 1") + "\ncode ctl_create locals 3\n" +
    Call("game_set_speed", {Int(1000), Int(0)}) + "    push.i 0\n    pop.v.i global.frames\n" + kBytesUsed +
    "    pop.v.v global.before\n    push.i 0\n    pop.v.i local.c\n" +
    Loop("chain", 60000, Link("c") + "    pop.v.v local.c\n") + "    push.i 0\n    pop.v.i local.c\n" +
    Loop("drop", 30000, "    push.l.v i\n    push.s \"x\"\n    conv.s.v\n    call.i @@NewObject@@ 2\n    pop.v.v local.s\n") +
    "    exit.i\nend\n\ncode ctl_step\n" + CountFrame() + UnlessFrame(1, "done") + Say("<<") +
    Print(kBytesUsed + "    push.v global.before\n    sub.v.v\n") + Say(">>") + GameEnd(0) + kGameTail;

// What the first room's create event dropped is given back before the first
// frame runs, though that frame comes at once: the pooled structs of the
// chain are deleted (without that, the bytes in use had grown by 13 to 14.5
// MB; with it, by 6 to 9.5 MB).
TEST(CollectorEndToEnd, StructsDroppedBeforeTheFirstFrameAreGivenBackByIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the start-up trim's time runs out before this build's slower deletes are done";
#endif
    GameBuilder b;
    GameDescription_Parse(kDroppedAtStartGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string grown = Between(r.output);
    ASSERT_FALSE(grown.empty()) << r.output;
    EXPECT_LT(std::stoll(grown), 11000000) << r.output;
}

// The create event keeps a struct { tag : "old", @@Dispose@@ : a method
// that prints "disposed" } in global.held and a weak reference to it, with
// the collector's budget lifted so that each frame's cycle runs whole.
// Frames 1 to 4 run a full collection each, which promote the struct into
// an older generation; frame 5 lets go of it and runs one more, which
// disposes it. Frame 12 prints whether the weak reference still reaches it.
const std::string kOldDisposedGame =
    GameHeader("OldDisposed", "debugoff 1") + "\ncode say_disposed\n" + Say("disposed") +
    "    exit.i\nend\n\nscript say_disposed say_disposed\n\ncode ctl_create\n    push.i 0\n    pop.v.i global.frames\n" +
    Call("gc_target_frame_time", {Int(1000000)}) + "    push.s \"old\"\n    conv.s.v\n    push.s \"tag\"\n    conv.s.v\n" +
    kSayDisposedMethod + "    push.s \"@@Dispose@@\"\n    conv.s.v\n    call.i @@NewObject@@ 4\n    pop.v.v global.held\n" +
    Value("weak_ref_create", {"    push.v global.held\n"}) + "    pop.v.v global.w\n    exit.i\nend\n\ncode ctl_step\n" +
    CountFrame() + AtFrame(1, Call("gc_collect")) + AtFrame(2, Call("gc_collect")) + AtFrame(3, Call("gc_collect")) +
    AtFrame(4, Call("gc_collect")) + AtFrame(5, "    push.i 0\n    pop.v.i global.held\n" + Call("gc_collect")) +
    UnlessFrame(12, "done") + Say("<<") + Print(Value("weak_ref_alive", {"    push.v global.w\n"})) + Say(">>") +
    GameEnd(0) + kGameTail;

// A struct that lived long enough to be promoted and is then disposed goes
// with the next cycle between frames: its weak reference is cleared frames
// later, though the frames' own cycles cover only the youngest generation.
TEST(CollectorEndToEnd, OldStructDisposedByAFullCollectionGoesWithTheNextFrame)
{
    GameBuilder b;
    GameDescription_Parse(kOldDisposedGame, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const size_t first = r.output.find("disposed\n");
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("disposed\n", first + 1), std::string::npos) << r.output;
    EXPECT_EQ(Between(r.output), "0\n") << r.output;
}

// Finally code that a thrown struct led to begins a try whose catch takes
// a thrown number: while that catch runs, the struct waits for the finally
// code to go on with it, held by nothing else. Collections inside the step
// event, which makes 40,000 structs in the catch, keep it.
TEST(CollectorEndToEnd, AStructThrownIntoFinallyCodeSurvivesCollectionsInACatchInside)
{
    const std::string structMade = "    push.i 1\n    conv.i.v\n    push.s \"a\"\n    conv.s.v\n"
                                   "    call.i @@NewObject@@ 2\n";
    auto catchAt = [](const std::string& label) {
        return "    push.i -1\n    conv.i.v\n    push.i " + label + "\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n";
    };
    const std::string game = GameHeader("HeldThrown", "debugoff 1") + R"(
code ctl_create
    exit.i
end

code ctl_step
)" + catchAt("outer") + "    push.i fin\n    conv.i.v\n    push.i -1\n    conv.i.v\n    call.i @@try_hook@@ 2\n    popz.v\n" +
                             structMade + "    pop.v.v global.s\n" +
                             Value("weak_ref_create", {"    push.v global.s\n"}) + "    pop.v.v global.w\n" +
                             "    push.v global.s\n    call.i @@throw@@ 1\n    popz.v\n    exit.i\nfin:\n"
                             "    call.i @@try_unhook@@ 0\n    popz.v\n    popz.v\n    push.i 0\n    pop.v.i global.s\n" +
                             catchAt("caught") + "    push.i 1\n    conv.i.v\n    call.i @@throw@@ 1\n    popz.v\n"
                             "    exit.i\ncaught:\n    popz.v\n" + Loop("make", 40000, structMade + "    popz.v\n") +
                             Say("<<") + Print(Value("weak_ref_alive", {"    push.v global.w\n"})) +
                             "    call.i @@finish_catch@@ 0\n    popz.v\n    call.i @@try_unhook@@ 0\n    popz.v\n"
                             "    call.i @@finish_finally@@ 0\n    popz.v\n" + Say("fell through") + GameEnd(1) +
                             "    exit.i\nouter:\n    popz.v\n    call.i @@finish_catch@@ 0\n    popz.v\n"
                             "    call.i @@try_unhook@@ 0\n    popz.v\n" + Say(">>") + GameEnd(0) + kGameTail;
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n") << r.output;
}

} // namespace
