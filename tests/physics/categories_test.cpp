/*
 * Tests how objects are given collision categories and how two filters decide whether shapes
 * collide. The category tests describe pairs, parents and names in one global record, which the
 * installed callbacks read, and then call Assign on a table cleared for each test. Assign returns
 * a slot number or -1, and the slot's bits show which partners it accepts. The filter test stands
 * apart and needs no such setup.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "physics/collision_categories.h"
#include "physics/collision_filter.h"
#include "value/runtime_error.h"

namespace {

// Collision pairs, parents and names as a small table of objects.
struct Relations {
    // Pairs are stored with the smaller index first. Pair and Paired both sort their arguments, so
    // (1, 0) and (0, 1) are the same entry.
    std::set<std::pair<int32_t, int32_t>> pairs;
    int32_t count = 0;
    std::vector<int32_t> parents;
};
Relations g_R;

bool Paired(int32_t a, int32_t b)
{
    return g_R.pairs.count({std::min(a, b), std::max(a, b)}) != 0;
}

class CategoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_R = Relations{};
        PhysicsObjectRelations r;
        r.paired = Paired;
        r.objectCount = [] { return g_R.count; };
        // Objects past the end of the list have no parent, so tests without inheritance can leave
        // it empty.
        r.parentOf = [](int32_t o) { return o < static_cast<int32_t>(g_R.parents.size()) ? g_R.parents[o] : -1; };
        r.nameOf = [](int32_t) -> const char* { return "thing"; };
        PhysicsObjectRelations_Set(r);
        table.Clear();
    }
    void TearDown() override { PhysicsObjectRelations_Set(PhysicsObjectRelations{}); }

    static void Pair(int32_t a, int32_t b) { g_R.pairs.insert({std::min(a, b), std::max(a, b)}); }

    CollisionCategoryTable table;
};

TEST_F(CategoryTest, PartnersLinkBothWaysWhicheverBindsFirst)
{
    g_R.count = 3;
    Pair(0, 1);
    const int32_t a = table.Assign(0);
    const int32_t b = table.Assign(1);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    // The category bit is 1 shifted by the slot: slot 0 has bit 1 and slot 1 has bit 2. Object 0
    // was assigned before its partner had a slot, so the second Assign must also have added bit 2
    // to the first slot.
    EXPECT_EQ(table.slots[a].maskBits, 2u);
    EXPECT_EQ(table.slots[b].maskBits, 1u);
    // Binding again finds the same slot and changes nothing.
    EXPECT_EQ(table.Assign(0), 0);
    EXPECT_EQ(table.slots[a].maskBits, 2u);
    // An object without collision pairs gets no category.
    EXPECT_EQ(table.Assign(2), -1);
}

TEST_F(CategoryTest, SelfPairCollidesWithItsOwnInstances)
{
    g_R.count = 1;
    Pair(0, 0);
    const int32_t s = table.Assign(0);
    EXPECT_EQ(table.slots[s].maskBits, table.slots[s].categoryBits);
}

TEST_F(CategoryTest, ChildWithAsManyPairsAsItsParentSharesTheParentsSlot)
{
    // 0 parent, 1 child with the same number of pairs, 2 child with more; 3 and 4 partners.
    g_R.count = 5;
    g_R.parents = {-1, 0, 0, -1, -1};
    Pair(0, 3);
    Pair(1, 3);
    Pair(2, 3);
    Pair(2, 4);
    // The parent has one pair, with 3. Child 1 also has one and can share the slot; child 2 has
    // two, with 3 and 4, and the parent's slot would not cover the second.
    const int32_t parent = table.Assign(0);
    EXPECT_EQ(table.Assign(1), parent);
    const int32_t other = table.Assign(2);
    EXPECT_NE(other, parent);
    EXPECT_EQ(table.slots[other].objectIndex, 2);
}

TEST_F(CategoryTest, TheThirtyThirdOwnerIsRefused)
{
    g_R.count = 34;
    // Objects 0 to 32 are each paired with 33, which makes 33 owners for the 32 bits of a
    // category. Object 33 is never assigned, so it takes no slot.
    for (int32_t i = 0; i < 33; ++i) Pair(i, 33);
    for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(table.Assign(i), i);
    try {
        table.Assign(32);
        FAIL() << "no error raised";
    } catch (const HVQESException& e) {
        EXPECT_EQ(std::string(e.message), "Unable to assign a collision category for object thing.\nConsider using "
                                          "parenting to reduce collision overheads where possible.");
    }
    // With errors suppressed the refusal comes back as -1 and nothing is thrown. Both flags are
    // global and are cleared afterwards so that later tests start clean.
    RuntimeErrorsSuppressed = true;
    EXPECT_EQ(table.Assign(32), -1);
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
}

TEST(CollisionFilterTest, GroupsDecideBeforeCategories)
{
    // Each filter lists category, mask and group. Without a shared group, each mask must contain
    // the other's category: {1, 2} and {2, 1} collide because 2 & 2 and 1 & 1 are both non-zero.
    const struct {
        PhysicsFilter a, b;
        bool collide;
    } cases[] = {
        {{1, 2, 0}, {2, 1, 0}, true},
        {{1, 2, 0}, {2, 0, 0}, false},      // b's mask lacks a's category
        {{1u << 31, 1u << 31, 0}, {1u << 31, 1u << 31, 0}, true},   // the top category bit counts
        {{0, 0, 3}, {0, 0, 3}, true},       // equal positive group: always
        {{1, 2, -3}, {2, 1, -3}, false},    // equal negative group: never
        {{1, 2, 3}, {2, 1, -3}, true},      // different groups: categories
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhysicsFilter_ShouldCollide(c.a, c.b), c.collide)
            << c.a.categoryBits << "/" << c.a.maskBits << "/" << c.a.groupIndex;
}

} // namespace
