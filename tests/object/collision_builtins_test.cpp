/*
 * Calls the collision built-ins by name on three small instances whose distances from (50, 50) are
 * known. The single forms return one instance or -4, and the list forms append their finds to a
 * ds_list and return how many they added. Results are compared as text, with the expected
 * references built from the instances' ids. The fixture registers the built-ins, loads the objects
 * and owns the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "data/ds_list.h"
#include "data/ds_tables.h"
#include "game/collision_builtins.h"
#include "object/instance.h"
#include "sprite_instance_fixture.h"
#include "value/runtime_error.h"

namespace {

// The values are positions in b.objects below, so both orders must stay the same.
enum : int32_t { kThing = 0, kOther = 1, kChild = 2 };

// A 2 x 2 box sprite with its origin in the middle. Instances: p5 ("other")
// at (55, 50), p1 ("child" of "thing") at (51, 50) and p3 ("thing") at
// (47, 50): 5, 1 and 3 from (50, 50).
class CollisionBuiltinsTest : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        // CallBuiltin finds functions by name, so they have to be registered before a test runs.
        RegisterCollisionFunctions();
        GameBuilder b;
        ObjectDesc thing = Obj("thing"), other = Obj("other"), child = Obj("child", kThing);
        thing.sprite = other.sprite = child.sprite = 0;
        b.objects = {thing, other, child};
        // With the origin at (1, 1), an instance at (55, 50) has its box start at (54, 49).
        b.sprites = {MakeSprite("dot", 2, 2, 1, 1)};
        LoadWithSprites(b);
        // Created in the order 5, 1, 3, which is not the order of distance, so a sorted result
        // can't come from creation order by chance.
        p5_ = Spawn(kOther, 55, 50);
        p1_ = Spawn(kChild, 51, 50);
        p3_ = Spawn(kThing, 47, 50);
        list_ = DsListTable.Insert(new DsList());
    }
    void TearDown() override
    {
        DsList_Destroy(list_);
        SpriteInstanceTest::TearDown();
    }

    CInstance *p5_, *p1_, *p3_;
    int32_t list_ = -1;
};

TEST_F(CollisionBuiltinsTest, SingleFormsGiveTheInstanceOrNoone)
{
    // Arguments are passed as real numbers, so the instance id becomes one too.
    const double p5 = p5_->i_id;
    // A target of -3 means any object, and the last argument excludes the calling instance.
    struct Case {
        const char* name;
        std::vector<double> args;
        CInstance* self;
        std::string expected;
    };
    // The first circle is centred at y 48 with radius 1.5, so it reaches down to 49.5 and passes
    // the box's top at 49. The line cases run both ways, as direction must not matter.
    const std::vector<Case> cases = {
        {"collision_point", {55, 50, -3, 0, 0}, nullptr, RefText(p5_)},
        {"collision_point", {0, 0, -3, 0, 0}, nullptr, "-4"},
        {"collision_point", {55, 50, -3, 0, 1}, p5_, "-4"},                 // never the caller with not-me
        {"collision_point", {55, 50, p5, 0, 1}, p5_, "-4"},
        {"collision_point", {51, 50, kThing, 0, 0}, nullptr, RefText(p1_)},     // a child counts for its parent
        {"collision_rectangle", {60, 60, 53, 40, kOther, 0, 0}, nullptr, RefText(p5_)},   // corners in any order
        {"collision_rectangle", {60, 60, 53, 40, kThing, 0, 0}, nullptr, "-4"},
        {"collision_rectangle", {60, 60, 53, 40, p5, 0, 0}, nullptr, RefText(p5_)},
        {"collision_rectangle", {60, 60, 53, 40, -3, 0, 1}, p5_, "-4"},
        {"collision_circle", {55, 48, 1.5, -3, 0, 0}, nullptr, RefText(p5_)},
        {"collision_circle", {58, 50, 1.5, -3, 0, 0}, nullptr, "-4"},       // its box (56.5, 48.5) misses
        {"collision_ellipse", {53, 49, 57, 51, kOther, 0, 0}, nullptr, RefText(p5_)},
        {"collision_line", {55, 0, 55, 100, -3, 0, 0}, nullptr, RefText(p5_)},
        {"collision_line", {55, 100, 55, 0, -3, 0, 1}, p5_, "-4"},
        {"collision_line", {0, 0, 10, 10, -3, 0, 0}, nullptr, "-4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResultText(CallWithNumbers(c.name, c.args, c.self)), c.expected) << c.name << " " << c.args[0] << " " << c.args[1];
}

TEST_F(CollisionBuiltinsTest, ListFormsAppendInDistanceOrderWhenAsked)
{
    const double list = list_;
    RValue seven;
    InitReal(seven, 7);
    // An entry put in beforehand shows that the list forms append and don't clear the list first.
    DsListTable.Get(list_)->Add(&seven);
    struct Case {
        const char* name;
        std::vector<double> args;
        CInstance* self;
        std::string count;
        std::string listed;
    };
    // The last argument asks for order by distance. From (60, 50) the instances are 5, 9 and 13
    // away, which gives p5, p1, p3; measured from the middle of the line it would be p1, p3, p5.
    // The circle around (47, 50) reaches x 52, so it takes in p1 but not p5, and p3 is left out as
    // the caller.
    const std::vector<Case> cases = {
        {"collision_rectangle_list", {40, 40, 60, 60, -3, 0, 0, list, 1}, nullptr, "3",
         RefText(p1_) + ";" + RefText(p3_) + ";" + RefText(p5_) + ";"},
        {"collision_ellipse_list", {40, 45, 60, 55, -3, 0, 0, list, 1}, nullptr, "3",
         RefText(p1_) + ";" + RefText(p3_) + ";" + RefText(p5_) + ";"},
        // From the segment's first end, not its middle.
        {"collision_line_list", {60, 50, 40, 50, -3, 0, 0, list, 1}, nullptr, "3",
         RefText(p5_) + ";" + RefText(p1_) + ";" + RefText(p3_) + ";"},
        {"collision_circle_list", {47, 50, 5, -3, 0, 1, list, 1}, p3_, "1", RefText(p1_) + ";"},
        {"collision_point_list", {47, 50, kThing, 0, 0, list, 0}, nullptr, "1", RefText(p3_) + ";"},
        {"collision_point_list", {0, 0, -3, 0, 0, list, 1}, nullptr, "0", ""},
    };
    for (const Case& c : cases) {
        // The count covers the new entries and not the seven that was there already.
        EXPECT_EQ(ResultText(CallWithNumbers(c.name, c.args, c.self)), c.count) << c.name;
        EXPECT_EQ(ListText(list_), "7;" + c.listed) << c.name;
        DsList* l = DsListTable.Get(list_);
        // Back to the single seven, so that the next case starts from the same list.
        l->Clear();
        l->Add(&seven);
    }
    // The unordered rectangle list holds the same instances in tree order.
    EXPECT_EQ(ResultText(CallWithNumbers("collision_rectangle_list", {40, 40, 60, 60, kThing, 0, 0, list, 0})), "2");

    // With suppression on, the error is noted in a flag that the test can read. It is switched off
    // again at the end because it is global.
    RuntimeErrorsSuppressed = true;
    // An index without a list behind it must raise an error and leave the result undefined.
    const RValue r = CallWithNumbers("collision_line_list", {60, 50, 40, 50, -3, 0, 0, list + 7, 1});
    EXPECT_TRUE(RuntimeErrorRaised);
    EXPECT_EQ(KindOf(r), VALUE_UNDEFINED);
    RuntimeErrorsSuppressed = false;
}

} // namespace
