// CObject: the definition instances are made from (name, parent, default
// sprite, mask and depth, flags, physics settings), its events in an
// EventMap, the objects that name it as parent, and two instance lists: its
// own instances, and the instances of it and of every descendant.
// CEvent: one event's code and the index of the object that defines it. An
// inherited event is the ancestor's very record, shared by every heir. An
// event taken out of the map stays with the object until the object goes,
// since it may be running at the time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hash_map.h"
#include "object/event_map.h"
#include "object/linked_list.h"

struct CCode;
class CInstance;

struct CEvent {
    CCode* code = nullptr;   // null when the game data carries no code
    int32_t owner = 0;       // index of the object that defines the event

    // Runs the code for self and other (argument_relative cleared meanwhile).
    void Execute(CInstance* self, CInstance* other);
};

// ObjectFlags
inline constexpr uint32_t OBJECT_SOLID = 0x01;
inline constexpr uint32_t OBJECT_VISIBLE = 0x02;
inline constexpr uint32_t OBJECT_PERSISTENT = 0x04;
inline constexpr uint32_t OBJECT_HAS_COLLISION_EVENTS = 0x08;
inline constexpr uint32_t OBJECT_CONSTRUCTED = 0x10;
inline constexpr uint32_t OBJECT_COLLISION_QUERIED = 0x20;
inline constexpr uint32_t OBJECT_FLATTENED = 0x40;
inline constexpr uint32_t OBJECT_MANAGED = 0x80;
inline constexpr uint32_t OBJECT_DEFAULT_FLAGS = OBJECT_VISIBLE | OBJECT_CONSTRUCTED;

struct PhysicsPoint {
    float x;
    float y;
};

class CObject {
public:
    explicit CObject(int32_t index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    void Reset();
    void SetName(const char* text);
    void SetSolid(bool on) { SetFlag(OBJECT_SOLID, on); }
    void SetVisible(bool on) { SetFlag(OBJECT_VISIBLE, on); }
    void SetPersistent(bool on) { SetFlag(OBJECT_PERSISTENT, on); }
    void SetManaged(bool on) { SetFlag(OBJECT_MANAGED, on); }
    void SetHasCollisionEvents() { m_flags |= OBJECT_HAS_COLLISION_EVENTS; }
    bool IsCollisionRelevant() const { return (m_flags & (OBJECT_HAS_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED)) != 0; }

    bool HasEvent(int32_t type, int32_t subtype) const;
    CEvent* FindEvent(int32_t type, int32_t subtype) const
    {
        const EventMap::Slot* s = m_eventsMap->FindSlot(MakeEventKey(type, subtype));
        return s ? s->value : nullptr;
    }
    CEvent* FindOwnEvent(int32_t type, int32_t subtype) const;
    bool InheritsFrom(int32_t objectIndex) const;

    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);

    void InheritEvents();
    void FlattenInheritance();
    void RemoveInheritedEvents();
    // Takes one of the object's own events out of its map, under every key
    // it sits (a collision event also sits under the other object's heirs).
    void ClearOwnEvent(CEvent* event);
    void MarkCollisionQueried();

    char* m_pName = nullptr;
    CObject* m_pParent = nullptr;
    IntHashMap<CObject*>* m_children;
    EventMap* m_eventsMap;
    PhysicsPoint* m_physicsPoints = nullptr;
    bool m_physicsEnabled = false;
    bool m_sensor = false;
    bool m_awake = false;
    bool m_kinematic = false;
    int32_t m_shape = 0;
    int32_t m_collisionGroup = 0;
    float m_density = 0;
    float m_restitution = 0;
    float m_linearDamping = 0;
    float m_angularDamping = 0;
    float m_friction = 0;
    int32_t m_pointCount = 0;
    SLinkedList<CInstance> m_instances;
    SLinkedList<CInstance> m_instancesRecursive;
    uint32_t m_flags = OBJECT_DEFAULT_FLAGS;
    int32_t m_spriteIndex = -1;
    int32_t m_depth = 0;
    int32_t m_parentIndex = -1;
    int32_t m_maskIndex = -1;
    int32_t m_index;

private:
    std::vector<CEvent*> m_clearedEvents;

    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void ExtendCollisionTo(CObject* other, CEvent* event);
};
