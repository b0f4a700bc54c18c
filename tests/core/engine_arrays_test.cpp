/*
 * Checks the growable arrays: plain values, strings, unowned pointers, owned objects and a table
 * of reusable slots. What matters most is what happens to elements when an array shrinks, so
 * helper types log freed indices and destroyed ids in shared vectors. Tests clear these logs
 * before the part they measure.
 */
#include "core/engine_arrays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint64_t> freedIndices;

class RecordingArray : public cArray<int> {
public:
    // Only indices in range are logged, and the base class still does the work. The log fills
    // during setLength, which shows that shrinking goes through this override.
    bool FreeElement(uint64_t index) override {
        if (index < count) freedIndices.push_back(index);
        return cArray<int>::FreeElement(index);
    }
};

std::vector<int> deleted;

struct Owned {
    explicit Owned(int id) : id(id) {}
    ~Owned() { deleted.push_back(id); }
    int id;
};

// The text comes from MemoryManager with room for the NUL, so the array that receives it can
// recognise and release it.
char* ManagerString(const char* text) {
    char* s = static_cast<char*>(MemoryManager::Alloc(std::strlen(text) + 1, true));
    std::strcpy(s, text);
    return s;
}

}  // namespace

TEST(EngineArrays, MemoryArrayGrowsZeroedAndInsertsInPlace) {
    cARRAY_MEMORY<int> a;
    a.setLength(0);
    EXPECT_EQ(a.items, nullptr);
    a.setLength(3);
    ASSERT_NE(a.items, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.Get(i), 0);
    for (int i = 0; i < 3; ++i) a.Set(i, 10 + i);
    a.InsertAt(0, 9);
    EXPECT_EQ(a.length, 4);
    EXPECT_EQ((std::vector<int>(a.items, a.items + 4)), (std::vector<int>{9, 10, 11, 12}));
    a.InsertAt(4, 13);  // appending at the old length
    EXPECT_EQ(a.Get(4), 13);
    a.InsertAt(7, 99);  // past the end: ignored
    EXPECT_EQ(a.length, 5);
    // Shrinking to 2 and growing back to 4 must give zeros in the last two places, not the old 11
    // and 12.
    a.setLength(2);
    a.setLength(4);
    EXPECT_EQ((std::vector<int>(a.items, a.items + 4)), (std::vector<int>{9, 10, 0, 0}));
    EXPECT_EQ(a.Get(-1), 0);
    EXPECT_EQ(a.Get(4), 0);
}

TEST(EngineArrays, StringArrayReleasesOnlyManagerOwnedText) {
    static char gameDataText[] = "from the game file";
    cARRAY_MEMORY<char*> names;
    names.setLength(3);
    names.Set(0, ManagerString("room0"));
    // This text has static storage and was not allocated by the manager, so the array may forget
    // the pointer but must not free it.
    names.Set(1, gameDataText);
    names.FreeAt(0);
    EXPECT_EQ(names.Get(0), nullptr);
    names.Set(2, ManagerString("room2"));
    names.FreeAt(1);  // only forgotten
    EXPECT_EQ(names.Get(1), nullptr);
    EXPECT_STREQ(gameDataText, "from the game file");
    names.Set(1, gameDataText);
    names.setLength(0);  // releases "room2", forgets the game text
    EXPECT_EQ(names.length, 0);
    EXPECT_EQ(names.items, nullptr);
}

TEST(EngineArrays, PointerArrayShrinkReleasesDroppedEntriesInOrder) {
    RecordingArray a;
    // The array stores addresses of locals, so dropping an entry must not delete what it points
    // to.
    int x = 1, y = 2;
    a.setLength(2);
    a.Set(0, &x);
    a.Set(1, &y);
    a.setLength(5);
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(a.Get(0), &x);
    for (uint64_t i = 2; i < 5; ++i) EXPECT_EQ(a.Get(i), nullptr);
    EXPECT_EQ(a.Get(5), nullptr);
    freedIndices.clear();
    a.setLength(2);
    EXPECT_EQ(freedIndices, (std::vector<uint64_t>{2, 3, 4}));
    // Index 2 equals the count after shrinking, so it is already out of range and is refused.
    EXPECT_FALSE(a.FreeElement(2));
    a.InsertAt(0, &y);
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(a.Get(0), &y);
    EXPECT_EQ(a.Get(1), &x);
    EXPECT_EQ(a.Get(2), &y);
}

TEST(EngineArrays, OwningArrayDeletesItsElements) {
    deleted.clear();
    {
        cARRAY_STRUCTURE<Owned> rooms;
        rooms.setLength(3);
        for (int i = 0; i < 3; ++i) rooms.Set(i, new Owned(i));
        // Shrinking deletes only object 2. Clear then deletes 0 and 1 in ascending order.
        rooms.setLength(2);
        EXPECT_EQ(deleted, std::vector<int>{2});
        rooms.Clear();
        EXPECT_EQ(deleted, (std::vector<int>{2, 0, 1}));
        EXPECT_EQ(rooms.count, 0u);
        EXPECT_EQ(rooms.items, nullptr);
        // Added after Clear to show that the array is still usable, and that its destructor
        // deletes what remains at the end of the scope.
        rooms.InsertAt(0, new Owned(7));
    }
    EXPECT_EQ(deleted.back(), 7);
}

TEST(EngineArrays, SlotArrayReusesFreedSlotsAndGrowsBySteps) {
    SlotArray<int> table;
    std::vector<int> values(10);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(table.Add(&values[i]), i);
    EXPECT_EQ(table.capacity, 8);
    // The emptied slot 3 is filled before the table grows. The next add finds no gap, takes index
    // 8 and raises the capacity from 8 to 16.
    table.Set(3, nullptr);
    EXPECT_EQ(table.Add(&values[8]), 3);
    EXPECT_EQ(table.Add(&values[9]), 8);
    EXPECT_EQ(table.capacity, 16);
    EXPECT_EQ(table.count, 9);
    EXPECT_EQ(table.Get(8), &values[9]);
    // Cutting the capacity also cuts the count to 4. The next add grows by a fixed step of 8 to
    // 12, not by doubling.
    table.SetCapacity(4);
    EXPECT_EQ(table.count, 4);
    EXPECT_EQ(table.Add(&values[0]), 4);
    EXPECT_EQ(table.capacity, 12);
    table.SetCapacity(0);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.items, nullptr);
}
