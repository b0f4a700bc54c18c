// Layers a game makes at run time as the room draws them: a tiled
// background element with a blend colour, a scaled sprite element on a
// layer that scrolls by its speed, a hidden layer, a layer sunk below the
// background by a new depth, a tile element, the layer's begin and end
// scripts in every draw pass, and a layer prepared in another room's
// template that shows, stretched over the room, when that room starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// Gives the code that pushes a global, used both as an argument and as a value to print.
std::string Global(const std::string& name)
{
    return "push.v global." + name + "\n";
}

// The pushed code must leave one value on the stack, which the pop takes off again.
std::string Store(const std::string& push, const std::string& name)
{
    return push + "pop.v.v global." + name + "\n";
}

// Lets the code run only while global.trace is 1, so the layer scripts can stay attached without
// printing in other frames. The label is fixed, so a code entry can hold this wrapper once.
std::string Traced(const std::string& code)
{
    return "push.v global.trace\npush.i 1\nset.i.v eq\nbf quiet\n" + code + "quiet:\n";
}

// A white 8 x 8 sprite element of `layer` at (x, y), tinted and scaled.
std::string SpriteElement(const std::string& layer, int x, int y, int colour, int scale, const std::string& name)
{
    // The element is stored before it is tinted and scaled because the later calls find it through
    // the global of that name.
    return Store(Value("layer_sprite_create", {Global(layer), Int(x), Int(y), Int(0)}), name) +
           Call("layer_sprite_blend", {Global(name), Int(colour)}) +
           Call("layer_sprite_xscale", {Global(name), Int(scale)}) +
           Call("layer_sprite_yscale", {Global(name), Int(scale)});
}

// The first room builds its layers in the create event, traces the draw passes of one frame, then
// prints and saves its state and goes to the second room, which photographs the layer prepared for
// it.
TEST(LayerElementsEndToEnd, RunTimeLayersAndElementsDrawByTheirSettings)
{
    // The trace flag is cleared before the scripts are attached, as they read it in every draw
    // pass. Blend colours are 0xBBGGRR, so 0x0000FF is red. Sunk starts at depth 30, in front of
    // the background at 100, and ends at 200, behind it. Between layer_set_target_room and the
    // reset, the layer calls work on room 1, so the target has to be read into a global before the
    // reset to be printed later.
    const std::string create =
        "push.i 0\npop.v.i global.trace\n" + Store(Value("layer_create", {Int(100), Text("Bg")}), "bgl") +
        Store(Value("layer_background_create", {Global("bgl"), Int(0)}), "bg") +
        Call("layer_background_htiled", {Global("bg"), Int(1)}) +
        Call("layer_background_vtiled", {Global("bg"), Int(1)}) +
        Call("layer_background_blend", {Global("bg"), Int(0x0000FF)}) +
        Store(Value("layer_create", {Int(50)}), "spl") + SpriteElement("spl", 0, 0, 0x00FF00, 2, "sp") +
        Call("layer_x", {Global("spl"), Int(4)}) + Call("layer_hspeed", {Global("spl"), Int(2)}) +
        Call("layer_script_begin", {Global("spl"), Int(0)}) + Call("layer_script_end", {Global("spl"), Int(1)}) +
        Store(Value("layer_create", {Int(40), Text("Hidden")}), "hidden") +
        SpriteElement("hidden", 40, 0, 0xFF0000, 1, "hid") + Call("layer_set_visible", {Global("hidden"), Int(0)}) +
        Store(Value("layer_create", {Int(30), Text("Sunk")}), "sunk") +
        SpriteElement("sunk", 48, 16, 0xFF0000, 2, "sk") + Call("layer_depth", {Global("sunk"), Int(200)}) +
        Store(Value("layer_create", {Int(20), Text("Tiles")}), "tl") +
        Store(Value("layer_tile_create", {Global("tl"), Int(56), Int(24), Int(0), Int(0), Int(0), Int(4), Int(4)}),
              "t") +
        Call("layer_tile_blend", {Global("t"), Int(0xFF00FF)}) + Call("layer_set_target_room", {Int(1)}) +
        Store(Value("layer_create", {Int(10), Text("Prepared")}), "prep") +
        Store(Value("layer_background_create", {Global("prep"), Int(0)}), "pb") +
        Call("layer_background_blend", {Global("pb"), Int(0x00FFFF)}) +
        Call("layer_background_stretch", {Global("pb"), Int(1)}) +
        Store(Value("layer_get_target_room"), "target") + Call("layer_reset_target_room");
    // The picture is saved during a step, so it shows what the previous frame drew, while the
    // getters give the current values. That is why the sprite layer reports x 10 but is pictured
    // at 8. The hidden layer is destroyed only after its visibility has been read and the picture
    // taken, and room_goto comes last because the second room does the rest.
    const std::string report =
        Say("<<") +
        Line({Global("target"), Value("layer_get_target_room"), Value("layer_exists", {Text("Prepared")}),
              Value("layer_exists", {Text("Sunk")})}) +
        Line({Value("layer_get_x", {Global("spl")}), Value("layer_get_hspeed", {Global("spl")}),
              Value("layer_get_vspeed", {Global("spl")}), Value("layer_get_depth", {Global("sunk")}),
              Value("layer_get_visible", {Global("hidden")}), Value("layer_get_script_begin", {Global("spl")}),
              Value("layer_get_script_end", {Global("spl")})}) +
        Line({Value("layer_get_id", {Value("layer_get_name", {Global("spl")})}) + Global("spl") +
                  "set.v.v eq\nconv.b.v\n",
              Value("layer_get_id_at_depth", {Int(100)}), Value("layer_get_id_at_depth", {Int(7)}), Global("bgl")}) +
        Line({Value("layer_get_element_type", {Global("bg")}), Value("layer_get_element_type", {Global("sp")}),
              Value("layer_get_element_type", {Global("t")}),
              Value("layer_get_element_layer", {Global("t")}) + Global("tl") + "set.v.v eq\nconv.b.v\n"}) +
        Line({Value("layer_background_get_blend", {Global("bg")}),
              Value("layer_background_get_htiled", {Global("bg")}),
              Value("layer_sprite_get_xscale", {Global("sp")}), Value("layer_tile_get_blend", {Global("t")}),
              Value("layer_tile_get_x", {Global("t")})}) +
        Call("surface_save", {"push.v builtin.application_surface\n", Text("layers.png")}) +
        Call("layer_destroy", {Global("hidden")}) + Line({Value("layer_exists", {Global("hidden")})}) +
        Call("room_goto", {Int(1)});
    // Indices follow the order of declaration: the create code passes scripts 0 and 1 as begin and
    // end, and room 1 as the target, so reordering these entries would break it. The trace is
    // switched on in the step of frame 2 and off in that of frame 3, which leaves the draw passes
    // of a single frame between the two. The begin script also prints 1 when event_object holds
    // the id of its layer.
    const std::string game = GameHeader("Layers", "speed 60") + R"(
texturepage 8 8 fill 0xFFFFFFFF
sprite sprite_white size 8 8
    frame 0 0 0 8 8
end

code on_begin
)" + Traced(Line({Text("begin"), "push.v builtin.event_number\n",
                  "push.v builtin.event_object\n" + Global("spl") + "set.v.v eq\nconv.b.v\n"})) +
                             R"(    exit.i
end

code on_end
)" + Traced(Line({Text("end"), "push.v builtin.event_number\n"})) + R"(    exit.i
end

script script_begin on_begin
script script_end on_end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + create + R"(    exit.i
end

code ctl_step
)" + CountFrame() + AtFrame(2, "push.i 1\npop.v.i global.trace\n" + Say("trace on")) +
                             AtFrame(3, "push.i 0\npop.v.i global.trace\n" + Say("trace off") + report) + R"(    exit.i
end

code shot_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code shot_step
)" + CountFrame() + AtFrame(2, Call("surface_save", {"push.v builtin.application_surface\n", Text("prepared.png")}) +
                                     Line({Value("layer_exists", {Text("Prepared")})}) + Say(">>") + GameEnd(0)) +
                             R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

object shot
    event 0 0 shot_create
    event 3 0 shot_step
end

room room_layers width 64 height 32 colour 0
    layer Instances 1 0
    instance ctl 0 0 layer Instances
end

room room_prepared width 64 height 32 colour 0
    layer Instances 1 0
    instance shot 0 0 layer Instances
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The sprite layer's scripts run in every draw pass of the frame:
    // pre-draw, draw begin, draw, draw end, post-draw and the three GUI
    // passes.
    EXPECT_EQ(LinesAmong(r.output, {"trace on", "trace off", "begin 76 1", "end 76", "begin 72 1", "end 72", "begin 0 1", "end 0",
                                    "begin 73 1", "end 73", "begin 77 1", "end 77", "begin 74 1", "end 74",
                                    "begin 64 1", "end 64", "begin 75 1", "end 75"}),
              "trace on\nbegin 76 1\nend 76\nbegin 72 1\nend 72\nbegin 0 1\nend 0\nbegin 73 1\nend 73\nbegin 77 1\nend 77\n"
              "begin 74 1\nend 74\nbegin 64 1\nend 64\nbegin 75 1\nend 75\ntrace off\n")
        << r.output;
    // Row by row: the target room was 1 and is -1 after the reset, and Prepared is not found in
    // the running room. The unnamed layer can be found again by the name it was given. A depth
    // without a layer gives an array holding -1. The element types are 1 for a background, 4 for a
    // sprite and 7 for a tile, and 16711935 is 0xFF00FF. The lone 0 is the destroyed layer, and
    // the last 1 comes from the second room, where Prepared exists.
    EXPECT_EQ(Between(r.output), "1 -1 0 1\n"
                                 "10 2 0 200 0 0 1\n"
                                 "1 [ 2 ] [ -1 ] 2\n"
                                 "1 4 7 1\n"
                                 "255 1 2 16711935 56\n"
                                 "0\n"
                                 "1\n")
        << r.output;
    RgbaImage layers, prepared;
    ASSERT_TRUE(r.images.count("layers.png") && DecodePng(r.images.at("layers.png"), &layers)) << r.output;
    ASSERT_TRUE(r.images.count("prepared.png") && DecodePng(r.images.at("prepared.png"), &prepared)) << r.output;
    // These are 0xAARRGGBB, the reverse of the blend order: the blend 0x00FFFF shows as yellow,
    // 0xFFFFFF00.
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, magenta = 0xFFFF00FFu, yellow = 0xFFFFFF00u;
    // The sprite layer drew at x 8 (4, then two steps of 2).
    EXPECT_EQ(layers.At(7, 8), red);
    // The 8 pixel sprite scaled by 2 covers x 8 to 23, so 7 and 24 are the first background pixels
    // on either side.
    EXPECT_EQ(layers.At(8, 8), green);
    EXPECT_EQ(layers.At(23, 15), green);
    EXPECT_EQ(layers.At(24, 8), red);
    EXPECT_EQ(layers.At(44, 4), red);   // hidden
    EXPECT_EQ(layers.At(52, 20), red);  // below the background
    // The 4 x 4 tile at (56, 24) ends at x 59, which makes x 60 background again.
    EXPECT_EQ(layers.At(57, 25), magenta);
    EXPECT_EQ(layers.At(60, 25), red);
    // The far corner is red only if the 8 x 8 sprite repeats both across and down.
    EXPECT_EQ(layers.At(63, 31), red);
    // Opposite corners of the room are yellow, so the single 8 x 8 sprite was stretched over all
    // 64 x 32 pixels.
    EXPECT_EQ(prepared.At(0, 0), yellow);
    EXPECT_EQ(prepared.At(63, 31), yellow);
}

// A background element animates by its image speed (frames per second at
// the game's speed) in the update before each step, wrapping at its
// sprite's frame count, while its layer scrolls by its speeds; the game's
// own index and sprite changes take effect at once.
TEST(LayerElementsEndToEnd, BackgroundElementsAnimateAndTheirLayersScroll)
{
    // Printed in every step, this row shows the index after the update that ran before the step.
    const std::string state = Line({Text("bg"), Value("layer_background_get_index", {Global("bg")}),
                                    Value("layer_get_x", {Global("bgl")}), Value("layer_get_y", {Global("bgl")})});
    const std::string create =
        Store(Value("layer_create", {Int(100), Text("Bg")}), "bgl") +
        Store(Value("layer_background_create", {Global("bgl"), Int(0)}), "bg") +
        Call("layer_background_speed", {Global("bg"), Int(30)}) + Call("layer_hspeed", {Global("bgl"), Int(-1)}) +
        Call("layer_vspeed", {Global("bgl"), Real("0.5")});
    // The state row stands before the change made in frame 4, so a new index of 1.5 first shows in
    // frame 5, after another half frame: 1.5 + 0.5 = 2, which wraps to 0. Without the change that
    // row would read 0.50. The sprite change and the destruction are read back within the same
    // step.
    const std::string step =
        CountFrame() + AtFrame(1, Say("<<") +
                                      Line({Value("layer_background_get_speed", {Global("bg")}),
                                            Value("layer_background_get_sprite", {Global("bg")}),
                                            Value("layer_background_get_visible", {Global("bg")}),
                                            Value("layer_background_get_alpha", {Global("bg")}),
                                            Value("layer_background_get_xscale", {Global("bg")}),
                                            Value("layer_background_get_stretch", {Global("bg")}),
                                            Value("layer_background_exists", {Global("bgl"), Global("bg")}),
                                            Value("layer_background_get_id", {Text("Bg")})})) +
        state + AtFrame(4, Call("layer_background_index", {Global("bg"), Real("1.5")})) +
        AtFrame(5, Call("layer_background_change", {Global("bg"), Int(1)}) +
                       Line({Value("layer_background_get_sprite", {Global("bg")})}) +
                       Call("layer_background_destroy", {Global("bg")}) +
                       Line({Value("layer_background_exists", {Global("bgl"), Global("bg")})}) + Say(">>") +
                       GameEnd(0));
    GameBuilder b;
    // Sprite 0 has two frames side by side on the page, which gives the wrap at 2; sprite 1 is the
    // single-frame one the element changes to.
    GameDescription_Parse(GameHeader("Backgrounds", "speed 60") + R"(
texturepage 16 8 fill 0xFFFFFFFF
sprite sprite_two size 8 8 frames 2
    frame 0 0 0 8 8
    frame 0 8 0 8 8
end
sprite sprite_one size 8 8
    frame 0 0 0 8 8
end

code ctl_create
    push.i 0
    pop.v.i global.frames
)" + create + "    exit.i\nend\n\ncode ctl_step\n" + step + R"(    exit.i
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room room_only width 32 height 32 colour 0
    layer Instances 1 0
    instance ctl 0 0 layer Instances
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // 30 frames a second at 60 steps a second: half a frame a step; the
    // two-frame sprite wraps at 2. Elements made at run time have no name,
    // so the layer's name finds none.
    EXPECT_EQ(Between(r.output), "30 0 1 1 1 0 1 -1\n"
                                 "bg 0.50 -1 0.50\n"
                                 "bg 1 -2 1\n"
                                 "bg 1.50 -3 1.50\n"
                                 "bg 0 -4 2\n"
                                 "bg 0 -5 2.50\n"
                                 "1\n"
                                 "0\n")
        << r.output;
}

} // namespace
