// Sequences and animation curves built by the game while it runs: a
// sequence made with sequence_create, given a graphic track with a
// position track below it, plays on a layer and draws its sprite where its
// keyframes put it, and the resource built-ins read back what was built;
// a curve made with animcurve_create is evaluated from the points given.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// Gives the code that pushes a global. The objects under construction are held in globals, so that
// later snippets can reach them by name.
std::string G(const char* name)
{
    return std::string("push.v global.") + name + "\n";
}

// The target is the bare name of a global that must already hold a struct, while value is code
// that pushes the value, so the result of another snippet can be passed straight in.
std::string Set(const char* target, const char* member, const std::string& value)
{
    return Call("variable_struct_set", {G(target), Text(member), value});
}

// The object goes into a global of the given name, so using a name again replaces the earlier
// object there.
std::string New(const char* constructor, int type, const char* global)
{
    return Value(constructor, {Int(type)}) + "pop.v.v global." + global + "\n";
}

// An array of size 1 filled with the pushed value. The channels, keyframes and tracks members take
// arrays even for a single entry, which is why this wraps so many values.
std::string OneOf(const std::string& push)
{
    return Value("array_create", {Int(1), push});
}

// The create code builds the sequence, places it on a layer, then prints what the built-ins read
// back and what the curve gives. The step code saves the picture at frame 3 and ends the game. The
// test checks the printed text first, then where the sprite's pixels lie.
TEST(BuiltSequencesEndToEnd, ASequenceBuiltAtRunTimePlaysOnALayer)
{
    // Objects are made from the outside in but joined from the inside out: data into key, key into
    // track, track into sequence. The position keyframe needs two data objects, channel 0 for x
    // and channel 1 for y, so its array starts with px and has py pushed onto it. The sequence
    // goes on the layer last, when its tracks are in place.
    const std::string build =
        Value("sequence_create") + "pop.v.v global.seq\n" + Call("sequence_length", {G("seq"), Int(30)}) +
        Call("sequence_loopmode", {G("seq"), Int(1)}) +
        // The graphic track: sprite 0 for the whole length.
        New("sequence_track_new", 1, "track") + Set("track", "name", Text("marker")) +
        New("sequence_keyframe_new", 1, "key") + New("sequence_keyframedata_new", 1, "data") +
        Set("data", "spriteIndex", Int(0)) + Set("key", "frame", Int(0)) + Set("key", "length", Int(30)) +
        Set("key", "channels", OneOf(G("data"))) + Set("track", "keyframes", OneOf(G("key"))) +
        // Its position track: (20, 10) from the element.
        New("sequence_track_new", 3, "pos") + Set("pos", "name", Text("position")) +
        New("sequence_keyframe_new", 3, "pkey") + New("sequence_keyframedata_new", 3, "px") +
        New("sequence_keyframedata_new", 3, "py") + Set("px", "channel", Int(0)) + Set("px", "value", Int(20)) +
        Set("py", "channel", Int(1)) + Set("py", "value", Int(10)) + Set("pkey", "frame", Int(0)) +
        Set("pkey", "length", Int(30)) + OneOf(G("px")) + "pop.v.v global.both\n" +
        Call("array_push", {G("both"), G("py")}) + Set("pkey", "channels", G("both")) +
        Set("pos", "keyframes", OneOf(G("pkey"))) + Set("track", "tracks", OneOf(G("pos"))) +
        Set("seq", "tracks", OneOf(G("track"))) +
        Call("layer_sequence_create", {Value("layer_get_id", {Text("Assets")}), Int(50), Int(40), G("seq")});
    // This is code, not a result: each place it is spliced into calls sequence_get_tracks again,
    // and first does so through it.
    const std::string tracks = Value("sequence_get_tracks", {G("seq")});
    const std::string first = Value("array_get", {tracks, Int(0)});
    // The keyframe comes back as a map, so its sprite and length are looked up by key rather than
    // read as struct members.
    const std::string query =
        Print(Value("sequence_exists", {G("seq")})) + Print(Value("sequence_get_length", {G("seq")})) +
        Print(Value("sequence_get_loopmode", {G("seq")})) + Print(Value("sequence_get_name", {G("seq")})) +
        Print(Value("array_length", {tracks})) + Print(Value("sequence_track_get_name", {first})) +
        Print(Value("sequence_track_get_type", {first})) + Print(Value("sequence_track_get_numkeyframes", {first})) +
        Value("sequence_track_get_keyframe", {first, Int(0)}) + "pop.v.v global.map\n" +
        Print(Value("ds_map_find_value", {G("map"), Text("sprite_index")})) +
        Print(Value("ds_map_find_value", {G("map"), Text("length")})) +
        Print(Value("array_length", {Value("sequence_track_get_tracks", {first})}));
    // A curve of one channel through (0, 0), (0.5, 100) and (1, 40).
    const std::string point = "push.v global.point\n";
    // The points array starts empty and is filled below, before it is handed to the channel.
    std::string curve = Value("animcurve_create") + "pop.v.v global.curve\n" +
                        Value("animcurve_channel_new") + "pop.v.v global.channel\n" +
                        Set("channel", "name", Text("x")) + Value("array_create", {Int(0)}) + "pop.v.v global.points\n";
    // The first element spells out its pair type so that the compiler can deduce the list's type;
    // the other two can then be plain braces. Each pass makes a new point, so reusing global.point
    // does not disturb those already pushed.
    for (const auto& [posx, value] : {std::pair<const char*, int>{"0.0", 0}, {"0.5", 100}, {"1.0", 40}})
        curve += Value("animcurve_point_new") + "pop.v.v global.point\n" + Set("point", "posx", Real(posx)) +
                 Set("point", "value", Int(value)) + Call("array_push", {G("points"), point});
    // One evaluation reaches the channel through the curve, the other uses the channel object
    // directly. Existence is asked before and after the destroy, so the answers must differ.
    curve += Set("channel", "points", G("points")) + Set("curve", "channels", OneOf(G("channel"))) +
             Print(Value("animcurve_exists", {G("curve")})) +
             Print(Value("animcurve_get_channel_index", {G("curve"), Text("x")})) +
             Print(Value("animcurve_channel_evaluate", {Value("animcurve_get_channel", {G("curve"), Text("x")}), Real("0.25")})) +
             Print(Value("animcurve_channel_evaluate", {G("channel"), Real("0.75")})) +
             Call("animcurve_destroy", {G("curve")}) + Print(Value("animcurve_exists", {G("curve")}));
    const std::string game =
        GameHeader("BuiltSequences", "speed 60") + "header width 120\nheader height 80\n" + R"(
texturepage 4 4 fill 0xFFFFFFFF
sprite sprite_marker size 4 4
    frame 0 0 0 4 4
end

code painter_create
    push.i 0
    pop.v.i global.frames
)" + build + Say("<<") + query + curve + Say(">>") + R"(    exit.i
end

code painter_step
)" + CountFrame() + UnlessFrame(3, "wait") +
        Call("surface_save", {"push.v builtin.application_surface\n", Text("shot.png")}) + GameEnd(0) + R"(wait:
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
end

room room_only width 120 height 80 colour 0
    layer Assets 1 0 type 3
    layer Instances 2 10
    instance painter 0 0 layer Instances
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The empty fourth line is the name of the sequence, which was not given one. In the curve's
    // part, 0.25 lies halfway between the points 0 and 100 and gives 50, and 0.75 lies halfway
    // between 100 and 40 and gives 70; the last 0 follows the destroy.
    EXPECT_EQ(Between(r.output), "1\n30\n1\n\n1\nmarker\n1\n1\n0\n30\n1\n"
                                 "1\n0\n50\n70\n0\n")
        << r.output;
    // The count check comes first because at would throw if no picture had been saved.
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("shot.png") && DecodePng(r.images.at("shot.png"), &shot)) << r.output;
    // The room's background is black and the sprite white, so the box of pixels that are not
    // opaque black is the sprite.
    const PixelBox drawn = BoundsOfPixelsUnlike(shot, 0xFF000000u, 0, 0, shot.width, shot.height);
    EXPECT_FALSE(drawn.empty) << r.output;
    // The element at (50, 40) plus the track's (20, 10) puts the corner at (70, 50). The box's
    // edges are inclusive, so a sprite of 4 by 4 ends at 73 and 53.
    EXPECT_EQ(drawn.left, 70);
    EXPECT_EQ(drawn.top, 50);
    EXPECT_EQ(drawn.right, 73);
    EXPECT_EQ(drawn.bottom, 53);
}

} // namespace
