// The demo game through the runner: built from demo/demo.game as the demo
// beside the runner is, and driven headless by a raw input recording played
// back with "-playback": the right arrow held for 20 frames, then Space.
// An observer added to the demo's room reports where the hero is and
// whether the tone sounds, saves the frame and ends the game.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

constexpr int32_t kRecordSize = 5146;
constexpr size_t kKeyDown = 4112, kKeyPressed = 4624, kLastKey = 4104, kKey = 4108;
constexpr int kRight = 39, kSpace = 32;

void PutI32(std::string& record, size_t at, int32_t v)
{
    for (size_t i = 0; i < 4; ++i) record[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

// One frame of the raw recording with one key held (and pressed in this frame).
std::string Frame(int key, bool pressed)
{
    std::string record(kRecordSize, '\0');
    if (key == 0) return record;
    record[kKeyDown + static_cast<size_t>(key)] = 1;
    if (pressed) record[kKeyPressed + static_cast<size_t>(key)] = 1;
    PutI32(record, kLastKey, key);
    PutI32(record, kKey, key);
    return record;
}

// Space is pressed afresh in every frame from the 21st to the observer's
// (the 24th), so each of those frames starts the 200 ms tone again: it
// sounds while the frame before the observer's is drawn and in the
// observer's step however long the frames take on a busy machine.
std::string Recording()
{
    std::string frames;
    for (int i = 0; i < 20; ++i) frames += Frame(kRight, i == 0);
    for (int i = 0; i < 4; ++i) frames += Frame(kSpace, true);
    for (int i = 0; i < 20; ++i) frames += Frame(0, false);
    return frames;
}

std::string Hero(const char* variable)
{
    return Value("variable_instance_get",
                 {Value("instance_find", {Int(0), Int(0)}), Text(variable)});
}

// Adds the observer to the demo's room: in its step of frame 24 it prints
// the hero's place and whether the tone plays, saves the screen and ends
// the game.
void AddObserver(GameBuilder& b)
{
    b.AddCode("observer_create", "push.i 0\npop.v.i global.frames\nexit.i\n");
    b.AddCode("observer_step", CountFrame() + UnlessFrame(24, "wait") + Say("<<") + Print(Hero("x")) +
                                   Print(Hero("y")) + Print(Value("audio_is_playing", {Int(0)})) + Say(">>") +
                                   Call("screen_save", {Text("demo.png")}) + GameEnd(0) + "wait:\n    exit.i\n");
    ObjectDesc observer;
    observer.name = "observer";
    observer.visible = false;
    observer.events = {{0, 0, "observer_create"}, {3, 0, "observer_step"}};
    b.objects.push_back(observer);
    RoomDesc& room = b.rooms.at(0);
    RoomInstanceDesc instance;
    instance.object = static_cast<int32_t>(b.objects.size()) - 1;
    for (RoomLayerDesc& layer : room.layers)
        if (layer.name == "Instances") layer.instances.push_back(room.instances.size());
    room.instances.push_back(instance);
}

int64_t CountColour(const RgbaImage& image, uint32_t colour, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int64_t n = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) n += image.At(x, y) == colour;
    return n;
}

TEST(DemoEndToEnd, ArrowKeysMoveTheHeroAndSpacePlaysTheTone)
{
    std::ifstream in(std::string(ZK_SOURCE_DIR) + "/demo/demo.game");
    std::stringstream description;
    description << in.rdbuf();
    GameBuilder b;
    GameDescription_Parse(description.str(), b);
    AddObserver(b);
    const RunnerResult r = RunGameWithFiles(b, "-playback input.raw", {{"input.raw", Recording()}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Twenty frames of the right arrow at two pixels a frame from (152, 112).
    EXPECT_EQ(Between(r.output), "192\n112\n1\n") << r.output;

    RgbaImage frame;
    ASSERT_TRUE(r.images.count("demo.png") && DecodePng(r.images.at("demo.png"), &frame)) << r.output;
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    // The room is shown at twice its size. The hero's blue coat at its new
    // place (room 198, 120), the meadow where it started and in a corner.
    EXPECT_EQ(frame.At(397, 241), 0xFF3060E0u);
    EXPECT_EQ(frame.At(317, 241), 0xFF3A8B2Eu);
    EXPECT_EQ(frame.At(601, 461), 0xFF3A8B2Eu);
    // The sign's white text, and "Beep!" in yellow below it while the tone sounds.
    EXPECT_GT(CountColour(frame, 0xFFFFFFFFu, 16, 16, 600, 46), 200);
    EXPECT_GT(CountColour(frame, 0xFFFFFF00u, 16, 52, 120, 84), 40);
}

} // namespace
