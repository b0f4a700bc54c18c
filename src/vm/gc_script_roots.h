// The interpreter's part in a collection run inside an event: at a safe
// point between instructions it queues, for the cycle's marking, every
// value it holds (the value stacks of the running contexts, their frames'
// self, other, Locals and try records, the exception in flight, the arrays
// element references point into), the objects native code below it
// keeps in its locals while it runs script code and the values built-ins
// below it hold in lists of their own (GCHeldValues).
#pragma once

#include <cstdint>

struct VMExecContext;

// Runs the collection due inside the event (GCEventCollectionDue). `ctx` is
// the running context, whose fields and frames are up to date, and `sp` its
// stack top.
void VM_CollectAtSafePoint(VMExecContext* ctx, uint8_t* sp);
