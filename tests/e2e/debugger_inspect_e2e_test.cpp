// What the debugging tool reads of a held game: a texture page's and a
// surface's pixels, read back from the renderer, with the game's textures
// and surfaces listed in the paused report; a physics instance's body and
// the sequence driving an instance in their instance records; the memory
// figures of the status exchange; the instance the player clicks while the
// game is held.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "debugger_tool.h"
#include "game_snippets.h"
#include "input_extension.h"

namespace {

// The watcher object: its create event runs `create`; at the second frame
// its step runs `beforeHold` and raises its user event 0, where the tool
// holds the game (a breakpoint on the event); the event ends the game.
std::string Watcher(const std::string& create, const std::string& beforeHold)
{
    return R"(
code watcher_create
    push.i 0
    pop.v.i global.frames
)" + create + R"(    exit.i
end

code watcher_step
)" + CountFrame() + UnlessFrame(2, "later") + beforeHold + Call("event_user", {Int(0)}) + R"(later:
    exit.i
end

code watcher_user
)" + GameEnd(0) + R"(    exit.i
end

object watcher
    event 0 0 watcher_create
    event 3 0 watcher_step
    event 7 10 watcher_user
end
)";
}

// A ball with a dynamic circle body falls in a physics room and draws the
// page's sprite; the game made a 4 x 4 surface cleared to green. At the
// second frame the watcher raises its user event 0, where the tool holds
// the game; the event ends the game.
std::string InspectedGame(int port)
{
    return DebuggedGameHeader("Inspected", port) + R"(
texturepage 16 16 fill 0xFF3366CC
sprite dot size 16 16
    frame 0 0 0 16 16
end

code ball_draw
)" + Call("draw_sprite", {Int(0), Int(0), Int(0), Int(0)}) +
           R"(    exit.i
end

object ball sprite 0 physics 0 0.5
    point 0 0
    point 5 0
    event 8 0 ball_draw
end
)" + Watcher(Value("surface_create", {Int(4), Int(4)}) + "    pop.v.v global.surface\n" +
                     Call("surface_set_target", {"push.v global.surface\n"}) +
                     Call("draw_clear", {Int(0x00FF00)}) + Call("surface_reset_target"),
                 Call("draw_set_colour", {Int(0x123456)}) + Call("draw_set_alpha", {Real("0.5")})) +
           R"(
room first width 160 height 120 speed 60 physics 0.1 gravity 0 10
    instance ball 40 20 id 100005
    instance watcher 0 0 id 100006
end
)";
}

// The paused report asked for the texture list (flag bit 2) while an event
// of an instance runs.
struct TextureList {
    std::vector<int32_t> textures;
    std::vector<std::pair<int32_t, int32_t>> surfaces;  // id, texture
};

TextureList AskTextures(Tool& tool)
{
    Items r = tool.Request(11, U32(0x4));
    TextureList list;
    if (r.U32() != 1) return list;
    r.U32();
    r.U64();
    if (r.U64() == ~0ull) return list;
    r.U32();        // position
    r.U32();        // self
    r.U32();        // other
    r.U32();        // locals not asked for
    r.U32();        // self's record not asked for
    r.U32();        // call frames not asked for
    r.U32();        // globals
    r.Text();       // log text
    r.at += 6 * 4;  // data-structure counts
    r.U32();        // instance list
    r.U32();        // render states
    const uint32_t textures = r.U32(), surfaces = r.U32();
    for (uint32_t i = 0; i < textures && r.Ok(); ++i) list.textures.push_back(r.S32());
    for (uint32_t i = 0; i < surfaces && r.Ok(); ++i) {
        const int32_t id = r.S32();
        list.surfaces.emplace_back(id, r.S32());
    }
    return list;
}

// The paused report asked for the render states (flag bit 1): the 38 words,
// empty when the report sends none.
std::vector<uint32_t> AskRenderStates(Tool& tool)
{
    Items r = tool.Request(11, U32(0x2));
    std::vector<uint32_t> words;
    if (r.U32() != 1) return words;
    r.U32();
    r.U64();
    if (r.U64() == ~0ull) return words;
    r.at += 6 * 4;  // position, self, other, locals, self's record, call frames
    r.U32();        // globals
    r.Text();       // log text
    r.at += 6 * 4;  // data-structure counts
    r.U32();        // instance list
    const uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && r.Ok(); ++i) words.push_back(r.U32());
    return words;
}

struct Pixels {
    int32_t texture = -1, surface = -1;
    uint32_t width = 0, height = 0;
    std::string rgba;
};

Pixels AskPixels(Tool& tool, int32_t id, uint32_t idKind)
{
    Items r = tool.Request(18, U32(1) + U32(uint32_t(id)) + U32(idKind));
    Pixels p;
    r.U32();
    p.texture = r.S32();
    if (p.texture < 0) return p;
    p.surface = r.S32();
    p.width = r.U32();
    p.height = r.U32();
    p.rgba = r.Raw(r.U32());
    return p;
}

std::string Repeat(const std::string& pixel, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i) out += pixel;
    return out;
}

// Words of an instance record from the physics block on.
std::vector<uint32_t> PhysicsBlock(Tool& tool, uint32_t id)
{
    Items r = tool.Request(7, U32(1) + U32(id));
    std::vector<uint32_t> block;
    if (r.U32() != 1 || r.U32() != id || r.U32() != 1) return block;
    r.at += 56 * 4;  // the built-ins before the physics block
    for (int i = 0; i < 18 + 5 + 1 + 1; ++i) block.push_back(r.U32());
    return block;
}

float AsFloat(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

TEST(DebuggerInspectEndToEnd, TheToolReadsTexturesSurfacesPhysicsBodiesAndMemory)
{
    const int port = FreePort();
    GameBuilder b;
    GameDescription_Parse(InspectedGame(port), b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    const uint64_t user = EventAddress(tool.Request(2), "watcher", 7);
    ASSERT_NE(user, 0u);
    tool.Command(9, U32(1) + U64(user) + U32(1) + U32(0));

    TextureList list;
    for (int i = 0; i < 500 && list.textures.empty(); ++i) {
        list = AskTextures(tool);
        if (list.textures.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(list.textures.empty()) << runner.Finish().output;

    // The page drawn by the ball reads back as its source: 16 x 16 of its fill.
    bool pageFound = false;
    for (int32_t texture : list.textures) {
        const Pixels p = AskPixels(tool, texture, 1);
        ASSERT_EQ(p.texture, texture);
        EXPECT_EQ(p.surface, -1);
        EXPECT_EQ(p.rgba.size(), size_t(p.width) * p.height * 4);
        if (p.width == 16 && p.height == 16 && p.rgba == Repeat("\xCC\x66\x33\xFF", 256)) pageFound = true;
    }
    EXPECT_TRUE(pageFound);

    // The 4 x 4 surface, asked for by surface id, is green; an unknown
    // surface and texture answer -1.
    bool surfaceFound = false;
    for (const auto& [surface, texture] : list.surfaces) {
        const Pixels p = AskPixels(tool, surface, 0);
        EXPECT_EQ(p.texture, texture);
        EXPECT_EQ(p.surface, surface);
        if (p.width == 4 && p.height == 4) {
            surfaceFound = true;
            EXPECT_EQ(p.rgba, Repeat(std::string("\x00\xFF\x00\xFF", 4), 16));
        }
    }
    EXPECT_TRUE(surfaceFound);
    EXPECT_EQ(AskPixels(tool, 9999, 0).texture, -1);
    EXPECT_EQ(AskPixels(tool, 9999, 1).texture, -1);

    // The ball's body: active, not a bullet, upright, not spinning, dynamic,
    // with the mass of a 0.5-metre disc of density 0.5, awake.
    const std::vector<uint32_t> ball = PhysicsBlock(tool, 100005);
    ASSERT_EQ(ball.size(), 25u);
    EXPECT_EQ(ball[0], 1u);
    EXPECT_EQ(ball[1], 0u);
    EXPECT_EQ(AsFloat(ball[2]), 0.0f);
    EXPECT_EQ(AsFloat(ball[9]), 0.0f);
    EXPECT_EQ(ball[13], 1u) << "dynamic";
    EXPECT_EQ(ball[14], 0u) << "kinematic";
    EXPECT_NEAR(AsFloat(ball[15]), 3.14159f * 0.25f * 0.5f, 1e-3f);
    EXPECT_GT(AsFloat(ball[16]), 0.0f);
    EXPECT_EQ(ball[17], 0u) << "awake";
    EXPECT_EQ(ball[24], 0x00FFFFFFu) << "no sequence drives the ball: an unset value";
    // The watcher has no body: eighteen zero words.
    const std::vector<uint32_t> watcher = PhysicsBlock(tool, 100006);
    ASSERT_EQ(watcher.size(), 25u);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(watcher[size_t(i)], 0u) << i;

    // The render states end with the draw colour and alpha words the game
    // set before it was held, and a zero word.
    const std::vector<uint32_t> states = AskRenderStates(tool);
    ASSERT_EQ(states.size(), 38u);
    EXPECT_EQ(states[35] & 0xFFFFFFu, 0x123456u);
    EXPECT_EQ(states[36], 127u);
    EXPECT_EQ(states[37], 0u);

    // The memory figures: the game's heap in use and what is pooled for reuse.
    Items status = tool.Request(1, U32(0) + U32(0));
    status.U32();
    status.U32();
    status.at += 4 * size_t(status.U32()) + 4;
    EXPECT_GT(status.U32(), 0u);
    EXPECT_GT(status.U64(), 0u);

    tool.Command(9, U32(1) + U64(user) + U32(0) + U32(0));
    tool.Command(4);
    EXPECT_EQ(runner.Finish().exitCode, 0) << runner.Finish().output;
}

// The record of an instance that a sequence's instance track made ends with
// the sequence instance driving it: a struct reference to a live object.
TEST(DebuggerInspectEndToEnd, AnInstanceRecordNamesTheSequenceDrivingIt)
{
    const int port = FreePort();
    const std::string game = DebuggedGameHeader("Driven", port) + R"(
sequence sequence_drive length 60 speed 60
    track InstanceTrack walker
    key 0 60 ch 0 0
end

code walker_step
)" + GameEnd(0) + R"(    exit.i
end

code ctl_create
)" + NewAssetElement("layer_sequence_create", 0, 0, 0) + R"(    popz.v
    exit.i
end

object object_walker
    event 3 0 walker_step
end

object object_ctl
    event 0 0 ctl_create
end

)" + AssetLayerRoom("object_ctl");
    GameBuilder b;
    GameDescription_Parse(game, b);
    DebuggedRun runner(b);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    const uint64_t step = EventAddress(tool.Request(2), "object_walker", 3);
    ASSERT_NE(step, 0u);
    tool.Command(9, U32(1) + U64(step) + U32(1) + U32(0));

    // Held in the walker's step: self is the walker.
    uint32_t walker = 0;
    for (int i = 0; i < 500 && walker == 0; ++i) {
        Items r = tool.Request(11, U32(0));
        if (r.U32() == 1) {
            r.U32();
            r.U64();
            if (r.U64() != ~0ull) {
                r.U32();
                walker = r.U32();
            }
        }
        if (walker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(walker, 100000u) << runner.Finish().output;
    Items record = tool.Request(7, U32(1) + U32(walker));
    ASSERT_EQ(record.U32(), 1u);
    ASSERT_EQ(record.U32(), walker);
    ASSERT_EQ(record.U32(), 1u);
    record.at += (56 + 18 + 5 + 1) * 4;  // the built-ins before the last item
    EXPECT_EQ(record.U32() & 0xFFFFFFu, 6u) << "a struct reference";
    EXPECT_NE(record.U64(), 0u);
    EXPECT_NE(record.S32(), 0) << "the reference names a live object";

    tool.Command(9, U32(1) + U64(step) + U32(0) + U32(0));
    tool.Command(4);
    EXPECT_EQ(runner.Finish().exitCode, 0) << runner.Finish().output;
}

// A click on the held game's window picks the instance under the pointer:
// the game presses the mouse button over its box just before the tool holds
// it, and the held game's message loop takes the press.
TEST(DebuggerInspectEndToEnd, AClickOnTheHeldGamePicksTheInstanceUnderThePointer)
{
    const int port = FreePort();
    const std::string game = DebuggedGameHeader("Picked", port) + R"(
texturepage 16 16 fill 0xFFFFFFFF
sprite box size 16 16 bbox 0 0 15 15
    frame 0 0 0 16 16
end

object box sprite 0
end
)" + Watcher("", Call("input_mouse_move", {Int(48), Int(48)}) +
                                 Call("input_mouse_button", {Int(1), Int(1), Int(48), Int(48)})) +
                             R"(
room first
    instance box 100 100 id 100007
    instance box 40 40 id 100008
    instance watcher 0 0 id 100009
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    DebuggedRun runner(b, "", files);
    Tool tool;
    ASSERT_TRUE(tool.Connect(port, runner)) << runner.Finish().output;
    EXPECT_EQ(tool.Request(15).U32(), 0xFFFFFFFFu) << "nothing picked yet";
    const uint64_t user = EventAddress(tool.Request(2), "watcher", 7);
    ASSERT_NE(user, 0u);
    tool.Command(9, U32(1) + U64(user) + U32(1) + U32(0));

    uint32_t picked = 0xFFFFFFFFu;
    for (int i = 0; i < 500 && picked == 0xFFFFFFFFu; ++i) {
        picked = tool.Request(15).U32();
        if (picked == 0xFFFFFFFFu) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(picked, 100008u);

    tool.Command(9, U32(1) + U64(user) + U32(0) + U32(0));
    tool.Command(4);
    EXPECT_EQ(runner.Finish().exitCode, 0) << runner.Finish().output;
}

} // namespace
