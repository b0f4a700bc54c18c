/*
 * Gives objects that take part in collisions a category bit, and builds masks of the categories
 * they collide with. Assign collects an object's partners, climbs to an ancestor with as many
 * partners so that relatives share one slot, then links that slot with its partners' slots. All
 * object facts come through g_Relations, which reads the object table unless
 * PhysicsObjectRelations_Set installs others.
 */
#include "physics/collision_categories.h"

#include <vector>

#include "object/event_lists.h"
#include "object/object.h"
#include "object/object_table.h"
#include "value/runtime_error.h"

namespace {

int32_t TableObjectCount()
{
    return static_cast<int32_t>(g_ObjectCount);
}

int32_t TableParentOf(int32_t object)
{
    const CObject* o = ObjectTable_Find(object);
    // A parent index that names no object counts as no parent.
    if (o == nullptr || o->m_parentIndex < 0 || ObjectTable_Find(o->m_parentIndex) == nullptr) return -1;
    return o->m_parentIndex;
}

const char* TableNameOf(int32_t object)
{
    const CObject* o = ObjectTable_Find(object);
    // An existing object without a name gives "", so null means only that there is no such object.
    return o != nullptr ? (o->m_pName != nullptr ? o->m_pName : "") : nullptr;
}

PhysicsObjectRelations TableRelations()
{
    PhysicsObjectRelations r;
    r.paired = CollisionPair_Contains;
    r.objectCount = TableObjectCount;
    r.parentOf = TableParentOf;
    r.nameOf = TableNameOf;
    return r;
}

PhysicsObjectRelations g_Relations = TableRelations();

std::vector<int32_t> Partners(int32_t object)
{
    std::vector<int32_t> partners;
    const int32_t count = g_Relations.objectCount();
    for (int32_t other = 0; other < count; ++other)
        if (g_Relations.paired(object, other)) partners.push_back(other);
    return partners;
}

} // namespace

void PhysicsObjectRelations_Set(const PhysicsObjectRelations& relations)
{
    // Only paired is tested, so a caller that sets it must supply the other three functions too. A
    // null paired restores the object table.
    g_Relations = relations.paired != nullptr ? relations : TableRelations();
}

void CollisionCategoryTable::Clear()
{
    for (CollisionCategory& c : slots) c = CollisionCategory{};
}

int32_t CollisionCategoryTable::Find(int32_t objectIndex) const
{
    for (int32_t i = 0; i < kSlots; ++i)
        if (slots[i].objectIndex == objectIndex) return i;
    return -1;
}

int32_t CollisionCategoryTable::Assign(int32_t objectIndex)
{
    const std::vector<int32_t> set = Partners(objectIndex);
    if (set.empty()) return -1;

    // Bounded by the object count, so a damaged parent chain cannot loop.
    int32_t owner = objectIndex;
    for (int32_t steps = g_Relations.objectCount(); steps > 0; --steps) {
        const int32_t parent = g_Relations.parentOf(owner);
        if (parent < 0 || Partners(parent).size() != set.size()) break;
        owner = parent;
    }

    int32_t slot = Find(owner);
    if (slot < 0) {
        // Free slots carry objectIndex -1, so the same search finds one.
        slot = Find(-1);
        if (slot < 0) {
            const char* name = g_Relations.nameOf(owner);
            RaiseRuntimeError("Unable to assign a collision category for object %s.\nConsider using parenting to reduce "
                              "collision overheads where possible.",
                              name != nullptr ? name : "<undefined>");
            return -1;
        }
        slots[slot].objectIndex = owner;
        // One bit per slot: slot 3 gets 8.
        slots[slot].categoryBits = 1u << slot;
        slots[slot].maskBits = 0;
    }
    // Links both ways: if slots 0 and 2 are partners, slot 0 gains mask bit 4 and slot 2 gains 1.
    // Partners without a slot add nothing yet.
    for (int32_t partner : set)
        for (CollisionCategory& s : slots)
            if (s.objectIndex == partner) {
                slots[slot].maskBits |= s.categoryBits;
                s.maskBits |= slots[slot].categoryBits;
            }
    return slot;
}
