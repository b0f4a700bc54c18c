// The window as the game and the window system both see it, through the
// runner: the focus leaving and coming back (the pause notice, the cleared
// keyboard, the mouse placement refused meanwhile, a game frozen while it
// is away), the size limits the window system keeps the window to, the
// browser size read from the window, the mouse placed at a room point
// through a view, the display reset, the settings that exist only for other
// platforms, and, on a virtual X screen, the mouse on the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "input_extension.h"
#include "png_image.h"
#include "runner_process.h"

extern char** environ;

namespace {

// A game of one object "win" in a 320 x 240 room (and window) with the
// option lines `options`: its step counts frames and runs `step`, its draw
// event runs `draw`.
GameBuilder WindowGame(const std::string& name, const std::string& step, const std::string& options = "",
                       const std::string& draw = "")
{
    GameBuilder b;
    GameDescription_Parse(GameHeader(name, "speed 60") + "header width 320\nheader height 240\n" + options + R"(
code win_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code win_step
)" + CountFrame() + step + R"(    exit.i
end

code win_draw
)" + draw + R"(    exit.i
end

object win
    event 0 0 win_create
    event 3 0 win_step
    event 8 0 win_draw
end

room room_only width 320 height 240 colour 0x00FF00
    instance win 0 0
end
)",
                          b);
    return b;
}

// Runs the game with the input extension declared.
RunnerResult RunWithInput(GameBuilder& b)
{
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    return RunGameWithFiles(b, "", files);
}

std::string FocusState()
{
    return Line({Value("window_has_focus"), Value("os_is_paused"), Value("keyboard_check", {Int('A')})});
}

// The focus leaves in frame 3 with A held: frame 4 sees the window
// unfocused, the pause notice for that one frame (the log says so as frames
// 4 and 5 begin) and the keyboard let go; window_mouse_set is refused while the focus is away and
// obeyed once it is back.
TEST(WindowWiringEndToEnd, LosingTheFocusPausesOneFrameAndLetsGoOfTheKeys)
{
    const std::string step =
        AtFrame(1, Call("input_key", {Int(1), Int('a'), Int(0)})) +
        AtFrame(3, Say("<<") + FocusState() + Call("input_focus", {Int(0), Int(0)})) +
        AtFrame(4, FocusState() + Call("window_mouse_set", {Int(100), Int(50)})) +
        AtFrame(5, FocusState() + Call("input_focus", {Int(1), Int(0)})) +
        AtFrame(7, FocusState() + Print(Value("window_mouse_get_x")) + Call("window_mouse_set", {Int(100), Int(50)})) +
        AtFrame(10, Print(Value("window_mouse_get_x")) + Print(Value("window_mouse_get_y")) + Say(">>") + GameEnd(0));
    GameBuilder b = WindowGame("Focus", step);
    const RunnerResult r = RunWithInput(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1 0 1\n"
                                 "Pause event has been registered for this frame\n"
                                 "0 1 0\n"
                                 "Pause event has been unregistered\n"
                                 "0 0 0\n"
                                 "1 0 0\n"
                                 "0\n100\n50\n")
        << r.output;
}

// A game that freezes without the focus runs no step while it is away: the
// focus leaves in frame 3 and comes back 400 ms later, and frame 4 comes
// only then, with the focus back.
TEST(WindowWiringEndToEnd, AFrozenGameRunsNoStepWhileTheFocusIsAway)
{
    const std::string step =
        AtFrame(3, Value("get_timer") + "pop.v.v global.away\n" + Call("input_focus", {Int(0), Int(0)}) +
                       Call("input_focus", {Int(1), Int(400)})) +
        AtFrame(4, Say("<<") + Print(Value("window_has_focus")) +
                       Print(Value("get_timer") + "push.v global.away\nsub.v.v\n") + Say(">>") + GameEnd(0));
    GameBuilder b = WindowGame("Frozen", step, "option flags 0x8000\n");
    const RunnerResult r = RunWithInput(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string lines = Between(r.output);
    ASSERT_EQ(lines.substr(0, 2), "1\n") << r.output;
    EXPECT_GE(std::stod(lines.substr(2)), 400000.0) << "microseconds between frames 3 and 4\n" << r.output;
}

// The size limits reach the window system as the game sets them (0 or
// below: no limit); a size asked for beyond them is kept within them, and a
// minimum above the window's size grows the window, the display with it.
TEST(WindowWiringEndToEnd, SizeLimitsReachTheWindow)
{
    const std::string size = Line({Value("window_get_width"), Value("window_get_height")});
    const std::string step =
        AtFrame(1, Say("<<") + Print(Value("input_window_limits")) + Call("window_set_min_width", {Int(200)}) +
                       Call("window_set_min_height", {Int(150)}) + Call("window_set_max_width", {Int(400)}) +
                       Call("window_set_max_height", {Int(300)}) + Print(Value("input_window_limits")) +
                       Call("window_set_size", {Int(500), Int(100)})) +
        AtFrame(15, size + Call("screen_save", {Text("limited.png")}) + Call("window_set_max_width", {Int(0)}) +
                        Call("window_set_min_height", {Int(-1)}) + Print(Value("input_window_limits")) +
                        Call("window_set_size", {Int(500), Int(100)})) +
        AtFrame(30, size + Call("screen_save", {Text("unlimited.png")}) + Call("window_set_min_width", {Int(600)})) +
        AtFrame(45, size + Call("screen_save", {Text("grown.png")}) + Say(">>") + GameEnd(0));
    GameBuilder b = WindowGame("Limits", step);
    const RunnerResult r = RunWithInput(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "0 0 0 0\n"
                                 "200 150 400 300\n"
                                 "Resizing window...\n"
                                 "400 150\n"
                                 "200 1 32767 300\n"
                                 "Resizing window...\n"
                                 "500 100\n"
                                 "Resizing window...\n"
                                 "600 100\n")
        << r.output;
    // The display takes the size the window has: what the game draws fills
    // the window, neither cut nor stretched.
    const struct {
        const char* name;
        int width, height;
    } shots[] = {{"limited.png", 400, 150}, {"unlimited.png", 500, 100}, {"grown.png", 600, 100}};
    for (const auto& shot : shots) {
        RgbaImage image;
        ASSERT_TRUE(r.images.count(shot.name) && DecodePng(r.images.at(shot.name), &image)) << shot.name;
        EXPECT_EQ(image.width, shot.width) << shot.name;
        EXPECT_EQ(image.height, shot.height) << shot.name;
    }
}

// browser_width and browser_height read the window's client size, also
// after the game resizes the window.
TEST(WindowWiringEndToEnd, TheBrowserSizeIsTheWindowsClientSize)
{
    const std::string size = Line({"push.v builtin.browser_width\n", "push.v builtin.browser_height\n"});
    const std::string step = AtFrame(1, Say("<<") + size + Call("window_set_size", {Int(400), Int(200)})) +
                             AtFrame(15, size + Say(">>") + GameEnd(0));
    GameBuilder b = WindowGame("Browser", step);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "320 240\nResizing window...\n400 200\n") << r.output;
}

// The mouse placed at a room point through a view lands on the window
// point that shows it: view 1 shows the room rectangle (100, 50) to (300,
// 200) in the port (320, 240) to (640, 480) of a 640 x 480 window, view 0
// the room as it is. window_views_mouse_set goes through the lowest view
// drawn; a view that is not drawn places nothing.
TEST(WindowWiringEndToEnd, TheMouseIsPlacedAtARoomPointThroughAView)
{
    const std::string mouse = Line({Value("window_mouse_get_x"), Value("window_mouse_get_y"),
                                    Value("window_view_mouse_get_x", {Int(1)}),
                                    Value("window_view_mouse_get_y", {Int(1)})});
    const std::string step =
        AtFrame(2, Call("window_view_mouse_set", {Int(1), Int(150), Int(87)})) +
        AtFrame(4, Say("<<") + mouse + Call("window_views_mouse_set", {Int(320), Int(240)})) +
        AtFrame(6, mouse + Call("window_view_mouse_set", {Int(2), Int(10), Int(10)})) +
        AtFrame(8, mouse + Say(">>") + GameEnd(0));
    GameBuilder b;
    GameDescription_Parse(GameHeader("ViewMouse", "speed 60") + "header width 640\nheader height 480\n" + R"(
code win_create
    push.i 0
    pop.v.i global.frames
    exit.i
end

code win_step
)" + CountFrame() + step + R"(    exit.i
end

object win
    event 0 0 win_create
    event 3 0 win_step
end

room room_only width 640 height 480
    instance win 0 0
end
)",
                          b);
    RoomViewDesc corner;
    corner.visible = true;
    corner.x = 100;
    corner.y = 50;
    corner.width = 200;
    corner.height = 150;
    corner.portX = 320;
    corner.portY = 240;
    corner.portWidth = 320;
    corner.portHeight = 240;
    b.rooms[0].flags = 1;
    RoomViewDesc whole;
    whole.visible = true;
    b.rooms[0].views = {whole, corner};
    const RunnerResult r = RunWithInput(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // (150, 87) is 80 and 59.2 port pixels into view 1's port; (320, 240)
    // is the corner of view 1's port.
    EXPECT_EQ(Between(r.output), "400 299 150 87\n320 240 100 50\n320 240 100 50\n") << r.output;
}

// display_reset runs the display reset in the next frame: the surfaces are
// gone, and with a sample count the device supports (display_aa lists 2 and
// 4) the application surface comes back multisampled: the slanted edge of a
// triangle, hard before, is blended after. The settings kept for other
// platforms read back what their Parts say.
TEST(WindowWiringEndToEnd, TheDisplayResetRunsAndOtherPlatformsSettingsReadBack)
{
    const std::string flags = Line({Value("window_get_visible"), Value("window_get_showborder"),
                                    Value("window_get_showicons"), Value("window_get_stayontop"),
                                    Value("window_get_sizeable")});
    const std::string step =
        AtFrame(2, Say("<<") + Call("screen_save", {Text("before.png")}) + Value("surface_create", {Int(16), Int(16)}) +
                       "pop.v.v global.s\n" + Print("push.v builtin.display_aa\n") +
                       Print(Value("surface_exists", {"push.v global.s\n"})) +
                       Call("display_reset", {Int(4), Int(0)})) +
        AtFrame(4, Print(Value("surface_exists", {"push.v global.s\n"})) + Call("screen_save", {Text("after.png")}) +
                       flags + Call("window_set_visible", {Int(0)}) + Call("window_set_showborder", {Int(1)}) +
                       Call("window_set_showicons", {Int(1)}) + Call("window_set_stayontop", {Int(1)}) +
                       Call("window_set_sizeable", {Int(1)}) + Call("window_default") + flags +
                       Line({Value("display_set_ui_visibility", {Int(1)}),
                             Value("display_set_windows_alternate_sync", {Int(1)}), Value("display_get_frequency"),
                             Value("display_get_dpi_x"), Value("display_get_dpi_y")}) +
                       Call("display_set_sleep_margin", {Int(7)}) + Print(Value("display_get_sleep_margin")) +
                       Say(">>") + GameEnd(0));
    const std::string draw = Call("draw_set_colour", {Int(0x0000FF)}) +
                             Call("draw_triangle", {Int(0), Int(0), Int(200), Int(0), Int(0), Int(150), Int(0)});
    GameBuilder b = WindowGame("Reset", step, "", draw);
    const RunnerResult r = RunWithInput(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Without a monitor to ask, the refresh rate and the DPI keep their
    // defaults.
    EXPECT_EQ(Between(r.output), "6\n1\n0\n1 0 0 0 0\n1 0 0 0 0\n0 0 60 96 96\n7\n") << r.output;
    RgbaImage before, after;
    ASSERT_TRUE(r.images.count("before.png") && DecodePng(r.images.at("before.png"), &before));
    ASSERT_TRUE(r.images.count("after.png") && DecodePng(r.images.at("after.png"), &after));
    // The edge crosses row 75 at x = 100.
    std::vector<uint32_t> hard, blended;
    for (int x = 96; x < 105; ++x) {
        const uint32_t a = before.At(x, 75), b = after.At(x, 75);
        if (a != 0xFFFF0000u && a != 0xFF00FF00u) hard.push_back(a);
        if (b != 0xFFFF0000u && b != 0xFF00FF00u) blended.push_back(b);
    }
    EXPECT_TRUE(hard.empty()) << "every pixel red or green before the reset";
    EXPECT_FALSE(blended.empty()) << "a pixel on the edge mixes red and green after it";
    EXPECT_EQ(before.At(50, 75), 0xFFFF0000u);
    EXPECT_EQ(after.At(150, 75), 0xFF00FF00u);
}

// The window colour starts as the game's options give it: it reads back,
// and it is what the window shows where the application surface is not
// drawn.
TEST(WindowWiringEndToEnd, TheWindowColourStartsFromTheGameOptions)
{
    const std::string step =
        AtFrame(1, Say("<<") + Print(Value("window_get_colour")) + Say(">>") +
                       Call("application_surface_draw_enable", {Int(0)})) +
        AtFrame(4, Call("screen_save", {Text("window.png")}) + GameEnd(0));
    GameBuilder b = WindowGame("Coloured", step, "option colour 0x123456\n");
    const RunnerResult r = RunWithInput(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1193046\n") << r.output;
    RgbaImage shot;
    ASSERT_TRUE(r.images.count("window.png") && DecodePng(r.images.at("window.png"), &shot));
    EXPECT_EQ(shot.At(100, 100), 0xFF563412u) << "0xBBGGRR 0x123456 as 0xAARRGGBB";
}

// A virtual X screen (Xvfb, 1280 x 1024, no TCP) for as long as it lives;
// `display` is empty when none could be started.
struct VirtualScreen {
    pid_t pid = -1;
    std::string display;

    VirtualScreen()
    {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                        const_cast<char*>("0"), const_cast<char*>("1280x1024x24"), nullptr};
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd ready{out[0], POLLIN, 0};
        char c;
        while (pid > 0 && poll(&ready, 1, 10000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') number += c;
        close(out[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~VirtualScreen()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// On a real window system (a virtual X screen) the mouse placed in the
// window reads on the screen at the window's corner plus that point, the
// mouse placed on the screen reads in the window less the corner, and with
// the focus away display_mouse_set moves nothing.
TEST(WindowWiringEndToEnd, TheMouseOnTheScreenIsTheWindowSystemsPointer)
{
    const VirtualScreen screen;
    if (screen.display.empty()) GTEST_SKIP() << "no Xvfb";
    const std::string corner = "push.v global.wx\n", top = "push.v global.wy\n";
    const std::string read = Line({Value("display_mouse_get_x") + corner + "sub.v.v\n",
                                   Value("display_mouse_get_y") + top + "sub.v.v\n", Value("window_mouse_get_x"),
                                   Value("window_mouse_get_y")});
    const std::string step =
        AtFrame(2, Value("window_get_x") + "pop.v.v global.wx\n" + Value("window_get_y") + "pop.v.v global.wy\n" +
                       Call("window_mouse_set", {Int(30), Int(40)})) +
        AtFrame(8, Say("<<") + read +
                       Call("display_mouse_set", {corner + Int(100) + "add.v.v\n", top + Int(50) + "add.v.v\n"})) +
        AtFrame(14, read + Call("input_focus", {Int(0), Int(0)})) +
        AtFrame(16, Call("display_mouse_set", {corner + Int(5) + "add.v.v\n", top + Int(5) + "add.v.v\n"})) +
        AtFrame(22, read + Say(">>") + GameEnd(0));
    GameBuilder b = WindowGame("Pointer", step);
    std::vector<SideFile> files;
    AddInputExtension(b, files);
    const RunnerResult r = RunGameWithFiles(b, "", files, "SDL_VIDEODRIVER=x11 DISPLAY=" + screen.display);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "30 40 30 40\n"
                                 "100 50 100 50\n"
                                 "Pause event has been registered for this frame\n"
                                 "Pause event has been unregistered\n"
                                 "100 50 100 50\n")
        << r.output;
}

} // namespace
