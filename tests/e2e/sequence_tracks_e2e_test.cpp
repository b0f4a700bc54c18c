// Scripts that edit sequences cannot make a track list loop: an array that
// lists one track twice is refused with a script error (which, not caught,
// ends the game) instead of making the track its own sibling, and so is a
// track that already stands in another list or would hold its own list. Instance
// tracks give their instances the frames of the instance sprite's own
// sequence. A sequence's own event methods and its moments run as its
// element plays.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

TEST(SequenceTracksEndToEnd, ATracksArrayListingATrackTwiceIsRefused)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("SequenceTracks", "speed 60") + R"(
code on_create
)" + Value("sequence_create") + "pop.v.v global.seq\n" + Value("sequence_track_new", {Int(1)}) +
                              "pop.v.v global.track\n" +
                              Call("variable_struct_set", {"push.v global.seq\n", Text("tracks"),
                                                           Value("array_create", {Int(2), "push.v global.track\n"})}) +
                              R"(    exit.i
end

object object_editor
    event 0 0 on_create
end

room room_only
    instance object_editor 0 0
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Entry 1 in array passed to tracks property repeats an earlier track"), std::string::npos)
        << r.output;
}

// A track stands in one track list at a time: a second list, the track's
// own list and a list below it are refused it, and a list that lets it go
// frees it for another. The lists then end where they should, so
// sequence_get_objects walks them.
TEST(SequenceTracksEndToEnd, ATrackStandsInOneTrackListAtATime)
{
    const std::string another = " in array passed to tracks property is already in another track list";
    const std::string holds = " in array passed to tracks property holds the track it is given to";
    struct Step {
        const char* holder;
        std::vector<const char*> tracks;
        std::string output;
    };
    const std::vector<Step> steps = {
        {"seq1", {"a", "b"}, "accepted"},
        {"seq2", {"a"}, "Entry 0" + another},
        {"c", {"x", "b"}, "Entry 1" + another},
        {"seq1", {"b"}, "accepted"},
        {"seq2", {"a"}, "accepted"},
        {"a", {"c", "a"}, "Entry 1" + holds},
        {"x", {"y"}, "accepted"},
        {"y", {"z"}, "accepted"},
        {"z", {"x"}, "Entry 0" + holds},
        {"seq1", {"b"}, "accepted"},
    };
    std::string create = Value("sequence_create") + "pop.v.v global.seq1\n" + Value("sequence_create") +
                         "pop.v.v global.seq2\n";
    for (const char* track : {"a", "b", "c", "x", "y", "z"})
        create += Value("sequence_track_new", {Int(1)}) + "pop.v.v global." + track + "\n";
    create += Say("<<");
    std::string expected;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::vector<std::string> pushes;
        for (const char* track : steps[i].tracks) pushes.push_back(std::string("push.v global.") + track + "\n");
        create += PrintCaught("step" + std::to_string(i),
                              Call("variable_struct_set", {std::string("push.v global.") + steps[i].holder + "\n",
                                                           Text("tracks"), Value("@@NewQESArray@@", pushes)}) +
                                  Say("accepted"));
        expected += steps[i].output + "\n";
    }
    for (const char* sequence : {"seq1", "seq2"}) {
        const std::string s = std::string("push.v global.") + sequence + "\n";
        create += Print(Value("array_length", {Value("variable_struct_get", {s, Text("tracks")})})) +
                  Print(Value("array_length", {Value("sequence_get_objects", {s})}));
        expected += "1\n0\n";
    }
    GameBuilder b;
    b.AddCode("editor_create", create + Say(">>") + GameEnd(0) + "exit.i\n");
    AddTesterRoom(b, "editor_create");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), expected) << r.output;
}

// An instance track with an image speed drives its instance's frame through
// the instance sprite's own sequence (one frame per step, looping after 6):
// the frame of the keyframe under that sequence's head, not blended.
TEST(SequenceTracksEndToEnd, InstanceTracksPlayTheInstanceSpritesOwnSequence)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("InstanceTrack", "speed 60") + WalkSprite(1) + R"(
sequence sequence_drive length 60 speed 60
    track InstanceTrack walker
    key 0 60 ch 0 0
    track RealTrack image_speed parent 0 subtype 17
    key 0 60 ch 0 1.0 0 -1
end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + NewAssetElement("layer_sequence_create", 0, 0, 0) + R"(    popz.v
    exit.i
end

code walker_step
)" + ShowEachFrame("self.image_index", 8) + R"(    exit.i
end

object object_walker sprite 0
    event 3 0 walker_step
end

object object_ctl
    event 0 0 ctl_create
end

)" + AssetLayerRoom("object_ctl"),
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0\n1\n3\n3\n3\n0\n0\n1\n") << r.output;
}

// A 10-frame sequence, one frame per game frame, that names functions for
// its create and step events and a moment at frame 2. Placing it on a layer
// runs its create method; every update until the head reaches the end runs
// its step method (before the instances' step events, which count the
// frames) and the update that crosses frame 2 runs the moment first.
TEST(SequenceTracksEndToEnd, EventMethodsAndMomentsRunAsTheElementPlays)
{
    auto said = [](const char* text) {
        return Say(text) + Print("push.v global.frames\n") + "    exit.i\nend\n";
    };
    GameBuilder b;
    GameDescription_Parse(GameHeader("SequenceEvents", "speed 60") + "code qes_Script_on_create\n" +
                              said("create") + "script on_create qes_Script_on_create\ncode qes_Script_on_step\n" +
                              said("step") + "script on_step qes_Script_on_step\ncode qes_Script_on_moment\n" +
                              said("moment") + R"(script on_moment qes_Script_on_moment
sequence sequence_events length 10 loop 0 speed 1 speedtype 1
    event 0 on_create
    event 3 on_step
    moment 2 ch 0 1 "on_moment"
end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + Call("layer_sequence_create", {Value("layer_get_id", {Text("Assets")}), Int(0), Int(0), Int(0)}) +
                              R"(    exit.i
end

code ctl_step
)" + CountFrame() + UnlessFrame(14, "wait") + GameEnd(0) + R"(wait:
    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

)" + AssetLayerRoom("ctl"),
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string expected = "create 0\n";
    for (int frame = 0; frame < 9; ++frame) {
        if (frame == 2) expected += "moment 2\n";
        expected += "step " + std::to_string(frame) + "\n";
    }
    std::istringstream lines(r.output);
    std::string got, line, frame;
    while (std::getline(lines, line))
        if ((line == "create" || line == "step" || line == "moment") && std::getline(lines, frame))
            got += line + " " + frame + "\n";
    EXPECT_EQ(got, expected) << r.output;
}

} // namespace
