/*
 * Keeps an object type's event table, its place in the parent chain and its lists of instances.
 * Event maps share pointers between objects, and an event's owner index tells an object's own
 * entries from inherited ones; lookup, removal and destruction all rely on it. InheritEvents
 * copies missing events down from the ancestors, and FlattenInheritance spreads collision events
 * over the children of the object they name. Some walks follow m_parentIndex and others m_pParent,
 * so the two links must agree.
 */
#include "object/object.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "object/object_table.h"
#include "vm/code.h"

CObject::CObject(int32_t index)
    : m_children(new IntHashMap<CObject*>(4)), m_eventsMap(new EventMap(8)), m_index(index)
{
}

CObject::~CObject()
{
    // The object's own events are freed with it; inherited ones belong to
    // their ancestors. One event may sit under several collision keys.
    std::vector<CEvent*> own;
    for (int32_t i = 0; m_eventsMap->slots && i < m_eventsMap->capacity; ++i) {
        CEvent* e = m_eventsMap->slots[i].value;
        if (m_eventsMap->slots[i].hash != 0 && e && e->owner == m_index &&
            std::find(own.begin(), own.end(), e) == own.end())
            own.push_back(e);
    }
    // Cleared events are no longer in the map, so the scan above cannot find them.
    own.insert(own.end(), m_clearedEvents.begin(), m_clearedEvents.end());
    for (CEvent* e : own) {
        delete e->code;
        delete e;
    }
    Reset();
    delete m_eventsMap;
    delete m_children;
    MemoryManager::Free(m_physicsPoints);
}

// Drops the event pointers without deleting the events, which is why the destructor collects its
// own before calling this.
void CObject::Reset()
{
    m_spriteIndex = -1;
    m_depth = 0;
    m_pParent = nullptr;
    m_flags = OBJECT_DEFAULT_FLAGS;
    m_parentIndex = -1;
    m_maskIndex = -1;
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    m_instances.Clear();
    m_instancesRecursive.Clear();
    m_eventsMap->Clear();
    m_eventsMap->Init();
}

// Stores a private copy. Null or empty text leaves the name null.
void CObject::SetName(const char* text)
{
    MemoryManager::Free(m_pName);
    m_pName = nullptr;
    if (!text || !*text)
        return;
    const size_t n = std::strlen(text) + 1;
    m_pName = static_cast<char*>(MemoryManager::Alloc(n));
    std::memcpy(m_pName, text, n);
}

// Inherited events count too; FindOwnEvent is the test that leaves them out.
bool CObject::HasEvent(int32_t type, int32_t subtype) const
{
    return m_eventsMap->Find(MakeEventKey(type, subtype)) >= 0;
}

CEvent* CObject::FindOwnEvent(int32_t type, int32_t subtype) const
{
    CEvent* e = FindEvent(type, subtype);
    return (e && e->owner == m_index) ? e : nullptr;
}

// The search starts at the parent, so an object does not count as its own ancestor. A parent index
// that names no object ends it with false.
bool CObject::InheritsFrom(int32_t objectIndex) const
{
    // A parent cycle is refused at load, but a script may still link one
    // later; the walk is bounded by the number of objects.
    int32_t steps = ObjectTable_Count() + 1;
    for (int32_t p = m_parentIndex; p >= 0 && steps-- > 0;) {
        if (p == objectIndex)
            return true;
        const CObject* parent = ObjectTable_Find(p);
        if (!parent)
            return false;
        p = parent->m_parentIndex;
    }
    return false;
}

// For a chain C, B, A from child to root, an instance of C enters C's own list and the recursive
// lists of all three.
void CObject::AddInstance(CInstance* instance)
{
    m_instances.Add(instance);
    int32_t steps = ObjectTable_Count() + 1;
    for (CObject* o = this; o && steps-- > 0; o = o->m_pParent)
        o->m_instancesRecursive.Add(instance);
}

// Walks the chain as it is now, so m_pParent must not change while instances are listed; a former
// ancestor would keep the instance in its recursive list.
void CObject::RemoveInstance(CInstance* instance)
{
    m_instances.Remove(instance);
    int32_t steps = ObjectTable_Count() + 1;
    for (CObject* o = this; o && steps-- > 0; o = o->m_pParent)
        o->m_instancesRecursive.Remove(instance);
}

// Goes from the nearest ancestor outwards and inserts only missing keys, so the closest definition
// wins. The events stay owned by the ancestor that defined them.
void CObject::InheritEvents()
{
    int32_t steps = ObjectTable_Count() + 1;
    for (int32_t p = m_parentIndex; p >= 0 && steps-- > 0;) {
        const CObject* ancestor = ObjectTable_Find(p);
        if (!ancestor || ancestor == this)
            return;
        const EventMap& from = *ancestor->m_eventsMap;
        for (int32_t i = 0; i < from.capacity; ++i)
            if (from.slots[i].hash != 0 && m_eventsMap->Find(from.slots[i].key) < 0)
                m_eventsMap->Insert(from.slots[i].key, from.slots[i].value);
        p = ancestor->m_parentIndex;
    }
}

// Collision events are keyed by type 4 and the other object's index. An event against object 5,
// with child 7 and grandchild 9, is added under keys 7 and 9.
void CObject::ExtendCollisionTo(CObject* other, CEvent* event)
{
    int32_t cursor = 0;
    while (auto* child = other->m_children->Next(cursor)) {
        const EventKey key = MakeEventKey(4, child->value->m_index);
        // A key already present keeps its handler, and the branch below that child is skipped as
        // well. This also ends the recursion if the children form a cycle.
        if (m_eventsMap->Find(key) >= 0)
            continue;
        m_eventsMap->Insert(key, event);
        ExtendCollisionTo(child->value, event);
    }
}

void CObject::FlattenInheritance()
{
    if (m_flags & OBJECT_FLATTENED)
        return;
    // Marked first, so a parent cycle (refused at load) cannot recurse forever.
    m_flags |= OBJECT_FLATTENED;
    // The parent goes first, so its collision keys are already extended when they are copied at
    // the end.
    if (m_pParent && !(m_pParent->m_flags & OBJECT_FLATTENED))
        m_pParent->FlattenInheritance();

    struct Pair {
        CEvent* event;
        CObject* other;
    };
    // The pairs are collected before anything is inserted, because inserting during the scan could
    // move entries under the loop.
    std::vector<Pair> pairs;
    for (int32_t i = 0; i < m_eventsMap->capacity; ++i) {
        const EventMap::Slot& s = m_eventsMap->slots[i];
        if (s.hash == 0 || EventKeyType(s.key) != 4)
            continue;
        CObject* other = ObjectTable_Find(EventKeySubtype(s.key));
        if (other && other->m_children->Count() > 0)
            pairs.push_back({s.value, other});
    }
    for (const Pair& p : pairs)
        ExtendCollisionTo(p.other, p.event);

    // Runs after the object's own events have been extended, so those take precedence over the
    // parent's for the same key.
    if (m_pParent) {
        const EventMap& from = *m_pParent->m_eventsMap;
        for (int32_t i = 0; i < from.capacity; ++i) {
            const EventMap::Slot& s = from.slots[i];
            if (s.hash == 0 || EventKeyType(s.key) != 4 || !ObjectTable_Find(EventKeySubtype(s.key)))
                continue;
            if (m_eventsMap->Find(s.key) < 0)
                m_eventsMap->Insert(s.key, s.value);
        }
    }
}

void CObject::RemoveInheritedEvents()
{
    for (int32_t i = 0; i < m_eventsMap->capacity;) {
        const EventMap::Slot& s = m_eventsMap->slots[i];
        if (s.hash != 0 && s.value && s.value->owner != m_index)
            m_eventsMap->Remove(s.key);   // a later entry may have moved into slot i: look again
        else
            ++i;
    }
}

// Takes the event out from under every key it sits at. It is not deleted but handed to
// m_clearedEvents for the destructor, so pointers to it in other objects' maps stay valid until
// then.
void CObject::ClearOwnEvent(CEvent* event)
{
    for (int32_t i = 0; i < m_eventsMap->capacity;) {
        const EventMap::Slot& s = m_eventsMap->slots[i];
        if (s.hash != 0 && s.value == event)
            m_eventsMap->Remove(s.key);   // a later entry may have moved into slot i: look again
        else
            ++i;
    }
    m_clearedEvents.push_back(event);
}

// Marks this object and its descendants. The flag is set before the children are visited, so a
// cycle stops at the first object already marked.
void CObject::MarkCollisionQueried()
{
    if (m_flags & (OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED))
        return;
    m_flags |= OBJECT_COLLISION_QUERIED;
    int32_t cursor = 0;
    while (auto* child = m_children->Next(cursor))
        child->value->MarkCollisionQueried();
}
