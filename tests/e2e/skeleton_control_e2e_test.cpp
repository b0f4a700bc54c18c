// A running game drives a skeleton sprite through the skeleton built-ins:
// it lists the skeleton's names, sets, mixes, clears and positions
// animations on tracks, switches and builds skins, makes attachments from
// a bitmap sprite, reads and writes bones and slot colours, asks for the
// bounding boxes, and draws skeletons explicitly (by frame, by time, posed
// as an instance, and their collision boxes), read back as pixels.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// A white 4 x 4 atlas page holding one region.
const std::string kAtlas = R"(
page.png
size: 4,4
format: RGBA8888
filter: Nearest,Nearest
repeat: none
square
  bounds: 0, 0, 4, 4
)";

// A 10 x 10 square on bone "arm" (a 20 x 10 one in skin "wide") and a
// 16 x 16 bounding box "hitbox" round the root. "move" carries the arm 60
// to the right in a second, with the event "hit" half-way; "idle" lasts two
// seconds and moves nothing.
const std::string kJson = R"({
"skeleton": { "hash": "control", "spine": "4.0.64", "width": 20, "height": 20 },
"bones": [ { "name": "root" }, { "name": "arm", "parent": "root", "length": 5 } ],
"slots": [
    { "name": "box", "bone": "arm", "attachment": "square" },
    { "name": "hit", "bone": "root", "attachment": "hitbox" }
],
"skins": [
    { "name": "default", "attachments": {
        "box": { "square": { "width": 10, "height": 10 } },
        "hit": { "hitbox": { "type": "boundingbox", "vertexCount": 4, "vertices": [ -8, -8, 8, -8, 8, 8, -8, 8 ] } }
    } },
    { "name": "wide", "attachments": { "box": { "square": { "width": 20, "height": 10 } } } }
],
"events": { "hit": {} },
"animations": {
    "move": {
        "bones": { "arm": { "translate": [ { "x": 0 }, { "time": 1, "x": 60 } ] } },
        "events": [ { "time": 0.5, "name": "hit" } ]
    },
    "idle": { "bones": { "arm": { "rotate": [ { "value": 0 }, { "time": 2, "value": 0 } ] } } }
}
})";

// Sprite 0 the skeleton on a white page, sprite 1 "sprite_dot" a 4 x 4 bitmap
// of the same page.
void AddSprites(GameBuilder& b)
{
    TexturePageDesc page;
    page.width = page.height = 4;
    page.image = BuildSolidPng(4, 4, 0xFFFFFFFFu);
    b.texturePages = {page};
    TexturePageEntryDesc entry;
    entry.width = entry.height = entry.cropWidth = entry.cropHeight = entry.frameWidth = entry.frameHeight = 4;
    b.texturePageEntries = {entry};
    SpriteDesc skeleton;
    skeleton.name = "sprite_rig";
    skeleton.width = skeleton.height = 20;
    skeleton.bboxRight = skeleton.bboxBottom = 19;
    skeleton.maskKind = 0;
    skeleton.frames = 1;
    skeleton.frameEntries = {0};
    skeleton.skeleton.json = kJson;
    skeleton.skeleton.atlas = kAtlas;
    skeleton.skeleton.pages = {{4, 4}};
    SpriteDesc dot;
    dot.name = "sprite_dot";
    dot.width = dot.height = 4;
    dot.bboxRight = dot.bboxBottom = 3;
    dot.maskKind = 0;
    dot.frames = 1;
    dot.frameEntries = {0};
    b.sprites = {skeleton, dot};
}

// Prints the result of a built-in.
std::string Out(const std::string& name, const std::vector<std::string>& args = {})
{
    return Print(Value(name, args));
}

const std::string kList = "push.v global.list\n";
const std::string kMap = "push.v global.map\n";

// Empties global.list, runs `fill` (which appends to it), prints the
// result of `fill` and then each entry.
std::string ListOut(const std::string& name, const std::vector<std::string>& args)
{
    std::string code = Call("ds_list_clear", {kList}) + Out(name, args) +
                       Print(Value("ds_list_size", {kList}));
    for (int i = 0; i < 2; ++i) code += Out("ds_list_find_value", {kList, Int(i)});
    return code;
}

// Prints "name bone attachment" of the slot map at position i of global.list.
std::string SlotMapOut(int i)
{
    const std::string map = Value("ds_list_find_value", {kList, Int(i)});
    return Out("ds_map_find_value", {map, Text("name")}) + Out("ds_map_find_value", {map, Text("bone")}) +
           Out("ds_map_find_value", {map, Text("attachment")});
}

std::string MapOut(const char* key)
{
    return Out("ds_map_find_value", {kMap, Text(key)});
}

TEST(SkeletonControlEndToEnd, AnimationsSkinsAttachmentsBonesSlotsAndBoundsReadBack)
{
    const std::string lists =
        Value("ds_list_create") + "pop.v.v global.list\n" + Value("ds_map_create") + "pop.v.v global.map\n" +
        ListOut("skeleton_animation_list", {Int(0), kList}) + ListOut("skeleton_skin_list", {Int(0), kList}) +
        ListOut("skeleton_bone_list", {Int(0), kList}) + ListOut("skeleton_slot_list", {Int(0), kList}) +
        Call("ds_list_clear", {kList}) + Out("skeleton_slot_data", {Int(0), kList}) + SlotMapOut(0) + SlotMapOut(1);
    const std::string animations =
        Out("skeleton_animation_get") + Out("skeleton_animation_set", {Text("move")}) +
        Out("skeleton_animation_get") + Out("skeleton_animation_is_looping", {Int(0)}) +
        Out("skeleton_animation_get_duration", {Text("move")}) + Out("skeleton_animation_get_frames", {Text("idle")}) +
        Out("skeleton_animation_get_duration", {Text("nope")}) +
        Out("skeleton_animation_get_event_frames", {Text("move"), Text("hit")}) +
        Out("skeleton_animation_set_ext", {Text("idle"), Int(1), Int(0)}) +
        Out("skeleton_animation_get_ext", {Int(1)}) + Out("skeleton_animation_is_looping", {Int(1)}) +
        Out("skeleton_animation_is_finished", {Int(1)}) + Out("skeleton_animation_clear", {Int(1)}) +
        Out("skeleton_animation_get_ext", {Int(1)}) +
        Out("skeleton_animation_mix", {Text("move"), Text("idle"), Real("0.25")}) +
        Call("skeleton_animation_set_position", {Int(0), Real("0.5")}) +
        Out("skeleton_animation_get_position", {Int(0)}) + Out("skeleton_animation_get_frame", {Int(0)}) +
        Call("skeleton_animation_set_frame", {Int(0), Int(15)}) + Out("skeleton_animation_get_position", {Int(0)});
    const std::string skins =
        Out("skeleton_skin_get") + Out("skeleton_skin_set", {Text("wide")}) + Out("skeleton_skin_get") +
        Value("@@NewQESArray@@", {Text("default"), Text("wide")}) + "pop.v.v global.names\n" +
        Out("skeleton_skin_set", {Value("skeleton_skin_create", {Text("both"), "push.v global.names\n"})}) +
        Out("skeleton_skin_get") + Out("skeleton_skin_set", {Text("default")});
    const std::vector<std::string> place = {Int(1), Int(0), Int(2), Int(2), Int(1), Int(1), Int(0)};
    auto withColour = [&](const char* name) {
        std::vector<std::string> args = {Text(name)};
        args.insert(args.end(), place.begin(), place.end());
        args.push_back(Int(255));
        args.push_back(Real("0.5"));
        return args;
    };
    auto plain = [&](const char* name) {
        std::vector<std::string> args = {Text(name)};
        args.insert(args.end(), place.begin(), place.end());
        return args;
    };
    const std::string attachments =
        Out("skeleton_attachment_get", {Text("box")}) + Out("skeleton_attachment_create", plain("dot")) +
        Out("skeleton_attachment_exists", {Text("dot")}) +
        Out("skeleton_attachment_replace", plain("dot")) + Out("skeleton_attachment_create_colour", withColour("red")) +
        Out("skeleton_attachment_create_color", withColour("red2")) +
        Out("skeleton_attachment_replace_colour", withColour("red")) +
        Out("skeleton_attachment_replace_color", withColour("red2")) +
        Out("skeleton_attachment_set", {Text("box"), Text("dot")}) + Out("skeleton_attachment_get", {Text("box")}) +
        Call("skeleton_attachment_destroy", {Text("dot")}) + Out("skeleton_attachment_exists", {Text("dot")}) +
        Out("skeleton_attachment_get", {Text("box")}) + Call("skeleton_attachment_destroy", {Text("nope")}) +
        Out("skeleton_attachment_set", {Text("box"), Int(1)}) + Out("skeleton_attachment_get", {Text("box")}) +
        Out("skeleton_attachment_set", {Text("box"), Text("square")});
    const std::string bones =
        Out("skeleton_bone_data_get", {Text("arm"), kMap}) + MapOut("length") + MapOut("x") + MapOut("parent") +
        Call("ds_map_replace", {kMap, Text("length"), Int(7)}) + Out("skeleton_bone_data_set", {Text("arm"), kMap}) +
        Call("ds_map_clear", {kMap}) + Out("skeleton_bone_data_get", {Text("arm"), kMap}) + MapOut("length") +
        Out("skeleton_bone_data_get", {Text("nope"), kMap}) + Call("ds_map_clear", {kMap}) +
        Out("skeleton_bone_state_get", {Text("arm"), kMap}) + Call("ds_map_replace", {kMap, Text("angle"), Int(30)}) +
        Out("skeleton_bone_state_set", {Text("arm"), kMap}) + Call("ds_map_clear", {kMap}) +
        Out("skeleton_bone_state_get", {Text("arm"), kMap}) + MapOut("angle");
    const std::string slots =
        Out("skeleton_slot_colour_set", {Text("box"), Int(255), Real("0.5")}) +
        Out("skeleton_slot_colour_get", {Text("box")}) + Out("skeleton_slot_alpha_get", {Text("box")}) +
        Out("skeleton_slot_color_set", {Text("box"), Int(0xFF00), Int(1)}) +
        Out("skeleton_slot_color_get", {Text("box")}) + Out("skeleton_slot_colour_get", {Text("nope")}) +
        Out("skeleton_slot_alpha_get", {Text("nope")}) + Call("ds_list_clear", {kList}) +
        Out("skeleton_slot_data_instance", {kList}) + SlotMapOut(0) + Out("skeleton_collision_draw_set", {Int(1)}) +
        Out("draw_get_enable_skeleton_blendmodes") + Out("draw_enable_skeleton_blendmodes", {Int(1)}) +
        Out("draw_get_enable_skeleton_blendmodes");
    const std::string bounds = Out("skeleton_get_num_bounds") + Out("skeleton_get_bounds", {Int(0)}) +
                               Out("skeleton_get_bounds", {Int(3)}) + Out("skeleton_get_minmax") +
                               Call("ds_list_clear", {kList}) +
                               Out("skeleton_find_slot", {Int(50), Int(50), kList}) +
                               Print(Value("ds_list_size", {kList})) + Out("ds_list_find_value", {kList, Int(0)});
    GameBuilder b;
    GameDescription_Parse(GameHeader("SkeletonControl", "speed 60") + R"(
code rig_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code rig_step
)" + CountFrame() + AtFrame(2, Say("<<") + lists + animations + skins + attachments + bones + slots + bounds +
                                         Say(">>") + GameEnd(0)) +
                              R"(    exit.i
end

object rig sprite 0
    event 0 0 rig_create
    event 3 0 rig_step
end

room room_rig width 160 height 100 speed 60 colour 0
    instance rig 50 50
end
)",
                          b);
    AddSprites(b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output),
              // the names of the sprite's animations, skins, bones and slots; the slots' data
              "-1\n2\nmove\nidle\n-1\n2\ndefault\nwide\n-1\n2\nroot\narm\n-1\n2\nbox\nhit\n"
              "1\nbox\narm\nsquare\nhit\nroot\nhitbox\n"
              // track 0 starts on the first animation; durations, frames at 60 a second, event frames
              "move\n1\nmove\n1\n1\n120\nWARNING: Could not find animation \"nope\"\n0\n[ 30 ]\n"
              // track 1 set without looping, then cleared; a mix; positions and frames of track 0
              "1\nidle\n0\n0\n0\n\n1\n0.50\n30\n0.25\n"
              // skins by name and a skin object built from two
              "default\n1\nwide\n-1\nboth\n1\n"
              // custom attachments made, replaced, shown, destroyed; a sprite as attachment
              "square\n1\n1\n1\n1\n1\n1\n1\n1\ndot\n0\n\n"
              "skeleton_attachment_destroy: Attempted to destroy non-existant attachment 'nope'\n"
              "1\nsprite_dot\n1\n"
              // bone data and state written and read back
              "1\n5\n0\nroot\n1\n1\n7\n0\n1\n1\n1\n30\n"
              // slot colours (red, then green, both opaque in the high byte) and alpha
              "1\n4278190335\n0.50\n1\n4278255360\n4294967295\n1\n"
              "1\nbox\narm\nsquare\n1\n0\n-1\n1\n"
              // the bounding box round the instance at (50, 50), y down; the slot under (50, 50)
              "1\n[ 4,\"hitbox\",42,58,58,58,58,42,42,42 ]\n[ 0,\"\" ]\n[ 42,42,58,58 ]\nundefined\n1\nhit\n")
        << r.output;
}

// Prints the colour at (x, y) of the application surface.
std::string PixelOut(int x, int y)
{
    return Out("surface_getpixel", {"push.v builtin.application_surface\n", Int(x), Int(y)});
}

// Skeletons drawn explicitly on a black room: by frame and by time (the
// square half-way, 30 to the right), tinted red, a copy of an instance that
// shows a sprite attachment in place of the square (the copy takes the
// instance's attachments but not its slot colours), and a skeleton's
// collision box outlined in the draw colour.
TEST(SkeletonControlEndToEnd, SkeletonsDrawByFrameTimeInstanceAndCollisionBox)
{
    auto drawArgs = [](const char* at, int x, int y, int colour) {
        return std::vector<std::string>{Text("move"), Text("default"), Real(at), Int(x), Int(y), Int(1), Int(1),
                                        Int(0),       Int(colour),     Int(1)};
    };
    auto sprite = [&](const char* at, int x, int y, int colour) {
        std::vector<std::string> args = drawArgs(at, x, y, colour);
        args.insert(args.begin(), Int(0));
        return args;
    };
    std::vector<std::string> instance = drawArgs("15", 120, 70, 0xFFFFFF);
    instance.insert(instance.begin(), "push.v self.id\n");
    const std::string draw =
        Call("draw_skeleton", sprite("30", 20, 30, 0xFFFFFF)) +
        Call("draw_skeleton_time", sprite("0.5", 20, 70, 0xFFFFFF)) +
        Call("draw_skeleton", sprite("0", 120, 30, 0x0000FF)) + Call("draw_set_colour", {Int(0x00FF00)}) +
        Call("draw_skeleton_collision",
             {Int(0), Text("move"), Int(0), Int(90), Int(50), Int(1), Int(1), Int(0), Int(0xFFFFFF)});
    const std::string pixels = Say("<<") + PixelOut(50, 30) + PixelOut(20, 30) + PixelOut(50, 70) + PixelOut(20, 70) +
                               PixelOut(120, 30) + PixelOut(135, 70) + PixelOut(120, 70) + PixelOut(131, 70) +
                               PixelOut(90, 50) + PixelOut(81, 50) + PixelOut(82, 50) + PixelOut(83, 50) +
                               PixelOut(90, 41) + PixelOut(90, 42) + PixelOut(90, 43) + Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("SkeletonDraw", "speed 60") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code painter_draw
)" + draw + R"(    exit.i
end

code painter_step
)" + CountFrame() + AtFrame(3, pixels) + R"(    exit.i
end

code rig_create
)" + Call("skeleton_slot_colour_set", {Text("box"), Int(0xFF0000), Int(1)}) +
                              Call("skeleton_attachment_set", {Text("box"), Int(1)}) + R"(    exit.i
end

code rig_draw
)" + Call("draw_skeleton_instance", instance) + R"(    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

object rig sprite 0
    event 0 0 rig_create
    event 8 0 rig_draw
end

room room_draw width 160 height 100 speed 60 colour 0
    instance painter 0 0
    instance rig 0 0
end
)",
                          b);
    AddSprites(b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(Between(r.output));
    std::vector<long> px;
    for (long v = 0; lines >> v;) px.push_back(v);
    ASSERT_EQ(px.size(), 15u) << r.output;
    // frame 30 and half a second: the square 30 to the right of each origin;
    // tinted red; the instance copy at frame 15: the 4 x 4 dot, white, not
    // the 10 x 10 square; the inside of the 16 x 16 box round (90, 50)
    EXPECT_EQ(std::vector<long>(px.begin(), px.begin() + 9),
              (std::vector<long>{0xFFFFFF, 0, 0xFFFFFF, 0, 0x0000FF, 0xFFFFFF, 0, 0, 0}))
        << r.output;
    // its left edge at x = 82 and its top edge at y = 42 in green, each in
    // one of the pixel columns or rows at the edge
    auto green = [&](size_t from) {
        return px[from] == 0x00FF00 || px[from + 1] == 0x00FF00 || px[from + 2] == 0x00FF00;
    };
    EXPECT_TRUE(green(9)) << r.output;
    EXPECT_TRUE(green(12)) << r.output;
}

} // namespace
