// A sequence playing on a layer told to drive another instance in place
// of the object its instance track names: the instance the track made goes,
// and the given instance is the one the sequence places when its element
// is moved.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// Plays the same sequence twice, first without and then with the override, and moves its element
// to 40, 30 each time. Comparing the walker count and the hero's position shows which instance the
// track drives.
TEST(SequenceOverridesEndToEnd, AnOverriddenInstanceTrackDrivesTheGivenInstance)
{
    // Must match the id given to object_hero in the room below.
    const std::string hero = "push.i 100010\nconv.i.v\n";
    for (const bool overridden : {false, true}) {
        std::string create = "push.i 0\npop.v.i global.frames\n" + NewAssetElement("layer_sequence_create", 0, 0, 0) +
                             "pop.v.v global.element\n";
        // The override takes the sequence instance, not the layer element, so the element is first
        // turned into one.
        if (overridden)
            create += Call("sequence_instance_override_object",
                           {Value("layer_sequence_get_instance", {"push.v global.element\n"}), Int(0), hero});
        // The element moves at frame 1 and positions are read at frame 3, leaving updates in
        // between to place the instance. The walker's x is printed only without the override,
        // because otherwise no walker is left to find.
        const std::string step =
            CountFrame() +
            AtFrame(1, Call("layer_sequence_x", {"push.v global.element\n", Int(40)}) +
                           Call("layer_sequence_y", {"push.v global.element\n", Int(30)})) +
            AtFrame(3, Say("<<") + Print(Value("instance_number", {Int(0)})) +
                           (overridden ? "" : Print(Value("instance_find", {Int(0), Int(0)}) + "push.v stacktop.x\n")) +
                                          Print(hero + "pop.v.v global.h\npush.v global.h\npush.v stacktop.x\n") +
                                          Print("push.v global.h\npush.v stacktop.y\n") + Say(">>") + GameEnd(0));
        GameBuilder b;
        // The track's key names object 0, so object_walker has to stay the first object declared.
        GameDescription_Parse(GameHeader("SequenceOverride", "speed 60") + R"(
sequence sequence_drive length 60 speed 60
    track InstanceTrack walker
    key 0 60 ch 0 0
end

code ctl_create
)" + create + "    exit.i\nend\n\ncode ctl_step\n" + step + R"(    exit.i
end

object object_walker
end

object object_hero
end

object object_ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room room_only
    layer Assets 1 0 type 3
    layer Instances 2 0
    instance object_ctl 0 0 layer Instances
    instance object_hero 5 5 id 100010 layer Instances
end
)",
                              b);
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // Without the override the hero keeps its room position of 5, 5.
        EXPECT_EQ(Between(r.output), overridden ? "0\n40\n30\n" : "1\n40\n5\n5\n") << overridden << r.output;
    }
}

} // namespace
