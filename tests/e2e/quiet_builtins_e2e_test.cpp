// Built-ins with little or nothing to show in the window, through the
// runner: the geometry tests on points and rectangles, the gesture settings
// read back as the recogniser keeps them, the vector-sprite antialiasing
// level, a font's texture, and the calls kept only for other platforms
// (load_info, the double-click switch, the browser's input capture,
// surface_create_ext).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// One geometry call over whole-number coordinates.
std::string Geometry(const std::string& name, const std::vector<int>& args)
{
    std::vector<std::string> pushes;
    for (int v : args) pushes.push_back(Int(v));
    return Value(name, pushes);
}

TEST(QuietBuiltinsEndToEnd, GeometryTestsAnswerOnTheirEdges)
{
    const std::string create =
        Say("<<") +
        Line({Geometry("point_in_rectangle", {5, 5, 0, 0, 10, 10}),
              Geometry("point_in_rectangle", {10, 10, 0, 0, 10, 10}),
              Geometry("point_in_rectangle", {5, 5, 10, 10, 0, 0})}) +
        Line({Geometry("point_in_triangle", {1, 1, 0, 0, 10, 0, 0, 10}),
              Geometry("point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}),
              Geometry("point_in_triangle", {6, 6, 0, 0, 10, 0, 0, 10}),
              Geometry("point_in_triangle", {1, 1, 0, 0, 5, 5, 10, 10})}) +
        Line({Geometry("point_in_circle", {3, 4, 0, 0, 5}), Value("point_in_circle", {Int(3), Real("4.1"), Int(0),
                                                                                       Int(0), Int(5)})}) +
        Line({Geometry("rectangle_in_rectangle", {2, 2, 4, 4, 0, 0, 10, 10}),
              Geometry("rectangle_in_rectangle", {5, 5, 15, 15, 0, 0, 10, 10}),
              Geometry("rectangle_in_rectangle", {10, 0, 20, 10, 0, 0, 10, 10}),
              Geometry("rectangle_in_rectangle", {-5, 4, 15, 6, 0, 0, 10, 10}),
              Geometry("rectangle_in_rectangle", {11, 11, 12, 12, 0, 0, 10, 10}),
              Geometry("rectangle_in_rectangle", {4, 4, 2, 2, 10, 10, 0, 0})}) +
        Line({Geometry("rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}),
              Geometry("rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}),
              Geometry("rectangle_in_triangle", {-1, -1, 11, 1, 0, 0, 10, 0, 0, 10}),
              Geometry("rectangle_in_triangle", {5, 5, 8, 8, 0, 0, 10, 0, 0, 10}),
              Geometry("rectangle_in_triangle", {20, 20, 30, 30, 0, 0, 10, 0, 0, 10})}) +
        Line({Geometry("rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 5}),
              Geometry("rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}),
              Geometry("rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5})}) +
        Say(">>") + GameEnd(0);
    GameBuilder b;
    GameDescription_Parse(GameHeader("Geometry", "debugoff 1") + "\ncode geo_create\n" + create +
                              "    exit.i\nend\n\nobject geo\n    event 0 0 geo_create\nend\n\n"
                              "room first\n    instance geo 0 0\nend\n",
                          b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "1 1 0\n"         // the corners are not reordered
                                 "1 0 0 0\n"       // the far edge and a flat triangle hold nothing
                                 "1 0\n"
                                 "1 2 2 2 0 1\n"   // touching and crossing overlap
                                 "1 2 2 0 0\n"     // touching a triangle's edge is apart
                                 "1 2 0\n")
        << r.output;
}

// Runs `create` in the create event of the one instance of a game with a
// font "font_main".
RunnerResult RunCreate(const std::string& name, const std::string& create)
{
    GameBuilder b;
    GameDescription_Parse(GameHeader(name, "debugoff 1") + "\nfont font_main\n\ncode q_create\n" + create +
                              "    exit.i\nend\n\nobject q\n    event 0 0 q_create\nend\n\n"
                              "room first\n    instance q 0 0\nend\n",
                          b);
    return RunGame(b);
}

// The gesture settings read back from the start values and after each
// setter; the antialiasing level of vector sprites is kept within 0..1; a
// font's texture is a texture of its own size; the calls kept for other
// platforms answer without effect, load_info saying so in the log, and
// surface_create_ext is refused with an error.
TEST(QuietBuiltinsEndToEnd, SettingsReadBackAndOtherPlatformsCallsAnswer)
{
    const char* getters[] = {"gesture_get_drag_time",        "gesture_get_flick_speed",
                             "gesture_get_double_tap_time",  "gesture_get_double_tap_distance",
                             "gesture_get_pinch_distance",   "gesture_get_pinch_angle_towards",
                             "gesture_get_pinch_angle_away", "gesture_get_rotate_time",
                             "gesture_get_rotate_angle"};
    std::vector<std::string> reads;
    for (const char* g : getters) reads.push_back(Value(g));
    const std::string create =
        Say("<<") + Line(reads) + Call("gesture_drag_time", {Real("0.5")}) +
        Call("gesture_flick_speed", {Int(3)}) + Call("gesture_double_tap_time", {Real("0.25")}) +
        Call("gesture_double_tap_distance", {Real("0.5")}) + Call("gesture_pinch_distance", {Real("0.25")}) +
        Call("gesture_pinch_angle_towards", {Int(30)}) + Call("gesture_pinch_angle_away", {Int(60)}) +
        Call("gesture_rotate_time", {Real("0.75")}) + Call("gesture_rotate_angle", {Int(20)}) + Line(reads) +
        Print(Value("draw_get_swf_aa_level")) + Call("draw_enable_swf_aa", {Int(1)}) +
        Call("draw_set_swf_aa_level", {Int(2)}) + Print(Value("draw_get_swf_aa_level")) +
        Call("draw_set_swf_aa_level", {Real("-0.5")}) + Print(Value("draw_get_swf_aa_level")) +
        Value("font_get_texture", {Int(0)}) + "pop.v.v global.t\n" +
        Line({Value("typeof", {"push.v global.t\n"}),
              Value("texture_get_texel_width", {"push.v global.t\n"}) + Int(0) + "set.v.v gt\nconv.b.v\n",
              Value("texture_get_texel_height", {"push.v global.t\n"}) + Int(0) + "set.v.v gt\nconv.b.v\n"}) +
        Call("device_mouse_dbclick_enable", {Int(0)}) + Call("browser_input_capture", {Int(1)}) +
        Print(Value("load_info", {Text("info.txt")})) + Say(">>") +
        Value("surface_create_ext", {Text("s"), Int(8), Int(8)}) + GameEnd(0);
    const RunnerResult r = RunCreate("Quiet", create);
    EXPECT_EQ(Between(r.output), "0.16 2 0.10 0.10 0.10 45 45 0.16 5\n"
                                 "0.50 3 0.25 0.50 0.25 30 60 0.75 20\n"
                                 "1\n1\n0\n"
                                 "ptr 1 1\n"
                                 "load_info(str) not supported\n0\n")
        << r.output;
    // surface_create_ext, last, is an error the game does not catch.
    EXPECT_NE(r.output.find("surface_create_ext() not supported"), std::string::npos) << r.output;
    EXPECT_EQ(r.exitCode, 1);
}

} // namespace
