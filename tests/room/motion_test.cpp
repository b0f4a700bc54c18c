// Placement and movement built-ins against solid and non-solid instances
// with rectangle masks in a running room.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/math_builtins.h"
#include "object/instance.h"
#include "room/run_motion.h"
#include "sprite_room_fixture.h"
#include "value/ref_array.h"
#include "value/runtime_error.h"

namespace {

constexpr int32_t kWall = 0, kBall = 1, kPost = 2, kBrick = 3, kRing = 4;

// Objects: wall (solid 16 x 16 block), ball (8 x 8), post (a 16 x 16 block,
// not solid), brick (a solid child of wall), ring (a solid 16 x 16 ring two
// pixels thick, with a precise mask). One wall stands at (100, 100)
// and one post at (200, 100); the ball is moved by each case.
class MotionTest : public SpriteRoomTest {
protected:
    void SetUp() override
    {
        SpriteRoomTest::SetUp();
        GameBuilder b;
        SpriteDesc ring = Block("ring", 16, 16);
        ring.maskKind = 1;
        const std::string full(16, '#'), sides = "##" + std::string(12, '.') + "##";
        ring.masks = {{full, full, sides, sides, sides, sides, sides, sides, sides, sides, sides, sides, sides, sides,
                       full, full}};
        b.sprites = {Block("block", 16, 16), Block("ball", 8, 8), ring};
        ObjectDesc wall, ball, post, brick, ringObject;
        wall.name = "wall";
        wall.sprite = 0;
        wall.solid = true;
        ball.name = "ball";
        ball.sprite = 1;
        post.name = "post";
        post.sprite = 0;
        brick.name = "brick";
        brick.sprite = 0;
        brick.solid = true;
        brick.parent = kWall;
        ringObject.name = "ring";
        ringObject.sprite = 2;
        ringObject.solid = true;
        b.objects = {wall, ball, post, brick, ringObject};
        StartWithSprites(b);
        wall_ = Make(kWall, 100, 100);
        post_ = Make(kPost, 200, 100);
        ball_ = Make(kBall, 0, 0);
        ASSERT_NE(ball_, nullptr);
    }

    void Put(float x, float y, float hspeed = 0, float vspeed = 0)
    {
        ball_->SetPosition(x, y);
        ball_->i_xprevious = x;
        ball_->i_yprevious = y;
        ball_->SetHSpeed(hspeed);
        ball_->SetVSpeed(vspeed);
    }
    static double Number(const RValue& v) { return KindOf(v) == VALUE_REAL ? v.val : -999; }

    CInstance *wall_ = nullptr, *post_ = nullptr, *ball_ = nullptr;
};

TEST_F(MotionTest, PlaceTestsCountTheRightInstances)
{
    CInstance* brick = Make(kBrick, 300, 100);
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    const std::vector<Case> cases = {
        {"place_free", {92, 100}, 1},       // touching the wall's left edge is not meeting it
        {"place_free", {93, 100}, 0},
        {"place_free", {195, 100}, 1},      // the post is not solid
        {"place_empty", {195, 100}, 0},     // but it is an instance
        {"place_empty", {195, 100, kWall}, 1},
        {"place_empty", {93, 100, kWall}, 0},
        {"place_empty", {295, 100, kWall}, 0},   // the brick descends from wall
        {"place_empty", {295, 100, kPost}, 1},
        {"place_empty", {93, 100, double(wall_->i_id)}, 0},
        {"place_meeting", {93, 100, kWall}, 1},
        {"place_meeting", {93, 100, kPost}, 0},
        {"place_meeting", {93, 100, -4}, 0},
        {"place_meeting", {93, 100, -3}, 1},
        {"place_meeting", {0, 0, -1}, 0},       // self never meets itself
        {"place_meeting", {295, 100, double(brick->i_id)}, 1},
    };
    for (const Case& c : cases) {
        Put(0, 0);
        EXPECT_EQ(Number(Call(c.name, c.args, ball_)), c.expected) << c.name << " " << c.args[0];
        EXPECT_EQ(ball_->i_x, 0);   // the trial placement is undone
    }
    // Inside the ring's hole the ball meets nothing; over its side it does.
    Make(kRing, 400, 100);
    EXPECT_EQ(Number(Call("place_free", {404, 104}, ball_)), 1);
    EXPECT_EQ(Number(Call("place_free", {401, 104}, ball_)), 0);
    EXPECT_EQ(Number(Call("place_empty", {404, 106, kRing}, ball_)), 1);
    EXPECT_EQ(Number(Call("place_meeting", {404, 107, kRing}, ball_)), 1);
    // A solid instance is free where it stands: it never meets itself.
    EXPECT_EQ(Number(Call("place_free", {100, 100}, wall_)), 1);
    EXPECT_EQ(Number(Call("place_empty", {100, 100}, wall_)), 1);
}

TEST_F(MotionTest, PlaceFreeFollowsWallsThatMovedOrWereSwitchedOff)
{
    wall_->SetPosition(400, 400);
    EXPECT_EQ(Number(Call("place_free", {93, 100}, ball_)), 1);
    EXPECT_EQ(Number(Call("place_free", {395, 400}, ball_)), 0);
    wall_->Deactivate();
    EXPECT_EQ(Number(Call("place_free", {395, 400}, ball_)), 1);
    wall_->Activate();
    CInstance* brick = Make(kBrick, 500, 300);
    EXPECT_EQ(Number(Call("place_free", {495, 300}, ball_)), 0);
    brick->Deactivate();
    Frame();   // the brick leaves the active list
    EXPECT_EQ(Number(Call("place_free", {495, 300}, ball_)), 1);
    EXPECT_EQ(Number(Call("place_free", {395, 400}, ball_)), 0);
}

TEST_F(MotionTest, SnappingAndSnappedTests)
{
    struct Case {
        float x, y, hsnap, vsnap, newX, newY;
    };
    const Case cases[] = {
        {25, 35, 10, 10, 20, 40},   // halves go to the even multiple
        {25, 7, 0, 4, 25, 8},
        {13, 13, -1, 5, 13, 15},
        {-25, 45, 10, 10, -20, 40},
    };
    for (const Case& c : cases) {
        Put(c.x, c.y);
        Call("move_snap", {c.hsnap, c.vsnap}, ball_);
        EXPECT_EQ(ball_->i_x, c.newX) << c.x;
        EXPECT_EQ(ball_->i_y, c.newY) << c.y;
    }
    Put(48, 50);
    EXPECT_EQ(Number(Call("place_snapped", {16, 16}, ball_)), 0);
    EXPECT_EQ(Number(Call("place_snapped", {16, 0}, ball_)), 1);   // a snap of 0 ignores the axis
    EXPECT_EQ(Number(Call("place_snapped", {0, 25}, ball_)), 1);
    Put(48.0005f, 50);
    EXPECT_EQ(Number(Call("place_snapped", {16, 0}, ball_)), 1);   // within 0.001
}

TEST_F(MotionTest, ContactAndOutsideSteps)
{
    struct Case {
        const char* name;
        float x, y;
        std::vector<double> args;
        float newX, newY;
    };
    const std::vector<Case> cases = {
        {"move_contact_solid", 50, 100, {0, 0}, 92, 100},     // stops touching the wall
        {"move_contact_solid", 50, 100, {0, 10}, 60, 100},
        {"move_contact_solid", 50, 100, {0, 2.5}, 52, 100},   // 2.5 steps round to 2
        {"move_contact_solid", 50, 100, {180, 0}, -950, 100}, // nothing in the way: 1000 steps
        {"move_contact_solid", 95, 100, {0, 0}, 95, 100},     // starts in the wall: stays
        {"move_contact_solid", 50, 100, {0, NAN}, 50, 100},   // no number of steps
        {"move_contact_solid", 50, 100, {0, 1e30}, 92, 100},  // as many as there are room for
        {"move_contact_solid", 150, 100, {0, 0}, 1150, 100},  // passes through the post
        {"move_contact_all", 150, 100, {0, 0}, 192, 100},     // but not against all
        {"move_contact_solid", 104, 50, {270, 0}, 104, 92},   // down onto the wall
        {"move_outside_solid", 95, 100, {180, 0}, 92, 100},
        {"move_outside_solid", 95, 100, {180, 2}, 93, 100},   // still inside after 2 steps
        {"move_outside_solid", 50, 100, {180, 0}, 50, 100},   // already free
        {"move_outside_solid", 195, 100, {0, 0}, 195, 100},   // the post is not solid
        {"move_outside_all", 195, 100, {180, 0}, 192, 100},
    };
    for (const Case& c : cases) {
        Put(c.x, c.y);
        Call(c.name, c.args, ball_);
        EXPECT_NEAR(ball_->i_x, c.newX, 1e-3) << c.name << " from " << c.x << "," << c.y;
        EXPECT_NEAR(ball_->i_y, c.newY, 1e-3) << c.name << " from " << c.x << "," << c.y;
    }
}

TEST_F(MotionTest, BounceReversesTheBlockedComponents)
{
    struct Case {
        const char* what;
        float x, y, hspeed, vspeed;
        float newHspeed, newVspeed;
    };
    const Case cases[] = {
        {"wall on the right", 90, 104, 4, 0, -4, 0},
        {"wall on the right, moving down too", 90, 104, 4, 2, -4, 2},
        {"wall below", 104, 90, 0, 4, 0, -4},
        {"corner met only diagonally", 88, 88, 6, 6, -6, -6},
        {"nothing in the way", 300, 300, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        Put(c.x, c.y, c.hspeed, c.vspeed);
        Call("move_bounce_solid", {0}, ball_);
        EXPECT_NEAR(ball_->i_hspeed, c.newHspeed, 1e-4) << c.what;
        EXPECT_NEAR(ball_->i_vspeed, c.newVspeed, 1e-4) << c.what;
    }
    // Against the post only the variant against all instances bounces.
    Put(190, 104, 4, 0);
    Call("move_bounce_solid", {0}, ball_);
    EXPECT_EQ(ball_->i_hspeed, 4);
    Call("move_bounce_all", {0}, ball_);
    EXPECT_EQ(ball_->i_hspeed, -4);
    // Standing in the wall, the ball first goes back to its previous place.
    Put(80, 104, 4, 0);
    ball_->SetPosition(95, 104);
    Call("move_bounce_solid", {0}, ball_);
    EXPECT_EQ(ball_->i_x, 80);
    EXPECT_EQ(ball_->i_hspeed, 4);
}

TEST_F(MotionTest, AdvancedBounceSearchesBothWays)
{
    // Touching the wall, moving right: every point with a rightward part is
    // blocked, straight up and down are free, so the new direction is
    // (90 + -90 + 180 - 0) = 180.
    Put(92, 104);
    Call("motion_set", {0, 4}, ball_);
    Call("move_bounce_solid", {1}, ball_);
    EXPECT_NEAR(ball_->i_direction, 180, 1e-4);
    EXPECT_NEAR(ball_->i_hspeed, -4, 1e-4);
    // With nothing around the motion is kept.
    Put(300, 300);
    Call("motion_set", {45, 4}, ball_);
    Call("move_bounce_solid", {1}, ball_);
    EXPECT_NEAR(ball_->i_direction, 45, 1e-4);
    EXPECT_NEAR(ball_->i_speed, 4, 1e-4);
}

TEST_F(MotionTest, WrapAroundTheRoom)
{
    struct Case {
        float x, y;
        std::vector<double> args;   // horizontal, vertical, margin
        float newX, newY;
    };
    const std::vector<Case> cases = {
        {-1, 10, {1, 0, 0}, 639, 10},
        {641, 10, {1, 0, 0}, 1, 10},
        {640, 10, {1, 0, 0}, 640, 10},   // on the edge: stays
        {-9, 10, {1, 0, 8}, 647, 10},
        {-5, 10, {1, 0, 8}, -5, 10},
        {10, 481, {0, 1, 0}, 10, 1},
        {-1, 481, {0, 1, 0}, -1, 1},     // only the chosen axis
        {-1, -1, {1, 1, 0}, 639, 479},
    };
    for (const Case& c : cases) {
        Put(c.x, c.y);
        Call("move_wrap", c.args, ball_);
        EXPECT_EQ(ball_->i_x, c.newX) << c.x << "," << c.y;
        EXPECT_EQ(ball_->i_y, c.newY) << c.x << "," << c.y;
    }
}

TEST_F(MotionTest, MotionSettersAndDistances)
{
    Put(0, 0);
    Call("move_towards_point", {30, 40, 10}, ball_);
    EXPECT_NEAR(ball_->i_direction, 306.8699f, 1e-3);
    EXPECT_NEAR(ball_->i_hspeed, 6, 1e-4);
    EXPECT_NEAR(ball_->i_vspeed, 8, 1e-4);
    Call("motion_set", {90, 4}, ball_);
    EXPECT_EQ(ball_->i_hspeed, 0);
    EXPECT_EQ(ball_->i_vspeed, -4);
    Call("motion_add", {0, 3}, ball_);
    EXPECT_EQ(ball_->i_speed, 5);
    EXPECT_NEAR(ball_->i_direction, 53.1301f, 1e-3);
    Call("motion_set", {-90, 2}, ball_);
    EXPECT_EQ(ball_->i_direction, 270);

    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    const std::vector<Case> cases = {
        {"distance_to_point", {20, 8}, 12},   // from the box's right edge (x + 8)
        {"distance_to_point", {4, 4}, 0},
        {"distance_to_point", {-3, -4}, 5},
        {"distance_to_object", {kWall}, std::sqrt(92.0 * 92 + 92 * 92)},
        {"distance_to_object", {kPost}, std::sqrt(192.0 * 192 + 92 * 92)},
        {"distance_to_object", {kBrick}, 1000000},   // no instances
        {"distance_to_object", {kBall}, 1000000},    // only self
        {"distance_to_object", {-3}, std::sqrt(92.0 * 92 + 92 * 92)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Number(Call(c.name, c.args, ball_)), c.expected, 1e-3) << c.name << " " << c.args[0];
}

TEST_F(MotionTest, RandomPlacesAreFreeInsideTheRoomAndOnTheGrid)
{
    for (int k = 0; k < 40; ++k) {
        Call("move_random", {16, 8}, ball_);
        const float x = ball_->i_x, y = ball_->i_y;
        EXPECT_EQ(std::fmod(x, 16.0f), 0) << x;
        EXPECT_EQ(std::fmod(y, 8.0f), 0) << y;
        EXPECT_GE(x, 0);
        EXPECT_LE(x, 632);
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 472);
        EXPECT_TRUE(Run_PlaceFree(ball_, x, y)) << x << "," << y;
    }
}

class MoveAndCollideTest : public MotionTest {
protected:
    // The ids in the array move_and_collide returned.
    std::vector<int32_t> Run(const std::vector<double>& args)
    {
        RValue r = Call("move_and_collide", args, ball_);
        std::vector<int32_t> ids;
        EXPECT_EQ(KindOf(r), VALUE_ARRAY);
        if (KindOf(r) != VALUE_ARRAY)
            return ids;
        RefArray* a = static_cast<RefArray*>(r.pObj);
        for (int32_t k = 0; k < a->length; ++k) {
            EXPECT_EQ(KindOf(a->items[k]), VALUE_REF);
            ids.push_back(static_cast<int32_t>(a->items[k].v64 & 0xFFFFFFFF));
        }
        FreeRValue(&r);
        return ids;
    }
};

TEST_F(MoveAndCollideTest, NothingToDo)
{
    Put(50, 104);
    EXPECT_TRUE(Run({0.000001, 0.000001, kWall, 4, 0}).empty());
    EXPECT_TRUE(Run({30, 0, -4, 4, 0}).empty());
    EXPECT_EQ(ball_->i_x, 50);
    Put(95, 104);   // starts inside the wall
    EXPECT_TRUE(Run({30, 0, kWall, 4, 0}).empty());
    EXPECT_EQ(ball_->i_x, 95);
    // No motion at all, even with an epsilon of 0, and no finite motion.
    const double epsilon = MathEpsilon;
    MathEpsilon = 0;
    Put(50, 104);
    EXPECT_TRUE(Run({0, 0, kWall, 4, 0}).empty());
    EXPECT_TRUE(Run({INFINITY, 0, kWall, 4, 0}).empty());
    MathEpsilon = epsilon;
    EXPECT_EQ(ball_->i_x, 50);
    EXPECT_EQ(ball_->i_y, 104);
}

TEST_F(MoveAndCollideTest, StopsAtAWallItCannotSlideAlong)
{
    wall_->SetImageYScale(10);   // 100..116 wide, 100..260 high
    Put(80, 150);
    EXPECT_EQ(Run({30, 0, kWall, 4, 0}), std::vector<int32_t>{wall_->i_id});
    EXPECT_EQ(ball_->i_x, 87.5);
    EXPECT_EQ(ball_->i_y, 150);
}

TEST_F(MoveAndCollideTest, SlidesInTheGivenDirection)
{
    // Without a direction the slide tries up before down at each distance
    // and gets free upwards first; told to slide down it goes down.
    const float side = 0.70710677f * 7.5f;
    Put(80, 104);
    EXPECT_EQ(Run({30, 0, kWall, 4, 0}), std::vector<int32_t>{wall_->i_id});
    EXPECT_NEAR(ball_->i_x, 87.5f + side, 1e-4);
    EXPECT_NEAR(ball_->i_y, 104 - 3 * side, 1e-4);
    Put(80, 104);
    EXPECT_EQ(Run({30, 0, kWall, 4, 0, 1}), std::vector<int32_t>{wall_->i_id});
    EXPECT_NEAR(ball_->i_x, 87.5f + side, 1e-4);
    EXPECT_NEAR(ball_->i_y, 104 + 3 * side, 1e-4);
}

TEST_F(MoveAndCollideTest, ASlidePastTheRemainingDistanceEndsTheMotion)
{
    // The first step meets wall a and slides three units up, the second
    // meets wall b and slides two units up: 7.5 further than the distance
    // given. The motion ends there rather than stepping back.
    wall_->SetPosition(90, 97);
    CInstance* b = Make(kWall, 95, 87);
    Put(80, 104);
    EXPECT_EQ(Run({30, 0, kWall, 4, 0, -1}), (std::vector<int32_t>{wall_->i_id, b->i_id}));
    const float side = 0.70710677f * 7.5f;
    EXPECT_NEAR(ball_->i_x, 80 + 2 * side, 1e-3);
    EXPECT_NEAR(ball_->i_y, 104 - 5 * side, 1e-3);
}

TEST_F(MoveAndCollideTest, MaxMoveClampsTheAxis)
{
    Put(300, 300);
    EXPECT_TRUE(Run({30, 20, kWall, 4, 0, 0, 10, 0}).empty());
    EXPECT_EQ(ball_->i_x, 310);
    EXPECT_EQ(ball_->i_y, 320);
}

TEST_F(MotionTest, ASelfThatIsNotAnInstanceIsAScriptError)
{
    RuntimeErrorsSuppressed = true;
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;   // -999: left undefined
    };
    const std::vector<Case> cases = {
        {"place_free", {0, 0}, 1},          {"place_empty", {0, 0}, 1},
        {"place_meeting", {0, 0, -3}, 0},   {"move_contact_solid", {0, 0}, -999},
        {"move_contact_all", {0, 0}, -999}, {"move_outside_solid", {0, 0}, -999},
        {"move_outside_all", {0, 0}, -999}, {"move_snap", {10, 10}, -999},
        {"move_bounce_solid", {0}, -999},   {"move_and_collide", {1, 1, -3}, -999},
        {"move_wrap", {1, 1, 0}, -999},     {"motion_set", {0, 1}, -999},
        {"move_random", {0, 0}, -999},
    };
    for (const Case& c : cases) {
        RuntimeErrorRaised = false;
        EXPECT_EQ(Number(Call(c.name, c.args, nullptr)), c.result) << c.name;
        EXPECT_TRUE(RuntimeErrorRaised) << c.name;
    }
    RuntimeErrorsSuppressed = false;
}

} // namespace
