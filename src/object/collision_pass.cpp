/*
 * Finds touching instances once per pass and runs their collision events. Changed instances wait
 * in TreeUpdateList until UpdateCollisionTree refreshes their boxes in the search tree; those
 * whose object has collision events also wait in CollisionCheckList. HandleCollision updates the
 * tree, queries it for each waiting instance, and resolves the collected pairs only after the last
 * search. In rollback mode managed instances stay out of the tree and are compared through their
 * objects' lists instead.
 */
#include "object/collision_pass.h"

#include <algorithm>

#include "asset/sprite_table.h"
#include "core/profiler.h"
#include "object/collision_test.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/instance_bbox.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"

// Owned here and replaced by a reset or rebuild, so a pointer to it must not be kept across those
// calls.
CollisionTree* ActiveCollisionTree = nullptr;
InstanceQueue TreeUpdateList(&CInstance::i_treelink);
InstanceQueue CollisionCheckList(&CInstance::i_collisionlink);
// Number of the current pass. An instance whose stamp equals it has already made its query in this
// pass.
int32_t CollisionPassCount = 0;
std::vector<std::pair<CInstance*, CInstance*>> CollisionPairBuffer;
// While set, instances that take no part in collisions are kept in the tree too.
bool TreeHoldsAllObjects = false;
uint32_t TreeExclusionMask = kDefaultTreeExclusionMask;
bool RollbackCollisionMode = false;

namespace {

bool TakesPartInCollisions(const CInstance* instance)
{
    return (instance->i_object && instance->i_object->IsCollisionRelevant()) ||
           (instance->m_Instflags & INSTANCE_SOLID);
}

// Orders the corners so that left is not beyond right nor top beyond bottom: {10, 0, 4, 8} becomes
// {4, 0, 10, 8}. Insertion, removal and search all use this form and therefore agree on the
// rectangle.
CollisionRect Normalised(const float box[4])
{
    return {std::min(box[0], box[2]), std::min(box[1], box[3]), std::max(box[0], box[2]), std::max(box[1], box[3])};
}

bool HasCollisionEventWith(const CInstance* self, const CInstance* other)
{
    return self->i_object && self->i_object->HasEvent(EVENT_COLLISION, other->i_objectindex);
}

// The search callback of the pass: collects (querying instance, hit) when
// either object has a collision event with the other, unless the hit was
// itself queried in this pass (the pair was then found from its side).
bool CollectCollisionPair(CInstance* hit, void* context)
{
    CInstance* querying = static_cast<CInstance*>(context);
    // If A's query found B, B's later query meets A with the current stamp and skips it, so the
    // pair is stored once. The result is true in either case, as a skipped hit must not end the
    // search.
    if (hit == querying || hit->i_collisionstamp == CollisionPassCount)
        return true;
    if (HasCollisionEventWith(querying, hit) || HasCollisionEventWith(hit, querying))
        CollisionPairBuffer.emplace_back(querying, hit);
    return true;
}

// Whether the instance's collision sprite animates a precise mask, so that
// it must be checked again next frame even when it does not move.
bool HasAnimatedPreciseMask(const CInstance* instance)
{
    if (!(instance->m_Instflags & INSTANCE_PRECISE_MASK))
        return false;
    const CSprite* s = Instance_CollisionSprite(instance);
    return s && s->num_subimages > 1;
}

// The path position goes back together with the coordinates, otherwise the next path step would
// start from a place the instance has left.
void PutBack(CInstance* instance)
{
    instance->SetPosition(instance->i_xprevious, instance->i_yprevious);
    if (instance->pPath)
        instance->pPath->i_pathposition = instance->pPath->i_pathpositionprevious;
}

bool ManagedInRollback(const CInstance* instance)
{
    return RollbackCollisionMode && (instance->m_Instflags & INSTANCE_MANAGED);
}

// The collision events of a touching pair in both directions, with the
// solid rule around them.
void RunCollisionEvents(CInstance* a, CInstance* b)
{
    // One solid partner is enough to put both back, so the events see the positions from before
    // the move.
    if ((a->m_Instflags | b->m_Instflags) & INSTANCE_SOLID) {
        PutBack(a);
        PutBack(b);
    }
    DispatchEvent(a, b, EVENT_COLLISION, b->i_objectindex);
    DispatchEvent(b, a, EVENT_COLLISION, a->i_objectindex);
    // The flags are read again because the events may have changed them.
    if (!((a->m_Instflags | b->m_Instflags) & INSTANCE_SOLID))
        return;
    // Repeats the undone move with the path and speeds the events left behind. Without a path, an
    // instance put back from 100 to 96 with speed 4 returns to 100, or stays at 96 if its event
    // set the speed to 0. If the two still touch after that, both go back again.
    a->AdvancePath();
    b->AdvancePath();
    a->SetPosition(a->i_x + a->i_hspeed, a->i_y + a->i_vspeed);
    b->SetPosition(b->i_x + b->i_hspeed, b->i_y + b->i_vspeed);
    if (Collision_Instance(a, b, true)) {
        PutBack(a);
        PutBack(b);
    }
}

// The instances of an object's own list, taken before any event of the
// pair runs (events may create instances of the object).
std::vector<CInstance*> OwnInstances(const CObject* object)
{
    std::vector<CInstance*> out;
    for (auto* n = object->m_instances.first; n; n = n->next)
        out.push_back(n->item);
    return out;
}

// Rollback games: the pairs of every colliding object pair that involves a
// managed object, found by walking both objects' instance lists.
void HandleManagedCollisions()
{
    // A key holds two object indexes, the first in the low 32 bits: 0x0000000500000002 means
    // objects 2 and 5.
    for (const uint64_t key : CollisionPair_Keys()) {
        const CObject* a = ObjectTable_Find(static_cast<int32_t>(key & 0xFFFFFFFFu));
        const CObject* b = ObjectTable_Find(static_cast<int32_t>(key >> 32));
        if (!a || !b || !((a->m_flags | b->m_flags) & OBJECT_MANAGED))
            continue;
        const std::vector<CInstance*> first = OwnInstances(a);
        const std::vector<CInstance*> second = OwnInstances(b);
        for (CInstance* e : first)
            for (CInstance* f : second) {
                // Tested for each pair rather than while collecting, because events of an earlier
                // pair may have changed the flags.
                if ((e->m_Instflags | f->m_Instflags) & INSTANCE_SKIP_MASK)
                    continue;
                if (Collision_Instance(e, f, true))
                    RunCollisionEvents(e, f);
            }
    }
}

// Mode and mask must be set before the rebuild, which reads the mask to choose the instances whose
// boxes it computes.
void SetRollbackCollisionMode(bool on)
{
    RollbackCollisionMode = on;
    TreeExclusionMask = on ? (kDefaultTreeExclusionMask | INSTANCE_MANAGED) : kDefaultTreeExclusionMask;
    RebuildCollisionTree(true);
}

} // namespace

CollisionRect Instance_TreeRect(const CInstance* instance)
{
    return Normalised(instance->i_bbox);
}

CollisionTree* CollisionTree_Get()
{
    if (!ActiveCollisionTree)
        ActiveCollisionTree = new CollisionTree;
    return ActiveCollisionTree;
}

// Adds an entry without removing an earlier one, so the instance must not be in the tree yet. A
// dirty box is computed first, since the entry is filed under it.
void CollisionTree_PlaceInstance(CInstance* instance)
{
    CollisionTree* tree = CollisionTree_Get();
    if (instance->m_Instflags & INSTANCE_BBOX_DIRTY)
        Compute_BoundingBox(instance, false);
    tree->Insert(Instance_TreeRect(instance), instance);
    instance->m_Instflags |= INSTANCE_IN_TREE;
}

// Queuing an instance again moves it to the front instead of adding it twice. The same change also
// makes it due for a collision query.
void CInstance::QueueTreeUpdate()
{
    if (!i_object || !TakesPartInCollisions(this))
        return;
    TreeUpdateList.MoveToFront(this);
    QueueCollisionCheck();
}

void CInstance::QueueCollisionCheck()
{
    if (i_object && (i_object->m_flags & OBJECT_HAS_COLLISION_EVENTS))
        CollisionCheckList.MoveToFront(this);
}

// Expects the new box in i_bbox already and the previous one as the argument, because the old
// entry has to be found under the old rectangle.
void CInstance::UpdateTreeEntry(const float oldBox[4])
{
    // A skipped instance is not brought into the tree, but one that is already there is still
    // moved.
    if (!(m_Instflags & INSTANCE_IN_TREE) && (m_Instflags & INSTANCE_SKIP_MASK))
        return;
    if (!TreeHoldsAllObjects && !TakesPartInCollisions(this))
        return;
    if (ManagedInRollback(this))
        return;
    CollisionTree* tree = CollisionTree_Get();
    if (m_Instflags & INSTANCE_IN_TREE)
        tree->RemoveAnywhere(Normalised(oldBox), this);
    tree->Insert(Instance_TreeRect(this), this);
    m_Instflags |= INSTANCE_IN_TREE;
}

// The queues are left even when the instance has no tree entry, so that no later pass meets it
// through them.
void CInstance::RemoveFromCollisionTree()
{
    if (ActiveCollisionTree && (m_Instflags & INSTANCE_IN_TREE)) {
        ActiveCollisionTree->RemoveAnywhere(Instance_TreeRect(this), this);
        m_Instflags &= ~INSTANCE_IN_TREE;
    }
    TreeUpdateList.Unlink(this);
    CollisionCheckList.Unlink(this);
}

void CInstance::LeaveTreeUnlessHeld()
{
    if (!TreeHoldsAllObjects && !TakesPartInCollisions(this))
        RemoveFromCollisionTree();
}

void CInstance::RefreshCollision()
{
    // Called only to make sure that a tree exists before the box is computed.
    CollisionTree_Get();
    Compute_BoundingBox(this, true);
    QueueCollisionCheck();
}

void UpdateCollisionTree()
{
    while (CInstance* instance = TreeUpdateList.first) {
        if (!(instance->m_Instflags & INSTANCE_SKIP_MASK)) {
            float box[4];
            // Copied before the box is overwritten, since removing the old entry needs the old
            // rectangle.
            const float old[4] = {instance->i_bbox[0], instance->i_bbox[1], instance->i_bbox[2], instance->i_bbox[3]};
            if (g_InstanceSkeletonHooks.bounds && instance->GetSkeletonInstance() &&
                g_InstanceSkeletonHooks.bounds(instance, box)) {
                std::copy(box, box + 4, instance->i_bbox);
                instance->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
                instance->UpdateTreeEntry(old);
            } else {
                Compute_BoundingBox(instance, true);
            }
        }
        // Unlinking comes last, so an instance queued again by its own update does not keep the
        // loop running.
        TreeUpdateList.Unlink(instance);
    }
}

void ResetCollisionTree()
{
    delete ActiveCollisionTree;
    ActiveCollisionTree = new CollisionTree;
    TreeUpdateList.Clear();
    CollisionCheckList.Clear();
}

// Starts from an empty tree and enters the room's active instances anew; without a room the tree
// stays empty. With clear set, the query marks of all objects are dropped as well.
void RebuildCollisionTree(bool clear)
{
    delete ActiveCollisionTree;
    ActiveCollisionTree = new CollisionTree;
    if (!Room_Exists())
        return;
    if (clear) {
        ObjectTable_ForEach([](CObject* object) { object->m_flags &= ~OBJECT_COLLISION_QUERIED; });
        // Without the marks the instances of unmarked objects would no
        // longer be kept current in the tree.
        TreeHoldsAllObjects = false;
    }
    for (CInstance* i = Room_FirstActive(); i; i = i->i_roomnext) {
        // The new tree holds nothing, so a flag left set would claim an entry that does not exist.
        // The dirty mark makes the box count as outdated.
        i->m_Instflags = (i->m_Instflags & ~INSTANCE_IN_TREE) | INSTANCE_BBOX_DIRTY;
        i->QueueTreeUpdate();
        if (!(i->m_Instflags & TreeExclusionMask))
            Compute_BoundingBox(i, true);
    }
    // Deactivated instances lose the flag for the same reason but are not entered again.
    for (CInstance* i = Room_FirstDeactivated(); i; i = i->i_roomnext)
        i->m_Instflags &= ~INSTANCE_IN_TREE;
}

void CollisionTree_ExcludeManaged()
{
    SetRollbackCollisionMode(true);
}

void CollisionTree_IncludeManaged()
{
    SetRollbackCollisionMode(false);
}

void HandleCollision()
{
    const ProfileProbe probe(kProfileRegion, kRegionHandleCollision);
    CollisionPairBuffer.clear();
    std::vector<CInstance*> recheck;
    if (ActiveCollisionTree) {
        UpdateCollisionTree();
        for (CInstance* c = CollisionCheckList.first; c;) {
            // Read before c is unlinked, as unlinking changes the link the loop follows.
            CInstance* next = c->i_collisionlink.next;
            // A managed querier's pairs are all met by the managed pass.
            if ((c->m_Instflags & INSTANCE_SKIP_MASK) || ManagedInRollback(c)) {
                CollisionCheckList.Unlink(c);
                c = next;
                continue;
            }
            ActiveCollisionTree->Search(Instance_TreeRect(c), CollectCollisionPair, c);
            CollisionCheckList.Unlink(c);
            if (HasAnimatedPreciseMask(c))
                recheck.push_back(c);
            // Stamped only after its own search, and the counter rises only after the whole loop,
            // so the stamp holds for the rest of this pass and no longer.
            c->i_collisionstamp = CollisionPassCount;
            c = next;
        }
    }
    ++CollisionPassCount;
    CollisionCheckList.Clear();
    // Each moved to the front in turn: the queue ends in query order.
    for (auto it = recheck.rbegin(); it != recheck.rend(); ++it)
        CollisionCheckList.MoveToFront(*it);
    // Events start only here, so no search runs while they move, create or deactivate instances.
    for (size_t k = 0; k < CollisionPairBuffer.size(); ++k)
        ResolveCollisionPair(CollisionPairBuffer[k].first, CollisionPairBuffer[k].second);
    if (RollbackCollisionMode)
        HandleManagedCollisions();
}

void ResolveCollisionPair(CInstance* a, CInstance* b)
{
    // Boxes are refreshed: earlier events of this pass may have moved either.
    if (!Collision_Instance(a, b, true))
        return;
    // An earlier pair's event may have deactivated one of the two since the search.
    if ((a->m_Instflags | b->m_Instflags) & INSTANCE_DEACTIVATED)
        return;
    // The other instance may not have been queued itself; this gives it a query of its own in the
    // next pass.
    b->QueueCollisionCheck();
    RunCollisionEvents(a, b);
}
