// CollisionTree: the broad-phase index of instance bounding boxes, a 2D
// R-tree (Guttman, quadratic split) whose leaf entries are rectangles each
// carrying an instance pointer. Nodes hold at most 6 entries and, after a
// split or removal, at least 2. Searches report every leaf rectangle that
// overlaps a query rectangle (touching counts) or is crossed by a segment,
// in slot order depth first, and stop as soon as the callback says so.
// Nodes come from pages of 1024 with a free list, so moving an entry
// allocates nothing in steady state and the tree is freed page by page.
// The tree owns no instance; callers keep each instance in it at most once.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
struct CollisionTreeNode;

// min x, min y, max x, max y; callers pass min <= max.
struct CollisionRect {
    float minX;
    float minY;
    float maxX;
    float maxY;
};

struct CollisionTreeEntry {
    CollisionRect rect;
    CollisionTreeNode* child;   // internal nodes only
    CInstance* data;            // leaf entries only
};

inline constexpr int32_t kCollisionTreeNodeCapacity = 6;
inline constexpr int32_t kCollisionTreeMinFill = 2;

struct CollisionTreeNode {
    int32_t count;   // entries in use, packed at the front
    int32_t level;   // 0 leaf; height above the leaves otherwise
    CollisionTreeEntry entries[kCollisionTreeNodeCapacity];
};

// Inclusive overlap: rectangles that only touch overlap.
bool CollisionRect_Overlaps(const CollisionRect& a, const CollisionRect& b);
// Whether the segment (x, y)-(x + w, y + h), w >= 0, crosses the rectangle;
// the rectangle reaches one unit past its max edges in the rejection tests.
bool LineIntersectsRect(float x, float y, float w, float h, const CollisionRect& rect);

class CollisionTree {
public:
    // Called for each hit; returning false stops the search.
    using Callback = bool (*)(CInstance* instance, void* context);

    CollisionTree();
    virtual ~CollisionTree();
    CollisionTree(const CollisionTree&) = delete;
    CollisionTree& operator=(const CollisionTree&) = delete;

    // Adds an entry at level 0; true when the root split.
    bool Insert(const CollisionRect& rect, CInstance* instance);
    // Removes the leaf entry of the instance, searching only below entries
    // that overlap rect; true when no entry was found.
    bool Remove(const CollisionRect& rect, CInstance* instance);
    // Remove with rect, then, when not found, with the root's cover.
    bool RemoveAnywhere(const CollisionRect& rect, CInstance* instance);
    // Number of overlapping entries met, including the one the callback
    // stopped on; a null callback only counts.
    int32_t Search(const CollisionRect& query, Callback callback, void* context) const;
    // The same for the segment (x1, y1)-(x2, y2).
    int32_t SearchLine(float x1, float y1, float x2, float y2, Callback callback, void* context) const;
    static CollisionRect NodeCover(const CollisionTreeNode* node);
    int32_t RootLevel() const { return m_root->level; }
    const CollisionTreeNode* Root() const { return m_root; }

private:
    CollisionTreeNode* AllocNode();
    void FreeNode(CollisionTreeNode* node);
    bool InsertEntry(const CollisionTreeEntry& entry, int32_t level);
    bool InsertStep(CollisionTreeNode* node, const CollisionTreeEntry& entry, int32_t level,
                    CollisionTreeNode** sibling);
    bool AddEntry(const CollisionTreeEntry& entry, CollisionTreeNode* node, CollisionTreeNode** sibling);
    CollisionTreeNode* SplitNode(CollisionTreeNode* node, const CollisionTreeEntry& extra);
    bool RemoveStep(CollisionTreeNode* node, const CollisionRect& rect, CInstance* instance,
                    std::vector<CollisionTreeNode*>* orphans);

    // Node pages double from the first size up to the largest, so that a
    // room with few instances keeps a small tree.
    static constexpr int32_t kFirstPageSize = 16;
    static constexpr int32_t kLargestPageSize = 1024;
    std::vector<CollisionTreeNode*> m_pages;
    int32_t m_lastPageSize = kFirstPageSize;
    int32_t m_usedInLastPage = 0;
    CollisionTreeNode* m_freeList = nullptr;
    CollisionTreeNode* m_root;
};
