// Motion planning: grid marking and route search, straight and
// potential-field steps and plans against solid instances, and the mp_*
// built-ins with bad indices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_tables.h"
#include "object/instance.h"
#include "object/path.h"
#include "object/path_table.h"
#include "room/motion_grid.h"
#include "room/motion_steps.h"
#include "sprite_room_fixture.h"
#include "value/runtime_error.h"

namespace {

// Tests route search on grids and the step and plan functions that steer one instance around
// others, at two levels. The MotionGridTest cases build a MotionGrid directly, mark cells, run
// FindPath and compare the CPath it fills, which Points flattens into coordinate pairs so that a
// whole route fits one assertion. The MotionPlanningTest cases start a small game and go through
// the script built-ins by name, mostly with the ball as self. Their grids, paths, ds_grids and
// potential settings are global, so the fixture resets them after each test. A cell reads -1 when
// blocked and 0 when free.
std::vector<std::pair<float, float>> Points(const CPath& path)
{
    std::vector<std::pair<float, float>> out;
    for (int32_t k = 0; k < path.GetCount(); ++k) out.emplace_back(path.GetPoint(k).x, path.GetPoint(k).y);
    return out;
}

using Route = std::vector<std::pair<float, float>>;

// Column and row come from the distance to the grid corner divided by the cell size, cut towards
// zero. The rectangle 20,30 to 35,39 gives columns 1 to 2 and row 1. Cutting towards zero is why x
// from 1 to 5 still marks column 0, since (1 - 10) / 10 is -0.9 and becomes 0, while x from -10 to
// -1 gives -2 to -1 and marks nothing.
TEST(MotionGridTest, CellsRectanglesAndBounds)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing; one
        // with a capture would not convert.
        void (*mark)(MotionGrid&);
        std::vector<std::pair<int, int>> blocked;
    };
    // A 4 x 3 grid of 10 x 10 cells whose top left corner is at (10, 20).
    const std::vector<Case> cases = {
        {"one cell", [](MotionGrid& g) { g.AddCell(2, 1); }, {{2, 1}}},
        {"cells outside are ignored", [](MotionGrid& g) { g.AddCell(4, 0); g.AddCell(-1, 0); g.AddCell(0, 3); }, {}},
        {"cleared cell", [](MotionGrid& g) { g.AddCell(1, 1); g.AddCell(2, 1); g.ClearCell(1, 1); }, {{2, 1}}},
        {"rectangle", [](MotionGrid& g) { g.AddRectangle(20, 30, 35, 39); }, {{1, 1}, {2, 1}}},
        {"corners reversed", [](MotionGrid& g) { g.AddRectangle(35, 39, 20, 30); }, {{1, 1}, {2, 1}}},
        {"less than a cell left of the grid", [](MotionGrid& g) { g.AddRectangle(1, 20, 5, 20); }, {{0, 0}}},
        {"a whole cell left of the grid", [](MotionGrid& g) { g.AddRectangle(-10, 20, -1, 20); }, {}},
        {"clamped to the grid", [](MotionGrid& g) { g.AddRectangle(45, 45, 500, 500); }, {{3, 2}}},
        {"rectangle cleared", [](MotionGrid& g) { g.AddRectangle(0, 0, 100, 100); g.ClearRectangle(10, 20, 29, 49); },
         {{2, 0}, {3, 0}, {2, 1}, {3, 1}, {2, 2}, {3, 2}}},
        {"clear all", [](MotionGrid& g) { g.AddRectangle(0, 0, 100, 100); g.Clear(); }, {}},
    };
    for (const Case& c : cases) {
        // A new grid for each case, so marks from one case cannot leak into the next.
        MotionGrid grid(10, 20, 4, 3, 10, 10);
        c.mark(grid);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 3; ++row) {
                bool want = false;
                // The comparisons bind tighter than && and |=, so this reads as want |= ((bc ==
                // col) && (br == row)).
                for (auto [bc, br] : c.blocked) want |= bc == col && br == row;
                EXPECT_EQ(grid.GetCell(col, row), want ? -1 : 0) << c.what << " at " << col << "," << row;
            }
        // Reads outside the grid give -1, the same value as a blocked cell, so a caller cannot
        // tell the two apart by the result.
        EXPECT_EQ(grid.GetCell(-1, 0), -1);
        EXPECT_EQ(grid.GetCell(4, 0), -1);
        EXPECT_EQ(grid.GetCell(0, 3), -1);
    }
}

// Each size list has one count or cell size that is zero or negative. Such a grid must accept
// marking calls without dividing by zero or writing to cells, and reads as blocked even at (0, 0).
TEST(MotionGridTest, GridsWithoutUsableSizesBlockNothingAndFindNothing)
{
    CPath path;
    // One point put in beforehand makes a failed search visible: if FindPath cleared or extended
    // the path, the count at the end would no longer be 1.
    path.AddPoint(1, 2, 100);
    for (auto sizes : std::vector<std::vector<int>>{{0, 3, 10, 10}, {3, -1, 10, 10}, {3, 3, 0, 10}, {3, 3, 10, -5}}) {
        MotionGrid grid(0, 0, sizes[0], sizes[1], sizes[2], sizes[3]);
        grid.AddRectangle(0, 0, 100, 100);
        grid.AddCell(0, 0);
        EXPECT_EQ(grid.GetCell(0, 0), -1);
        EXPECT_FALSE(grid.FindPath(&path, 1, 1, 5, 5, true));
    }
    EXPECT_EQ(path.GetCount(), 1);
}

// A route holds the exact start, the centres of the cells passed through, and the exact goal; the
// centres of the first and last cell are left out. From (1, 5) to (42, 6) the cells are columns 0
// to 4, giving x = 1, 15, 25, 35, 42. Start and goal in one cell give just two points.
TEST(MotionGridTest, RoutesOnSmallGrids)
{
    // 5 x 5 cells of 10 x 10 from (0, 0); '#' marks a blocked cell.
    struct Case {
        const char* what;
        // Indexed row first, so rows[r][col] matches the grid cell (col, r).
        std::vector<std::string> rows;
        int xs, ys, xg, yg;
        bool diagonal;
        bool found;
        // The exact cell order is compared, so where several routes are equally short the expected
        // one also fixes which of them the search picks.
        Route route;
    };
    const std::vector<std::string> open(5, ".....");
    const std::vector<Case> cases = {
        {"same cell", open, 2, 3, 7, 8, false, true, {{2, 3}, {7, 8}}},
        {"straight", open, 1, 5, 42, 6, false, true, {{1, 5}, {15, 5}, {25, 5}, {35, 5}, {42, 6}}},
        {"around a wall",
         {".#...", ".#...", ".....", ".....", "....."}, 5, 5, 25, 5, false, true,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {25, 15}, {25, 5}}},
        {"diagonal past free corners", open, 5, 5, 25, 25, true, true, {{5, 5}, {15, 15}, {25, 25}}},
        {"no diagonal past a blocked corner", {"..#..", ".....", ".....", ".....", "....."}, 15, 5, 25, 15, true, true,
         {{15, 5}, {15, 15}, {25, 15}}},
        {"blocked goal", {".....", ".....", "..#..", ".....", "....."}, 5, 5, 25, 25, true, false, {}},
        {"start in a wall", {"#....", ".....", ".....", ".....", "....."}, 5, 5, 25, 25, true, false, {}},
        {"start outside", open, -1, 5, 25, 25, true, false, {}},
        {"goal outside", open, 5, 5, 50, 25, true, false, {}},
        {"unreachable goal", {"..#..", "..#..", "###..", ".....", "....."}, 5, 5, 45, 45, true, false, {}},
    };
    for (const Case& c : cases) {
        MotionGrid grid(0, 0, 5, 5, 10, 10);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 5; ++col)
                if (c.rows[r][col] == '#') grid.AddCell(col, r);
        CPath path;
        // This point with speed 50 shows both outcomes: a found route must replace it and start at
        // speed 100, and a failed search must leave it in place.
        path.AddPoint(-7, -7, 50);
        EXPECT_EQ(grid.FindPath(&path, c.xs, c.ys, c.xg, c.yg, c.diagonal), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(Points(path), c.route) << c.what;
            EXPECT_FALSE(path.GetClosed());
            EXPECT_EQ(path.GetKind(), 0);
            EXPECT_EQ(path.GetPoint(0).speed, 100);
        } else {
            EXPECT_EQ(Points(path), (Route{{-7, -7}})) << c.what;   // untouched
        }
        // The search leaves only free and blocked cells behind.
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 5; ++col)
                EXPECT_EQ(grid.GetCell(col, r), c.rows[r][col] == '#' ? -1 : 0) << c.what;
    }
    // A null path is refused with false even though both ends are free and a route exists.
    CPath path;
    EXPECT_FALSE(MotionGrid(0, 0, 5, 5, 10, 10).FindPath(nullptr, 5, 5, 15, 5, false));
}

// Routes on random grids: every move goes to a neighbouring free cell, and
// a diagonal move never passes a blocked cell beside it.
TEST(MotionGridTest, RoutesNeverCrossBlockedCellsOrCorners)
{
    // A fixed seed gives the same grids on each run with the same C library, so a trial number in
    // a failure message can be reproduced.
    std::srand(7);
    int found = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const bool diagonal = trial % 2 == 1;
        MotionGrid grid(0, 0, 8, 8, 10, 10);
        // Draws 4 to 33 cells. The same cell may come up twice, so fewer may end up blocked.
        for (int k = 0; k < 4 + trial % 30; ++k) grid.AddCell(std::rand() % 8, std::rand() % 8);
        // The start (5, 5) lies in cell (0, 0) and the goal (75, 75) in cell (7, 7). They are
        // cleared after the random marking, as a blocked end would make the search fail at once.
        grid.ClearCell(0, 0);
        grid.ClearCell(7, 7);
        CPath path;
        // Not finding a route is no failure here, since random walls may cut the corners apart;
        // the count at the end makes sure enough routes were checked.
        if (!grid.FindPath(&path, 5, 5, 75, 75, diagonal)) continue;
        ++found;
        // The previous cell starts at (0, 0), the cell of point 0, so the loop can begin with
        // point 1.
        int pc = 0, pr = 0;
        for (int32_t k = 1; k < path.GetCount(); ++k) {
            const int c = static_cast<int>(path.GetPoint(k).x) / 10, r = static_cast<int>(path.GetPoint(k).y) / 10;
            const int dc = c - pc, dr = r - pr;
            ASSERT_LE(std::abs(dc), 1) << trial;
            ASSERT_LE(std::abs(dr), 1) << trial;
            ASSERT_EQ(grid.GetCell(c, r), 0) << trial;
            // Both differences nonzero means a diagonal move, allowed only in the odd trials. From
            // (2, 3) to (3, 4) the cells (3, 3) and (2, 4) must both be free.
            if (dc != 0 && dr != 0) {
                ASSERT_TRUE(diagonal) << trial;
                ASSERT_EQ(grid.GetCell(pc + dc, pr), 0) << trial;
                ASSERT_EQ(grid.GetCell(pc, pr + dr), 0) << trial;
            }
            pc = c;
            pr = r;
        }
        EXPECT_EQ(pc, 7);
        EXPECT_EQ(pr, 7);
    }
    // Without this bound a search that never found a route would pass, because the checks above
    // would be skipped.
    EXPECT_GT(found, 1000);
}

TEST(MotionGridTest, LongSearchesGrowTheSharedQueue)
{
    // With 90000 cells of one pixel, the corner to corner route takes 299 + 299 straight moves, so
    // 599 points, or 299 diagonal moves, so 300 points. The second search reuses the grid and so
    // also depends on the first one leaving no marks in it.
    MotionGrid grid(0, 0, 300, 300, 1, 1);
    CPath path;
    ASSERT_TRUE(grid.FindPath(&path, 0, 0, 299, 299, false));
    EXPECT_EQ(path.GetCount(), 299 * 2 + 1);
    ASSERT_TRUE(grid.FindPath(&path, 0, 0, 299, 299, true));
    EXPECT_EQ(path.GetCount(), 300);
}

// These are positions in the object list that SetUp builds, so the order there must stay in step
// with them.
constexpr int32_t kWall = 0, kBall = 1, kPost = 2, kRing = 3;

// Objects: wall (solid 16 x 16), ball (8 x 8), post (16 x 16, not solid),
// ring (a solid 16 x 16 ring two pixels thick with a precise mask). One
// wall stands at (100, 100); the ball is placed by each case.
class MotionPlanningTest : public SpriteRoomTest {
protected:
    // The base fixture is set up first, then the game is described and started, and only then can
    // instances be made. Posts and rings are described here but placed by the tests that need
    // them.
    void SetUp() override
    {
        SpriteRoomTest::SetUp();
        GameBuilder b;
        SpriteDesc ring = Block("ring", 16, 16);
        // Goes together with the mask rows below, which make the ring's hole count as empty in
        // precise tests.
        ring.maskKind = 1;
        // Two solid pixels, twelve empty and two solid make a 16 pixel row. With two full rows at
        // top and bottom the hole spans pixels 2 to 13 on both axes.
        const std::string full(16, '#'), sides = "##" + std::string(12, '.') + "##";
        ring.masks = {{full, full, sides, sides, sides, sides, sides, sides, sides, sides, sides, sides, sides, sides,
                       full, full}};
        b.sprites = {Block("block", 16, 16), Block("ball", 8, 8), ring};
        ObjectDesc wall, ball, post, ringObject;
        wall.name = "wall";
        wall.sprite = 0;
        wall.solid = true;
        ball.name = "ball";
        ball.sprite = 1;
        post.name = "post";
        post.sprite = 0;
        ringObject.name = "ring";
        ringObject.sprite = 2;
        ringObject.solid = true;
        b.objects = {wall, ball, post, ringObject};
        StartWithSprites(b);
        wall_ = Make(kWall, 100, 100);
        ball_ = Make(kBall, 0, 0);
        ASSERT_NE(ball_, nullptr);
        path_ = Path_Add();
    }
    // These tables and settings outlive a test. Leftover grids would shift the indices that later
    // tests expect to start at 0, and one test changes the potential settings, so they are set
    // back to 30, 10, 3 and true. The base fixture goes last.
    void TearDown() override
    {
        MotionGrid_DestroyAll();
        DataStructures_FreeAll();
        Path_FreeAll();
        PotentialSettings_Set(30, 10, 3, true);
        SpriteRoomTest::TearDown();
    }
    void Put(float x, float y, float direction = 0)
    {
        ball_->SetPosition(x, y);
        ball_->SetDirection(direction);
    }
    // A result that is not a real becomes -999, which no test expects, so a wrong kind fails the
    // comparison instead of reading an unrelated value.
    static double Number(const RValue& v) { return KindOf(v) == VALUE_REAL ? v.val : -999; }
    // The message of the script error a call raises ("" for none).
    static std::string ErrorOf(const char* name, const std::vector<double>& args, CInstance* self)
    {
        // Only script errors are turned into text; another kind of exception passes through and
        // fails the test.
        try {
            Call(name, args, self);
        } catch (const HVQESException& e) {
            return e.message;
        }
        return "";
    }
    // Looks the path up by index on each call and dereferences the result, so it must not be used
    // once path_ has been deleted.
    CPath& Path() { return *Path_Get(path_); }

    CInstance *wall_ = nullptr, *ball_ = nullptr;
    int32_t path_ = -1;
};

// The arguments are goal x, goal y, step length, and then a check-all flag or, in the object form,
// the object to avoid. The ball is 8 wide and the wall starts at x = 100: a step of 10 from 85
// would cover 95 to 103 and is refused. The result tells whether the goal is within one step, not
// whether the ball moved, so the occupied goal at 95 gives 1 while the ball stays at 88.
TEST_F(MotionPlanningTest, LinearStepsStopAtObstacles)
{
    Make(kPost, 200, 100);
    struct Case {
        const char* what;
        const char* builtin;
        float x, y;
        std::vector<double> args;
        double result;
        float xAfter, yAfter, directionAfter;
    };
    const std::vector<Case> cases = {
        {"free step", "mp_linear_step", 0, 0, {100, 0, 10, 0}, 0, 10, 0, 0},
        {"step up", "mp_linear_step", 0, 50, {0, 0, 10, 0}, 0, 0, 40, 90},
        {"goal in reach", "mp_linear_step", 0, 0, {6, 0, 10, 0}, 1, 6, 0, 0},
        {"at the goal", "mp_linear_step", 5, 5, {5, 5, 10, 0}, 1, 5, 5, 45},
        {"goal in reach but occupied", "mp_linear_step", 88, 100, {95, 100, 10, 0}, 1, 88, 100, 45},
        {"blocked step", "mp_linear_step", 85, 100, {300, 100, 10, 0}, 0, 85, 100, 45},
        {"a post is not solid", "mp_linear_step", 185, 100, {300, 100, 10, 0}, 0, 195, 100, 0},
        {"but it is an instance", "mp_linear_step", 185, 100, {300, 100, 10, 1}, 0, 185, 100, 45},
        {"object form against the post", "mp_linear_step_object", 185, 100, {300, 100, 10, kPost}, 0, 185, 100, 45},
        {"object form ignores the wall", "mp_linear_step_object", 85, 100, {300, 100, 10, kPost}, 0, 95, 100, 0},
    };
    for (const Case& c : cases) {
        // The ball starts at direction 45, which none of the moves points along: a step taken must
        // change it and a refused one must keep it.
        Put(c.x, c.y, 45);
        EXPECT_EQ(Number(Call(c.builtin, c.args, ball_)), c.result) << c.what;
        EXPECT_FLOAT_EQ(ball_->i_x, c.xAfter) << c.what;
        EXPECT_FLOAT_EQ(ball_->i_y, c.yAfter) << c.what;
        EXPECT_FLOAT_EQ(ball_->i_direction, c.directionAfter) << c.what;
    }
}

TEST_F(MotionPlanningTest, PotentialStepsTurnAroundObstaclesOrOnTheSpot)
{
    // Heading at the wall, the step turns aside and never enters it.
    Put(80, 104);
    // Sixty steps of 2 cover at most 120 pixels, the straight distance from 80 to 200, so a ball
    // that detours does not quite arrive. The test therefore only asks for x above 116, the wall's
    // right edge.
    for (int k = 0; k < 60; ++k) {
        Call("mp_potential_step", {200, 104, 2, 0}, ball_);
        ASSERT_EQ(Number(Call("place_free", {ball_->i_x, ball_->i_y}, ball_)), 1) << k;
    }
    EXPECT_GT(ball_->i_x, 116);

    // Stuck inside the wall, every direction is refused.
    Put(104, 104, 330);
    EXPECT_EQ(Number(Call("mp_potential_step", {300, 104, 1, 0}, ball_)), 0);
    // The goal lies straight right, at direction 0, and 330 is 30 degrees away. That is within the
    // largest turn of 30, so the ball turns all the way on the spot although it cannot move.
    EXPECT_FLOAT_EQ(ball_->i_direction, 0);
    EXPECT_FLOAT_EQ(ball_->i_x, 104);
    // The three numbers are raised to at least 1, and 0 turns off turning on the spot.
    Call("mp_potential_settings", {0, -3, 0.5, 0}, ball_);
    EXPECT_EQ(g_PotentialSettings.maxTurn, 1);
    EXPECT_EQ(g_PotentialSettings.turnStep, 1);
    EXPECT_EQ(g_PotentialSettings.lookAhead, 1);
    EXPECT_FALSE(g_PotentialSettings.onSpot);
    Put(104, 104, 330);
    EXPECT_EQ(Number(Call("mp_potential_step", {300, 104, 1, 0}, ball_)), 0);
    // The same blocked step as before, but with turning on the spot off the direction stays at
    // 330.
    EXPECT_FLOAT_EQ(ball_->i_direction, 330);
}

TEST_F(MotionPlanningTest, PlannedPathsLeaveTheInstanceWhereItWas)
{
    // Straight at the wall: the plan stops at it.
    Put(60, 104, 123);
    // Steps of 4 lead from 60 to 92, where the ball's right edge touches x = 100 without
    // overlapping. The next stop, 96, would overlap, so the plan ends there and returns 0, yet the
    // partial path is kept.
    EXPECT_EQ(Number(Call("mp_linear_path", {double(path_), 200, 104, 4, 0}, ball_)), 0);
    EXPECT_FLOAT_EQ(ball_->i_x, 60);
    EXPECT_FLOAT_EQ(ball_->i_direction, 123);
    ASSERT_GE(Path().GetCount(), 2);
    EXPECT_EQ(Path().GetPoint(0).x, 60);
    EXPECT_EQ(Path().GetPoint(Path().GetCount() - 1).x, 92);
    EXPECT_FALSE(Path().GetClosed());

    // In the open it reaches the goal.
    EXPECT_EQ(Number(Call("mp_linear_path", {double(path_), 60, 20, 10, 0}, ball_)), 1);
    EXPECT_EQ(Points(Path()), (Route{{60, 104}, {60, 94}, {60, 84}, {60, 74}, {60, 64}, {60, 54}, {60, 44}, {60, 34},
                                     {60, 24}, {60, 20}}));
    EXPECT_FLOAT_EQ(ball_->i_y, 104);

    // The potential plan goes around the wall without touching it.
    EXPECT_EQ(Number(Call("mp_potential_path", {double(path_), 200, 104, 2, 4, 0}, ball_)), 1);
    EXPECT_FLOAT_EQ(ball_->i_x, 60);
    EXPECT_FLOAT_EQ(ball_->i_direction, 123);
    EXPECT_EQ(Path().GetPoint(Path().GetCount() - 1).x, 200);
    for (int32_t k = 0; k < Path().GetCount(); ++k)
        EXPECT_EQ(Number(Call("place_free", {Path().GetPoint(k).x, Path().GetPoint(k).y}, ball_)), 1) << k;

    // Refusals leave the path alone; at the goal the plan is [position, goal].
    const Route before = Points(Path());
    // A factor below 1 is refused here, and a step length of 0 in the next call; both return 0
    // without raising an error.
    EXPECT_EQ(Number(Call("mp_potential_path", {double(path_), 200, 104, 2, 0.9, 0}, ball_)), 0);
    EXPECT_EQ(Number(Call("mp_linear_path", {double(path_), 200, 104, 0, 0}, ball_)), 0);
    EXPECT_EQ(Points(Path()), before);
    EXPECT_EQ(Number(Call("mp_potential_path", {double(path_), 60, 104, 2, 1, 0}, ball_)), 1);
    EXPECT_EQ(Points(Path()), (Route{{60, 104}, {60, 104}}));
}

TEST_F(MotionPlanningTest, PathBuiltinsRefuseMissingPathsBeforeOtherArguments)
{
    // With the path gone, the zero step length in the calls below would otherwise be a quiet
    // refusal, so getting the error shows that the path is looked up first.
    Path_Delete(path_);
    for (const char* name : {"mp_linear_path", "mp_potential_path", "mp_linear_path_object", "mp_potential_path_object"})
        EXPECT_EQ(ErrorOf(name, {double(path_), 0, 0, 0, 0, 0}, ball_), "Trying to assign to a non-existing path.")
            << name;
    // No grid exists either, but the missing path is what gets reported.
    EXPECT_EQ(ErrorOf("mp_grid_path", {0, 99, 0, 0, 0, 0, 0}, ball_), "Trying to assign to a non-existing path.");
}

TEST_F(MotionPlanningTest, GridBuiltinsIgnoreBadIndices)
{
    const int32_t path = Path_Add();
    const double a = Number(Call("mp_grid_create", {0, 0, 4, 4, 10, 10}));
    const double b = Number(Call("mp_grid_create", {0, 0, 4, 4, 10, 10}));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // Leaves index 0 as an empty slot while index 1 stays alive, so the loop below can try a
    // negative index, an emptied one and one past the end.
    Call("mp_grid_destroy", {a});
    EXPECT_EQ(Number(Call("mp_grid_get_cell", {a, 0, 0})), -1);
    for (double bad : {-1.0, 0.0, 7.0}) {
        Call("mp_grid_add_cell", {bad, 0, 0});
        Call("mp_grid_add_rectangle", {bad, 0, 0, 5, 5});
        Call("mp_grid_clear_all", {bad});
        Call("mp_grid_draw", {bad});
        Call("mp_grid_destroy", {bad});
        EXPECT_EQ(Number(Call("mp_grid_get_cell", {bad, 0, 0})), -1);
        // The path is valid, so unlike a missing path a missing grid raises nothing and the call
        // just returns 0.
        EXPECT_EQ(ErrorOf("mp_grid_path", {bad, double(path), 5, 5, 15, 5, 0}, nullptr), "");
        EXPECT_EQ(Number(Call("mp_grid_path", {bad, double(path), 5, 5, 15, 5, 0})), 0);
    }
    // The lowest empty slot is reused.
    EXPECT_EQ(Number(Call("mp_grid_create", {0, 0, 4, 4, 10, 10})), 0);
    Call("mp_grid_add_cell", {b, 1, 0});
    EXPECT_EQ(Number(Call("mp_grid_get_cell", {b, 1, 0})), -1);
    // Cell (1, 0) is blocked, so the route dips through row 1. It also shows that the calls with
    // bad indices left grid 1 intact.
    EXPECT_EQ(Number(Call("mp_grid_path", {b, double(path), 5, 5, 25, 5, 0})), 1);
    EXPECT_EQ(Points(*Path_Get(path)), (Route{{5, 5}, {5, 15}, {15, 15}, {25, 15}, {25, 5}}));
    int32_t last = 0, count = 0;
    EXPECT_EQ(MotionGrid_CountLive(&last, &count), 2);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(count, 2);
}

TEST_F(MotionPlanningTest, GridsBlockActiveInstancesAndCopyIntoDsGrids)
{
    Make(kPost, 40, 0);   // cells (2..3, 0) of a 20-pixel grid
    CInstance* ring = Make(kRing, 0, 40);
    CInstance* off = Make(kPost, 60, 60);
    off->Deactivate();
    // Run a frame after deactivating so that the instance leaves the active list before the grid
    // collects instances.
    Frame();
    // The grid covers 0 to 63 on both axes in cells of 8 pixels. A post at 40 to 56 takes columns
    // 5 and 6, as 40 / 8 = 5 and 55 / 8 is 6 after cutting. The wall at (100, 100) lies outside
    // it.
    const double grid = Number(Call("mp_grid_create", {0, 0, 8, 8, 8, 8}));
    // Bounding boxes only: the ring blocks its whole box, the wall its own.
    Call("mp_grid_add_instances", {grid, -3, 0}, ball_);
    // Reads grid 0 directly, which is the index the create call above gets because no grid exists
    // before it.
    auto blocked = [&](int c, int r) { return MotionGrid_GetCell(0, c, r) == -1; };
    EXPECT_TRUE(blocked(0, 0));                       // the ball at (0, 0)
    EXPECT_TRUE(blocked(5, 0) && blocked(6, 0));      // the post 40..56
    EXPECT_FALSE(blocked(7, 0));
    EXPECT_TRUE(blocked(0, 5) && blocked(1, 6));      // the ring 0..16 x 40..56
    EXPECT_FALSE(blocked(7, 7));                      // deactivated post at 60..76
    EXPECT_FALSE(blocked(2, 5));
    // With its precise mask the ring leaves the cell over its hole free.
    Call("mp_grid_clear_all", {grid});
    // Shifted by half a cell so that one cell fits wholly inside the hole, which spans 2 to 13
    // across and 42 to 53 down. Cells (0, 0) and (2, 2) reach over the ring's corners.
    MotionGrid big(-4, 36, 3, 3, 8, 8);
    big.AddInstances(ring, true);
    EXPECT_EQ(big.GetCell(1, 1), 0);   // 4..11 x 44..51, inside the hole
    EXPECT_EQ(big.GetCell(0, 0), -1);
    EXPECT_EQ(big.GetCell(2, 2), -1);
    // Naming one object marks only its instances, so the cell under the ball stays free this time.
    Call("mp_grid_add_instances", {grid, kRing, 0}, ball_);
    EXPECT_TRUE(blocked(0, 5) && blocked(1, 6));
    EXPECT_FALSE(blocked(0, 0));

    // Copy into a ds_grid: cell (c, r) row by row.
    const int32_t ds = DsGrid_Create(8, 8);
    // One row short of the motion grid, to bring out the size error.
    const int32_t small = DsGrid_Create(8, 7);
    Call("mp_grid_to_ds_grid", {grid, double(ds)});
    // Checking both (0, 5) and (5, 0) would expose swapped columns and rows: only the first is
    // under the ring.
    EXPECT_EQ(DsGridTable.Get(ds)->Cell(0, 5)->val, -1);
    EXPECT_EQ(DsGridTable.Get(ds)->Cell(5, 0)->val, 0);
    EXPECT_EQ(ErrorOf("mp_grid_to_ds_grid", {grid, double(small)}, nullptr),
              "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    EXPECT_EQ(ErrorOf("mp_grid_to_ds_grid", {grid, 99}, nullptr), "Invalid source or destination grid");
    EXPECT_EQ(ErrorOf("mp_grid_to_ds_grid", {5, double(ds)}, nullptr), "Invalid source or destination grid");
    // Leaving out the destination gives the same message as an index with no grid behind it.
    EXPECT_EQ(ErrorOf("mp_grid_to_ds_grid", {grid}, nullptr), "Invalid source or destination grid");
}

} // namespace
