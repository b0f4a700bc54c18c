// The current call's Locals object, made when the call first reaches a
// local (calls and events that use none never make one), and slot lookup in
// it through the context's small cache: property-map nodes keep their
// address while the object lives, so a frame looks each local up in the map
// once.
#pragma once

#include <cstdint>

#include "value/script_object.h"
#include "vm/code.h"
#include "vm/vm_context.h"

// Initial capacity of Locals objects (the VARI chunk's maximum local count).
extern int32_t g_VMLocalsCapacity;

// A Locals object for a call (of a capacity, when a new one is made), and
// the release of one a call owned: emptied, it is kept for a later call
// (vm_locals.cpp), so calls do not allocate one each.
ScriptObject* VM_NewLocals(int32_t capacity);
void VM_FreeLocals(ScriptObject* locals);

// The Locals objects VM_NewLocals gives. Besides its members, one holds the
// fast loop's slots of its locals for the block that used it last
// (slotsCode, null for none, while the code epoch is still slotsEpoch: a
// later block may take a freed one's address): a call that takes the object
// its code used last finds its locals' slots there, and a caller finds its
// own again after a call. Only the call that owns the object uses them.
class CallLocals : public ScriptObject {
 public:
  explicit CallLocals(int32_t capacity) : ScriptObject(capacity, VALUE_UNSET) {}
  const VMFastCode* slotsCode = nullptr;
  uint32_t slotsEpoch = 0;
  int32_t slotsCount = 0;  // the entries of `slots` that block uses
  bool slotsShort = false;  // the slots once missed a member when the object was emptied (vm_locals.cpp)
  RValue* slots[kFastLocalSlots];
};

// The running call's own CallLocals object, or null when it has none (no
// Locals object yet, one supplied by its caller, or a method call's, which
// is one of the collector's objects).
inline CallLocals* Locals_OwnObject(const VMExecContext* ctx) {
  ScriptObject* locals = ctx->locals;
  if (!locals || ctx->localsKept != kLocalsOwned || locals->handle >= 0) return nullptr;
  return static_cast<CallLocals*>(locals);
}

// The current call's Locals object, made now when the call has not made it
// yet; null when the call has none.
inline ScriptObject* Locals_Get(VMExecContext* ctx) {
  if (ctx->localsKept == kLocalsLazy) [[unlikely]] {
    ctx->locals = VM_NewLocals(ctx->callDepth > 0 ? ctx->code->m_numLocals : g_VMLocalsCapacity);
    ctx->localsKept = kLocalsOwned;
    // The fast loop's slots of this call, of which none could be looked up
    // while it had no Locals object, now belong to this one: a call that
    // has made none yet must not take them as its own.
    ctx->localSlotsOwner = ctx->locals;
  }
  return ctx->locals;
}

// Empties the fast loop's slots when the Locals object they belong to is
// freed: a later Locals object may take its address, and a later call that
// has made none yet (whose Locals pointer is null) must not take them.
inline void Locals_ForgetSlots(VMExecContext* ctx) {
  ctx->localSlotsOwner = nullptr;
  ctx->localSlotsCode = nullptr;
}

// Empties the cache; called whenever the frame (and so the Locals object) changes.
inline void Locals_ResetCache(VMExecContext* ctx) { ctx->localsCacheOwner = nullptr; }

// The Locals slot for an id, created when `create` is set; null without a
// Locals object or when the slot does not exist.
inline RValue* Locals_Slot(VMExecContext* ctx, int32_t id, bool create) {
  // A Locals object not made yet has no slots to find.
  ScriptObject* locals = create ? Locals_Get(ctx) : ctx->locals;
  if (!locals) return nullptr;
  if (ctx->localsCacheOwner != locals) {
    ctx->localsCacheOwner = locals;
    for (int32_t& cached : ctx->localsCacheIds) cached = -1;
  }
  int32_t k = id & 7;
  if (ctx->localsCacheIds[k] == id) return ctx->localsCacheSlots[k];
  RValue* slot = create ? locals->GetOrCreateProperty(id) : locals->FindOwnProperty(id);
  if (slot) {
    ctx->localsCacheIds[k] = id;
    ctx->localsCacheSlots[k] = slot;
  }
  return slot;
}
