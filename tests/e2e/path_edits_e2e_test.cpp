// Paths edited point by point and as a whole while an instance walks them:
// every edit (a moved point, a point's speed, appended points, a flip, a
// rotation, a mirror, an inserted and a deleted point, cleared points, a
// path assigned over it) changes where the walker's next step goes, and a
// copy made before the edits keeps its own points. A smooth path's length
// follows its precision, and its walker stands where the path's own
// position query says.
#include <gtest/gtest.h>

#include <string>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

const std::string kP = "push.v global.p\n";
const std::string kQ = "push.v global.q\n";
const std::string kS = "push.v global.s\n";

std::string Rounded(const std::string& push)
{
    return Value("round", {push});
}

std::string NewPath(const std::string& global, bool closed, const std::vector<std::vector<int>>& points)
{
    std::string out = Value("path_add") + "pop.v.v global." + global + "\n";
    const std::string path = "push.v global." + global + "\n";
    for (const std::vector<int>& p : points) out += Call("path_add_point", {path, Int(p[0]), Int(p[1]), Int(p[2])});
    return out + Call("path_set_closed", {path, Int(closed ? 1 : 0)});
}

TEST(PathEditsEndToEnd, AWalkerFollowsEveryEditOfItsPath)
{
    // The walked path: (0, 0) to (100, 0), open, 10 a step; a copy of it;
    // the two points appended later; the path assigned over it at the end.
    const std::string create = "push.i 0\npop.v.i global.frames\n" + NewPath("p", false, {{0, 0, 100}, {100, 0, 100}}) +
                               Value("path_duplicate", {kP}) + "pop.v.v global.d\n" +
                               NewPath("q", false, {{0, 100, 50}, {0, 200, 50}}) +
                               NewPath("r", false, {{0, 0, 100}, {0, 40, 100}}) +
                               Call("path_start", {kP, Int(10), Int(0), Int(1)}) + Say("<<");
    // Edits before the frame's motion; the walker's position, the path's
    // length and point count printed after it.
    const std::string step =
        CountFrame() + AtFrame(2, Call("path_change_point", {kP, Int(1), Int(0), Int(100), Int(100)})) +
        AtFrame(3, Call("path_change_point", {kP, Int(0), Int(0), Int(0), Int(50)}) +
                       Call("path_change_point", {kP, Int(1), Int(0), Int(100), Int(50)})) +
        AtFrame(4, Call("path_append", {kP, kQ})) + AtFrame(5, Call("path_flip", {kP})) +
        AtFrame(6, Call("path_rotate", {kP, Int(90)})) + AtFrame(7, Call("path_mirror", {kP})) +
        AtFrame(8, Call("path_insert_point", {kP, Int(0), Int(-200), Int(100), Int(50)})) +
        AtFrame(9, Call("path_delete_point", {kP, Int(0)})) + AtFrame(10, Call("path_clear_points", {kP})) +
        AtFrame(11, Call("path_assign", {kP, "push.v global.r\n"}) + Real("0.5") + "pop.v.v self.path_position\n");
    const std::string endStep =
        Line({"push.v global.frames\n", Rounded("push.v self.x\n"), Rounded("push.v self.y\n"),
              Rounded(Value("path_get_length", {kP})), Value("path_get_number", {kP}), "push.v self.path_index\n"}) +
        AtFrame(11, Line({Text("copy"), Value("path_get_number", {"push.v global.d\n"}),
                          Value("path_get_point_x", {"push.v global.d\n", Int(1)}),
                          Value("path_get_length", {"push.v global.d\n"})}) +
                        Say(">>") + GameEnd(0));
    const std::string game = GameHeader("PathEdits", "speed 60") + "\ncode walker_create\n" + create +
                             "    exit.i\nend\n\ncode walker_step\n" + step +
                             "    exit.i\nend\n\ncode walker_end_step\n" + endStep + R"(    exit.i
end

object walker
    event 0 0 walker_create
    event 3 0 walker_step
    event 3 2 walker_end_step
end

room first
    instance walker 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The walker stands where the path's point at its position lies from
    // the path's first point, counted from where it started: 10 along the
    // flat path; 20 down once the end moved under the start; half speed
    // (the points' speed 50); the same 5 on the doubled length; flipped
    // about (0, 100) the path runs upwards from (0, 200), so 60 along is
    // 60 up; the quarter turn lays it leftwards from (100, 100) and the
    // mirror rightwards from (-100, 100); a point in front makes it 300
    // long, deleting it 200 again; without points the walker stands still
    // on its path; the assigned path takes it on from half way.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "1 10 0 100 2 0\n2 0 20 100 2 0\n3 0 25 100 2 0\n"
                                                     "4 0 55 200 4 0\n5 0 -60 200 4 0\n6 -65 0 200 4 0\n"
                                                     "7 70 0 200 4 0\n8 110 0 300 5 0\n9 78 0 200 4 0\n"
                                                     "10 78 0 0 0 0\n11 0 30 40 2 0\ncopy 2 100 100\n")
        << r.output;
}

TEST(PathEditsEndToEnd, ASmoothPathsLengthAndWalkFollowItsKindAndPrecision)
{
    // (0, 0), (100, 0), (100, 100), open: smooth from the start; the
    // walker goes 20 a step. Frame 2: precision 0 (a straight line from the
    // first to the last point); frame 4: precision 20, stored as 8; frame
    // 6: kind 2, stored as straight.
    const std::string create = "push.i 0\npop.v.i global.frames\n" +
                               NewPath("s", false, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}) +
                               Call("path_set_kind", {kS, Int(1)}) + Call("path_start", {kS, Int(20), Int(0), Int(1)}) + Say("<<");
    const std::string step = CountFrame() + AtFrame(2, Call("path_set_precision", {kS, Int(0)})) +
                             AtFrame(4, Call("path_set_precision", {kS, Int(20)})) +
                             AtFrame(6, Call("path_set_kind", {kS, Int(2)}));
    // The walker's distance from the path's own point at its position (in
    // thousandths), the path's settings and length.
    const std::string offX = Rounded(Value("path_get_x", {kS, "push.v self.path_position\n"}) + "push.v self.x\n" +
                                     "sub.v.v\n" + Int(1000) + "mul.v.v\n");
    const std::string offY = Rounded(Value("path_get_y", {kS, "push.v self.path_position\n"}) + "push.v self.y\n" +
                                     "sub.v.v\n" + Int(1000) + "mul.v.v\n");
    const std::string endStep =
        Line({"push.v global.frames\n", offX, offY, Value("path_get_kind", {kS}), Value("path_get_closed", {kS}),
              Value("path_get_precision", {kS}), Rounded(Value("path_get_length", {kS}))}) +
        AtFrame(7, Line({Text("at half"), Value("path_get_x", {kS, Real("0.5")}), Value("path_get_y", {kS, Real("0.5")}),
                         Value("path_get_speed", {kS, Real("0.5")}), Value("path_get_point_speed", {kS, Int(2)}),
                         Value("path_get_point_speed", {kS, Int(9)})}) +
                       Say(">>") + GameEnd(0));
    const std::string game = GameHeader("SmoothPathEdits", "speed 60") + "\ncode walker_create\n" + create +
                             "    exit.i\nend\n\ncode walker_step\n" + step +
                             "    exit.i\nend\n\ncode walker_end_step\n" + endStep + R"(    exit.i
end

object walker
    event 0 0 walker_create
    event 3 0 walker_step
    event 3 2 walker_end_step
end

room first
    instance walker 0 0
end
)";
    GameBuilder b;
    GameDescription_Parse(game, b);
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The walker stays on the path's own point throughout; the curve cut
    // at depth 0 runs straight from the first point to the last.
    EXPECT_EQ(WithoutLoopBanner(Between(r.output)), "1 0 0 1 0 4 181\n2 0 0 1 0 0 141\n3 0 0 1 0 0 141\n"
                                                     "4 0 0 1 0 8 181\n5 0 0 1 0 8 181\n6 0 0 0 0 8 200\n"
                                                     "7 0 0 0 0 8 200\nat half 100 0 100 100 1\n")
        << r.output;
}

} // namespace
