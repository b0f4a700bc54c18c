/*
 * Calls the position and place built-ins by name on a small room and compares their results as
 * text. The room has a ring with a dot inside its hole and two overlapping boxes, so the answers
 * depend on precise masks, on parent and child objects and on which instance is nearer. Each test
 * starts from a newly built room, because some of the calls move, change or destroy instances.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "game/instance_builtins.h"
#include "object/instance.h"
#include "room/run_commands.h"
#include "sprite_instance_fixture.h"
#include "value/runtime_error.h"

namespace {

// Objects: 0 "ring" (a 5 x 5 precise ring), 1 "dot" (child of ring, a precise
// pixel), 2 "box" (a 32 x 32 rectangle with its origin in the middle).
class PositionBuiltinsTest : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        RegisterInstanceFunctions();
        GameBuilder b;
        ObjectDesc ring = Obj("ring"), dot = Obj("dot", 0), box = Obj("box");
        ring.sprite = 0;
        dot.sprite = 1;
        box.sprite = 2;
        b.objects = {ring, dot, box};
        b.sprites = {MakeSprite("ring", 5, 5, 0, 0, {"#####", "#...#", "#...#", "#...#", "#####"}),
                     MakeSprite("dot", 1, 1, 0, 0, {"#"}), MakeSprite("box", 32, 32, 16, 16)};
        LoadWithSprites(b);
        ring_ = Spawn(0, 0, 0);
        dot_ = Spawn(1, 2, 2);     // in the ring's hole
        // With the origin at 16, this box covers x from 84 to 116 and the next one from 94 to 126,
        // so points between 94 and 116 hit both.
        box_ = Spawn(2, 100, 100);
        box2_ = Spawn(2, 110, 100);
        list_ = DsListTable.Insert(new DsList());
    }
    void TearDown() override
    {
        DsList_Destroy(list_);
        SpriteInstanceTest::TearDown();
    }

    CInstance *ring_, *dot_, *box_, *box2_;
    int32_t list_ = -1;
};

TEST_F(PositionBuiltinsTest, QueriesAtAPointAndAtAPlace)
{
    const double ring = ring_->i_id, dot = dot_->i_id;
    struct Case {
        const char* name;
        std::vector<double> args;
        CInstance* self;
        std::string expected;
    };
    // Asking for object 0 also matches its child, the dot. In these calls -3 matches any object,
    // and -4 is the answer when nothing is found. The value -1 finds nothing in instance_position
    // but stands for self in position_meeting.
    const std::vector<Case> cases = {
        {"instance_position", {2.2, 2.2, 0}, nullptr, RefText(dot_)},          // the hole lets the child through
        {"instance_position", {0.2, 2, -3}, nullptr, RefText(ring_)},
        {"instance_position", {2.2, 2.2, ring}, nullptr, "-4"},
        {"instance_position", {2.2, 2.2, dot}, nullptr, RefText(dot_)},
        {"instance_position", {2.2, 2.2, -1}, dot_, "-4"},                 // self names no object here
        {"instance_position", {50, 50, -3}, nullptr, "-4"},
        {"position_empty", {50, 50}, nullptr, "1"},
        {"position_empty", {0.2, 2}, nullptr, "0"},
        {"position_meeting", {2.2, 2.2, 0}, nullptr, "true"},
        {"position_meeting", {2.2, 2.2, -1}, dot_, "true"},
        {"position_meeting", {0.2, 2, 2}, nullptr, "false"},
        {"instance_place", {4, 2, -3}, dot_, RefText(ring_)},                  // onto the ring's right side
        {"instance_place", {2, 2, 0}, dot_, "-4"},                         // back in the hole, never itself
        {"instance_place", {103, 100, 2}, box_, RefText(box2_)},
        {"instance_place", {200, 200, -3}, box_, "-4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultText(CallWithNumbers(c.name, c.args, c.self)), c.expected) << c.name << " " << c.args[0] << " " << c.args[1];
    // The place queries move the caller to the tested spot, so its own position has to be back
    // afterwards.
    EXPECT_EQ(dot_->i_x, 2);   // trial placements are undone
    EXPECT_EQ(box_->i_x, 100);
}

TEST_F(PositionBuiltinsTest, ListFormsFillTheListNearestFirstWhenOrdered)
{
    const double list = list_;
    // Both boxes are 5 units from x = 105, so this order says nothing about distance. The next
    // call uses x = 112, which is 2 from box2 and 12 from box, and its last argument, 1, puts the
    // nearer one first.
    EXPECT_EQ(ResultText(CallWithNumbers("instance_position_list", {105, 100, 2, list})), "2");
    EXPECT_EQ(ListText(list_), RefText(box_) + ";" + RefText(box2_) + ";");
    // The list is emptied between calls so that the text compared holds the hits of one call.
    DsListTable.Get(list_)->Clear();
    EXPECT_EQ(ResultText(CallWithNumbers("instance_position_list", {112, 100, 2, list, 1})), "2");
    EXPECT_EQ(ListText(list_), RefText(box2_) + ";" + RefText(box_) + ";");
    DsListTable.Get(list_)->Clear();
    EXPECT_EQ(ResultText(CallWithNumbers("instance_place_list", {4, 2, -3, list, 1}, dot_)), "1");
    EXPECT_EQ(ListText(list_), RefText(ring_) + ";");
    EXPECT_EQ(ResultText(CallWithNumbers("instance_place_list", {500, 500, -3, list, 0}, box_)), "0");

    RuntimeErrorsSuppressed = true;
    // No list has this id, so the call raises an error and returns undefined instead of a count.
    const RValue r = CallWithNumbers("instance_position_list", {105, 100, 2, list + 7});
    EXPECT_TRUE(RuntimeErrorRaised);
    EXPECT_EQ(KindOf(r), VALUE_UNDEFINED);
    RuntimeErrorsSuppressed = false;
}

TEST_F(PositionBuiltinsTest, PositionActionsAndSpriteSetting)
{
    // The point lies in the ring's hole, so the dot changes while the ring, whose bounds also
    // contain the point, keeps its object.
    CallWithNumbers("position_change", {2.2, 2.2, 2, 0});
    EXPECT_EQ(dot_->i_objectindex, 2);
    EXPECT_EQ(ring_->i_objectindex, 0);
    CallWithNumbers("position_destroy", {105, 100});
    // Destroyed instances are marked and not freed at once, which is why their flags can still be
    // read here.
    EXPECT_TRUE(box_->m_Instflags & INSTANCE_DEAD);
    EXPECT_TRUE(box2_->m_Instflags & INSTANCE_DEAD);
    EXPECT_FALSE(ring_->m_Instflags & INSTANCE_DEAD);

    RuntimeErrorsSuppressed = true;
    // Object 9 does not exist, so the instance at this point must keep the object it has.
    CallWithNumbers("position_change", {0.2, 2, 9, 0});
    EXPECT_TRUE(RuntimeErrorRaised);
    EXPECT_EQ(ring_->i_objectindex, 0);
    // Cleared so that the next check sees an error from Run_SetSprite and not the one before.
    // Sprite 3 is the first index past the three loaded.
    RuntimeErrorRaised = false;
    Run_SetSprite(ring_, 3);
    EXPECT_TRUE(RuntimeErrorRaised);
    EXPECT_EQ(ring_->i_spriteindex, 0);
    RuntimeErrorsSuppressed = false;
    Run_SetSprite(ring_, 2);
    EXPECT_EQ(ring_->i_spriteindex, 2);
    // On the ring at (0, 0) the box reaches from -16 to 16, so it covers this point; the 5 x 5
    // ring sprite starts at 0 and would miss it.
    EXPECT_TRUE(ring_->CollisionPoint(-10, -10, true));   // the box sprite, origin in the middle
}

} // namespace
