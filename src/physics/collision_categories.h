// The 32 collision categories of a physics world. Every object that binds a
// fixture claims one slot (its category bit is 1 << slot); a slot's mask
// holds the bits of the objects it has collision events with, so physics
// fixtures only collide where the game has collision events for the pair.
// A child whose collision pairs are exactly as many as its parent's shares
// its parent's slot. Slots stay claimed for the life of the world.
//
// The object relations (collision pairs, parents, names) come from the
// object tables through PhysicsObjectRelations; tests may install their own.
#pragma once

#include <cstdint>

struct PhysicsObjectRelations {
    // Whether objects a and b have a collision event for each other.
    bool (*paired)(int32_t a, int32_t b) = nullptr;
    // Object indices in use (0 .. count - 1).
    int32_t (*objectCount)() = nullptr;
    // Parent index of an object in the table, -1 when it has none or does not exist.
    int32_t (*parentOf)(int32_t object) = nullptr;
    // Name of an object in the table, null when it does not exist.
    const char* (*nameOf)(int32_t object) = nullptr;
};

// The object tables' relations; Set replaces them (a default-made record
// restores the tables').
void PhysicsObjectRelations_Set(const PhysicsObjectRelations& relations);

struct CollisionCategory {
    int32_t objectIndex = -1;
    uint32_t categoryBits = 0;
    uint32_t maskBits = 0;
};

struct CollisionCategoryTable {
    static constexpr int32_t kSlots = 32;
    CollisionCategory slots[kSlots];

    void Clear();
    // The slot owned by the object, or -1.
    int32_t Find(int32_t objectIndex) const;
    // The slot for an object binding a fixture: its own (or its parent's, see
    // above), else a newly claimed one, linked both ways to the slots of its
    // partners; -1 when it has no collision pairs, or after the script error
    // when all 32 slots are taken.
    int32_t Assign(int32_t objectIndex);
};
