// The collision tree of a running room: instances created in the room enter
// it, the removal of many dead instances at once builds it again, and the
// frame's collision pass finds the instances that remain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/collision_pass.h"
#include "object/instance.h"
#include "room/room_instances.h"
#include "room/run_collision.h"
#include "sprite_room_fixture.h"

namespace {

constexpr int32_t kCrowd = 0;

// "crowd": a 10 x 10 block with a collision event with its own kind.
class CollisionRoomTest : public SpriteRoomTest {
protected:
    void SetUp() override
    {
        SpriteRoomTest::SetUp();
        GameBuilder b;
        b.sprites = {Block("block", 10, 10)};
        TraceCode(b, "crowd_crowd", "meet");
        ObjectDesc crowd;
        crowd.name = "crowd";
        crowd.sprite = 0;
        crowd.events = {{4, kCrowd, "crowd_crowd"}};
        b.objects = {crowd};
        StartWithSprites(b);
    }

    static int32_t TreeEntries()
    {
        return ActiveCollisionTree->Search({-1e6f, -1e6f, 1e6f, 1e6f}, nullptr, nullptr);
    }
};

TEST_F(CollisionRoomTest, ManyDeadInstancesAtOnceRebuildTheTree)
{
    std::vector<CInstance*> crowd;
    for (int32_t k = 0; k < 300; ++k)
        crowd.push_back(Make(kCrowd, static_cast<float>(k % 30) * 20, static_cast<float>(k / 30) * 20));
    EXPECT_EQ(TreeEntries(), 300);
    for (int32_t k = 0; k < 260; ++k)
        Instance_MarkDead(crowd[static_cast<size_t>(k)]);
    Room_RemoveDeadInstances(false);
    EXPECT_EQ(TreeEntries(), 40);
    // The survivors are found where they stand and meet when they touch.
    std::vector<CInstance*> found;
    Run_CollisionRectangle(nullptr, 0, 0, 600, 600, kCrowd, false, false, &found);
    EXPECT_EQ(found.size(), 40u);
    crowd[299]->SetPosition(crowd[298]->i_x + 5, crowd[298]->i_y);
    trace.clear();
    Frame();
    EXPECT_EQ(trace.size(), 2u);
}

TEST_F(CollisionRoomTest, AFewDeadInstancesLeaveTheTreeOneByOne)
{
    CInstance* a = Make(kCrowd, 0, 0);
    CInstance* b = Make(kCrowd, 100, 0);
    const CollisionTree* before = ActiveCollisionTree;
    Instance_MarkDead(a);
    Room_RemoveDeadInstances(false);
    EXPECT_EQ(ActiveCollisionTree, before);
    EXPECT_EQ(TreeEntries(), 1);
    EXPECT_EQ(Run_CollisionPoint(nullptr, 105, 5, -3, false, false, nullptr), b);
}

} // namespace
