/*
 * Runs whole collision passes over small rooms and compares the events raised, in order, through a
 * trace that the objects' event code writes. Moved instances are queued in CollisionCheckList;
 * HandleCollision queries them against the collision tree, gathers pairs and resolves them.
 * Objects enter the tree when events, solidity or a query call for it, and several tests check
 * just that. The tree, its flags and the trace are global, so the fixture and the tests reset
 * them.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "object/collision_pass.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/instance_bbox.h"
#include "object/object.h"
#include "object/object_table.h"
#include "room/run_collision.h"
#include "value/builtin_function_table.h"
#include "sprite_instance_fixture.h"

namespace {

// Called from the "bounce" event code. It turns self around in the middle of a pass, which the
// solid handling has to notice afterwards.
void Reverse(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    InitUndefined(result);
    self->SetHSpeed(-self->i_hspeed);
}

// These are positions in b.objects, and the event lists name their partners by them.
enum : int32_t { kMover = 0, kBlock = 1, kPlain = 2, kWall = 3, kBouncer = 4, kAnimated = 5 };

// Objects: "mover" and "block" have collision events with each other;
// "plain" has none; "wall" is solid and met by "mover" and "bouncer";
// "bouncer" reverses its horizontal speed when it meets a wall; "animated"
// has a two-frame precise sprite and an event with "block".
class CollisionPassTest : public SpriteInstanceTest {
protected:
    void SetUp() override
    {
        SpriteInstanceTest::SetUp();
        GameBuilder b;
        TraceCode(b, "mover_block", "mover>block");
        TraceCode(b, "block_mover", "block>mover");
        TraceCode(b, "mover_wall", "mover>wall");
        TraceCode(b, "animated_block", "animated>block");
        // Registered before loading, because the code added next calls it by name.
        AddBuiltinFunction("reverse", Reverse, 0);
        // The call leaves its undefined result on the stack, so it is popped before the exit.
        b.AddCode("bounce", "call.i reverse 0\npopz.v\nexit.i\n");
        ObjectDesc mover = Obj("mover", -1, {{4, kBlock, "mover_block"}, {4, kWall, "mover_wall"}});
        ObjectDesc block = Obj("block", -1, {{4, kMover, "block_mover"}});
        ObjectDesc plain = Obj("plain");
        ObjectDesc wall = Obj("wall");
        wall.solid = true;
        ObjectDesc bouncer = Obj("bouncer", -1, {{4, kWall, "bounce"}});
        ObjectDesc animated = Obj("animated", -1, {{4, kBlock, "animated_block"}});
        for (ObjectDesc* o : {&mover, &block, &plain, &wall, &bouncer})
            o->sprite = 0;
        animated.sprite = 1;
        b.objects = {mover, block, plain, wall, bouncer, animated};
        // A ring with an empty middle, so its box and its precise shape differ.
        SpriteDesc ring = MakeSprite("ring", 4, 4, 0, 0, {"####", "#..#", "#..#", "####"});
        ring.frames = 2;
        // The second frame gets a copy of the first mask. The shape doesn't change; what counts is
        // that there are two frames.
        ring.masks.push_back(ring.masks[0]);
        b.sprites = {MakeSprite("box", 10, 10, 0, 0), ring};
        LoadWithSprites(b);
        // Built from the objects' events, so the game must have been loaded by now.
        BuildEventObjectLists();
    }
    void TearDown() override
    {
        SpriteInstanceTest::TearDown();
        // The tree and its flag outlive the fixture; without this the next test would start with
        // what this one left in them.
        delete ActiveCollisionTree;
        ActiveCollisionTree = nullptr;
        TreeHoldsAllObjects = false;
    }

    // An instance entering the room the way creation puts it there.
    CInstance* Enter(int32_t object, float x, float y)
    {
        CInstance* i = Spawn(object, x, y);
        i->RefreshCollision();
        return i;
    }
    // Joins the entries and empties the trace, so each call shows what happened since the one
    // before.
    static std::string Trace()
    {
        std::string text;
        for (const std::string& t : trace)
            text += t + ";";
        trace.clear();
        return text;
    }
    // Builds an expected entry in the form that Trace gives: text, "@", instance id and ";".
    static std::string At(const char* text, const CInstance* i) { return std::string(text) + "@" + std::to_string(i->i_id) + ";"; }
};

TEST_F(CollisionPassTest, PairsRaiseTheirEventsBothWaysOncePerPass)
{
    // The boxes are 10 wide, so 5 to 15 and 0 to 10 overlap. The plain instance lies across both
    // but must add nothing to the trace.
    CInstance* block = Enter(kBlock, 5, 0);
    CInstance* mover = Enter(kMover, 0, 0);
    Enter(kPlain, 2, 2);
    HandleCollision();
    // Both were queued; the later one is queried first and finds the pair.
    EXPECT_EQ(Trace(), At("mover>block", mover) + At("block>mover", block));
    // The other side of a resolved pair is queued again, so touching
    // instances meet every pass.
    HandleCollision();
    // The order is reversed because the block was the one queued again, so this time it finds the
    // pair.
    EXPECT_EQ(Trace(), At("block>mover", block) + At("mover>block", mover));
    // Apart: no events, and nothing stays queued.
    mover->SetPosition(-20, 0);
    // The mover now spans -20 to -10, well clear of the block at 5.
    HandleCollision();
    EXPECT_EQ(Trace(), "");
    // The pass with no contact must empty the queue, or resting instances would be queried
    // forever.
    EXPECT_EQ(CollisionCheckList.first, nullptr);
    HandleCollision();
    EXPECT_EQ(Trace(), "");
    // From -3 the mover reaches 7 and overlaps again. Moving it puts it in the queue, so its event
    // comes first once more.
    mover->SetPosition(-3, 0);
    HandleCollision();
    EXPECT_EQ(Trace(), At("mover>block", mover) + At("block>mover", block));
}

TEST_F(CollisionPassTest, ObjectsWithoutEventsForEachOtherAreNeverPaired)
{
    CInstance* a = Enter(kPlain, 0, 0);
    CInstance* b = Enter(kWall, 0, 0);
    // Both are solid now, yet without an event between the two objects solidity has no effect.
    a->m_Instflags |= INSTANCE_SOLID;
    // Both are moved so that both are queued; otherwise a missing pair would prove nothing.
    a->SetPosition(1, 0);
    b->SetPosition(2, 0);
    HandleCollision();
    EXPECT_EQ(Trace(), "");
    // Stricter than an empty trace: the pair must not even be collected.
    EXPECT_TRUE(CollisionPairBuffer.empty());
    EXPECT_EQ(a->i_x, 1.0f);
}

// The wall starts at 8 and the instance spans 0 to 10, so they overlap. Going back to -5 frees it.
// With speed 5 the next step would lead to 0 and into the wall again, so the mover stays at -5.
// The bouncer's speed is now -5, so it goes on to -10.
TEST_F(CollisionPassTest, SolidMeetingsPutInstancesBackUnlessTheEventsTurnThem)
{
    struct Case {
        int32_t object;
        float expectedX;
    } cases[] = {
        {kMover, -5},     // still heading into the wall: back where it was
        {kBouncer, -10},  // the event turned it: it moves on from there
    };
    for (const Case& c : cases) {
        Enter(kWall, 8, 0);
        CInstance* i = Enter(c.object, 0, 0);
        // No step has run, so the previous position is set by hand; it is the place to go back to.
        i->i_xprevious = -5;
        i->SetHSpeed(5);
        HandleCollision();
        EXPECT_EQ(i->i_x, c.expectedX) << c.object;
        trace.clear();
        // Rebuilds the room for the next case, so the old wall and instance are gone.
        TearDown();
        SetUp();
    }
}

TEST_F(CollisionPassTest, PairsNoLongerTouchingOrDeactivatedBeforeTheirTurnAreSkipped)
{
    CInstance* block = Enter(kBlock, 0, 0);
    CInstance* mover = Enter(kMover, 2, 0);
    CInstance* animated = Enter(kAnimated, 4, 0);
    HandleCollision();
    // The buffer keeps the pairs of the last pass. The mover and the animated instance overlap
    // too, but have no events for each other, which leaves two.
    ASSERT_EQ(CollisionPairBuffer.size(), 2u);
    trace.clear();
    // Collected again, then changed before they are resolved.
    mover->SetPosition(100, 0);
    animated->m_Instflags |= INSTANCE_DEACTIVATED;
    // Resolved directly, as if an earlier event of the same pass had caused the changes. The
    // function must check contact and flags again itself.
    ResolveCollisionPair(mover, block);
    ResolveCollisionPair(animated, block);
    EXPECT_EQ(Trace(), "");
}

TEST_F(CollisionPassTest, AnimatedPreciseMasksStayQueuedWhileOneFrameSpritesLeave)
{
    CInstance* animated = Enter(kAnimated, 0, 0);
    CInstance* mover = Enter(kMover, 50, 0);
    Compute_BoundingBox(animated, false);
    // What follows depends on the precise flag, so stop if the sprite didn't set it.
    ASSERT_TRUE(animated->m_Instflags & INSTANCE_PRECISE_MASK);
    HandleCollision();
    // An animated precise mask can change shape without a move, so it has to be tested in each
    // pass. The mover's shape is fixed, and one query is enough until it moves.
    EXPECT_TRUE(CollisionCheckList.Contains(animated));
    EXPECT_FALSE(CollisionCheckList.Contains(mover));
    HandleCollision();
    EXPECT_TRUE(CollisionCheckList.Contains(animated));
}

TEST_F(CollisionPassTest, TreeQueriesMatchDirectTestsWhileInstancesMoveAndLeave)
{
    // The fixed seed repeats the same layout on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0, 400);
    std::vector<CInstance*> plains;
    for (int32_t k = 0; k < 60; ++k)
        plains.push_back(Enter(k % 2 ? kPlain : kWall, pos(rng), pos(rng)));
    // The slow reference: it tests each instance in turn, with no tree, using the same flag and
    // target filters that the query must apply.
    auto direct = [&](float x1, float y1, float x2, float y2, int32_t target) {
        std::set<CInstance*> out;
        for (CInstance* i : plains)
            if (!(i->m_Instflags & INSTANCE_SKIP_MASK) && (target == -3 || i->i_objectindex == target) &&
                i->CollisionRectangle(x1, y1, x2, y2, false))
                out.insert(i);
        return out;
    };
    for (int32_t round = 0; round < 10; ++round) {
        for (int32_t q = 0; q < 10; ++q) {
            // The corners come in any order, so x1 may be greater than x2.
            const float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
            // The cast gives both list elements one type, which the deduction in the loop needs.
            for (int32_t target : {static_cast<int32_t>(kPlain), -3}) {
                std::vector<CInstance*> found;
                Run_CollisionRectangle(nullptr, x1, y1, x2, y2, target, false, false, &found);
                // Compared as sets, since the order in which the tree finds instances doesn't
                // matter.
                EXPECT_EQ(std::set<CInstance*>(found.begin(), found.end()), direct(x1, y1, x2, y2, target))
                    << "round " << round;
            }
        }
        for (CInstance* i : plains)
            if (rng() % 3 == 0)
                i->SetPosition(pos(rng), pos(rng));
        // One instance is marked dead in each round by its flag alone, with no tree update, so the
        // query has to deal with it.
        plains[static_cast<size_t>(round)]->m_Instflags |= INSTANCE_DEAD;
    }
    // Asking for plain marks that object as queried, and asking for -3 makes the tree take in all
    // objects.
    EXPECT_TRUE(ObjectTable_Find(kPlain)->m_flags & OBJECT_COLLISION_QUERIED);
    EXPECT_TRUE(TreeHoldsAllObjects);
    for (CInstance* i : plains)
        EXPECT_TRUE(i->m_Instflags & INSTANCE_IN_TREE);
}

TEST_F(CollisionPassTest, RebuildingForgetsQueryMarks)
{
    CInstance* plain = Enter(kPlain, 0, 0);
    EXPECT_FALSE(plain->m_Instflags & INSTANCE_IN_TREE) << "no events, not solid, not queried";
    // With no list to fill, the query returns the instance itself, and on the way it brings the
    // object's instances into the tree.
    EXPECT_EQ(Run_CollisionRectangle(nullptr, 0, 0, 5, 5, kPlain, false, false, nullptr), plain);
    EXPECT_TRUE(plain->m_Instflags & INSTANCE_IN_TREE);
    RebuildCollisionTree(true);
    EXPECT_FALSE(ObjectTable_Find(kPlain)->m_flags & OBJECT_COLLISION_QUERIED);
    EXPECT_FALSE(plain->m_Instflags & INSTANCE_IN_TREE);
    // Searching the tree directly doesn't add anything to it, unlike a query, so this shows that
    // it is really empty.
    EXPECT_EQ(ActiveCollisionTree->Search({-100, -100, 100, 100}, nullptr, nullptr), 0);
    // A query puts it back.
    EXPECT_EQ(Run_CollisionRectangle(nullptr, 0, 0, 5, 5, kPlain, false, false, nullptr), plain);
}

TEST_F(CollisionPassTest, RollbackGamesMeetManagedInstancesByTheirObjectsInsteadOfTheTree)
{
    // Set before the instances enter, so that they are created as managed. The event lists were
    // built in SetUp and have to be built again to know about it.
    ObjectTable_Find(kMover)->SetManaged(true);
    g_ManagedObjectsPresent = true;
    BuildEventObjectLists();
    CollisionTree_ExcludeManaged();
    CInstance* block = Enter(kBlock, 5, 0);
    CInstance* mover = Enter(kMover, 0, 0);
    ASSERT_TRUE(mover->m_Instflags & INSTANCE_MANAGED);
    // The mover is kept out of the tree and the block stays in, so the pair can't be found by a
    // tree query for both sides.
    EXPECT_FALSE(mover->m_Instflags & INSTANCE_IN_TREE);
    EXPECT_TRUE(block->m_Instflags & INSTANCE_IN_TREE);
    // Met once per pass, by the managed pass, also while neither moves.
    for (int pass = 0; pass < 3; ++pass) {
        // The order stays the same in each pass, unlike with queued instances, where the side that
        // finds the pair alternates.
        HandleCollision();
        EXPECT_EQ(Trace(), At("mover>block", mover) + At("block>mover", block));
    }
    // Waiting for a deferred destroy, it meets nothing.
    mover->m_Instflags |= INSTANCE_PENDING_DESTROY;
    // The flag alone must stop the meeting, as the two still overlap.
    HandleCollision();
    EXPECT_EQ(Trace(), "");
    mover->m_Instflags &= ~INSTANCE_PENDING_DESTROY;
    // Leaving the rollback game puts it back into the tree.
    CollisionTree_IncludeManaged();
    EXPECT_FALSE(RollbackCollisionMode);
    EXPECT_TRUE(mover->m_Instflags & INSTANCE_IN_TREE);
    // Now the pair has to be found through the tree, with the same events as before and not twice.
    HandleCollision();
    EXPECT_EQ(Trace(), At("mover>block", mover) + At("block>mover", block));
}

} // namespace
