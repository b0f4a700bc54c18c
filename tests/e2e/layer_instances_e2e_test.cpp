// Instances and elements moved between layers while the room runs: an
// instance put on a deeper layer takes its depth and is drawn below the
// instances it covered, an element moved to another layer belongs to it,
// the layer queries list layers, elements and instances, and destroying a
// layer's instances runs their destroy events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// Gives the code that pushes a global, for use as an argument.
std::string Global(const std::string& name)
{
    return "push.v global." + name + "\n";
}

// Takes the bare name of a global that holds an array and gives the code that fetches one entry.
std::string Element(const std::string& array, int index)
{
    return Value("array_get", {"push.v global." + array + "\n", Int(index)});
}

// Compares the two pushed values in the game and turns the result into a printable variable, so
// the expected text holds 1 or 0 instead of an id.
std::string Equal(const std::string& a, const std::string& b)
{
    return a + b + "set.v.v eq\nconv.b.v\n";
}

// A red 16 x 16 box at (0, 0) on layer Instances and a green one at (8, 0)
// on layer Top above it; the green box moves to a new layer Back below.
TEST(LayerInstancesEndToEnd, InstancesAndElementsMoveBetweenLayers)
{
    // The elements of Top are counted before the sprite element is made, so the green instance is
    // the only one, of type 2. layer_has_instance is asked with instance ids and also with object
    // index 1, which is green. The forced depth is switched off again so that the drawing uses the
    // layers' own depths.
    const std::string create =
        Value("layer_get_all") + "pop.v.v global.all\n" +
        Value("layer_get_all_elements", {Text("Top")}) + "pop.v.v global.els\n" + Say("<<") +
        Line({Value("array_length", {Global("all")}), Value("array_length", {Global("els")}),
              Value("layer_get_element_type", {Element("els", 0)}),
              Equal(Value("layer_instance_get_instance", {Element("els", 0)}), Int(100002)),
              Value("layer_has_instance", {Text("Top"), Int(100002)}),
              Value("layer_has_instance", {Text("Top"), Int(100001)}), Value("layer_has_instance", {Text("Top"), Int(1)})}) +
        Call("layer_force_draw_depth", {Int(1), Int(42)}) +
        Line({Value("layer_is_draw_depth_forced"), Value("layer_get_forced_depth")}) +
        Call("layer_force_draw_depth", {Int(0), Int(0)}) + Line({Value("layer_is_draw_depth_forced")}) +
        Value("layer_sprite_create", {Text("Top"), Int(40), Int(0), Int(0)}) + "pop.v.v global.sp\n";
    // A picture saved in a step shows the previous frame, so before.png is taken ahead of the move
    // in frame 2 and after.png waits until frame 4. The sprite element made in frame 1 is thus in
    // both. Once the instance and the element have left, Top counts 0 elements.
    const std::string step =
        CountFrame() + AtFrame(1, create) +
        AtFrame(2, Call("surface_save", {"push.v builtin.application_surface\n", Text("before.png")}) +
                       Value("layer_create", {Int(100), Text("Back")}) + "pop.v.v global.back\n" +
                       Call("layer_add_instance", {Global("back"), Int(100002)}) +
                       Call("layer_element_move", {Global("sp"), Global("back")}) +
                       Line({"push.i 100002\nconv.i.v\npush.v stacktop.depth\n",
                             Value("layer_has_instance", {Text("Top"), Int(100002)}),
                             Value("layer_has_instance", {Global("back"), Int(1)}),
                             Equal(Value("layer_get_element_layer", {Global("sp")}), Global("back")),
                             Value("array_length", {Value("layer_get_all_elements", {Text("Top")})})})) +
        AtFrame(4, Call("surface_save", {"push.v builtin.application_surface\n", Text("after.png")}) +
                       Call("layer_destroy_instances", {Global("back")}) +
                       Line({Value("instance_exists", {Int(100002)}), Value("instance_exists", {Int(100001)}),
                             Value("layer_exists", {Global("back")})}) +
                       Say(">>") + GameEnd(0));
    GameBuilder b;
    // The fills are 0xAABBGGRR, so the first page is red. The instances carry fixed ids because
    // the step code names them directly, and objects are numbered in order of declaration.
    GameDescription_Parse(GameHeader("LayerInstances", "speed 60") + R"(
texturepage 16 16 fill 0xFF0000FF
texturepage 16 16 fill 0xFF00FF00
sprite sprite_red size 16 16
    frame 0 0 0 16 16
end
sprite sprite_green size 16 16
    frame 1 0 0 16 16
end

code green_destroy
)" + Say("green destroyed") + R"(    exit.i
end

code ctl_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code ctl_step
)" + step + R"(    exit.i
end

object red sprite 0
end

object green sprite 1
    event 1 0 green_destroy
end

object ctl
    event 0 0 ctl_create
    event 3 0 ctl_step
end

room room_only width 64 height 32 colour 0
    layer Top 1 -10
    layer Instances 2 0
    instance red 0 0 id 100001 layer Instances
    instance green 8 0 id 100002 layer Top
    instance ctl 0 0 id 100003 layer Instances
end
)",
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The green box takes depth 100 from its new layer. Its destroy event prints before the last
    // row, where it no longer exists while the red box and the emptied layer do.
    EXPECT_EQ(Between(r.output), "2 1 2 1 1 0 1\n"
                                 "1 42\n"
                                 "0\n"
                                 "100 0 1 1 0\n"
                                 "green destroyed\n"
                                 "0 1 1\n")
        << r.output;
    RgbaImage before, after;
    ASSERT_TRUE(r.images.count("before.png") && DecodePng(r.images.at("before.png"), &before)) << r.output;
    ASSERT_TRUE(r.images.count("after.png") && DecodePng(r.images.at("after.png"), &after)) << r.output;
    EXPECT_EQ(before.At(4, 8), 0xFFFF0000u);
    // x 12 lies in the overlap of the boxes, 8 to 15: green while Top is in front, red after the
    // move. At x 20 there is only the green box, which shows that it is still drawn.
    EXPECT_EQ(before.At(12, 8), 0xFF00FF00u);
    EXPECT_EQ(before.At(20, 8), 0xFF00FF00u);
    EXPECT_EQ(before.At(44, 8), 0xFFFF0000u);
    EXPECT_EQ(after.At(4, 8), 0xFFFF0000u);
    EXPECT_EQ(after.At(12, 8), 0xFFFF0000u);
    EXPECT_EQ(after.At(20, 8), 0xFF00FF00u);
    // The moved sprite element keeps its place at x 40 on the new layer.
    EXPECT_EQ(after.At(44, 8), 0xFFFF0000u);
}

} // namespace
