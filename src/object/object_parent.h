// Re-parenting an object definition at run time. The object takes the new
// parent index and cached parent, moves between the parents' child maps, its
// instances (and those of its descendants) move from the old ancestors'
// recursive instance lists to the new ones, and the object and every
// descendant inherit their events afresh (nearest ancestor first). A parent
// that is missing or would close a cycle changes nothing.
// Clearing an event the object defines itself takes it out of the object
// and out of every descendant that inherited it; each of them inherits
// afresh, so an ancestor's event of the same kind takes its place.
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

// False when the object is missing or does not define the event itself.
bool Object_ClearEvent(int32_t index, int32_t type, int32_t subtype);
