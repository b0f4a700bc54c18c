// The interpreter's part in a collection run inside an event: at a safe
// point between instructions it queues, for the cycle's marking, every
// value it holds (the value stacks of the running contexts, their frames'
// self, other, Locals and try records, the exception in flight, the arrays
// element references point into) and the objects native code below it
// keeps in its locals while it runs script code.
#pragma once

#include <cstdint>

struct VMExecContext;

// Runs the collection due inside the event (GCEventCollectionDue), unless a
// built-in below keeps values in storage of its own (GCHoldScope). `ctx` is
// the running context, whose fields and frames are up to date, and `sp` its
// stack top.
void VM_CollectAtSafePoint(VMExecContext* ctx, uint8_t* sp);
