// The collector under a game that makes garbage every frame, as the runner
// plays it: what the game keeps stays intact across many collections.
#include <gtest/gtest.h>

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
    push.v global.collected
    call.i gc_get_stats 0
    push.v stacktop.objects_collected
    add.v.v
    pop.v.v global.collected
)" + UnlessFrame(40, "done") + R"(    push.i 0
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
    push.v global.collected
    push.i 500000
    set.i.v gt
    bf few
)" + Say("collected") + "few:\n" + Say(">>") + GameEnd(0) + R"(done:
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

} // namespace
