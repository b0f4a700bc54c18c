// Video in the runner: a game opens a clip that sits beside it, draws it
// each frame with video_draw and reads the frame's pixels back from the
// surface video_draw hands it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../audio/video_fixture.h"
#include "game_snippets.h"
#include "runner_process.h"

namespace {

// A pure red clip (limited-range BT.601), looped, so a frame is on screen
// whenever the game looks. The game waits for a drawn frame that is not
// black, then prints its centre pixel's red, green and blue.
TEST(VideoEndToEnd, DrawnFramesCarryTheClipsPixels)
{
    const std::filesystem::path clip =
        std::filesystem::temp_directory_path() / ("zk_e2e_video_" + std::to_string(::getpid()) + ".mkv");
    VideoFixtureSpec spec;
    spec.frames = 25;
    spec.audio = false;
    spec.y = 81;
    spec.u = 90;
    spec.v = 240;
    ASSERT_TRUE(WriteVideoFixture(clip.string(), spec));
    const std::string clipBytes = FileBytes(clip.string());
    std::filesystem::remove(clip);

    const std::string drawn = Value("array_get", {"push.v global.drawn\n", Int(1)});
    GameBuilder b;
    GameDescription_Parse(GameHeader("Video", "debugoff 1") + R"(
code viewer_create
    push.i 0
    pop.v.i global.frames
)" + Call("video_open", {Text("clip.mkv")}) + Call("video_enable_loop", {Int(1)}) +
                              R"(    exit.i
end

code viewer_step
)" + CountFrame() + UnlessFrame(300, "in_time") + Say("no frame drawn") + GameEnd(1) + R"(in_time:
)" + Value("video_draw") + R"(pop.v.v global.drawn
)" + Value("array_get", {"push.v global.drawn\n", Int(0)}) + R"(push.i 0
set.i.v eq
bf wait
)" + Value("surface_getpixel", {drawn, Int(32), Int(24)}) + R"(pop.v.v global.pixel
push.v global.pixel
push.i 0
set.i.v eq
bt wait
)" + Say("<<") + Print(Value("colour_get_red", {"push.v global.pixel\n"})) +
                              Print(Value("colour_get_green", {"push.v global.pixel\n"})) +
                              Print(Value("colour_get_blue", {"push.v global.pixel\n"})) + Say(">>") +
                              Call("video_close") + GameEnd(0) + R"(wait:
    exit.i
end

object viewer
    event 0 0 viewer_create
    event 3 0 viewer_step
end

room first
    instance viewer 0 0
end
)",
                          b);
    const RunnerResult r = RunGameWithFiles(b, "", {{"clip.mkv", clipBytes}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(Between(r.output));
    int red = -1, green = -1, blue = -1;
    lines >> red >> green >> blue;
    EXPECT_GT(red, 220) << r.output;
    EXPECT_LT(green, 40) << r.output;
    EXPECT_LT(blue, 40) << r.output;
}

} // namespace
