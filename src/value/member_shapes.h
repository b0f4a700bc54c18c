// Shapes of instance variable maps. Instances that gain the same variables
// in the same order hold them at the same entries of their property maps;
// such maps carry one shape id (HashMap::Shape), so that a reader that
// found a variable at an entry of one map finds it at that entry of every
// map of that shape. A shape follows a map from its making through each
// variable added; any other change of the map (a removal, a copy, a reload)
// leaves it without a shape (0) for good. Structs made by one struct
// literal into empty maps alike hold their members at the same entries too:
// such a map takes the literal's shape, worked out once for its member list
// and capacity, and loses it on any change, a member added included (a
// struct built member by member has no shape, and costs nothing to build).
// Instance maps and struct maps never share a shape. Main thread only.
#pragma once

#include <cstdint>

#include "core/hash_map.h"

struct RValue;

// The shape of a property map just made empty at its usual capacity.
uint32_t MemberShape_Empty();
// The shape of `map` after `key` was added to it with InsertNew while it had
// `shape`; 0 when `shape` is 0, when the map did not take the key as such
// maps do (its memory ran out), or when the shapes have become too many.
// A struct shape has no such steps: the result is 0.
uint32_t MemberShape_AfterInsert(uint32_t shape, uint32_t key, const IntHashMap<RValue*>& map);
// The shape of an empty struct map of `capacity` entries once `keys` went
// into it in order with InsertNew, without it growing (0 when the capacity
// is not a power of two of at least 2, or the shapes have become too many).
uint32_t MemberShape_Filled(int32_t capacity, const uint32_t* keys, int32_t count);
// The shape of a struct map, empty at `capacity` entries before `keys` went
// into it in order with InsertNew, which is `map` now (0 as for
// MemberShape_Filled, or when it did not take them as such maps do).
uint32_t MemberShape_Grown(int32_t capacity, const uint32_t* keys, int32_t count, const IntHashMap<RValue*>& map);
