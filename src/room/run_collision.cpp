/*
 * Answers which instances of a target touch a shape, or touch an instance moved to a trial place.
 * Rectangle, line and place queries first call Run_PrepareCollisionTree, which decides between
 * walking the target's instances and searching the shared collision tree, and adds missing
 * instances to it. The tree is then updated and searched, in that order. Point and ellipse queries
 * walk the instances directly. Without a list the first hit is returned; with a list the hits are
 * appended to it and the result is null, so callers must look at the list.
 */
#include "room/run_collision.h"

#include <algorithm>
#include <iterator>

#include "object/collision_pass.h"
#include "object/collision_test.h"
#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/instance_guard.h"
#include "object/instance_bbox.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "value/runtime_error.h"

namespace {

bool IsObjectIndex(int32_t target)
{
    return target >= 0 && target < INSTANCE_ID_BASE;
}

// Walks the live instances of a target in its order and offers each to
// `hit`, leaving out `skip`; the first hit is returned, or with a list
// every hit is appended.
template <typename Hit>
CInstance* FindInTarget(int32_t target, const CInstance* skip, std::vector<CInstance*>* list, Hit hit)
{
    if (!Room_Exists())
        return nullptr;
    // True ends the walk. With a list it is false even for a hit, so the walk goes on to the end
    // and the function returns null.
    auto consider = [&](CInstance* i) {
        if (i == skip || (i->m_Instflags & INSTANCE_SKIP_MASK) || !hit(i))
            return false;
        if (list == nullptr)
            return true;
        list->push_back(i);
        return false;
    };
    if (target == TARGET_ALL) {
        for (CInstance* i = Room_FirstActive(); i; i = i->i_roomnext)
            if (consider(i))
                return i;
    } else if (target >= INSTANCE_ID_BASE) {
        // An instance id names one instance at most, so nothing is walked; an id not in the map
        // gives no hit.
        CInstance* i = InstanceIdMap_Find(target);
        if (i && consider(i))
            return i;
    } else if (const CObject* o = IsObjectIndex(target) ? ObjectTable_Find(target) : nullptr) {
        // Uses the recursive list, so instances of child objects are offered too, in agreement
        // with MatchesTarget for the tree.
        for (auto* n = o->m_instancesRecursive.first; n; n = n->next)
            if (consider(n->item))
                return n->item;
    }
    return nullptr;
}

// Needed for tree hits, since the one tree holds instances of many objects. Instance ids do not
// get this far: Run_PrepareCollisionTree sends them to the direct walk.
bool MatchesTarget(const CInstance* i, int32_t target)
{
    if (target == TARGET_ALL || i->i_objectindex == target)
        return true;
    return i->i_object && i->i_object->InheritsFrom(target);
}

// The tree search of one query: hits that are live instances of the target
// other than `skip` and pass `test` are the result (the first ends the
// search) or are appended to the list.
template <typename Test>
struct TreeQuery {
    int32_t target;
    const CInstance* skip;
    std::vector<CInstance*>* list;
    Test test;
    CInstance* found = nullptr;

    // True asks the tree to go on and false ends the search, the reverse of `consider` in
    // FindInTarget. The cheap checks of flags, kind and target come before the shape test.
    // `context` is the query on SearchTree's stack, valid only while the search runs.
    static bool Visit(CInstance* hit, void* context)
    {
        auto* q = static_cast<TreeQuery*>(context);
        if ((hit->m_Instflags & INSTANCE_SKIP_MASK) || hit->objectKind != OBJECT_KIND_INSTANCE)
            return true;
        if (!MatchesTarget(hit, q->target) || hit == q->skip || !q->test(hit))
            return true;
        if (q->list) {
            q->list->push_back(hit);
            return true;
        }
        q->found = hit;
        return false;
    }
};

// Runs one tree search: `search` is given the visitor and its context and
// calls the tree's rectangle or segment search with them.
template <typename Test, typename Search>
CInstance* SearchTree(int32_t target, const CInstance* skip, std::vector<CInstance*>* list, Test test, Search search)
{
    TreeQuery<Test> q{target, skip, list, test};
    search(&TreeQuery<Test>::Visit, &q);
    return q.found;
}

template <typename Test>
CInstance* SearchRectangle(const CollisionRect& rect, int32_t target, const CInstance* skip,
                           std::vector<CInstance*>* list, Test test)
{
    return SearchTree(target, skip, list, test, [&rect](CollisionTree::Callback visit, void* context) {
        CollisionTree_Get()->Search(rect, visit, context);
    });
}

// Callers may give the corners in any order: 50,10 to 20,40 becomes 20,10 to 50,40.
CollisionRect Rect(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

const CInstance* Skipped(const CInstance* self, bool notMe)
{
    return notMe ? self : nullptr;
}

void PlaceInTree(CInstance* instance)
{
    if (!(instance->m_Instflags & TreeExclusionMask))
        CollisionTree_PlaceInstance(instance);
}

// The shape queries the tree serves: nothing without a room or a target; the
// target's own instances walked when it names an instance or has too few
// instances for the tree; otherwise the tree, brought up to date, is
// searched by `search`.
template <typename Test, typename Search>
CInstance* QueryShape(CInstance* self, int32_t target, bool notMe, std::vector<CInstance*>* list, Test test,
                      Search search)
{
    if (!Room_Exists())
        return nullptr;
    CObject* object;
    switch (Run_PrepareCollisionTree(target, &object)) {
    case kNoTarget:
        return nullptr;
    case kTestTargetDirectly:
        return FindInTarget(target, Skipped(self, notMe), list, test);
    default:
        // Has to follow Run_PrepareCollisionTree, which may just have placed instances, and come
        // before the search that relies on their positions.
        UpdateCollisionTree();
        return SearchTree(target, Skipped(self, notMe), list, test, search);
    }
}

} // namespace

// Fills the tree on demand: instances of an object enter it when the object is first queried in
// sufficient number. `object` receives null for an instance id, for TARGET_ALL and for an unknown
// index.
int32_t Run_PrepareCollisionTree(int32_t target, CObject** object)
{
    CObject* o = IsObjectIndex(target) ? ObjectTable_Find(target) : nullptr;
    *object = o;
    // Managed instances stay out of the tree in rollback games.
    if (target >= INSTANCE_ID_BASE || (RollbackCollisionMode && o && (o->m_flags & OBJECT_MANAGED)))
        return kTestTargetDirectly;
    if (target == TARGET_ALL) {
        if (TreeHoldsAllObjects)
            return kTreeHoldsTarget;
        // From now on later queries for everything return at once, and single objects need no
        // placing of their own.
        TreeHoldsAllObjects = true;
        ObjectTable_ForEach([](CObject* each) {
            // Such an object was dealt with earlier, so only the remaining ones are marked and
            // placed.
            if (each->IsCollisionRelevant())
                return;
            each->m_flags |= OBJECT_COLLISION_QUERIED;
            if (each->m_instancesRecursive.count <= 0 || each->m_instances.count <= 0)
                return;
            // The object's own list is enough, as child objects get their own turn in this walk;
            // the recursive list would place their instances repeatedly.
            for (auto* n = each->m_instances.first; n; n = n->next)
                if (Instance_CollisionSprite(n->item))
                    PlaceInTree(n->item);
        });
        return kTreeHoldsTarget;
    }
    if (!o || o->m_instancesRecursive.count == 0)
        return kNoTarget;
    // With a root level of 5, four instances are tested one by one and five go to the tree. This
    // comes before the marking below, so a query for a small group leaves the object as it was.
    if (o->m_instancesRecursive.count < CollisionTree_Get()->RootLevel())
        return kTestTargetDirectly;
    if (o->IsCollisionRelevant() || TreeHoldsAllObjects)
        return kTreeHoldsTarget;
    o->MarkCollisionQueried();
    for (auto* n = o->m_instancesRecursive.first; n; n = n->next)
        PlaceInTree(n->item);
    return kTreeHoldsTarget;
}

CInstance* Run_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                  bool notMe, std::vector<CInstance*>* list)
{
    return QueryShape(
        self, target, notMe, list, [=](CInstance* i) { return i->CollisionRectangle(x1, y1, x2, y2, precise); },
        [=](CollisionTree::Callback visit, void* context) {
            CollisionTree_Get()->Search(Rect(x1, y1, x2, y2), visit, context);
        });
}

CInstance* Run_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                             bool notMe, std::vector<CInstance*>* list)
{
    return QueryShape(
        self, target, notMe, list, [=](CInstance* i) { return i->CollisionLine(x1, y1, x2, y2, precise); },
        [=](CollisionTree::Callback visit, void* context) {
            // The ends are passed unsorted: sorting 0,10 to 10,0 like a rectangle would give 0,0
            // to 10,10, the other diagonal.
            CollisionTree_Get()->SearchLine(x1, y1, x2, y2, visit, context);
        });
}

CInstance* Run_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                              std::vector<CInstance*>* list)
{
    return FindInTarget(target, Skipped(self, notMe), list,
                        [=](CInstance* i) { return i->CollisionPoint(x, y, precise); });
}

CInstance* Run_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                bool notMe, std::vector<CInstance*>* list)
{
    return FindInTarget(target, Skipped(self, notMe), list,
                        [=](CInstance* i) { return i->CollisionEllipse(x1, y1, x2, y2, precise); });
}

// The point test is precise here and nobody is left out, so an instance can find itself.
CInstance* Run_InstancePosition(float x, float y, int32_t target, std::vector<CInstance*>* list)
{
    return FindInTarget(target, nullptr, list, [x, y](CInstance* i) { return i->CollisionPoint(x, y, true); });
}

bool Run_PositionMeeting(float x, float y, int32_t target)
{
    // Passes no list, because with one the result would be null even for a hit.
    return Run_InstancePosition(x, y, target, nullptr) != nullptr;
}

// Tests `self` as if it stood at x, y by moving it there, searching and moving it back. Both ways
// through the function must restore the position before returning. `self` is left out of the hits.
CInstance* Run_PlaceMeeting(CInstance* self, float x, float y, int32_t target, std::vector<CInstance*>* list)
{
    if (!Room_Exists())
        return nullptr;
    if (!Instance_OrRaise(self, kSelfNotInstanceText))
        return nullptr;
    CObject* object;
    const int32_t prepared = Run_PrepareCollisionTree(target, &object);
    if (prepared == kNoTarget)
        return nullptr;
    const float keptX = self->i_x, keptY = self->i_y;
    if (prepared == kTestTargetDirectly) {
        self->SetPosition(x, y);
        CInstance* found =
            FindInTarget(target, self, list, [self](CInstance* i) { return Collision_Instance(i, self, true); });
        self->SetPosition(keptX, keptY);
        return found;
    }
    // Done while `self` is still at its real place, so this update does not file it under the
    // trial position.
    UpdateCollisionTree();
    float keptBox[4];
    const float* box = self->GetBoundingBox();
    // Copied before the move, because `box` may point to the very values that are computed anew
    // below.
    std::copy(box, box + 4, keptBox);
    self->SetPosition(x, y);
    // The search area comes from the bounding box, so the box has to fit the trial position first;
    // a stale one would search around the old place.
    if (self->m_Instflags & INSTANCE_BBOX_DIRTY)
        Compute_BoundingBox(self, false);
    CInstance* found = SearchRectangle(Instance_TreeRect(self), target, self, list,
                                       [self](CInstance* i) { return Collision_Instance(i, self, false); });
    self->SetPosition(keptX, keptY);
    // Puts the saved box back along with the position, so the box of the trial place does not
    // outlast the query.
    std::copy(std::begin(keptBox), std::end(keptBox), self->i_bbox);
    return found;
}
