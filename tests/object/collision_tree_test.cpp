/*
 * Tests a tree of rectangles that maps boxes to instance pointers, mostly by comparing its answers
 * with plain loops over the same boxes. Search and SearchLine pass hits to a callback, and the
 * helpers gather these into sets and check the returned count. CheckNode walks the nodes from the
 * root to verify fill, levels and covering rectangles. Small hand-made trees then pin down
 * touching edges, early stop, splitting, collapsing, stale boxes and NaN input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "object/collision_tree.h"

namespace {

// The tree only stores instance pointers; these stand-ins are never read.
CInstance* Item(int32_t n)
{
    // Adding 1 keeps Item(0) from being a null pointer, and the factor 16 keeps the values
    // distinct and aligned: Item(0) is 16, Item(6) is 112.
    return reinterpret_cast<CInstance*>(static_cast<uintptr_t>(n + 1) * 16);
}

bool Collect(CInstance* instance, void* context)
{
    static_cast<std::vector<CInstance*>*>(context)->push_back(instance);
    // Returning true lets the search go on to the next hit.
    return true;
}

bool StopAtFirst(CInstance*, void*)
{
    // The hit that stops the search still counts, so a search over two matching boxes returns 1
    // with this callback.
    return false;
}

std::set<CInstance*> SearchSet(const CollisionTree& tree, const CollisionRect& q)
{
    std::vector<CInstance*> hits;
    const int32_t count = tree.Search(q, Collect, &hits);
    EXPECT_EQ(count, static_cast<int32_t>(hits.size()));
    std::set<CInstance*> unique(hits.begin(), hits.end());
    // The set would silently drop repeats, so its size is compared with the raw list.
    EXPECT_EQ(unique.size(), hits.size()) << "an entry was reported twice";
    return unique;
}

std::set<CInstance*> LineSet(const CollisionTree& tree, float x1, float y1, float x2, float y2)
{
    std::vector<CInstance*> hits;
    const int32_t count = tree.SearchLine(x1, y1, x2, y2, Collect, &hits);
    EXPECT_EQ(count, static_cast<int32_t>(hits.size()));
    return {hits.begin(), hits.end()};
}

bool Covers(const CollisionRect& outer, const CollisionRect& inner)
{
    // The comparisons are inclusive because a tight cover shares its edges with the outermost
    // children.
    return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX &&
           outer.maxY >= inner.maxY;
}

// Checks the shape of the tree below a node: levels step down by one, every
// node but the root holds 2 to 6 entries, and internal rectangles cover
// their children (NaN boxes cover nothing). Returns the number of leaf entries.
int32_t CheckNode(const CollisionTreeNode* node, bool isRoot, bool checkCovers = true)
{
    EXPECT_LE(node->count, kCollisionTreeNodeCapacity);
    if (!isRoot) {
        EXPECT_GE(node->count, kCollisionTreeMinFill);
    }
    // Level 0 is a leaf. The recursion must end here, since a child pointer is followed only above
    // that level.
    if (node->level == 0)
        return node->count;
    int32_t leaves = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const CollisionTreeEntry& e = node->entries[i];
        EXPECT_EQ(e.child->level, node->level - 1);
        if (checkCovers) {
            // The stored rectangle is compared with one recomputed from the child, so a cover left
            // too small by an insert or removal shows up, while one that is merely too large
            // passes.
            EXPECT_TRUE(Covers(e.rect, CollisionTree::NodeCover(e.child)));
        }
        leaves += CheckNode(e.child, false, checkCovers);
    }
    return leaves;
}

CollisionRect RandomRect(std::mt19937& rng)
{
    std::uniform_real_distribution<float> pos(0.0f, 1000.0f), size(0.0f, 40.0f);
    const float x = pos(rng), y = pos(rng);
    return {x, y, x + size(rng), y + size(rng)};
}

// The brute-force line test: the same rule applied to every box.
std::set<CInstance*> LineReference(const std::map<CInstance*, CollisionRect>& boxes, float x1, float y1, float x2,
                                   float y2)
{
    // LineIntersectsRect is given a start point and an extent, with the ends swapped so that w is
    // not negative. From (30,0) to (0,30) this gives x 0, y 30, w 30, h -30.
    const bool forward = x1 < x2;
    const float x = forward ? x1 : x2, y = forward ? y1 : y2;
    const float w = forward ? x2 - x1 : x1 - x2, h = forward ? y2 - y1 : y1 - y2;
    std::set<CInstance*> out;
    for (const auto& [item, rect] : boxes)
        if (LineIntersectsRect(x, y, w, h, rect))
            out.insert(item);
    return out;
}

TEST(CollisionTree, RandomInsertsRemovesAndQueriesMatchABruteForceReference)
{
    std::mt19937 rng(1234);
    CollisionTree tree;
    std::map<CInstance*, CollisionRect> boxes;
    // Numbers are not reused, so a removed pointer never comes back with another box.
    int32_t next = 0;
    for (int32_t round = 0; round < 40; ++round) {
        for (int32_t k = 0; k < 60; ++k) {
            const CollisionRect r = RandomRect(rng);
            CInstance* item = Item(next++);
            tree.Insert(r, item);
            boxes[item] = r;
        }
        // Remove about a third, some of them with a box that no longer
        // matches the one they were inserted with.
        std::vector<CInstance*> present;
        for (const auto& entry : boxes)
            present.push_back(entry.first);
        std::shuffle(present.begin(), present.end(), rng);
        for (size_t k = 0; k < present.size() / 3; ++k) {
            CInstance* item = present[k];
            // Every fourth removal passes an unrelated box and so needs RemoveAnywhere. A false
            // result means that the entry was found and removed.
            if (k % 4 == 0)
                EXPECT_FALSE(tree.RemoveAnywhere(RandomRect(rng), item));
            else
                EXPECT_FALSE(tree.Remove(boxes[item], item));
            boxes.erase(item);
        }
        EXPECT_EQ(CheckNode(tree.Root(), true), static_cast<int32_t>(boxes.size()));
        for (int32_t q = 0; q < 20; ++q) {
            CollisionRect query = RandomRect(rng);
            // Queries become 60 to 100 units wide and high, large enough to hit several boxes.
            query.maxX += 60.0f;
            query.maxY += 60.0f;
            std::set<CInstance*> expected;
            for (const auto& [item, rect] : boxes)
                if (CollisionRect_Overlaps(rect, query))
                    expected.insert(item);
            ASSERT_EQ(SearchSet(tree, query), expected) << "round " << round << " query " << q;
            // Boxes lie between 0 and 1040, so this range also yields line ends outside all of
            // them.
            std::uniform_real_distribution<float> pos(-50.0f, 1050.0f);
            const float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
            ASSERT_EQ(LineSet(tree, x1, y1, x2, y2), LineReference(boxes, x1, y1, x2, y2));
        }
    }
    // A root at level 1 reaches at most 6 * 6 = 36 entries. Each round adds 60 and removes a
    // third, which leaves about 120, so a lower root level would mean lost entries.
    EXPECT_GE(tree.RootLevel(), 2);
    for (const auto& [item, rect] : boxes)
        EXPECT_FALSE(tree.Remove(rect, item));
    // An emptied tree must shrink back to a single leaf without entries.
    EXPECT_EQ(tree.RootLevel(), 0);
    EXPECT_EQ(tree.Root()->count, 0);
}

TEST(CollisionTree, EmptyTreeTouchingBoxesAndEarlyStop)
{
    CollisionTree tree;
    EXPECT_EQ(tree.Search({0, 0, 100, 100}, StopAtFirst, nullptr), 0);
    tree.Insert({10, 10, 20, 20}, Item(0));
    tree.Insert({30, 10, 40, 20}, Item(1));
    // Sharing an edge or a corner is a hit.
    EXPECT_EQ(tree.Search({20, 20, 25, 25}, nullptr, nullptr), 1);
    // This query touches both boxes in x, but its bottom at 5 ends above their top at 10.
    EXPECT_EQ(tree.Search({20, 0, 30, 5}, nullptr, nullptr), 0);
    // A query of zero height is valid and touches the corners of both boxes. Without a callback,
    // hits are only counted.
    EXPECT_EQ(tree.Search({20, 10, 30, 10}, nullptr, nullptr), 2);
    EXPECT_EQ(tree.Search({0, 0, 100, 100}, StopAtFirst, nullptr), 1);
}

TEST(CollisionTree, ASeventhEntrySplitsTheRootAndRemovalCollapsesIt)
{
    CollisionTree tree;
    for (int32_t k = 0; k < 6; ++k)
        EXPECT_FALSE(tree.Insert({k * 10.0f, 0, k * 10.0f + 5, 5}, Item(k)));
    EXPECT_EQ(tree.RootLevel(), 0);
    // Insert returns true only when the root splits, which the first six entries do not cause.
    EXPECT_TRUE(tree.Insert({60, 0, 65, 5}, Item(6)));
    EXPECT_EQ(tree.RootLevel(), 1);
    ASSERT_EQ(tree.Root()->count, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_GE(tree.Root()->entries[i].child->count, 2);
        // Each half keeps at least 2 of the 7 entries, so the other can hold no more than 5.
        EXPECT_LE(tree.Root()->entries[i].child->count, 5);
    }
    // Removing until a child falls below 2 entries moves its rest into the
    // other child, which then becomes the root.
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_FALSE(tree.Remove({k * 10.0f, 0, k * 10.0f + 5, 5}, Item(k)));
    EXPECT_EQ(tree.RootLevel(), 0);
    // Three entries cannot give two children 2 each, so one leaf must remain however the split
    // divided them.
    EXPECT_EQ(tree.Root()->count, 3);
    EXPECT_EQ(CheckNode(tree.Root(), true), 3);
}

TEST(CollisionTree, RemovalWithAStaleBoxNeedsTheRootCover)
{
    CollisionTree tree;
    for (int32_t k = 0; k < 20; ++k)
        tree.Insert({k * 10.0f, 0, k * 10.0f + 5, 5}, Item(k));
    const CollisionRect elsewhere{500, 500, 510, 510};
    // Here true means not found: Remove looks by box, and this one lies far from every entry. The
    // next search confirms that the item is still there.
    EXPECT_TRUE(tree.Remove(elsewhere, Item(3)));
    EXPECT_EQ(tree.Search({30, 0, 35, 5}, nullptr, nullptr), 1);
    EXPECT_FALSE(tree.RemoveAnywhere(elsewhere, Item(3)));
    EXPECT_EQ(tree.Search({30, 0, 35, 5}, nullptr, nullptr), 0);
    EXPECT_TRUE(tree.RemoveAnywhere(elsewhere, Item(3)));
}

TEST(CollisionTree, NaNBoxesDoNotStopSplits)
{
    CollisionTree tree;
    const float nan = std::nanf("");
    for (int32_t k = 0; k < 50; ++k)
        tree.Insert(k % 3 == 0 ? CollisionRect{nan, nan, nan, nan} : CollisionRect{k * 1.0f, 0, k + 1.0f, 1}, Item(k));
    // Covers is false for NaN, so only fill, levels and the total are checked. Of the 50 entries,
    // 17 have NaN boxes.
    EXPECT_EQ(CheckNode(tree.Root(), true, false), 50);
}

TEST(CollisionTree, LineIntersectsRect)
{
    const CollisionRect r{10, 10, 20, 20};
    struct Case {
        float x, y, w, h;
        bool hit;
    } cases[] = {
        {0, 15, 10, 0, true},    // ends exactly on the left edge
        {0, 15, 9.9f, 0, false}, // stops short of it
        {0, 0, 30, 5, false},    // both clipped ends above the box
        {0, 20.5f, 30, 0, true}, // within the unit below max y
        {0, 21, 30, 0, false},   // a full unit below
        {20.5f, 0, 0, 30, true}, // within the unit right of max x, vertical
        {21, 0, 0, 30, false},
        {0, 0, 30, 30, true},    // the diagonal
        {0, 30, 30, -30, true},  // the other diagonal
        {12, 12, 2, 2, true},    // inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineIntersectsRect(c.x, c.y, c.w, c.h, r), c.hit) << c.x << "," << c.y << " " << c.w << "," << c.h;
}

} // namespace
