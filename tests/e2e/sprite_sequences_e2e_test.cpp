// Sprites built on a sequence play it as authored: the sequence's frames
// track times the frames keyframe by keyframe, its loop mode wraps, stops or
// bounces the head, its origin is the sprite's, its broadcast messages reach
// the game, and room sprite elements play it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kCounter = R"(
code on_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code on_animation_end
)" + Say("animation end") + R"(    exit.i
end
)";

// A game of one instance of sprite_walk (WalkSprite with the loop mode) that
// counts frames from its create event and runs "on_step" each step; `code`
// defines on_step and whatever `events` (more event lines) name.
std::string WalkerGame(const std::string& name, int loopMode, const std::string& code,
                       const std::string& events = "")
{
    return GameHeader(name, "speed 60") + kCounter + WalkSprite(loopMode) + code +
           "\nobject object_walker sprite 0\n    event 0 0 on_create\n    event 3 0 on_step\n" + events +
           "end\n\nroom room_only\n    instance object_walker 0 0\nend\n";
}

TEST(SpriteSequencesEndToEnd, TheFramesTrackTimesTheFramesInEachLoopMode)
{
    const struct {
        int loopMode;
        const char* expected;
    } cases[] = {
        // Loop: after the last keyframe the head wraps to 0.
        {1, "0.50\n1\n3\n3.33\n3.67\nanimation end\n0\n0.50\n1\n"},
        // Once: the head stops at the end, where no keyframe shows a frame.
        {0, "0.50\n1\n3\n3.33\n3.67\nanimation end\n-1\nanimation end\n-1\nanimation end\n-1\n"},
        // Ping-pong: the head bounces at the end and comes back.
        {2, "0.50\n1\n3\n3.33\n3.67\nanimation end\n-1\n3.67\n3.33\n"},
    };
    for (const auto& c : cases) {
        GameBuilder b;
        GameDescription_Parse(WalkerGame("SpriteSequence", c.loopMode,
                                         "code on_step\n" + ShowEachFrame("self.image_index", 8) + "    exit.i\nend\n",
                                         "    event 7 7 on_animation_end\n"),
                              b);
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), c.expected) << "loop mode " << c.loopMode << "\n" << r.output;
    }
}

// A script that sets image_index moves the head to that frame's keyframe;
// the sequence plays on from there.
TEST(SpriteSequencesEndToEnd, TheHeadFollowsAScriptsImageIndex)
{
    GameBuilder b;
    GameDescription_Parse(WalkerGame("SpriteSequence", 1, R"(
code on_step
)" + ShowEachFrame("self.image_index", 4) + UnlessFrame(1, "keep") + R"(    push.i 3
    pop.v.i self.image_index
keep:
    exit.i
end
)"),
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Frame 3 of 4 lies three quarters through the three keyframes: a
    // quarter into the last one (head 3.75); the steps go on from there and
    // wrap.
    EXPECT_EQ(Between(r.output), "0.50\n3.58\n3.92\n0.38\n") << r.output;
}

// Changing sprite_index to a sprite with fewer frames than image_index
// starts the animation again: image_index 0 and the head on the new
// sequence's first keyframe, even where the old head would show image 0.
TEST(SpriteSequencesEndToEnd, ChangingTheSpriteRestartsItsSequence)
{
    GameBuilder b;
    GameDescription_Parse(WalkerGame("SpriteChange", 1, R"(
sprite sprite_two size 2 2 frames 2
    frame 0 0 0 2 2
    frame 0 2 0 2 2
end

sequence sequence_two sprite sprite_two length 6 loop 1 speed 1 speedtype 1
    track SpriteFramesTrack frames
    key 0 3 ch 0 1
    key 3 3 ch 0 0
end

code on_step
)" + ShowEachFrame("self.image_index", 5) + UnlessFrame(3, "keep") + R"(    push.i 1
    pop.v.i self.sprite_index
keep:
    exit.i
end
)"),
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Head 3 on the walk shows image 3; on sprite_two the head restarts at 0
    // and moves one frame per step: 1 and 2 thirds into the fade from
    // image 1 to image 0.
    EXPECT_EQ(Between(r.output), "0.50\n1\n3\n0.67\n0.33\n") << r.output;
}

// The sequence's broadcast messages reach the instances' broadcast-message
// event as the head crosses them, as "sprite event"s; a looping head sends
// them again on its next pass.
TEST(SpriteSequencesEndToEnd, BroadcastMessagesReachTheGame)
{
    GameBuilder b;
    GameDescription_Parse(WalkerGame("SpriteMessages", 1, R"(
code on_step
)" + CountFrame() + UnlessFrame(1, "shown") + Say("<<") + "shown:\n" + Print(Value("string", {"push.v global.frames\n"})) +
                              UnlessFrame(10, "done") + Say(">>") + GameEnd(0) + R"(done:
    exit.i
end

code on_broadcast
)" + Print(Value("ds_map_find_value", {"push.v builtin.event_data\n", Text("event_type")})) +
                              Print(Value("ds_map_find_value", {"push.v builtin.event_data\n", Text("message")})) +
                              "    exit.i\nend\n",
                          "    event 7 76 on_broadcast\n"),
                          b);
    SequenceKeyframeDesc two, four;
    two.key = 2;
    two.channels = {{0, {{SequenceValueDesc::INT, 1, 0, ""}, {SequenceValueDesc::TEXT, 0, 0, "two"}}, ""}};
    four.key = 4;
    four.channels = {{0, {{SequenceValueDesc::INT, 2, 0, ""}, {SequenceValueDesc::TEXT, 0, 0, "four"},
                          {SequenceValueDesc::TEXT, 0, 0, "and more"}}, ""}};
    b.sprites[0].sequence.front().messages = {two, four};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Sent after the step event of the frame whose step crossed the key.
    EXPECT_EQ(Between(r.output), "1\n2\n3\nsprite event\ntwo\n4\n5\nsprite event\nfour\nsprite event\nand more\n"
                                 "6\n7\n8\n9\nsprite event\ntwo\n10\n")
        << r.output;
}

// A room sprite element of such a sprite plays the sequence at the sprite's
// speed: its image index comes from the keyframe under its head.
TEST(SpriteSequencesEndToEnd, RoomSpriteElementsPlayTheSequence)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("SpriteElements", "speed 60") + WalkSprite(1) + R"(
code on_create
    push.i 0
    pop.v.i global.frames
    push.i -5
    pop.v.i global.shown
)" + NewAssetElement("layer_sprite_create", 0, 0, 0) + R"(    pop.v.v global.element
    exit.i
end

code on_step
)" + ShowEachFrame("global.shown", 7) + R"(    exit.i
end

code on_end_step
)" + "push.v global.element\ncall.i layer_sprite_get_index 1\npop.v.v global.shown\n" + R"(    exit.i
end

object object_watch
    event 0 0 on_create
    event 3 2 on_end_step
    event 3 0 on_step
end

)" + AssetLayerRoom("object_watch"),
                          b);
    b.sprites[0].frameSpeed = 1;
    b.sprites[0].frameSpeedType = 1;
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Read in the end step and printed in the next step: the image of the
    // keyframe under the head (1 to 6, wrapping to 0), not blended between
    // keyframes as an instance's is.
    EXPECT_EQ(Between(r.output), "-5\n0\n1\n3\n3\n3\n0\n") << r.output;
}

// layer_sprite_index on an element of such a sprite wraps the index over
// the frames track's keyframes and moves the head into the keyframe it
// names (4.5 of 3 keyframes: halfway through the second, image 1, time
// 2.5), from where the element plays on; on a plain sprite the index is
// kept as given.
TEST(SpriteSequencesEndToEnd, SettingAnElementsFrameMovesItsHead)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("SpriteElementIndex", "speed 60") + WalkSprite(1) + R"(
sprite sprite_plain size 2 2 frames 4
    frame 0 0 0 2 2
    frame 0 2 0 2 2
    frame 0 4 0 2 2
    frame 0 6 0 2 2
end

code on_create
    push.i 0
    pop.v.i global.frames
)" + NewAssetElement("layer_sprite_create", 0, 0, 0) + "pop.v.v global.element\n" +
                              NewAssetElement("layer_sprite_create", 0, 0, 1) + "pop.v.v global.plain\n" +
                              Call("layer_sprite_index", {"push.v global.element\n", Real("4.5")}) +
                              Call("layer_sprite_index", {"push.v global.plain\n", Real("6.25")}) +
                              Value("layer_sprite_get_index", {"push.v global.element\n"}) + "pop.v.v global.set\n" +
                              Value("layer_sprite_get_index", {"push.v global.plain\n"}) +
                              "pop.v.v global.setplain\n" + R"(    exit.i
end

code on_end_step
)" + CountFrame() + UnlessFrame(1, "later") + Say("<<") + Show("global.set") + Show("global.setplain") +
                              "later:\n" + Print(Value("layer_sprite_get_index", {"push.v global.element\n"})) + UnlessFrame(2, "done") +
                              Say(">>") + GameEnd(0) + R"(done:
    exit.i
end

object object_watch
    event 0 0 on_create
    event 3 2 on_end_step
end

)" + AssetLayerRoom("object_watch"),
                          b);
    b.sprites[0].frameSpeed = 1;
    b.sprites[0].frameSpeedType = 1;
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // One sequence frame per step from 2.5: 3.5 and 4.5 lie in the keyframe
    // of image 3.
    EXPECT_EQ(Between(r.output), "1.50\n6.25\n3\n3\n") << r.output;
}

// The sprite takes its origin from its sequence; sprite_get_info lists the
// sequence's messages and frames track, and sprite_set_speed reaches the
// sequence (sprite_get_speed reads it back and the animation runs at it).
TEST(SpriteSequencesEndToEnd, SpriteInfoOriginAndSpeedComeFromTheSequence)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("SpriteInfo", "speed 60") + kCounter + WalkSprite(1) + R"(
code show_info
    push.i 0
    pop.v.i global.frames
)" + Say("<<") + Print(Value("sprite_get_xoffset", {Int(0)})) + Print(Value("sprite_get_yoffset", {Int(0)})) +
                              "push.i 0\nconv.i.v\ncall.i sprite_get_info 1\npop.v.v global.info\n" +
                              Print(Value("string", {"push.v global.info\n"})) +
                              Call("sprite_set_speed", {Int(0), Int(2), Int(1)}) +
                              Print(Value("sprite_get_speed", {Int(0)})) + R"(    exit.i
end

code on_step
)" + CountFrame() + Show("self.image_index") + UnlessFrame(3, "done") + Say(">>") + GameEnd(0) + R"(done:
    exit.i
end

object object_walker sprite 0
    event 0 0 show_info
    event 3 0 on_step
end

room room_only
    instance object_walker 0 0
end
)",
                          b);
    SequenceKeyframeDesc hello;
    hello.key = 1;
    hello.channels = {{0, {{SequenceValueDesc::INT, 1, 0, ""}, {SequenceValueDesc::TEXT, 0, 0, "hello"}}, ""}};
    b.sprites[0].sequence.front().messages = {hello};
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string out = Between(r.output);
    EXPECT_EQ(out.substr(0, 4), "1\n2\n") << r.output;
    for (const char* member : {"frame_speed : 1,", "frame_type : 1 ", "messages : [ { frame : 1, message : \"hello\" } ]",
                               "frame_info : [ { frame : 0, image_index : 0, duration : 2 },"
                               "{ frame : 2, image_index : 1, duration : 1 },"
                               "{ frame : 3, image_index : 3, duration : 3 } ]"})
        EXPECT_NE(out.find(member), std::string::npos) << member << "\n" << out;
    // Two sequence frames per step from now on: heads 2, 4, 6 -> 0.
    const std::string steps = "1\n3.33\n0\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), steps.size())), steps) << out;
}

// A graphic track of a sequence shows a sprite built on a sequence by that
// sequence: frame after frame its frames track (here the frames in reverse
// order, one per sequence frame) picks what is drawn.
TEST(SpriteSequencesEndToEnd, GraphicTracksDrawTheSpritesOwnFrames)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader("GraphicTrack", "speed 60") + R"(
texturepage 2 2 fill 0xFF0000FF
texturepage 2 2 fill 0xFF00FF00
texturepage 2 2 fill 0xFFFF0000
texturepage 2 2 fill 0xFFFFFFFF
sprite sprite_colours size 2 2 frames 4
    frame 0 0 0 2 2
    frame 1 0 0 2 2
    frame 2 0 0 2 2
    frame 3 0 0 2 2
end

sequence sequence_colours sprite sprite_colours length 4 loop 1 speed 1 speedtype 1
    track SpriteFramesTrack frames
    key 0 1 ch 0 3
    key 1 1 ch 0 2
    key 2 1 ch 0 1
    key 3 1 ch 0 0
end

sequence sequence_show length 60 speed 60
    track GraphicTrack picture
    key 0 60 ch 0 0
end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + NewAssetElement("layer_sequence_create", 10, 10, 0) + R"(    popz.v
    exit.i
end

code ctl_draw_end
)" + CountFrame() + UnlessFrame(1, "shown") + Say("<<") + "shown:\n" +
                              Print(Value("surface_getpixel", {"push.v builtin.application_surface\n", Int(11), Int(11)})) +
                              UnlessFrame(4, "done") + Say(">>") + GameEnd(0) + R"(done:
    exit.i
end

object object_ctl
    event 0 0 ctl_create
    event 8 73 ctl_draw_end
end

)" + AssetLayerRoom("object_ctl"),
                          b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Heads 1 to 4: images 2 (blue), 1 (green), 0 (red) and 3 (white).
    EXPECT_EQ(Between(r.output), "16711680\n65280\n255\n16777215\n") << r.output;
}

} // namespace
