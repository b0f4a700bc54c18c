// Window and display settings through the runner: the caption the game
// reads and dialogs show, the window's colour, rectangle, centring and
// fullscreen state as the platform window takes them, the frame cycle's
// switches, the application surface switched off or left undrawn, the GUI
// layer's size, and the mouse placed in the window as the devices and the
// GUI read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "game_snippets.h"
#include "png_image.h"
#include "runner_process.h"

namespace {

// A game of one object "win" in a 320 x 240 room (and window) of the given
// colour: its step counts frames and runs `step`, its draw event `draw` and
// its draw GUI event `gui`.
std::string WindowGame(const std::string& name, const std::string& step, const std::string& draw = "",
                       const std::string& gui = "", const std::string& roomColour = "0x00FF00")
{
    return GameHeader(name, "speed 60") + "header width 320\nheader height 240\n" + R"(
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

code win_gui
)" + gui + R"(    exit.i
end

object win
    event 0 0 win_create
    event 3 0 win_step
    event 8 0 win_draw
    event 8 64 win_gui
end

room room_only width 320 height 240 colour )" +
           roomColour + R"(
    instance win 0 0
end
)";
}

RunnerResult RunDescribed(const std::string& game, const std::string& arguments = "")
{
    GameBuilder b;
    GameDescription_Parse(game, b);
    return RunGame(b, arguments);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

RgbaImage Image(const RunnerResult& r, const std::string& name)
{
    RgbaImage image;
    EXPECT_TRUE(r.images.count(name) && DecodePng(r.images.at(name), &image)) << name << r.output;
    return image;
}

// The caption starts as the game's name; window_set_caption changes what
// window_get_caption reads and the title dialogs show (a headless run
// answers them in its log, and runs the create events only). The window
// colour reads back; the timing method keeps its value when given an
// unknown one.
TEST(WindowSettingsEndToEnd, TheCaptionIsTheOneDialogsShow)
{
    const std::string create =
        Say("<<") + Print(Value("window_get_caption")) + Call("window_set_caption", {Text("Renamed")}) +
        Print(Value("window_get_caption")) + Print(Value("get_string", {Text("Name?"), Text("d")})) +
        Call("window_set_colour", {Int(0x123456)}) + Print(Value("window_get_color")) +
        Call("display_set_timing_method", {Int(0)}) + Print(Value("display_get_timing_method")) +
        Call("display_set_timing_method", {Int(5)}) + Print(Value("display_get_timing_method")) +
        Print(Value("display_get_orientation")) + Say(">>") + GameEnd(0);
    const RunnerResult r = RunDescribed(GameHeader("Captioned", "debugoff 1") + "\ncode ask_create\n" + create +
                                            "    exit.i\nend\n\nobject asker\n    event 0 0 ask_create\nend\n\n"
                                            "room first\n    instance asker 0 0\nend\n",
                                        "-headless");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "Captioned\nRenamed\nRenamed: Name? - answered \"d\"\nd\n1193046\n0\n0\n0\n")
        << r.output;
}

// window_set_rectangle moves the window at once and sizes it when the
// display reset falls due (which centres it on the display);
// window_set_position and window_center move it; fullscreen covers the
// display once its reset has run, and leaving it restores the windowed
// size. The display's rectangle is listed among the visible ones.
TEST(WindowSettingsEndToEnd, RectangleCentringAndFullscreenReachTheWindow)
{
    const std::string place = Print(Value("window_get_x")) + Print(Value("window_get_y"));
    const std::string geometry = place + Print(Value("window_get_width")) + Print(Value("window_get_height"));
    const std::string step =
        AtFrame(1, Say("<<") + Print(Value("display_get_width")) + Print(Value("display_get_height")) +
                       Call("window_set_rectangle", {Int(30), Int(40), Int(300), Int(200)}) + place) +
        AtFrame(15, geometry + Call("window_set_position", {Int(30), Int(40)}) + place + Call("window_center") +
                        place + Call("window_set_fullscreen", {Int(1)}) + Print(Value("window_get_fullscreen"))) +
        AtFrame(30, geometry + Call("window_set_fullscreen", {Int(0)})) +
        AtFrame(45, Print(Value("window_get_fullscreen")) + Print(Value("window_get_width")) +
                        Print(Value("window_get_height")) +
                        Print(Value("window_get_visible_rects", {Int(0), Int(0), Int(100), Int(5000)})) + Say(">>") +
                        GameEnd(0));
    const RunnerResult r = RunDescribed(WindowGame("Placed", step));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<int> v;
    const std::vector<std::string> lines = Lines(Between(r.output));
    for (const std::string& line : lines)
        if (line.find_first_not_of("-0123456789") == std::string::npos) v.push_back(std::atoi(line.c_str()));
    ASSERT_EQ(v.size(), 20u) << r.output;
    const int w = v[0], h = v[1], cx = (w - 300) / 2, cy = (h - 200) / 2;
    EXPECT_EQ(v, (std::vector<int>{w, h, 30, 40, cx, cy, 300, 200, 30, 40, cx, cy, 1, 0, 0, w, h, 0, 300, 200}))
        << r.output;
    // The one display: clipped to the rectangle asked about, then whole.
    const std::string W = std::to_string(w), H = std::to_string(h);
    EXPECT_EQ(lines.back(), "[ 0,0,100," + H + ",0,0," + W + "," + H + " ]") << r.output;
}

// The application surface: at start enabled; with its automatic drawing
// off the window shows the window colour (the room's green is drawn only
// into the surface); switched off, the room is drawn straight into the
// window and the surface is reported disabled.
TEST(WindowSettingsEndToEnd, TheApplicationSurfaceCanBeLeftUndrawnOrSwitchedOff)
{
    const std::string step =
        AtFrame(1, Say("<<") + Print(Value("application_surface_is_enabled")) +
                       Call("window_set_colour", {Int(0xFF0000)}) + Call("application_surface_draw_enable", {Int(0)})) +
        AtFrame(4, Call("screen_save", {Text("undrawn.png")}) + Call("application_surface_draw_enable", {Int(1)}) +
                       Call("application_surface_enable", {Real("0.4")}) +
                       Print(Value("application_surface_is_enabled"))) +
        AtFrame(8, Call("screen_save", {Text("direct.png")}) + Say(">>") + GameEnd(0));
    const std::string draw = Call("draw_set_colour", {Int(0x0000FF)}) +
                             Call("draw_rectangle", {Int(0), Int(0), Int(49), Int(49), Int(0)});
    const RunnerResult r = RunDescribed(WindowGame("AppSurface", step, draw));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1\n0\n") << r.output;
    const RgbaImage undrawn = Image(r, "undrawn.png"), direct = Image(r, "direct.png");
    ASSERT_EQ(undrawn.width, 320);
    EXPECT_EQ(undrawn.At(100, 100), 0xFF0000FFu) << "the window colour";
    EXPECT_EQ(undrawn.At(10, 10), 0xFF0000FFu) << "the draw event drew into the surface only";
    ASSERT_EQ(direct.width, 320);
    EXPECT_EQ(direct.At(100, 100), 0xFF00FF00u) << "the room's colour";
    EXPECT_EQ(direct.At(10, 10), 0xFFFF0000u) << "the draw event's rectangle";
}

// The GUI layer: its size follows the application surface until set;
// display_set_gui_size makes the GUI pass draw at that size over the whole
// window, and display_set_gui_maximise divides the window by its scales.
// The mouse set in the window reads back in window, room and GUI
// coordinates.
TEST(WindowSettingsEndToEnd, TheGuiSizeScalesTheGuiPassAndTheMouse)
{
    const std::string gui = Call("draw_set_colour", {Int(0x0000FF)}) +
                            Call("draw_rectangle", {Int(0), Int(0), Int(79), Int(59), Int(0)});
    const std::string mouse = Print(Value("window_mouse_get_x")) + Print(Value("window_mouse_get_y")) +
                              Print(Value("device_mouse_x", {Int(0)})) + Print(Value("device_mouse_y", {Int(0)})) +
                              Print(Value("device_mouse_x_to_gui", {Int(0)})) +
                              Print(Value("device_mouse_y_to_gui", {Int(0)}));
    const std::string step =
        AtFrame(1, Say("<<") + Print(Value("display_get_gui_width")) + Print(Value("display_get_gui_height")) +
                       Call("display_set_gui_size", {Int(160), Int(120)}) + Print(Value("display_get_gui_width")) +
                       Print(Value("display_get_gui_height")) + Call("window_mouse_set", {Int(100), Int(50)})) +
        AtFrame(4, mouse + Print(Value("device_mouse_check_button", {Int(0), Int(1)})) +
                       Call("screen_save", {Text("gui.png")}) + Call("display_set_gui_maximize", {Int(4), Int(2)}) +
                       Print(Value("display_get_gui_width")) + Print(Value("display_get_gui_height"))) +
        AtFrame(6, Call("screen_save", {Text("maximised.png")}) + Say(">>") + GameEnd(0));
    const RunnerResult r = RunDescribed(WindowGame("Gui", step, "", gui));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "320\n240\n160\n120\n100\n50\n100\n50\n50\n25\n0\n80\n120\n") << r.output;
    // The GUI's 80 x 60 rectangle covers half the window each way at 160 x
    // 120, and the window's whole width and half its height at scales 4 and 2.
    const RgbaImage scaled = Image(r, "gui.png"), maximised = Image(r, "maximised.png");
    EXPECT_EQ(scaled.At(150, 110), 0xFFFF0000u);
    EXPECT_EQ(scaled.At(170, 130), 0xFF00FF00u);
    EXPECT_EQ(maximised.At(300, 110), 0xFFFF0000u);
    EXPECT_EQ(maximised.At(300, 130), 0xFF00FF00u);
}

// A game that keeps its aspect ratio (window option 0x10) in a window made
// wider than the game: the application surface is drawn in the middle with
// bars of the window colour beside it, screen_save saves only the game's
// part and screen_save_part the whole window; the GUI pass, the GUI size,
// application_get_position and the mouse read in room and GUI coordinates
// follow the letterboxed area.
TEST(WindowSettingsEndToEnd, ALetterboxedGameKeepsItsAreaForTheGuiAndTheMouse)
{
    const std::string gui = Call("draw_set_colour", {Int(0x0000FF)}) +
                            Call("draw_rectangle", {Int(0), Int(0), Int(79), Int(59), Int(0)});
    const std::string step =
        AtFrame(1, Call("window_set_colour", {Int(0xFF0000)}) + Call("window_set_size", {Int(480), Int(240)})) +
        AtFrame(14, Call("window_mouse_set", {Int(250), Int(130)})) +
        AtFrame(16, Say("<<") + Print(Value("window_get_width")) + Print(Value("application_get_position")) +
                        Print(Value("display_get_gui_width")) + Print(Value("display_get_gui_height")) +
                        Print(Value("device_mouse_x", {Int(0)})) + Print(Value("device_mouse_y", {Int(0)})) +
                        Print(Value("device_mouse_x_to_gui", {Int(0)})) +
                        Print(Value("device_mouse_y_to_gui", {Int(0)})) + Call("screen_save", {Text("game.png")}) +
                        Call("screen_save_part", {Text("window.png"), Int(0), Int(0), Int(480), Int(240)}) + Say(">>") +
                        GameEnd(0));
    std::string game = WindowGame("Letterbox", step, "", gui);
    game.insert(game.find("header width"), "header windowoptions 0x10\n");
    const RunnerResult r = RunDescribed(game);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "480\n[ 80,0,400,240 ]\n320\n240\n170\n130\n170\n130\n") << r.output;
    const RgbaImage saved = Image(r, "game.png"), window = Image(r, "window.png");
    ASSERT_EQ(saved.width, 320);
    EXPECT_EQ(saved.At(10, 30), 0xFFFF0000u) << "the GUI rectangle at the game's left edge";
    EXPECT_EQ(saved.At(100, 100), 0xFF00FF00u) << "the room";
    ASSERT_EQ(window.width, 480);
    EXPECT_EQ(window.At(40, 100), 0xFF0000FFu) << "the bar in the window colour";
    EXPECT_EQ(window.At(90, 30), 0xFFFF0000u) << "the GUI rectangle";
    EXPECT_EQ(window.At(200, 100), 0xFF00FF00u) << "the room";
    EXPECT_EQ(window.At(440, 100), 0xFF0000FFu) << "the bar in the window colour";
}

// The application surface switched off takes the window's size and,
// switched on again, the size it had before.
TEST(WindowSettingsEndToEnd, TheApplicationSurfaceGetsItsSizeBackWhenSwitchedOnAgain)
{
    const std::string app = "push.v builtin.application_surface\n";
    const std::string size =
        Print(Value("surface_get_width", {app})) + Print(Value("surface_get_height", {app}));
    const std::string step =
        AtFrame(1, Call("surface_resize", {app, Int(160), Int(120)})) +
        AtFrame(3, Say("<<") + size + Call("application_surface_enable", {Int(0)})) +
        AtFrame(5, size + Print(Value("application_surface_is_enabled")) +
                       Call("application_surface_enable", {Int(1)})) +
        AtFrame(7, size + Print(Value("application_surface_is_enabled")) + Say(">>") + GameEnd(0));
    const RunnerResult r = RunDescribed(WindowGame("AppSurfaceSize", step));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "160\n120\n320\n240\n0\n160\n120\n1\n") << r.output;
}

// The GUI size set inside the Draw GUI event applies at once, to what that
// same event draws next: a rectangle drawn at GUI size 160 x 120 covers
// twice its size in the 320 x 240 window, one drawn after the size is set
// back to 320 x 240 its own size, and one drawn maximised at scale 1 with
// offsets 10 and 20 moved by them.
TEST(WindowSettingsEndToEnd, TheGuiSizeSetDuringTheGuiPassAppliesAtOnce)
{
    const std::string gui = Call("draw_set_colour", {Int(0x0000FF)}) +
                            Call("display_set_gui_size", {Int(160), Int(120)}) +
                            Call("draw_rectangle", {Int(0), Int(0), Int(79), Int(59), Int(0)}) +
                            Call("display_set_gui_size", {Int(320), Int(240)}) +
                            Call("draw_rectangle", {Int(200), Int(0), Int(219), Int(19), Int(0)}) +
                            Call("display_set_gui_maximise", {Int(1), Int(1), Int(10), Int(20)}) +
                            Call("draw_rectangle", {Int(0), Int(100), Int(19), Int(119), Int(0)});
    const RunnerResult r =
        RunDescribed(WindowGame("GuiAtOnce", AtFrame(3, Call("screen_save", {Text("gui.png")}) + GameEnd(0)), "", gui));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const RgbaImage shot = Image(r, "gui.png");
    EXPECT_EQ(shot.At(150, 110), 0xFFFF0000u) << "drawn at 160 x 120";
    EXPECT_EQ(shot.At(170, 110), 0xFF00FF00u);
    EXPECT_EQ(shot.At(210, 10), 0xFFFF0000u) << "drawn at 320 x 240";
    EXPECT_EQ(shot.At(210, 30), 0xFF00FF00u);
    EXPECT_EQ(shot.At(12, 122), 0xFFFF0000u) << "maximised, moved by the offsets";
    EXPECT_EQ(shot.At(8, 122), 0xFF00FF00u);
    EXPECT_EQ(shot.At(12, 141), 0xFF00FF00u);
}

} // namespace
