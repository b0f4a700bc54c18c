// Skeleton sprites in a running game: the builder writes a skeleton sprite
// record (scrambled Spine JSON and atlas texts, page records, the atlas
// page's texture entry) and the runner animates and draws it, also as a
// layer's sprite element; bone states show the constraints' formulas; a
// skeleton that does not load is reported once the game has started.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// A green 4 x 4 atlas page holding one region.
const std::string kAtlas = R"(
page.png
size: 4,4
format: RGBA8888
filter: Nearest,Nearest
repeat: none
square
  bounds: 0, 0, 4, 4
)";

// A 10 x 10 square on the bone "arm", which the animation "move" carries
// 60 pixels to the right in one second. Bone "follower" takes the target's
// scale through a local transform constraint (half of its scale mix) and
// bone "rider" follows a straight path with a rotation offset of 90.
const std::string kJson = R"({
"skeleton": { "hash": "e2e", "spine": "4.0.64", "width": 10, "height": 10 },
"bones": [
    { "name": "root" },
    { "name": "arm", "parent": "root" },
    { "name": "target", "parent": "root", "scaleX": 2, "scaleY": 2 },
    { "name": "follower", "parent": "root", "scaleX": 4, "scaleY": 4 },
    { "name": "rider", "parent": "root", "length": 10 }
],
"slots": [
    { "name": "box", "bone": "arm", "attachment": "square" },
    { "name": "track", "bone": "root", "attachment": "line" }
],
"transform": [
    { "name": "grow", "order": 0, "bones": [ "follower" ], "target": "target", "local": true,
      "mixRotate": 0, "mixX": 0, "mixY": 0, "mixScaleX": 0.5, "mixScaleY": 1, "mixShearY": 0 }
],
"path": [
    { "name": "ride", "order": 1, "bones": [ "rider" ], "target": "track", "rotateMode": "tangent",
      "positionMode": "fixed", "position": 20, "spacingMode": "length", "rotation": 90 }
],
"skins": [
    { "name": "default", "attachments": {
        "box": { "square": { "width": 10, "height": 10 } },
        "track": { "line": { "type": "path", "constantSpeed": false, "vertexCount": 6,
                             "vertices": [ -10, 0, 0, 0, 33.333333, 0, 66.666667, 0, 100, 0, 110, 0 ],
                             "lengths": [ 100, 100 ] } }
    } }
],
"animations": {
    "move": { "bones": { "arm": { "translate": [ { "x": 0 }, { "time": 1, "x": 60 } ] } } }
}
})";

// Adds the skeleton sprite (sprite 0) on a green page to a parsed game.
void AddSkeletonSprite(GameBuilder& b, const std::string& json)
{
    TexturePageDesc page;
    page.width = page.height = 4;
    page.image = BuildSolidPng(4, 4, 0xFF00FF00u);
    b.texturePages = {page};
    TexturePageEntryDesc entry;
    entry.width = entry.height = entry.cropWidth = entry.cropHeight = entry.frameWidth = entry.frameHeight = 4;
    b.texturePageEntries = {entry};
    SpriteDesc sprite;
    sprite.name = "sprite_walker";
    sprite.width = sprite.height = 10;
    sprite.bboxRight = sprite.bboxBottom = 9;
    sprite.maskKind = 0;
    sprite.frames = 1;
    sprite.frameEntries = {0};
    sprite.skeleton.json = json;
    sprite.skeleton.atlas = kAtlas;
    sprite.skeleton.pages = {{4, 4}};
    b.sprites = {sprite};
}

// Prints a value of the bone state map in global.state.
std::string BoneState(const char* key)
{
    return Print(Value("ds_map_find_value", {"push.v global.state\n", Text(key)}));
}

TEST(SkeletonEndToEnd, ASkeletonSpriteAnimatesInARoom)
{
    const std::string surface = "push.v builtin.application_surface\n";
    auto pixels = [&] {
        return Print(Value("surface_getpixel", {surface, Int(50), Int(50)})) +
               Print(Value("surface_getpixel", {surface, Int(108), Int(50)}));
    };
    const std::string game = GameHeader("Skeleton", "speed 60") + R"(
code walker_create
    push.i 0
    pop.v.i global.frames
)" + Value("ds_map_create") + "pop.v.v global.state\n" + R"(    exit.i
end

code walker_step
)" + CountFrame() + UnlessFrame(3, "later") + Say("<<") +
                             Call("skeleton_bone_state_get", {Text("follower"), "push.v global.state\n"}) +
                             BoneState("worldScaleX") + BoneState("worldScaleY") +
                             Call("skeleton_bone_state_get", {Text("rider"), "push.v global.state\n"}) +
                             BoneState("worldAngleX") + BoneState("worldX") + BoneState("worldY") + pixels() + "later:\n" + UnlessFrame(60, "wait") +
                             Call("skeleton_bone_state_get", {Text("arm"), "push.v global.state\n"}) +
                             BoneState("x")+ Print(Value("skeleton_animation_get_frame", {Int(0)})) + pixels() + Say(">>") +
                             GameEnd(0) + R"(wait:
    exit.i
end

object walker sprite 0
    event 0 0 walker_create
    event 3 0 walker_step
end

room room_skeleton width 160 height 100 speed 60 colour 0
    instance walker 50 50
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    AddSkeletonSprite(b, kJson);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream values(Between(r.output));
    // The local transform constraint blends the scale halfway from 4 to the
    // target's 2 and divides by the bone's own 4 (0.75; the full y mix gives
    // 2 / 4). The rider sits 20 along the path, turned by the 90-degree
    // offset plus 90 x 0.017453292 degrees, negated in the y-down skeleton.
    double xscale = 0, yscale = 0, angle = 0, riderX = 0, riderY = 0;
    values >> xscale >> yscale >> angle >> riderX >> riderY;
    EXPECT_NEAR(xscale, 0.75, 1e-4) << r.output;
    EXPECT_NEAR(yscale, 0.5, 1e-4) << r.output;
    EXPECT_NEAR(angle, -91.57, 0.01) << r.output;
    EXPECT_NEAR(riderX, 70, 1e-3) << r.output;
    EXPECT_NEAR(riderY, 50, 1e-3) << r.output;
    // Green where the square starts; a second later the animation has
    // carried it 59 pixels on.
    long early50 = 0, early108 = 0, late50 = 0, late108 = 0;
    double armX = 0, frame = 0;
    values >> early50 >> early108 >> armX >> frame >> late50 >> late108;
    EXPECT_EQ(early50, 0x00FF00) << r.output;
    EXPECT_EQ(early108, 0) << r.output;
    EXPECT_NEAR(armX, 59, 1e-3) << r.output;
    EXPECT_EQ(late50, 0) << r.output;
    EXPECT_EQ(late108, 0x00FF00) << r.output;
}

// A sprite element showing a skeleton sprite wraps its image index at the
// length in frames of the skeleton's first animation: one second of "move"
// at the sprite's 15 frames a second. At 20 times the speed the index moves
// 5 frames a step and comes back to 0 at 15.
TEST(SkeletonEndToEnd, ASpriteElementWrapsAtTheLengthOfTheAnimation)
{
    const std::string element = "push.v global.element\n";
    const std::string game = GameHeader("SkeletonElement", "speed 60") + "code keeper_create\n" +
                             "push.i 0\npop.v.i global.frames\n" + NewAssetElement("layer_sprite_create", 50, 50, 0) +
                             "pop.v.v global.element\n" + Call("layer_sprite_speed", {element, Int(20)}) +
                             "exit.i\nend\n\ncode keeper_step\n" + CountFrame() + AtFrame(1, Say("<<")) +
                             Print(Value("layer_sprite_get_index", {element})) +
                             AtFrame(4, Say(">>") + GameEnd(0)) + R"(exit.i
end

object keeper
    event 0 0 keeper_create
    event 3 0 keeper_step
end

)" + AssetLayerRoom("keeper");
    GameBuilder b;
    GameDescription_Parse(game, b);
    AddSkeletonSprite(b, kJson);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "5\n10\n0\n5\n") << r.output;
}

// The square of kJson with a Spine event "hit" keyed half a second into
// "move", overriding the event's integer; its float and text come from the
// event's own data.
const std::string kEventJson = R"({
"skeleton": { "hash": "events", "spine": "4.0.64", "width": 10, "height": 10 },
"bones": [ { "name": "root" }, { "name": "arm", "parent": "root" } ],
"slots": [ { "name": "box", "bone": "arm", "attachment": "square" } ],
"skins": [ { "name": "default", "attachments": { "box": { "square": { "width": 10, "height": 10 } } } } ],
"events": { "hit": { "int": 3, "float": 0.25, "string": "boom" } },
"animations": {
    "move": {
        "bones": { "arm": { "translate": [ { "x": 0 }, { "time": 1, "x": 60 } ] } },
        "events": [ { "time": 0.5, "name": "hit", "int": 7 } ]
    }
}
})";

// Poses of a drawn skeleton instance run its Animation Update event, and a
// Spine event its animation crosses reaches its Animation Event with the
// event's values in event_data, which is gone again afterwards.
TEST(SkeletonEndToEnd, AnimationUpdateAndSpineEventsReachTheInstance)
{
    const std::string eventData = "push.v builtin.event_data\n";
    auto entry = [&](const char* key) { return Print(Value("ds_map_find_value", {eventData, Text(key)})); };
    const std::string game = GameHeader("SkeletonEvents", "speed 60") + R"(
code walker_create
    push.i 0
    pop.v.i global.frames
    push.i 0
    pop.v.i global.updates
    exit.i
end

code walker_update
    push.v global.updates
    push.i 1
    add.i.v
    pop.v.v global.updates
    exit.i
end

code walker_event
)" + Say("event") + Print("push.v global.frames\n") + entry("name") + entry("track") + entry("integer") +
                             entry("float") + entry("string") + R"(    exit.i
end

code walker_step
)" + CountFrame() + UnlessFrame(45, "wait") + Say("<<") + Print(eventData) +
                             Print("push.v global.updates\n") + Say(">>") + GameEnd(0) +
                             R"(wait:
    exit.i
end

object walker sprite 0
    event 0 0 walker_create
    event 3 0 walker_step
    event 7 58 walker_update
    event 7 59 walker_event
end

room room_skeleton width 160 height 100 speed 60 colour 0
    instance walker 50 50
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    AddSkeletonSprite(b, kEventJson);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Crossed once, in the draw of frame 30 or 31 (half of 60 frames a second).
    const size_t at = r.output.find("event\n");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("event\n", at + 1), std::string::npos) << r.output;
    std::istringstream values(r.output.substr(at + 6));
    int frame = 0;
    std::string name, track, integer, real, text;
    values >> frame >> name >> track >> integer >> real >> text;
    EXPECT_GE(frame, 29) << r.output;
    EXPECT_LE(frame, 31) << r.output;
    EXPECT_EQ(name, "hit");
    EXPECT_EQ(track, "0");
    EXPECT_EQ(integer, "7");
    EXPECT_EQ(real, "0.25");
    EXPECT_EQ(text, "boom");
    // No event map outside the event; every drawn frame posed the skeleton.
    std::istringstream after(Between(r.output));
    int outside = 0, updates = 0;
    after >> outside >> updates;
    EXPECT_EQ(outside, -1) << r.output;
    EXPECT_GE(updates, 44) << r.output;
}

TEST(SkeletonEndToEnd, ASkeletonThatDoesNotLoadEndsTheGameWithTheSpineError)
{
    // The sprite is reported as it is read; once the first room has started
    // the count and the last report end the game with a runtime error.
    const std::string game = GameHeader("Broken", "speed 60") + R"(
code ctl_step
)" + GameEnd(0) + R"(    exit.i
end

object ctl
    event 3 0 ctl_step
end

room room_broken
    instance ctl 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    AddSkeletonSprite(b, "{ \"bones\": [ { \"name\": ");
    const RunnerResult r = RunGame(b);
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Spine Error Detected: sprite_walker - "), std::string::npos) << r.output;
    EXPECT_NE(
        r.output.find("Spine Errors Detected: 1 errors found - last error:\nSpine Error Detected: sprite_walker - "),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" see console output for further errors"), std::string::npos) << r.output;
}

} // namespace
