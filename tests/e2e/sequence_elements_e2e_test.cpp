// A sequence placed on a layer as the frame loop plays it: its transform
// and its sequence read back (printing the sequence reads its properties
// from it), its head moved each update by its speed scale in its direction
// and set by the game, a sequence that plays once finishing at its end, and
// the element destroyed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kS = "push.v global.s\n";
const std::string kAssets = Value("layer_get_id", {Text("Assets")});

TEST(SequenceElementsEndToEnd, ALayerSequencePlaysByItsHeadSettingsAndFinishes)
{
    const std::string create = NewAssetElement("layer_sequence_create", 5, 6, 0) + "pop.v.v global.s\n" +
                               Call("layer_sequence_x", {kS, Int(10)}) + Call("layer_sequence_y", {kS, Int(12)}) +
                               Call("layer_sequence_angle", {kS, Int(30)}) +
                               Call("layer_sequence_xscale", {kS, Int(2)}) +
                               Call("layer_sequence_yscale", {kS, Int(3)}) +
                               Call("layer_sequence_speedscale", {kS, Int(2)});
    const std::string state = Line({Text("head"), Value("layer_sequence_get_headpos", {kS}),
                                    Value("layer_sequence_get_headdir", {kS}),
                                    Value("layer_sequence_is_finished", {kS})});
    const std::string step =
        CountFrame() +
        AtFrame(1, Say("<<") +
                       Line({Value("layer_sequence_get_x", {kS}), Value("layer_sequence_get_y", {kS}),
                             Value("layer_sequence_get_angle", {kS}), Value("layer_sequence_get_xscale", {kS}),
                             Value("layer_sequence_get_yscale", {kS}), Value("layer_sequence_get_length", {kS}),
                             Value("layer_sequence_get_sequence", {kS}) + "push.v stacktop.name\n", Value("layer_sequence_get_speedscale", {kS}),
                             Value("layer_sequence_is_paused", {kS}), Value("layer_sequence_exists", {kAssets, kS}),
                             Value("typeof", {Value("layer_sequence_get_instance", {kS})}),
                             Value("sequence_instance_exists", {Int(0)}),
                             Value("string_pos", {Text("length : 10"),
                                                  Value("string", {Value("layer_sequence_get_sequence", {kS})})}) +
                                 "push.i 0\nset.i.v gt\nconv.b.v\n"})) +
        state + AtFrame(2, Call("layer_sequence_headdir", {kS, Int(-1)})) +
        AtFrame(3, Call("layer_sequence_headpos", {kS, Int(7)}) + Call("layer_sequence_headdir", {kS, Int(1)})) +
        AtFrame(5, Call("layer_sequence_destroy", {kS}) +
                       Line({Value("layer_sequence_exists", {kAssets, kS}),
                             Value("sequence_instance_exists", {Int(0)})}) +
                       Say(">>") + GameEnd(0));
    GameBuilder b;
    const std::string desc = GameHeader("SequenceElements", "speed 60") + R"(
sequence sequence_plain length 10 loop 0 speed 1 speedtype 1
end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + create + R"(    exit.i
end

code ctl_step
)" + step + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

)" + AssetLayerRoom("ctl");
    GameDescription_Parse(desc, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Speed scale 2 moves the head 2 a frame; turned back at frame 2, set to
    // 7 at frame 3; the sequence plays once, so it stops finished at its end.
    EXPECT_EQ(Between(r.output), "10 12 30 2 3 10 sequence_plain 2 0 1 struct 1 1\n"
                                 "head 2 1 0\n"
                                 "head 4 1 0\n"
                                 "head 2 -1 0\n"
                                 "head 9 1 0\n"
                                 "head 10 1 1\n"
                                 "0 0\n")
        << r.output;
}

} // namespace
