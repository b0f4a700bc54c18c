// The remote debugger's dumps of data structures by kind and index, and its
// writes of single elements.
//
// A dump goes to a sink that the debugger link provides over its reply
// buffer: u32 words, value items, and the clamped element count (total, the
// number sent from a start, at most 50). An index that names no structure
// writes 0xFFFFFFFF instead of the dump.
#pragma once

#include <cstdint>

#include "data/ds_common.h"
#include "value/rvalue.h"

class DsDumpSink {
public:
    virtual ~DsDumpSink() = default;
    virtual void U32(uint32_t value) = 0;
    virtual void Value(const RValue& value) = 0;
    // Writes the total and the number of elements sent from *start; may move
    // a negative start to 0. Returns the number sent.
    virtual int32_t ClampedCount(int32_t total, int32_t* start) = 0;
};

// Grids up to this many cells are sent whole when no column is asked for.
inline constexpr int64_t kDsDumpWholeGridCells = 400;

// Lists, stacks (top first), queues (head first) and priority queues: the
// clamped count, then the elements from `start`. Maps: the clamped count,
// then key and value of each entry sent. Grids: width, height, the number of
// columns sent and their cells top to bottom: the column `start` when it is 0
// or more (none past the width), every column of a grid of at most 400 cells
// when it is negative.
void DsDebug_Dump(DsDumpSink& out, DsKind kind, int32_t index, int32_t start);

// The debugger's "set value": replaces one existing element (the old value
// released, the new one copied in with the structure as its collector
// owner). False when the index names no structure or the position, key or
// cell does not exist.
bool DsDebug_SetListElement(int32_t index, int32_t position, const RValue* value);
bool DsDebug_SetMapEntry(int32_t index, const RValue* key, const RValue* value);
bool DsDebug_SetGridCell(int32_t index, int32_t x, int32_t y, const RValue* value);
// Stacks count from the top, queues from the head; a priority queue's
// value (not its priority) at a position.
bool DsDebug_SetStackElement(int32_t index, int32_t fromTop, const RValue* value);
bool DsDebug_SetQueueElement(int32_t index, int32_t fromHead, const RValue* value);
bool DsDebug_SetPriorityValue(int32_t index, int32_t position, const RValue* value);
