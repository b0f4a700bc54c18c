/*
 * Keeps instances in a balanced tree of nested rectangles, so that an area or line query visits
 * only branches whose rectangle it meets. Leaves are at level 0 and hold instance pointers; higher
 * nodes hold children with the rectangles covering them. Insertion goes down to the child that
 * grows least and splits full nodes on the way back up, while removal takes out underfilled nodes
 * and inserts their entries again at the same level. Nodes come from pages owned by the tree and
 * are recycled through a free list. Removal finds its way by rectangle, so callers should pass the
 * one used for insertion.
 */
#include "object/collision_tree.h"

#include <algorithm>

namespace {

// A split handles a full node's entries plus the one that did not fit.
constexpr int32_t kSplitTotal = kCollisionTreeNodeCapacity + 1;
// A split stops filling one group once it holds this many entries.
constexpr int32_t kSplitMostInGroup = kSplitTotal - kCollisionTreeMinFill;

float Area(const CollisionRect& r)
{
    return (r.maxX - r.minX) * (r.maxY - r.minY);
}

CollisionRect Union(const CollisionRect& a, const CollisionRect& b)
{
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
}

// Index of the child whose rectangle grows least to take r (then the
// smaller one; complete ties keep the earlier slot).
int32_t ChooseChild(const CollisionRect& r, const CollisionTreeNode* node)
{
    // A child that already contains r has growth 0, so among several such children the smallest
    // wins, which keeps large rectangles from collecting everything. The node must have at least
    // one entry, as slot 0 is returned regardless.
    int32_t best = 0;
    float bestArea = 0, bestGrowth = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const float area = Area(node->entries[i].rect);
        const float growth = Area(Union(r, node->entries[i].rect)) - area;
        if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
            best = i;
            bestArea = area;
            bestGrowth = growth;
        }
    }
    return best;
}

// One side of a split in progress, with the cover and its area kept current so that growth can be
// computed cheaply.
struct SplitGroup {
    int32_t count = 0;
    CollisionRect cover{};
    float area = 0;

    void Take(const CollisionRect& r)
    {
        // The first rectangle replaces the cover; a union with the initial zero rectangle would
        // stretch the group to the origin.
        cover = count == 0 ? r : Union(cover, r);
        area = Area(cover);
        ++count;
    }
};

// Quadratic partition of the entries of a full node and one more into two
// groups of 2 to 5 entries; group[k] receives 0 or 1.
void Partition(const CollisionTreeEntry* entries, int32_t group[kSplitTotal])
{
    std::fill(group, group + kSplitTotal, -1);
    CollisionRect all = entries[0].rect;
    float areas[kSplitTotal];
    for (int32_t i = 0; i < kSplitTotal; ++i) {
        all = Union(all, entries[i].rect);
        areas[i] = Area(entries[i].rect);
    }
    // Starts below the waste expected of any pair. Seeds 0 and 1 remain valid defaults if no
    // comparison succeeds, as with NaN.
    float worst = -Area(all) - 1.0f;
    int32_t seed0 = 0, seed1 = 1;
    for (int32_t i = 0; i < kSplitTotal - 1; ++i)
        for (int32_t j = i + 1; j < kSplitTotal; ++j) {
            // Waste is the area a pair would cover without using it: two unit squares spanning 10
            // by 1 together waste 10 - 1 - 1 = 8. The most wasteful pair is the worst to keep
            // together, so it seeds the two groups.
            const float waste = Area(Union(entries[i].rect, entries[j].rect)) - areas[i] - areas[j];
            if (waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
            }
        }
    SplitGroup groups[2];
    auto assign = [&](int32_t k, int32_t g) {
        group[k] = g;
        groups[g].Take(entries[k].rect);
    };
    assign(seed0, 0);
    assign(seed1, 1);
    // Stops once a group is so full that the remaining entries are just what the other needs to
    // reach the minimum fill.
    while (groups[0].count + groups[1].count < kSplitTotal && groups[0].count < kSplitMostInGroup &&
           groups[1].count < kSplitMostInGroup) {
        float biggest = -1.0f;
        int32_t choice = -1, choiceGroup = 0;
        for (int32_t k = 0; k < kSplitTotal; ++k) {
            if (group[k] >= 0)
                continue;
            const float growth0 = Area(Union(entries[k].rect, groups[0].cover)) - groups[0].area;
            const float growth1 = Area(Union(entries[k].rect, groups[1].cover)) - groups[1].area;
            // The entry with the strongest preference is placed first, before the covers grow.
            // Growths of 2 and 30 give a difference of 28 in favour of group 0; equal differences
            // go to the entry whose preferred group is smaller.
            float diff = growth1 - growth0;
            const int32_t preferred = diff >= 0 ? 0 : 1;
            if (preferred == 1)
                diff = -diff;
            if (diff > biggest || (diff == biggest && groups[preferred].count < groups[choiceGroup].count)) {
                biggest = diff;
                choice = k;
                choiceGroup = preferred;
            }
        }
        // Rectangles holding NaN compare with nothing: the first unassigned
        // entry then goes to the smaller group, so both stay filled.
        if (choice < 0) {
            choice = static_cast<int32_t>(std::find(group, group + kSplitTotal, -1) - group);
            choiceGroup = groups[0].count <= groups[1].count ? 0 : 1;
        }
        assign(choice, choiceGroup);
    }
    // Leftovers exist only if one group reached its limit, and they go to the other one. If all
    // entries were assigned in the loop, nothing happens here.
    const int32_t rest = groups[0].count >= kSplitMostInGroup ? 1 : 0;
    for (int32_t k = 0; k < kSplitTotal; ++k)
        if (group[k] < 0)
            assign(k, rest);
}

// Walks down every entry whose rectangle `meets` accepts and offers each leaf
// met to the callback (counted in hits); false once the callback stops it.
template <typename Meets>
bool SearchNode(const CollisionTreeNode* node, const Meets& meets, CollisionTree::Callback callback, void* context,
                int32_t* hits)
{
    for (int32_t i = 0; i < node->count; ++i) {
        const CollisionTreeEntry& e = node->entries[i];
        if (!meets(e.rect))
            continue;
        if (node->level > 0) {
            if (!SearchNode(e.child, meets, callback, context, hits))
                return false;
            continue;
        }
        // The leaf is counted before the callback runs, so the one that stops the search is
        // included; a null callback simply counts. The walk reads the nodes in place, so a
        // callback must not insert into or remove from the tree.
        ++*hits;
        if (callback && !callback(e.data, context))
            return false;
    }
    return true;
}

// A segment as its left end and extent: w is not negative, while h is negative when the line rises
// on screen.
struct Segment {
    float x, y, w, h;
};

} // namespace

bool CollisionRect_Overlaps(const CollisionRect& a, const CollisionRect& b)
{
    // Touching edges count as overlap, so 0 to 10 meets 10 to 20. Because the rejections are
    // negated, NaN counts as overlapping too, and such entries can still be reached.
    return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

// Expects w not to be negative. The rectangle's far edges reach almost one unit further, as those
// of integer boxes do.
bool LineIntersectsRect(float x, float y, float w, float h, const CollisionRect& rect)
{
    float sx = x, sy = y;
    const float ex = x + w;
    float ey = y + h;
    if (sx >= rect.maxX + 1.0f || rect.minX > ex)
        return false;
    if (std::min(sy, ey) >= rect.maxY + 1.0f || rect.minY > std::max(sy, ey))
        return false;
    // The rejection above leaves ex >= rect.minX > sx here, so the divisor is positive.
    if (rect.minX > sx) {
        sy = sy + (rect.minX - sx) * (ey - sy) / (ex - sx);
        sx = rect.minX;
    }
    // A vertical segment has no slope to clip along; its end stays.
    if (ex > rect.maxX && ex > sx)
        ey = ey + (rect.maxX - ex) * (ey - sy) / (ex - sx);
    // After clipping, only the heights within the rectangle's columns matter. A line from 0,0 to
    // 100,100 against columns 60 to 80 and rows 0 to 20 now runs from 60 to 80 in height, so it
    // misses although the bounding boxes overlap.
    if (rect.minY > sy && rect.minY > ey)
        return false;
    if (sy >= rect.maxY + 1.0f && ey >= rect.maxY + 1.0f)
        return false;
    return true;
}

CollisionTree::CollisionTree()
{
    m_pages.push_back(new CollisionTreeNode[kFirstPageSize]);
    // An empty leaf serves as the root, so the other methods need no null check. AllocNode leaves
    // the level at -1, so it has to be set.
    m_root = AllocNode();
    m_root->level = 0;
}

// Nodes are freed with their pages, including those on the free list. The instances are not owned
// and stay untouched.
CollisionTree::~CollisionTree()
{
    for (CollisionTreeNode* page : m_pages)
        delete[] page;
}

CollisionTreeNode* CollisionTree::AllocNode()
{
    CollisionTreeNode* node;
    // Recycled nodes go first. New pages double in size up to a limit, and existing pages are
    // never moved, so node pointers stay valid as the tree grows. The caller must set the level.
    if (m_freeList) {
        node = m_freeList;
        m_freeList = node->entries[0].child;
    } else {
        if (m_usedInLastPage == m_lastPageSize) {
            m_lastPageSize = std::min(m_lastPageSize * 2, kLargestPageSize);
            m_pages.push_back(new CollisionTreeNode[m_lastPageSize]);
            m_usedInLastPage = 0;
        }
        node = &m_pages.back()[m_usedInLastPage++];
    }
    node->count = 0;
    node->level = -1;
    return node;
}

void CollisionTree::FreeNode(CollisionTreeNode* node)
{
    // The first entry's child doubles as the free-list link, so whatever is still needed from that
    // entry must be read before the node is freed.
    node->entries[0].child = m_freeList;
    m_freeList = node;
}

CollisionRect CollisionTree::NodeCover(const CollisionTreeNode* node)
{
    if (node->count == 0)
        return {0, 0, 0, 0};
    CollisionRect cover = node->entries[0].rect;
    for (int32_t i = 1; i < node->count; ++i)
        cover = Union(cover, node->entries[i].rect);
    return cover;
}

bool CollisionTree::Insert(const CollisionRect& rect, CInstance* instance)
{
    return InsertEntry({rect, nullptr, instance}, 0);
}

// Returns true when the root was split. That is the only way the tree gets taller, so all leaves
// stay at the same depth. The old root has lost entries to its sibling, so both covers are
// computed anew.
bool CollisionTree::InsertEntry(const CollisionTreeEntry& entry, int32_t level)
{
    CollisionTreeNode* sibling = nullptr;
    if (!InsertStep(m_root, entry, level, &sibling))
        return false;
    CollisionTreeNode* root = AllocNode();
    root->level = m_root->level + 1;
    root->entries[0] = {NodeCover(m_root), m_root, nullptr};
    root->entries[1] = {NodeCover(sibling), sibling, nullptr};
    root->count = 2;
    m_root = root;
    return true;
}

bool CollisionTree::InsertStep(CollisionTreeNode* node, const CollisionTreeEntry& entry, int32_t level,
                               CollisionTreeNode** sibling)
{
    // Descends to the requested level: 0 for instances, higher for subtrees put back by Remove,
    // whose leaves must end up at level 0 again.
    if (node->level > level) {
        const int32_t i = ChooseChild(entry.rect, node);
        CollisionTreeEntry& chosen = node->entries[i];
        CollisionTreeNode* below = nullptr;
        // Without a split below, widening the rectangle by the new entry is enough. After a split
        // the child has given entries away, so its cover is recomputed and the sibling needs a
        // slot here, which may split this node in turn.
        if (!InsertStep(chosen.child, entry, level, &below)) {
            chosen.rect = Union(chosen.rect, entry.rect);
            return false;
        }
        chosen.rect = NodeCover(chosen.child);
        return AddEntry({NodeCover(below), below, nullptr}, node, sibling);
    }
    if (node->level == level)
        return AddEntry(entry, node, sibling);
    return false;
}

bool CollisionTree::AddEntry(const CollisionTreeEntry& entry, CollisionTreeNode* node, CollisionTreeNode** sibling)
{
    // On true, the caller has to link *sibling into the level above, or the entries moved there
    // would be lost.
    if (node->count < kCollisionTreeNodeCapacity) {
        node->entries[node->count++] = entry;
        return false;
    }
    *sibling = SplitNode(node, entry);
    return true;
}

CollisionTreeNode* CollisionTree::SplitNode(CollisionTreeNode* node, const CollisionTreeEntry& extra)
{
    // Works on a copy because the node is refilled in place. Group 0 stays in the node and group 1
    // moves to the sibling; the parent's rectangle for the node is out of date until the caller
    // recomputes it.
    CollisionTreeEntry entries[kSplitTotal];
    std::copy(node->entries, node->entries + kCollisionTreeNodeCapacity, entries);
    entries[kCollisionTreeNodeCapacity] = extra;
    int32_t group[kSplitTotal];
    Partition(entries, group);
    CollisionTreeNode* sibling = AllocNode();
    sibling->level = node->level;
    node->count = 0;
    for (int32_t k = 0; k < kSplitTotal; ++k) {
        CollisionTreeNode* target = group[k] == 0 ? node : sibling;
        target->entries[target->count++] = entries[k];
    }
    return sibling;
}

// The result is true when the instance was not found and false when it was removed.
bool CollisionTree::Remove(const CollisionRect& rect, CInstance* instance)
{
    std::vector<CollisionTreeNode*> orphans;
    if (!RemoveStep(m_root, rect, instance, &orphans))
        return true;
    while (!orphans.empty()) {
        CollisionTreeNode* orphan = orphans.back();
        orphans.pop_back();
        // An orphan is freed only after its entries are back in the tree, since an insertion may
        // allocate and would otherwise reuse the node while it is still being read.
        for (int32_t i = 0; i < orphan->count; ++i)
            InsertEntry(orphan->entries[i], orphan->level);
        FreeNode(orphan);
    }
    // Shortening waits until the orphans are back: their levels lie below the old root's, and
    // InsertStep drops an entry whose level is above the root.
    if (m_root->level > 0 && m_root->count == 1) {
        CollisionTreeNode* old = m_root;
        m_root = old->entries[0].child;
        FreeNode(old);
    }
    return false;
}

bool CollisionTree::RemoveStep(CollisionTreeNode* node, const CollisionRect& rect, CInstance* instance,
                               std::vector<CollisionTreeNode*>* orphans)
{
    if (node->level == 0) {
        for (int32_t i = 0; i < node->count; ++i)
            if (node->entries[i].data == instance) {
                // The last entry fills the gap, so order within a node is not kept. Only the
                // pointer is compared; the rectangle merely guides the descent.
                node->entries[i] = node->entries[--node->count];
                return true;
            }
        return false;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        CollisionTreeEntry& e = node->entries[i];
        // Overlap does not prove the instance is below, as siblings may overlap, so a failed
        // branch leads on to the next one.
        if (!CollisionRect_Overlaps(e.rect, rect) || !RemoveStep(e.child, rect, instance, orphans))
            continue;
        // Covers shrink on the way back up. An underfilled child is unlinked and queued instead,
        // with its pointer saved before the last entry overwrites the slot.
        if (e.child->count >= kCollisionTreeMinFill) {
            e.rect = NodeCover(e.child);
        } else {
            orphans->push_back(e.child);
            e = node->entries[--node->count];
        }
        return true;
    }
    return false;
}

// For an instance whose stored rectangle may differ from the one given: the second attempt uses
// the root's cover, which every branch overlaps, so the whole tree is searched. True still means
// not found.
bool CollisionTree::RemoveAnywhere(const CollisionRect& rect, CInstance* instance)
{
    if (!Remove(rect, instance))
        return false;
    return Remove(NodeCover(m_root), instance);
}

int32_t CollisionTree::Search(const CollisionRect& query, Callback callback, void* context) const
{
    int32_t hits = 0;
    SearchNode(
        m_root, [&query](const CollisionRect& r) { return CollisionRect_Overlaps(r, query); }, callback, context,
        &hits);
    return hits;
}

int32_t CollisionTree::SearchLine(float x1, float y1, float x2, float y2, Callback callback, void* context) const
{
    // Puts the left end first, as LineIntersectsRect requires; from 30,5 to 10,25 becomes x = 10,
    // y = 25, w = 20, h = -20. A vertical line gets w = 0.
    const Segment s = x1 < x2 ? Segment{x1, y1, x2 - x1, y2 - y1} : Segment{x2, y2, x1 - x2, y1 - y2};
    int32_t hits = 0;
    SearchNode(
        m_root, [&s](const CollisionRect& r) { return LineIntersectsRect(s.x, s.y, s.w, s.h, r); }, callback, context,
        &hits);
    return hits;
}
