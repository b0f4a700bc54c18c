// Re-parenting an object definition at run time. The object takes the new
// parent index and cached parent, moves between the parents' child maps, its
// instances (and those of its descendants) move from the old ancestors'
// recursive instance lists to the new ones, and the object and every
// descendant inherit their events afresh (nearest ancestor first). A parent
// that is missing or would close a cycle changes nothing.
#pragma once

#include <cstdint>

enum class ObjectParentResult {
    Changed,
    Unchanged,       // the object is missing, or is its own requested parent
    MissingParent,   // the parent index names no object
    Cycle,           // the parent already descends from the object
};

// parent < 0 removes the parent.
ObjectParentResult Object_SetParent(int32_t index, int32_t parent);
