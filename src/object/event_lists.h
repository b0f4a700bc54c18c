// Per-event lists of object indices: for every event type 0..14 and subtype
// 0..255, the objects (ascending index) whose event map holds that event, so
// the frame stages dispatch only to objects that define it. Collision events
// are not listed; instead CreateColPairs marks the objects that take part in
// collision events and, when the full pass is needed (managed objects,
// physics, or the header's feature bit), records the colliding object pairs.
#pragma once

#include <cstdint>
#include <unordered_set>

inline constexpr int32_t EVENT_LIST_TYPES = 15;
inline constexpr int32_t EVENT_LIST_SUBTYPES = 256;

// Set by the header reader when bit 57 of the feature mask asks for the full pass.
extern bool g_CollisionPairsForced;

void BuildEventObjectLists();
void CreateColPairs();
void FreeEventObjectLists();

// Object indices listed for an event, and their count; an empty list for
// types and subtypes outside the table.
int32_t EventObjectList_Count(int32_t type, int32_t subtype);
const int32_t* EventObjectList_Items(int32_t type, int32_t subtype);

// Whether the pair of objects is in the collision pair set.
bool CollisionPair_Contains(int32_t a, int32_t b);
int32_t CollisionPair_Count();
// The pair keys: the larger object index in the high 32 bits, the smaller
// in the low 32 bits.
const std::unordered_set<uint64_t>& CollisionPair_Keys();
