// Deactivating and activating instances by object, by region and all at
// once, and what the next frames' step events see of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "object/instance.h"
#include "room/room.h"
#include "sprite_room_fixture.h"

namespace {

constexpr int32_t kBox = 0, kPoint = 1, kSub = 2;
constexpr int32_t kStep = 3;

// Objects: box (a 16 x 16 block), point (no sprite), sub (a child of point,
// no sprite); each traces its step event.
class ActivationTest : public SpriteRoomTest {
protected:
    void SetUp() override
    {
        SpriteRoomTest::SetUp();
        GameBuilder b;
        b.sprites = {Block("block", 16, 16)};
        AddTracedObject(b, "box", {{kStep, 0, "box"}});
        AddTracedObject(b, "point", {{kStep, 0, "point"}});
        AddTracedObject(b, "sub", {{kStep, 0, "sub"}});
        b.objects[kBox].sprite = 0;
        b.objects[kSub].parent = kPoint;
        StartWithSprites(b);
    }

    // The step events of one frame, by instance id.
    std::vector<int32_t> SteppedInNextFrame()
    {
        trace.clear();
        Frame();
        std::vector<int32_t> ids;
        for (const std::string& t : trace)
            ids.push_back(std::stoi(t.substr(t.find('@') + 1)));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static bool Off(const CInstance* i) { return (i->m_Instflags & INSTANCE_DEACTIVATED) != 0; }
    static std::vector<int32_t> Ids(std::vector<CInstance*> instances)
    {
        std::vector<int32_t> ids;
        for (CInstance* i : instances)
            ids.push_back(i->i_id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(ActivationTest, ByObjectWithChildObjects)
{
    CInstance* box = Make(kBox, 0, 0);
    CInstance* point = Make(kPoint, 100, 100);
    CInstance* sub = Make(kSub, 200, 200);
    Call("instance_deactivate_object", {kPoint});
    Call("instance_deactivate_object", {kPoint});
    EXPECT_TRUE(Off(point));
    EXPECT_TRUE(Off(sub));
    EXPECT_FALSE(Off(box));
    EXPECT_EQ(std::count(g_PendingActivationList.begin(), g_PendingActivationList.end(), point), 1);

    EXPECT_EQ(SteppedInNextFrame(), Ids({box}));
    EXPECT_EQ(CurrentRoom->deactivatedInstances.count, 2);
    EXPECT_EQ(Call("instance_number", {kPoint}).val, 0);
    EXPECT_EQ(Call("instance_exists", {double(sub->i_id)}).val, 0);

    Call("instance_activate_object", {kPoint});   // the child object's instance too
    EXPECT_FALSE(Off(sub));
    EXPECT_EQ(SteppedInNextFrame(), Ids({box, point, sub}));
    EXPECT_EQ(CurrentRoom->deactivatedInstances.count, 0);

    // By id, by self and by other.
    Call("instance_deactivate_object", {-3});
    Call("instance_activate_object", {double(box->i_id)});
    Call("instance_activate_object", {-1}, point);
    Call("instance_activate_object", {-2}, point, sub);
    EXPECT_FALSE(Off(box) || Off(point) || Off(sub));
    Call("instance_deactivate_object", {-1}, sub);
    EXPECT_EQ(SteppedInNextFrame(), Ids({box, point}));
}

TEST_F(ActivationTest, DeactivateRegionTestsBoxesWithEdgesOverlapping)
{
    CInstance* inside = Make(kBox, 0, 0);
    CInstance* touching = Make(kBox, 50, 50);   // its corner is the region's corner
    CInstance* beside = Make(kBox, 51, 0);
    CInstance* point = Make(kPoint, 20, 20);
    Call("instance_deactivate_region", {0, 0, 50, 50, 1, 0});
    EXPECT_EQ(SteppedInNextFrame(), Ids({beside}));
    EXPECT_TRUE(Off(inside) && Off(touching) && Off(point));

    Call("instance_activate_all", {});
    EXPECT_EQ(SteppedInNextFrame(), Ids({inside, touching, beside, point}));

    // Outside: only what lies entirely beside the region; called by one of
    // those with notme, the caller stays.
    CInstance* far = Make(kBox, 300, 300);
    Call("instance_deactivate_region", {0, 0, 50, 50, 0, 1}, far);
    EXPECT_EQ(SteppedInNextFrame(), Ids({inside, touching, point, far}));
    EXPECT_TRUE(Off(beside));
}

TEST_F(ActivationTest, ActivateRegionTestsPositionsOfInstancesWithoutSprite)
{
    CInstance* edge = Make(kPoint, 50, 50);
    CInstance* out = Make(kPoint, 51, 50);
    CInstance* box = Make(kBox, 45, 45);       // 45..61: overlaps
    CInstance* boxOut = Make(kBox, 51, 20);
    Call("instance_deactivate_all", {});
    EXPECT_TRUE(SteppedInNextFrame().empty());
    Call("instance_activate_region", {0, 0, 50, 50, 1});
    EXPECT_EQ(SteppedInNextFrame(), Ids({edge, box}));
    Call("instance_activate_region", {0, 0, 50, 50, 0});
    EXPECT_EQ(SteppedInNextFrame(), Ids({edge, box, out, boxOut}));
}

TEST_F(ActivationTest, DeactivateAllSparesTheCallerOnlyWhenAsked)
{
    CInstance* a = Make(kBox, 0, 0);
    CInstance* b = Make(kPoint, 10, 10);
    Call("instance_deactivate_all", {1}, a);
    EXPECT_FALSE(Off(a));
    EXPECT_TRUE(Off(b));
    // Again within the same frame, now without sparing the caller.
    Call("instance_deactivate_all", {0}, a);
    EXPECT_TRUE(Off(a));
    Call("instance_activate_all", {});
    // Without a self no argument is read.
    Call("instance_deactivate_all", {});
    EXPECT_TRUE(Off(a) && Off(b));
    EXPECT_TRUE(SteppedInNextFrame().empty());
    // Deactivated and activated again in one frame: it never leaves.
    Call("instance_activate_object", {double(a->i_id)});
    Call("instance_deactivate_all", {1}, a);
    EXPECT_EQ(SteppedInNextFrame(), Ids({a}));
}

TEST_F(ActivationTest, DeactivateAllSeesInstancesCreatedOrLeftAloneSinceItsLastCall)
{
    CInstance* a = Make(kBox, 0, 0);
    // A region deactivation that finds nothing, then everything at once.
    Call("instance_deactivate_region", {500, 400, 10, 10, 1, 0});
    EXPECT_FALSE(Off(a));
    Call("instance_deactivate_all", {});
    EXPECT_TRUE(Off(a));
    // With nothing left to deactivate, a new instance is still seen.
    Call("instance_deactivate_all", {});
    CInstance* b = Make(kPoint, 10, 10);
    Call("instance_deactivate_all", {});
    EXPECT_TRUE(Off(b));
    EXPECT_TRUE(SteppedInNextFrame().empty());
}

TEST_F(ActivationTest, AnInstanceSwitchedBackAndForthIsCountedOnce)
{
    CInstance* point = Make(kPoint, 10, 10);
    Call("instance_deactivate_object", {kPoint});
    Frame();   // now in the room's deactivated list
    Call("instance_activate_object", {double(point->i_id)});
    Call("instance_deactivate_object", {double(point->i_id)});
    Call("instance_activate_all", {});
    EXPECT_EQ(std::count(g_PendingActivationList.begin(), g_PendingActivationList.end(), point), 1);
    EXPECT_EQ(Call("instance_number", {kPoint}).val, 1);
    EXPECT_EQ(SteppedInNextFrame(), Ids({point}));
}

} // namespace
