// Shapes of instance variable maps. Instances that gain the same variables
// in the same order hold them at the same entries of their property maps;
// such maps carry one shape id (HashMap::Shape), so that a reader that
// found a variable at an entry of one map finds it at that entry of every
// map of that shape. A shape follows a map from its making through each
// variable added; any other change of the map (a removal, a copy, a reload)
// leaves it without a shape (0) for good. Main thread only.
#pragma once

#include <cstdint>

#include "core/hash_map.h"

struct RValue;

// The shape of a property map just made empty at its usual capacity.
uint32_t MemberShape_Empty();
// The shape of `map` after `key` was added to it with InsertNew while it had
// `shape`; 0 when `shape` is 0, when the map did not take the key as such
// maps do (its memory ran out), or when the shapes have become too many.
uint32_t MemberShape_AfterInsert(uint32_t shape, uint32_t key, const IntHashMap<RValue*>& map);
