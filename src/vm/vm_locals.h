// The current call's Locals object, made when the call first reaches a
// local (calls and events that use none never make one), and slot lookup in
// it through the context's small cache: a Locals object's property-map
// nodes keep their address while it lives, so a frame looks each local up in
// the map once.
#pragma once

#include <cstdint>

#include "value/script_object.h"
#include "vm/code.h"
#include "vm/vm_context.h"
#include "vm/vm_fast_code.h"

// Initial capacity of Locals objects (the VARI chunk's maximum local count).
extern int32_t g_VMLocalsCapacity;


// The entry of the fast loop's local-slot cache for a local not looked up
// yet: an unset value, which no inline case reads as a number or writes.
extern RValue g_UncachedLocal;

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
  int32_t slotsCount = 0;  // the entries of `slots` that block uses: own nodes or the unset entry; 0 once the nodes go
  // The members the slots reached when the object was last emptied with all
  // its members among them, when there were any; -1 until then: while the
  // object has that many members still, the slots reach them all
  // (Locals_EmptySlots).
  int32_t slotsReached = -1;
  bool slotsShort = false;  // the slots once missed a member when the object was emptied (Locals_EmptySlots)
  RValue* slots[kFastLocalSlots];
};

// The Locals objects of ended calls, emptied and kept for the calls to come,
// the last one kept on top (vm_locals.cpp).
inline constexpr int32_t kSpareLocalsMost = 128;
extern ScriptObject* g_SpareLocals[kSpareLocalsMost];
extern int32_t g_SpareLocalsCount;

// A Locals object for a call of the block whose fast records are `code`
// (of a capacity, when a new one is made), and the release of one a call
// owned: emptied, it is kept for a later call, so calls do not allocate one
// each. A kept object keeps the members of every block that used it, and
// the fast loop's slots of one block reach only that block's: so a call
// takes a kept object its block used last, or one with no members, or while
// few are kept a new one (VM_TakeLocals), and an object serves one block
// as long as the blocks that run at once are not many. The common cases are
// in line: the block's last object (Locals_EndCall) or the top kept object
// taken for the block that used it last, and
// one whose values the fast loop's slots all reach emptied through them and
// kept; the others take the calls below.
ScriptObject* VM_MakeLocals(int32_t capacity);
ScriptObject* VM_TakeLocals(int32_t capacity, const VMFastCode* code);
void VM_ReleaseLocals(ScriptObject* locals);

inline ScriptObject* VM_NewLocals(int32_t capacity, const VMFastCode* code) {
  if (code && code->lastLocals) [[likely]] {
    ScriptObject* last = code->lastLocals;
    code->lastLocals = nullptr;
    return last;
  }
  if (g_SpareLocalsCount > 0) [[likely]] {
    auto* top = static_cast<CallLocals*>(g_SpareLocals[g_SpareLocalsCount - 1]);
    if (top->slotsCode == code) [[likely]] {
      --g_SpareLocalsCount;
      return top;
    }
  }
  return VM_TakeLocals(capacity, code);
}

// The top kept object when the block whose fast records are `code` used it
// last and its slots are still that block's, taken off the kept ones; null
// otherwise.
inline CallLocals* VM_TakeLastLocals(const VMFastCode* code) {
  if (g_SpareLocalsCount <= 0) return nullptr;
  auto* top = static_cast<CallLocals*>(g_SpareLocals[g_SpareLocalsCount - 1]);
  if (top->slotsCode != code || top->slotsEpoch != g_CodeEpoch) return nullptr;
  --g_SpareLocalsCount;
  return top;
}

// Releases the values of the locals the fast loop's slots of a CallLocals
// object reach (each an own member, or the shared unset entry of a local
// not looked up), leaving them unset; true when those members, set or not,
// were all its members. The first slotsCount slots are always the object's
// own nodes, whichever block they were looked up for (the count is 0 once
// the nodes go, ForgetSlotsOf), so a new code epoch leaves them usable here.
// Slots that once missed one are not tried again for the same block: its
// calls most likely keep a local the fast loop does not reach.
//
// Members are never removed while the slots live, and a slot once looked
// up stays so: an object with as many members as its slots reached when
// they last reached them all is emptied without counting them again
// (slotsReached). Any other is left to Locals_EmptySlotsCounting, and the
// values with a payload to release to Locals_EmptySlotsFrom, which goes on
// from the first of them, so that the loop of the common case (numbers and
// structs) calls nothing.
bool Locals_EmptySlotsCounting(CallLocals* own);
void Locals_EmptySlotsFrom(CallLocals* own, RValue* const* slot);

inline bool Locals_EmptySlots(CallLocals* own) {
  const PropertyMap* map = own->propertyMap;
  if (!map || map->Count() != own->slotsReached) [[unlikely]] return Locals_EmptySlotsCounting(own);
  // The shared entry of a local not looked up holds unset, which the loop
  // writes again as it is rather than telling it apart. The slots reached
  // members, so there is one at least.
  RValue* const* slot = own->slots;
  RValue* const* const end = slot + own->slotsCount;
  do {
    RValue* node = *slot;
    if ((1u << (node->kind & 31)) & ((1u << VALUE_STRING) | (1u << VALUE_ARRAY) | (1u << VALUE_PTR))) [[unlikely]] {
      Locals_EmptySlotsFrom(own, slot);
      return true;
    }
    InitUnset(*node);
  } while (++slot != end);
  return true;
}

inline void VM_FreeLocals(ScriptObject* locals) {
  // A method call's Locals object is one of the collector's.
  if (locals->handle < 0 && g_SpareLocalsCount < kSpareLocalsMost &&
      Locals_EmptySlots(static_cast<CallLocals*>(locals))) [[likely]] {
    g_SpareLocals[g_SpareLocalsCount++] = locals;
    return;
  }
  VM_ReleaseLocals(locals);
}

// Ends the running call's ownership of its Locals object, when it owns one:
// one whose values the fast loop's slots all reach, slots that are the
// running block's, is emptied and kept as that block's last (VMFastCode),
// unless the block keeps one already; any other is freed, as is a method
// call's (kLocalsCollected). With kRunning the call is one the fast loop
// runs, so the context has the running block's records.
template <bool kRunning = false>
[[gnu::always_inline]] inline void Locals_EndCall(VMExecContext* ctx) {
  ScriptObject* locals = ctx->locals;
  if (ctx->localsKept != kLocalsOwned) {
    if (ctx->localsKept == kLocalsCollected && locals) VM_ReleaseLocals(locals);
    return;
  }
  // A call owns a Locals object only once it has one.
  if (!kRunning && !locals) return;
  auto* own = static_cast<CallLocals*>(locals);
  const VMFastCode* code = own->slotsCode;
  if (code == ctx->fastCode && (kRunning || code) && !code->lastLocals && Locals_EmptySlots(own)) [[likely]] {
    code->lastLocals = own;
    return;
  }
  VM_FreeLocals(locals);
}

// True when the running call frees its Locals object as it ends.
inline bool Locals_Freed(const VMExecContext* ctx) {
  return (ctx->localsKept == kLocalsOwned || ctx->localsKept == kLocalsCollected) && ctx->locals;
}

// Frees the Locals object a block keeps as its last, as the block goes.
void VM_ReleaseLastLocals(const VMFastCode* code);

// The running call's own CallLocals object, or null when it has none (no
// Locals object yet, one supplied by its caller, or a method call's, which
// is one of the collector's objects).
inline CallLocals* Locals_OwnObject(const VMExecContext* ctx) {
  ScriptObject* locals = ctx->locals;
  if (!locals || ctx->localsKept != kLocalsOwned) return nullptr;
  return static_cast<CallLocals*>(locals);
}

// The current call's Locals object, made now when the call has not made it
// yet; null when the call has none.
inline ScriptObject* Locals_Get(VMExecContext* ctx) {
  if (ctx->localsKept == kLocalsLazy) [[unlikely]] {
    ctx->locals = VM_NewLocals(ctx->callDepth > 0 ? ctx->code->m_numLocals : g_VMLocalsCapacity, ctx->fastCode);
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
