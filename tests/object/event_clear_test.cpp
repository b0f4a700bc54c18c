#include <gtest/gtest.h>

#include "object/object.h"
#include "object/object_parent.h"
#include "object/object_table.h"
#include "object_fixture.h"

namespace {

using EventClearTest = ObjectGameTest;

// A collision event sits under the other object's key and under the keys of
// its descendants that have no event of their own, in the object and in its
// heirs: clearing it takes it from every one of them and leaves the
// collision event with the other branch alone.
TEST_F(EventClearTest, AClearedCollisionEventLeavesEveryKeyItSatUnder)
{
    // A collides with B and with B1; B has children B1 (with child B11) and
    // B2; AChild inherits from A.
    GameBuilder b;
    TraceCode(b, "hit_b", "B");
    TraceCode(b, "hit_b1", "B1");
    b.objects = {Obj("A", -1, {{4, 1, "hit_b"}, {4, 2, "hit_b1"}}), Obj("B"), Obj("B1", 1), Obj("B2", 1),
                 Obj("B11", 2), Obj("AChild", 0)};
    LoadOrFail(b);
    CEvent* withB1 = ObjectTable_Find(0)->FindEvent(4, 2);
    ASSERT_NE(withB1, nullptr);

    EXPECT_FALSE(Object_ClearEvent(5, 4, 2));   // inherited, not AChild's own
    EXPECT_FALSE(Object_ClearEvent(0, 4, 9));
    EXPECT_TRUE(Object_ClearEvent(0, 4, 1));
    for (int32_t index : {0, 5}) {
        const CObject* o = ObjectTable_Find(index);
        EXPECT_EQ(o->FindEvent(4, 1), nullptr) << index;
        EXPECT_EQ(o->FindEvent(4, 3), nullptr) << index;   // B2
        EXPECT_EQ(o->FindEvent(4, 2), withB1) << index;
        EXPECT_EQ(o->FindEvent(4, 4), withB1) << index;    // B11
    }
    EXPECT_FALSE(Object_ClearEvent(0, 4, 1));
}

} // namespace
