/*
 * Exercises the chained hash table with a payload whose destructor appends its id to a shared
 * vector, so that a test can tell a deleted value from one that was merely unlinked. That vector
 * outlives the tests, so each test clears it before building its tables. The expected sequences
 * depend on bucket layout: chains are walked bucket by bucket, and within a chain in insertion
 * order.
 */
#include "core/chained_hash_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> destroyed;

struct Tracked {
    explicit Tracked(int id) : id(id) {}
    virtual ~Tracked() { destroyed.push_back(id); }
    int id;
};

}  // namespace

TEST(ChainedHashTable, KeysSharingABucketStayFindable) {
    destroyed.clear();
    ChainedHashTable<Tracked> table;
    EXPECT_EQ(table.Mask(), 511);
    // With 512 buckets, 517 is 512 + 5 and lands in the bucket of key 5, behind it in the chain.
    // Removing the head must therefore leave 517 reachable.
    table.Insert(5, new Tracked(5));
    table.Insert(517, new Tracked(517));
    table.Insert(-3, new Tracked(-3));
    EXPECT_EQ(table.BucketAt(5).head->key, 5);
    EXPECT_EQ(table.BucketAt(5).tail->key, 517);
    EXPECT_TRUE(table.Remove(5, 1));
    EXPECT_EQ(destroyed, std::vector<int>{5});
    ASSERT_NE(table.Find(517), nullptr);
    EXPECT_EQ(table.Find(517)->id, 517);
    EXPECT_EQ(table.Find(-3)->id, -3);
    EXPECT_EQ(table.Find(5), nullptr);
    EXPECT_FALSE(table.Remove(5, 1));
    EXPECT_EQ(table.Count(), 2);
}

TEST(ChainedHashTable, RemovalModes) {
    destroyed.clear();
    ChainedHashTable<Tracked> table;
    Tracked kept(1);
    table.Insert(1, &kept);
    table.Insert(2, new Tracked(2));
    table.Insert(3, new Tracked(3));
    // Mode 0 only unlinks, which is essential here because the value lives on the stack. Modes 1
    // and 3 both delete, hence 2 and 3 in the log.
    table.Remove(1, 0);
    table.Remove(2, 1);
    table.Remove(3, 3);
    EXPECT_EQ(destroyed, (std::vector<int>{2, 3}));
    EXPECT_EQ(table.Count(), 0);
}

TEST(ChainedHashTable, ReleaseGlobalObjectTableDeletesInBucketOrder) {
    destroyed.clear();
    {
        ChainedHashTable<Tracked> table;
        // 513, 1 and 1025 all fall into bucket 1 and keep their insertion order there, so they go
        // first although 2 was inserted before 1.
        for (int id : {513, 2, 1, 100001, 1025}) table.Insert(id, new Tracked(id));
        ReleaseGlobalObjectTable(table);
        EXPECT_EQ(table.Count(), 0);
        EXPECT_EQ(destroyed, (std::vector<int>{513, 1, 1025, 2, 100001}));
    }
    destroyed.clear();
    {
        ChainedHashTable<Tracked> table;
        table.Insert(7, new Tracked(7));
        // A null value still occupies a node. The release must drop that node without stopping, or
        // 9 would survive.
        table.Insert(8, nullptr);
        table.Insert(9, new Tracked(9));
        ReleaseGlobalObjectTable(table);
        EXPECT_EQ(table.Count(), 0);
        EXPECT_EQ(destroyed, (std::vector<int>{7, 9}));
    }
}

TEST(ChainedHashTable, AGrowingTableKeepsEveryKeyAndTheOrderOfEqualKeys) {
    destroyed.clear();
    ChainedHashTable<Tracked> fixed;
    ChainedHashTable<Tracked> growing(true);
    // Dense ids past the bucket count, a key given twice (the first
    // inserted is found and removed first), and ids removed along the way.
    std::vector<Tracked*> twins{new Tracked(100007), new Tracked(100007)};
    for (ChainedHashTable<Tracked>* table : {&fixed, &growing}) {
        table->Insert(100007, twins[0]);
        // This range includes 100007, so a node with a null value ends up between the two twins in
        // both tables.
        for (int id = 100000; id < 102000; ++id) table->Insert(id, nullptr);
        table->Insert(100007, twins[1]);
        for (int id = 100100; id < 100200; ++id) table->Remove(id, 0);
    }
    EXPECT_EQ(fixed.Mask(), 511);
    EXPECT_EQ(growing.Mask(), 2047);
    EXPECT_EQ(growing.Count(), fixed.Count());
    // The range starts ten ids below the inserted ones and ends ten above, so absent keys are
    // compared as well as removed ones.
    for (int id = 99990; id < 102010; ++id)
        EXPECT_EQ(growing.FindNode(id) != nullptr, fixed.FindNode(id) != nullptr) << id;
    for (ChainedHashTable<Tracked>* table : {&fixed, &growing}) {
        EXPECT_EQ(table->Find(100007), twins[0]);
        // Both tables hold the same twins, so removal must not delete them; the test does that
        // itself at the end.
        table->Remove(100007, 0);
        EXPECT_EQ(table->Find(100007), nullptr) << "the id's own node follows the first twin";
        table->Remove(100007, 0);
        EXPECT_EQ(table->Find(100007), twins[1]);
        table->Remove(100007, 0);
        EXPECT_EQ(table->Find(100007), nullptr);
    }
    for (Tracked* t : twins) delete t;
}
