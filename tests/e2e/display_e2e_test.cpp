// Frame pacing and display changes through the runner: a game paced at its
// speed, its real frame rate, window and application-surface sizes that
// reach the frame, the application surface drawn unscaled and scaled, the
// frame shown in the window unchanged, a
// game that starts fullscreen, a game run as the desktop
// background, the cursor it starts with, and a clear failure when there is
// no graphics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "game_snippets.h"
#include "input_extension.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

const std::string kSurface = "push.v builtin.application_surface\n";

std::string Header(const std::string& name, const std::string& settings)
{
    return GameHeader(name, "speed 60") + "header width 320\nheader height 240\n" + settings;
}

// Reads the numbers printed between the markers.
std::vector<double> Numbers(const std::string& output)
{
    std::istringstream in(Between(output));
    std::vector<double> out;
    for (double v; in >> v;) out.push_back(v);
    return out;
}

// A 320 x 240 room with one instance whose step runs `step` (which ends
// the game).
std::string OneStepGame(const std::string& header, const std::string& step)
{
    return header + "\ncode only_step\n" + step + R"(    exit.i
end

object only
    event 3 0 only_step
end

room room_only width 320 height 240
    instance only 0 0
end
)";
}

// Frames are paced to the game's speed: the room speed of the game file, or
// a speed game_set_speed sets in the first frame (the frame timer starts
// again from there). The time of the measured frames is a lower bound only.
TEST(DisplayEndToEnd, FramesArePacedToTheGameSpeed)
{
    struct Case {
        const char* setSpeed;   // "" keeps the game file's 60
        int frames;
        double minimumMs;
    };
    const Case cases[] = {{"", 120, 1800.0}, {"30", 30, 900.0}};
    for (const Case& c : cases) {
        const std::string setSpeed = *c.setSpeed ? Call("game_set_speed", {Real(c.setSpeed), Int(0)}) : "";
        const std::string game = Header("Paced", "") + R"(
code pacer_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code pacer_step
)" + CountFrame() + UnlessFrame(1, "later") + setSpeed +
                                 "push.v builtin.current_time\npop.v.v global.start\nlater:\n" +
                                 UnlessFrame(c.frames + 1, "wait") + Say("<<") + Show("global.start") +
                                 Print("push.v builtin.current_time\n") + Print("push.v builtin.fps_real\n") +
                                 Print(Value("game_get_speed", {Int(0)})) + Say(">>") + GameEnd(0) + R"(wait:
    exit.i
end

object pacer
    event 0 0 pacer_create
    event 3 0 pacer_step
end

room room_only width 320 height 240
    instance pacer 0 0
end
)";
        GameBuilder b;
        GameDescription_Parse(game, b);
        const RunnerResult r = RunGame(b);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<double> v = Numbers(r.output);
        ASSERT_EQ(v.size(), 4u) << r.output;
        // The frames at their speed: two seconds at 60, one at 30.
        EXPECT_GE(v[1] - v[0], c.minimumMs) << c.setSpeed << r.output;
        EXPECT_GT(v[2], 0.0) << "fps_real is measured";
        EXPECT_EQ(v[3], *c.setSpeed ? std::atof(c.setSpeed) : 60.0) << r.output;
    }
}

// The window is set to 400 x 300 in the first frame; the display reset ten
// frames later makes the frame that size. Then the application surface is
// made 100 x 50: the room's left half is drawn red into it and the frame
// shows it scaled to the whole window.
TEST(DisplayEndToEnd, WindowAndApplicationSurfaceSizesReachTheFrame)
{
    const std::string game = Header("Sizes", "") + R"(
code sizer_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code sizer_draw
)" + UnlessFrame(20, "plain") +
                             Call("draw_set_colour", {Int(0x0000FF)}) +
                             Call("draw_rectangle", {Int(0), Int(0), Int(159), Int(239), Int(0)}) + R"(plain:
    exit.i
end

code sizer_step
)" + CountFrame() + UnlessFrame(1, "a") + Call("window_set_size", {Int(400), Int(300)}) + "a:\n" +
                             UnlessFrame(14, "b") + Say("<<") + Print(Value("window_get_width")) +
                             Print(Value("window_get_height")) + Call("screen_save", {Text("sized.png")}) + "b:\n" +
                             UnlessFrame(15, "c") + Call("surface_resize", {kSurface, Int(100), Int(50)}) + "c:\n" +
                             UnlessFrame(21, "d") + Print(Value("surface_get_width", {kSurface})) +
                             Print(Value("surface_get_height", {kSurface})) +
                             Call("screen_save", {Text("scaled.png")}) + Say(">>") + GameEnd(0) + R"(d:
    exit.i
end

object sizer
    event 0 0 sizer_create
    event 3 0 sizer_step
    event 8 0 sizer_draw
end

room room_only width 320 height 240 colour 0x00FF00
    instance sizer 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "400\n300\n100\n50\n") << r.output;
    RgbaImage sized, scaled;
    ASSERT_TRUE(r.images.count("sized.png") && DecodePng(r.images.at("sized.png"), &sized)) << r.output;
    EXPECT_EQ(sized.width, 400);
    EXPECT_EQ(sized.height, 300);
    ASSERT_TRUE(r.images.count("scaled.png") && DecodePng(r.images.at("scaled.png"), &scaled)) << r.output;
    ASSERT_EQ(scaled.width, 400);
    ASSERT_EQ(scaled.height, 300);
    // Room x 0..159 is surface x 0..49 and window x 0..199; the room's green beyond.
    EXPECT_EQ(scaled.At(100, 150), 0xFFFF0000u);
    EXPECT_EQ(scaled.At(190, 290), 0xFFFF0000u);
    EXPECT_EQ(scaled.At(300, 150), 0xFF00FF00u);
}

// The application surface reaches the frame pixel for pixel when it is the
// window's size: two one-pixel columns of different colours keep their
// places beside the room's colour. Made half the window's size, it is drawn
// scaled up twice over.
TEST(DisplayEndToEnd, TheApplicationSurfaceReachesTheFrameUnscaledAndScaled)
{
    const std::string game = Header("Surface", "") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code painter_draw
)" + Call("draw_set_colour", {Int(0x0000FF)}) +
                             Call("draw_rectangle", {Int(0), Int(0), Int(159), Int(119), Int(0)}) +
                             Call("draw_rectangle", {Int(200), Int(150), Int(200), Int(159), Int(0)}) +
                             Call("draw_set_colour", {Int(0xFF0000)}) +
                             Call("draw_rectangle", {Int(201), Int(150), Int(201), Int(159), Int(0)}) + R"(    exit.i
end

code painter_step
)" + CountFrame() + AtFrame(3, Call("screen_save", {Text("plain.png")})) +
                             AtFrame(4, Call("surface_resize", {kSurface, Int(160), Int(120)})) +
                             AtFrame(7, Call("screen_save", {Text("scaled.png")}) + Say(">>") + GameEnd(0)) + R"(
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 320 height 240 colour 0x00FF00
    instance painter 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    RgbaImage plain, scaled;
    ASSERT_TRUE(r.images.count("plain.png") && DecodePng(r.images.at("plain.png"), &plain)) << r.output;
    ASSERT_EQ(plain.width, 320);
    ASSERT_EQ(plain.height, 240);
    const struct {
        int x, y;
        uint32_t pixel;
    } plainCases[] = {{0, 0, 0xFFFF0000u},     {159, 119, 0xFFFF0000u}, {160, 119, 0xFF00FF00u},
                      {159, 120, 0xFF00FF00u}, {199, 155, 0xFF00FF00u}, {200, 150, 0xFFFF0000u},
                      {201, 159, 0xFF0000FFu}, {202, 155, 0xFF00FF00u}, {200, 160, 0xFF00FF00u},
                      {319, 239, 0xFF00FF00u}};
    for (const auto& c : plainCases) EXPECT_EQ(plain.At(c.x, c.y), c.pixel) << c.x << "," << c.y;
    ASSERT_TRUE(r.images.count("scaled.png") && DecodePng(r.images.at("scaled.png"), &scaled)) << r.output;
    ASSERT_EQ(scaled.width, 320);
    ASSERT_EQ(scaled.height, 240);
    // Room x 0..159 is surface x 0..79 and window x 0..159 again.
    EXPECT_EQ(scaled.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(scaled.At(150, 110), 0xFFFF0000u);
    EXPECT_EQ(scaled.At(170, 60), 0xFF00FF00u);
    EXPECT_EQ(scaled.At(60, 130), 0xFF00FF00u);
    EXPECT_EQ(scaled.At(300, 220), 0xFF00FF00u);
}

// The window shows the frame pixel for pixel: a gradient with four corner
// colours (every row and column its own, red apart from blue) read back
// from the window's back buffer equals the frame screen_save reads, drawn
// through the application surface or straight into the frame, and with fog
// left on at the frame's end, which the copy onto the window has to draw
// through its textured quad.
TEST(DisplayEndToEnd, TheWindowShowsTheFrameUnchanged)
{
    const struct {
        const char* name;
        std::string create, draw;
    } cases[] = {
        {"through the application surface", "", ""},
        {"straight into the frame", Call("application_surface_enable", {Int(0)}), ""},
        {"with fog left on", "", Call("gpu_set_fog", {Int(1), Int(0x0000FF), Int(100000), Int(200000)})},
    };
    for (const auto& c : cases) {
        const std::string game = Header("Shown", "") + R"(
code painter_create
    push.i 0
    pop.v.i global.frames
)" + c.create + R"(    exit.i
end

code painter_draw
)" + Call("draw_rectangle_colour", {Int(0), Int(0), Int(319), Int(239), Int(0x0000FF), Int(0x00FF00),
                                               Int(0xFF0000), Int(0x808080), Int(0)}) +
                                 c.draw + R"(    exit.i
end

code painter_step
)" + CountFrame() + AtFrame(3, Call("screen_save", {Text("frame.png")})) +
                                 AtFrame(4, Call("input_window_image", {Text("window.raw")})) +
                                 AtFrame(5, GameEnd(0)) + R"(
    exit.i
end

object painter
    event 0 0 painter_create
    event 3 0 painter_step
    event 8 0 painter_draw
end

room room_only width 320 height 240
    instance painter 0 0
end
)";
        GameBuilder b;
        GameDescription_Parse(game, b);
        std::vector<SideFile> files;
        AddInputExtension(b, files);
        const RunnerResult r = RunGameWithFiles(b, "", files);
        ASSERT_EQ(r.exitCode, 0) << c.name << r.output;
        RgbaImage frame;
        ASSERT_TRUE(r.images.count("frame.png") && DecodePng(r.images.at("frame.png"), &frame)) << c.name;
        ASSERT_TRUE(r.files.count("window.raw")) << c.name << r.output;
        const std::string& window = r.files.at("window.raw");
        ASSERT_EQ(window.size(), 8u + 320u * 240u * 4u) << c.name;
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 240);
        EXPECT_NE(frame.At(0, 0), frame.At(319, 239)) << c.name;
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const size_t at = 8 + (static_cast<size_t>(y) * 320 + x) * 4;
                const uint32_t shown = 0xFF000000u | static_cast<uint32_t>(static_cast<uint8_t>(window[at])) << 16 |
                                       static_cast<uint32_t>(static_cast<uint8_t>(window[at + 1])) << 8 |
                                       static_cast<uint8_t>(window[at + 2]);
                if (shown == frame.At(x, y)) continue;
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        }
        EXPECT_EQ(differing, 0) << c.name << ": first at " << firstX << "," << firstY;
    }
}

// A letterboxed application surface leaves bands of the window colour above
// and below it, with or without post-draw code; a square the post-draw event
// draws into a band stays there.
TEST(DisplayEndToEnd, TheWindowColourFillsWhatALetterboxedSurfaceLeaves)
{
    for (const bool postDraw : {false, true}) {
        const std::string postEvent = postDraw ? "    event 8 77 boxer_post\n" : "";
        const std::string game = Header("Letterbox", "header windowoptions 16\n") + R"(
code boxer_create
    push.i 0
    pop.v.i global.frames
)" + Call("window_set_colour", {Int(0xFF0000)}) + R"(    exit.i
end

code boxer_post
)" + Call("draw_set_colour", {Int(0x0000FF)}) +
                                 Call("draw_rectangle", {Int(0), Int(0), Int(9), Int(9), Int(0)}) + R"(    exit.i
end

code boxer_step
)" + CountFrame() + AtFrame(1, Call("surface_resize", {kSurface, Int(160), Int(40)})) +
                                 AtFrame(4, Call("screen_save_part", {Text("boxed.png"), Int(0), Int(0), Int(320), Int(240)}) + Say(">>") + GameEnd(0)) +
                                 R"(
    exit.i
end

object boxer
    event 0 0 boxer_create
    event 3 0 boxer_step
)" + postEvent + R"(end

room room_only width 320 height 240 colour 0x00FF00
    instance boxer 0 0
end
)";
        GameBuilder b;
        GameDescription_Parse(game, b);
        const RunnerResult r = RunGame(b);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        RgbaImage boxed;
        ASSERT_TRUE(r.images.count("boxed.png") && DecodePng(r.images.at("boxed.png"), &boxed)) << r.output;
        ASSERT_EQ(boxed.width, 320);
        ASSERT_EQ(boxed.height, 240);
        // The surface is 4:1, so it fills rows 80..159 of the 4:3 window.
        const uint32_t band = 0xFF0000FFu, room = 0xFF00FF00u, square = 0xFFFF0000u;
        EXPECT_EQ(boxed.At(5, 5), postDraw ? square : band) << postDraw;
        EXPECT_EQ(boxed.At(50, 5), band) << postDraw;
        EXPECT_EQ(boxed.At(300, 79), band) << postDraw;
        EXPECT_EQ(boxed.At(160, 120), room) << postDraw;
        EXPECT_EQ(boxed.At(10, 200), band) << postDraw;
    }
}

TEST(DisplayEndToEnd, AGameThatStartsFullscreenReadsFullscreen)
{
    const std::string game = OneStepGame(Header("Fullscreen", "header windowoptions 1\n"),
                                         Say("<<") + Print(Value("window_get_fullscreen")) + Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n") << r.output;
}

// "-wallpaper" runs the game as the desktop background: the window covers
// the primary monitor whatever size the game asks for and stays at its
// origin, even when the game moves it; without it the window keeps the
// game's size and goes where it is moved.
TEST(DisplayEndToEnd, AsTheDesktopBackgroundTheWindowCoversTheMonitor)
{
    const std::string game =
        OneStepGame(Header("Wallpaper", ""), Say("<<") + Print(Value("window_get_width")) +
                                                 Print(Value("window_get_height")) + Print(Value("display_get_width")) +
                                                 Print(Value("display_get_height")) + Print(Value("window_get_x")) +
                                                 Print(Value("window_get_y")) +
                                                 Call("window_set_position", {Int(100), Int(50)}) +
                                                 Print(Value("window_get_x")) + Print(Value("window_get_y")) +
                                                 Say(">>") + GameEnd(0));
    for (const bool wallpaper : {true, false}) {
        GameBuilder b;
        GameDescription_Parse(game, b);
        const RunnerResult r = RunGame(b, wallpaper ? "-wallpaper" : "");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<double> v = Numbers(r.output);
        ASSERT_EQ(v.size(), 8u) << r.output;
        ASSERT_GT(v[2], 320.0) << "the monitor is larger than the game's window";
        if (wallpaper) {
            EXPECT_EQ(v[0], v[2]) << r.output;
            EXPECT_EQ(v[1], v[3]) << r.output;
            EXPECT_EQ(v[4], 0.0) << r.output;
            EXPECT_EQ(v[5], 0.0) << r.output;
            EXPECT_EQ(v[6], 0.0) << "the background window stays put" << r.output;
            EXPECT_EQ(v[7], 0.0) << r.output;
        } else {
            EXPECT_EQ(v[0], 320.0) << r.output;
            EXPECT_EQ(v[1], 240.0) << r.output;
            EXPECT_EQ(v[6], 100.0) << r.output;
            EXPECT_EQ(v[7], 50.0) << r.output;
        }
    }
}

// The game's show-cursor option decides the cursor the game starts with:
// the arrow (0) when on, none (-1) when off; with it off, window_set_cursor
// only records the constant it is given.
TEST(DisplayEndToEnd, TheShowCursorOptionSetsTheStartingCursor)
{
    const std::string code = Say("<<") + Print(Value("window_get_cursor")) + Call("window_set_cursor", {Int(-3)}) +
                             Print(Value("window_get_cursor")) + Say(">>") + GameEnd(0);
    struct Case {
        const char* optionFlags;
        const char* expected;
    };
    const Case cases[] = {{"0x10", "0\n-3\n"}, {"0", "-1\n-3\n"}};
    for (const Case& c : cases) {
        const std::string game =
            OneStepGame(Header("Cursor", std::string("option flags ") + c.optionFlags + "\n"), code);
        GameBuilder b;
        GameDescription_Parse(game, b);
        const RunnerResult r = RunGame(b);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), c.expected) << c.optionFlags << r.output;
    }
}

TEST(DisplayEndToEnd, WithoutGraphicsTheRunnerSaysWhyAndFails)
{
    const std::string game = OneStepGame(Header("NoGraphics", ""), Say("ran") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b, "", "SDL_VIDEODRIVER=dummy");
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Failed to initialise graphics: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ran\n"), std::string::npos) << r.output;
}

} // namespace
