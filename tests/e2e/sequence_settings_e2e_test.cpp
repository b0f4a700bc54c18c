// A sequence's settings as scripts read and change them: the objects its
// instance tracks make, the curves a track owns, its playback speed (which
// drives the element playing it from the next frame on) and its name
// (under which the asset lookup and a new element then find it).
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

TEST(SequenceSettingsEndToEnd, ASequencesSettingsReachItsLookupAndPlayback)
{
    const std::string seq = Int(0);
    // The top-level tracks read back last first: the walker's is the third.
    const std::string walkerTrack = Value("array_get", {Value("sequence_get_tracks", {seq}), Int(2)});
    const std::string create =
        "push.i 0\npop.v.i global.frames\n" + Say("<<") + Print(Value("sequence_get_objects", {seq})) +
        Print(Value("sequence_track_get_animcurves",
                    {Value("array_get", {Value("sequence_track_get_tracks", {walkerTrack}), Int(0)})})) +
        Print(Value("sequence_track_get_animcurves", {walkerTrack})) + Print(Value("sequence_get_fps", {seq})) +
        Call("sequence_fps", {seq, Int(-5)}) + Print(Value("sequence_get_fps", {seq})) +
        Call("sequence_fps", {seq, Int(30)}) + Print(Value("sequence_get_fps", {seq})) +
        Call("sequence_name", {seq, Text("sequence_renamed")}) + Print(Value("sequence_get_name", {seq})) +
        Print(Value("asset_get_index", {Text("sequence_renamed")})) +
        Print(Value("asset_get_index", {Text("sequence_drive")})) +
        Print(Value("asset_get_type", {Text("sequence_renamed")})) + Say(">>") +
        Value("layer_sequence_create",
              {Value("layer_get_id", {Text("Assets")}), Int(0), Int(0), Text("sequence_renamed")}) +
        "pop.v.v global.element\n";
    // 30 frames a second at the room's 60: half a frame a step; from the
    // third step on 120 a second, two frames a step.
    const std::string step = CountFrame() +
                             Line({Text("head"), Value("layer_sequence_get_headpos", {"push.v global.element\n"})}) +
                             AtFrame(3, Call("sequence_fps", {seq, Int(120)})) + AtFrame(5, GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("SequenceSettings", "speed 60") + R"(
curve curve_a
    channel x
    point 0 0
    point 1 100
end
curve curve_b
    channel y
    point 0 5
end
sequence sequence_drive length 60 speed 60
    track InstanceTrack walker
    key 0 60 ch 0 0
    track RealTrack x parent 0 subtype 2 owns curve_a owns curve_b
    key 0 60 ch 0 1.0 0 -1
    track InstanceTrack runner
    key 0 60 ch 0 1
    track InstanceTrack second_walker
    key 0 60 ch 0 0
end

code ctl_create
)" + create + "    exit.i\nend\n\ncode ctl_step\n" + step + R"(    exit.i
end

object object_walker
end

object object_runner
end

object object_ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

)" + AssetLayerRoom("object_ctl"),
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Two objects (the walker's twice); the curves the track owns come
    // after the game's two in the curve table; a negative speed stores 0.
    EXPECT_EQ(Between(r.output), "[ 0,1 ]\n[ 2,3 ]\n[  ]\n60\n0\n30\nsequence_renamed\n0\n-1\n11\n") << r.output;
    EXPECT_EQ(LinesStartingWith(r.output, "head"), "head 0.50\nhead 1\nhead 1.50\nhead 3.50\nhead 5.50\n") << r.output;
}

} // namespace
