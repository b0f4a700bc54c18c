/*
 * Checks EventMap, a hash map from packed event keys to event pointers, first at its growth
 * boundary, then on key packing, and last under random load against std::map. The keys come from
 * MakeEventKey, and the values are made-up pointers, so the tests need no loaded game.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "object/event_map.h"
#include "object/object.h"

namespace {

// Yields distinct non-null pointer values that are compared but not dereferenced: Tag(1) is
// address 16.
CEvent* Tag(uintptr_t n) { return reinterpret_cast<CEvent*>(n * 16); }

TEST(EventMapTest, GrowsBeforeTheSixthInsertionAndReplacesWithoutCounting)
{
    EventMap map;
    EXPECT_EQ(map.capacity, 8);
    EXPECT_EQ(map.threshold, 4);
    for (int i = 0; i < 5; ++i)
        map.Insert(MakeEventKey(3, i), Tag(i + 1));
    // Five entries still fit at threshold 4; the sixth insertion finds a count of 5 and doubles
    // the table first.
    EXPECT_EQ(map.capacity, 8);
    map.Insert(MakeEventKey(3, 5), Tag(6));
    EXPECT_EQ(map.capacity, 16);
    EXPECT_EQ(map.threshold, 9);
    EXPECT_EQ(map.count, 6);

    map.Insert(MakeEventKey(3, 2), Tag(99));
    EXPECT_EQ(map.count, 6);
    EXPECT_EQ(map.FindSlot(MakeEventKey(3, 2))->value, Tag(99));
    for (int i = 0; i < 6; ++i)
        EXPECT_GE(map.Find(MakeEventKey(3, i)), 0) << i;
}

TEST(EventMapTest, KeysCarryTypeHighAndSignedSubtypeLow)
{
    EXPECT_EQ(MakeEventKey(4, 7), 0x0000000400000007ull);
    EXPECT_EQ(MakeEventKey(7, -1), 0x00000007FFFFFFFFull);
    EXPECT_EQ(EventKeySubtype(MakeEventKey(7, -1)), -1);
    EXPECT_EQ(EventKeyType(MakeEventKey(14, 0)), 14);
}

// Random insertions and removals checked against std::map: backward-shift
// removal must leave every remaining key reachable.
TEST(EventMapTest, MatchesAReferenceMapUnderInsertAndRemove)
{
    std::mt19937 rng(7);
    EventMap map;
    std::map<EventKey, CEvent*> ref;
    for (int step = 0; step < 4000; ++step) {
        // 15 types times 40 subtypes give 600 possible keys, so 4000 steps hit present and absent
        // keys again and again.
        const EventKey key = MakeEventKey(static_cast<int32_t>(rng() % 15), static_cast<int32_t>(rng() % 40));
        if (rng() % 3 == 0) {
            const int32_t removed = map.Remove(key);
            EXPECT_EQ(removed >= 0, ref.erase(key) == 1);
        } else {
            map.Insert(key, Tag(step + 1));
            ref[key] = Tag(step + 1);
        }
        ASSERT_EQ(map.count, static_cast<int32_t>(ref.size()));
    }
    for (const auto& [key, value] : ref) {
        const EventMap::Slot* s = map.FindSlot(key);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->value, value);
    }
    int occupied = 0;
    // A nonzero hash marks a used slot, so this also catches stale slots that count misses.
    for (int32_t i = 0; i < map.capacity; ++i)
        occupied += map.slots[i].hash != 0;
    EXPECT_EQ(occupied, map.count);
}

} // namespace
