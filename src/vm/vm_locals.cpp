#include "vm/vm_locals.h"

#include <algorithm>

#include "value/gc_barrier.h"
#include "value/object_free.h"
#include "value/rvalue.h"

int32_t g_VMLocalsCapacity = 8;

// The Locals objects of calls that have ended, emptied and kept for the
// calls to come, the last one kept on top. Calls end in the reverse order
// they start, so a call takes the object that served its depth last time:
// the map with the members its locals had, emptied, and their nodes. A
// script called again and again so makes, looks up and frees nothing.
//
// These objects are made outside the collector's table: nothing but the
// running call reaches them, the collector never frees them, and they stay
// in the youngest generation, so a store into one records nothing. The fast
// loop's slots of a kept object (its own, and a context's that used it as a
// supplied Locals object) stay valid for a later call of the same code; when
// its nodes go, the slots are emptied wherever they are held.
RValue g_UncachedLocal = [] {
  RValue v;
  InitUnset(v);
  return v;
}();

ScriptObject* g_SpareLocals[kSpareLocalsMost];
int32_t g_SpareLocalsCount = 0;

namespace {

// Members a kept object may have; one with more gives them up when it ends.
constexpr int32_t kKeptMembersMost = 32;

// True when an ended call's Locals object keeps its members' nodes.
bool KeepNodes(const ScriptObject* locals) {
  return !locals->propertyMap || locals->propertyMap->Count() <= kKeptMembersMost;
}

// Releases every local's value, leaving its member unset.
void EmptyLocals(ScriptObject* locals) {
  PropertyMap* map = locals->propertyMap;
  if (!map) return;
  if (Locals_EmptySlots(static_cast<CallLocals*>(locals))) return;
  const PropertyMap::Slot* entries = map->Slots();
  for (int32_t i = 0, left = map->Count(); i < map->Capacity() && left > 0; ++i) {
    if (entries[i].hash == 0) continue;
    --left;
    RValue* node = entries[i].value;
    FreeRValue(node);
    InitUnset(*node);
  }
}

// Before a Locals object's nodes go: the fast loop's slots of every running
// context that holds them are emptied, since a later Locals object may take
// the object's address.
void ForgetSlotsOf(ScriptObject* locals) {
  if (locals->handle < 0) {
    auto* own = static_cast<CallLocals*>(locals);
    own->slotsCode = nullptr;
    own->slotsCount = 0;
    own->slotsReached = -1;
  }
  for (VMExecContext* c = g_CurrentContext; c; c = c->outer)
    if (c->localSlotsOwner == locals) Locals_ForgetSlots(c);
}

}  // namespace

bool Locals_EmptySlotsCounting(CallLocals* own) {
  if (own->slotsShort) return false;
  const PropertyMap* map = own->propertyMap;
  int32_t reached = 0;
  for (RValue *const *slot = own->slots, *const *end = slot + own->slotsCount; slot != end; ++slot) {
    RValue* node = *slot;
    if (node == &g_UncachedLocal) continue;
    ++reached;
    FreeRValue(node);
    InitUnset(*node);
  }
  // Slots are own nodes: an object with no member map has none looked up.
  if (!map) return true;
  if (reached == map->Count()) {
    if (reached > 0) own->slotsReached = reached;
    return true;
  }
  own->slotsShort = true;
  return false;
}

void Locals_EmptySlotsFrom(CallLocals* own, RValue* const* slot) {
  for (RValue *const *end = own->slots + own->slotsCount; slot != end; ++slot) {
    RValue* node = *slot;
    if (node == &g_UncachedLocal) continue;
    FreeRValue(node);
    InitUnset(*node);
  }
}

ScriptObject* VM_TakeLocals(int32_t capacity, const VMFastCode* code) {
  // The kept objects nearest the top.
  constexpr int32_t kLooked = 8;
  const int32_t top = g_SpareLocalsCount - 1;
  for (int32_t i = top; i >= 0 && i > top - kLooked; --i) {
    auto* kept = static_cast<CallLocals*>(g_SpareLocals[i]);
    if (kept->slotsCode == code || !kept->propertyMap || kept->propertyMap->Count() == 0) {
      g_SpareLocals[i] = g_SpareLocals[top];
      --g_SpareLocalsCount;
      return kept;
    }
  }
  if (g_SpareLocalsCount >= kSpareLocalsMost / 2) return g_SpareLocals[--g_SpareLocalsCount];
  return VM_MakeLocals(capacity);
}

ScriptObject* VM_MakeLocals(int32_t capacity) {
  auto* locals = new CallLocals(std::max(capacity, 1));
  locals->className = "Locals";
  return locals;
}

void VM_ReleaseLocals(ScriptObject* locals) {
  // A method call's Locals object is one of the collector's.
  if (locals->handle >= 0) {
    ForgetSlotsOf(locals);
    GCRemoveFromEntrySets(locals);
    FreeScriptObject(locals, false);
    return;
  }
  if (g_SpareLocalsCount < kSpareLocalsMost && KeepNodes(locals)) {
    EmptyLocals(locals);
    g_SpareLocals[g_SpareLocalsCount++] = locals;
    return;
  }
  ForgetSlotsOf(locals);
  locals->FreeProperties(false, nullptr);
  if (g_SpareLocalsCount < kSpareLocalsMost) {
    g_SpareLocals[g_SpareLocalsCount++] = locals;
    return;
  }
  delete static_cast<CallLocals*>(locals);
}

void VM_ReleaseLastLocals(const VMFastCode* code) {
  ScriptObject* last = code->lastLocals;
  if (!last) return;
  code->lastLocals = nullptr;
  // Its slots name the block that goes: no later block may take them.
  static_cast<CallLocals*>(last)->slotsCode = nullptr;
  VM_ReleaseLocals(last);
}
