// Shapes of property maps. Objects that gain the same members in the same
// order, from empty maps alike, hold them at the same entries of their
// property maps; such maps carry one shape id (HashMap::Shape), so that a
// reader that found a member at an entry of one map finds it at that entry
// of every map of that shape. A shape follows a map from its making (for
// other objects than instances, from any time it is empty) through each
// member added; any other change of the map (a removal, a copy, a reload)
// leaves it without a shape (0). Instance maps and the maps of other
// objects never share a shape, and the latter lose theirs past
// kMostShapedMembers members (a struct used as a dictionary). Main thread
// only.
#pragma once

#include <cstdint>

#include "core/hash_map.h"

struct RValue;

// The most members of a map of a struct (or any object but an instance)
// that has a shape.
constexpr int32_t kMostShapedMembers = 64;

// The shape of an instance's property map just made empty at its usual capacity.
uint32_t MemberShape_Empty();
// The shape of an empty property map of `capacity` entries of another
// object (0 when the capacity is not a power of two of at least 2).
uint32_t MemberShape_EmptyStruct(int32_t capacity);
// The shape of `map` after `key` was added to it with InsertNew while it had
// `shape`; 0 when `shape` is 0, when the map did not take the key as such
// maps do (its memory ran out), or when the shapes have become too many.
uint32_t MemberShape_AfterInsert(uint32_t shape, uint32_t key, const IntHashMap<RValue*>& map);
// The shape of an empty map of another object with `capacity` entries once
// `keys` went into it in order with InsertNew, without it growing.
uint32_t MemberShape_Filled(int32_t capacity, const uint32_t* keys, int32_t count);
