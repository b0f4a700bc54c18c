/*
 * Moves an object definition to another parent, or strips one of its own events, and then puts
 * right what hangs on the family tree. Object_SetParent makes its checks first, so a refusal
 * leaves all links as they were, then shifts instances and child links. Both entry points end in
 * InheritAfresh, which handles the object before its descendants, nearest generation first, and
 * then calls BuildEventObjectLists once.
 */
#include "object/object_parent.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "object/event_lists.h"
#include "object/object.h"
#include "object/object_table.h"

namespace {

// Calls fn for each ancestor through the cached parents, nearest first; the
// walk is bounded so that no parent cycle can hold it.
template <typename Fn>
void ForEachAncestor(CObject* object, Fn fn)
{
    int32_t steps = ObjectTable_Count() + 1;
    for (CObject* a = object->m_pParent; a && a != object && steps-- > 0; a = a->m_pParent) fn(a);
}

// Number of parent steps from object up to ancestor.
int32_t DepthBelow(const CObject* object, int32_t ancestor)
{
    // Starts at 1 because a direct child leaves the loop at once. If 7 has parent 5 and 5 has
    // parent 2, the depth of 7 below 2 is 2.
    int32_t depth = 1;
    int32_t steps = ObjectTable_Count() + 1;
    for (int32_t p = object->m_parentIndex; p >= 0 && p != ancestor && steps-- > 0; ++depth) {
        const CObject* parent = ObjectTable_Find(p);
        if (!parent) break;
        p = parent->m_parentIndex;
    }
    return depth;
}

std::vector<CInstance*> RecursiveInstances(const CObject* object)
{
    std::vector<CInstance*> instances;
    for (auto* n = object->m_instancesRecursive.first; n; n = n->next) instances.push_back(n->item);
    return instances;
}

// The object and its descendants, each after its own ancestors, so every
// object copies events from parents whose inherited events are already fresh.
std::vector<CObject*> ObjectAndDescendants(CObject* object)
{
    std::vector<std::pair<int32_t, CObject*>> found;
    ObjectTable_ForEach([&](CObject* o) {
        if (o != object && o->InheritsFrom(object->m_index)) found.emplace_back(DepthBelow(o, object->m_index), o);
    });
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CObject*> ordered{object};
    for (const auto& [depth, o] : found) ordered.push_back(o);
    return ordered;
}

} // namespace

namespace {

void InheritAfresh(CObject* object)
{
    for (CObject* o : ObjectAndDescendants(object)) {
        o->RemoveInheritedEvents();
        o->InheritEvents();
    }
    BuildEventObjectLists();
}

} // namespace

ObjectParentResult Object_SetParent(int32_t index, int32_t parent)
{
    CObject* object = ObjectTable_Find(index);
    if (!object || index == parent) return ObjectParentResult::Unchanged;
    CObject* newParent = nullptr;
    if (parent >= 0) {
        newParent = ObjectTable_Find(parent);
        if (!newParent) return ObjectParentResult::MissingParent;
        if (newParent->InheritsFrom(index)) return ObjectParentResult::Cycle;
    }

    // One copy serves both walks, so the new ancestors gain exactly the instances the old ones
    // lose. The removal must come before m_pParent changes, since ForEachAncestor follows that
    // pointer.
    const std::vector<CInstance*> instances = RecursiveInstances(object);
    ForEachAncestor(object, [&](CObject* a) {
        for (CInstance* i : instances) a->m_instancesRecursive.Remove(i);
    });
    if (object->m_pParent) object->m_pParent->m_children->Remove(static_cast<uint32_t>(index));

    object->m_parentIndex = newParent ? parent : -1;
    object->m_pParent = newParent;
    if (newParent) newParent->m_children->Insert(static_cast<uint32_t>(index), object);
    ForEachAncestor(object, [&](CObject* a) {
        for (CInstance* i : instances) a->m_instancesRecursive.Add(i);
    });

    InheritAfresh(object);
    return ObjectParentResult::Changed;
}

// The event leaves the object's map before anything inherits again; otherwise the descendants
// would pick the same record up once more.
bool Object_ClearEvent(int32_t index, int32_t type, int32_t subtype)
{
    CObject* object = ObjectTable_Find(index);
    CEvent* event = object ? object->FindOwnEvent(type, subtype) : nullptr;
    if (!event) return false;
    object->ClearOwnEvent(event);
    InheritAfresh(object);
    return true;
}
