// The fast run loop. The interpreter state of the running block (stack top,
// instruction index, decoded records, stack limit) lives in locals
// while inline cases run; the context is brought up to date before each
// handler call and read back after it, since handlers may change frames,
// code, pc and the stack chunk. Script calls and returns switch frames
// inline (vm_frames.h) and continue in the new code directly.
//
// Inline cases trust the stack types proved when the code's entry was
// verified (stack_verify.h): the items an instruction pops are there and of
// its word's types. They test only value kinds and fall back to the handler,
// which starts the instruction over, whenever a case is not theirs.
#include <cmath>
#include <cstring>

#include "value/gc_barrier.h"
#include "value/method_object.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "vm/builtin_variables.h"
#include "vm/code.h"
#include "vm/gc_collector.h"
#include "vm/gc_script_roots.h"
#include "vm/instance_access.h"
#include "vm/script.h"
#include "vm/struct_literal.h"
#include "vm/variable_access.h"
#include "vm/vm_exec.h"
#include "vm/vm_fast_code.h"
#include "vm/vm_frames.h"
#include "vm/vm_handlers.h"
#include "vm/vm_locals.h"
#include "vm/vm_numeric.h"
#include "vm/vm_services.h"
#include "vm/vm_stack.h"
#include "vm/vm_stack_items.h"

namespace {

inline bool CompareByDifference(int kind, double d, double e) {
  switch (kind) {
    case CMP_LT: return d < -e;
    case CMP_LE: return d <= e;
    case CMP_EQ: return d >= -e && d <= e;
    case CMP_NE: return d < -e || d > e;
    case CMP_GE: return d >= -e;
    default: return d > e;
  }
}

// Whole values a plain read may copy without the general path: every value
// but unset ones, arrays (whose first read sets their owner) and property
// objects (read through their getter).
inline bool PlainReadable(const RValue* v) {
  uint32_t k = v->kind & KIND_MASK;
  if (k == VALUE_OBJECT) return !v->pObj || v->pObj->objectKind != OBJECT_KIND_PROPERTY || !IsPropertyObjectValue(v);
  return k != VALUE_UNSET && k != VALUE_ARRAY;
}

// Whole values a store may move over a slot without the general path.
inline bool PlainStorable(uint32_t valueKind, uint32_t slotKind) {
  uint32_t vk = valueKind & KIND_MASK, sk = slotKind & KIND_MASK;
  return vk != VALUE_ARRAY && vk != VALUE_OBJECT && vk != VALUE_ACCESSOR && sk != VALUE_ARRAY && sk != VALUE_OBJECT;
}

// True when a whole store into `slot` is a plain assignment for a struct
// value: the slot holds no array and no "Property" accessor object.
inline bool StructStorableOver(const RValue* slot) {
  uint32_t sk = slot->kind & KIND_MASK;
  if (sk == VALUE_ARRAY || sk == VALUE_ACCESSOR) return false;
  return sk != VALUE_OBJECT || !slot->pObj || slot->pObj->objectKind != OBJECT_KIND_PROPERTY;
}

// Values move as whole 16-byte units everywhere in this loop, so that a
// read of a value stored just before is served from the store buffer (a
// 16-byte read of two 8-byte writes is not; 4- and 8-byte reads of parts of
// a 16-byte write are).
typedef uint64_t ValueBits __attribute__((vector_size(16)));

inline ValueBits LoadValue(const void* p) {
  ValueBits v;
  std::memcpy(&v, p, 16);
  return v;
}

inline void StoreValue(void* p, ValueBits v) { std::memcpy(p, &v, 16); }

// Moves struct `value` over local slot `s`, one StructStorableOver allows,
// as the store handler does: the old value is released and the Locals
// object's write barrier sees the struct.
[[gnu::always_inline]] inline void StoreStructInLocal(VMExecContext* ctx, RValue* s, ValueBits value) {
  FreeRValue(s);
  StoreValue(s, value);
  if (s->pObj) GCWriteBarrier(ctx->locals, s->pObj);
}

// Moves the array item at `item` over local slot `s` as the store handler
// does when the slot holds no accessor or property object (an array over
// an array is a plain assignment too): the old value is released, the
// array gets its owner and the Locals object's write barrier sees it. The
// item's count passes to the slot. False, with nothing done, otherwise.
inline bool StoreArrayInLocal(VMExecContext* ctx, RValue* s, const uint8_t* item) {
  if ((s->kind & KIND_MASK) != VALUE_ARRAY && !StructStorableOver(s)) return false;
  RValue value = Item_LoadRV(item);
  RefArray* a = value.pRefArray;
  if (!a) return false;
  if (a->owner == 0) a->owner = ArrayOwnerToken;
  FreeRValue(s);
  *s = value;
  GCWriteBarrier(ctx->locals, a);
  return true;
}

inline uint32_t KindWordAt(const void* p) {
  uint32_t k;
  std::memcpy(&k, static_cast<const uint8_t*>(p) + 12, 4);
  return k;
}

inline void StoreReal(uint8_t* p, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  StoreValue(p, ValueBits{bits, uint64_t(VALUE_REAL) << 32});
}

// True when a slot holds a number with no flags: its flags and kind words,
// read as one, are zero (a number's kind word is). A number stored there
// then replaces the payload alone (StorePayload), which leaves the slot as
// StoreReal would; the next read of its kind needs nothing of that store.
static_assert(VALUE_REAL == 0, "a bare number's upper half reads as zero");
inline bool HoldsBareNumber(const RValue* slot) {
  uint64_t upper;
  std::memcpy(&upper, reinterpret_cast<const uint8_t*>(slot) + 8, 8);
  return upper == 0;
}

inline void StorePayload(RValue* slot, double d) { std::memcpy(slot, &d, 8); }

// Takes the reference that a new bitwise copy of the value `v` holds. An
// object's copy takes no count: it only records a write barrier against the
// collector's current owner, and code on the value stack mostly runs with none.
inline void RetainCopy(ValueBits v) {
  uint32_t kind = uint32_t(v[1] >> 32);
  if (!IsCountedKindWord(kind) || ((kind & KIND_MASK) == VALUE_OBJECT && !GCOwnerTop())) return;
  RValue held;
  std::memcpy(&held, &v, 16);
  RetainRValueSlow(&held);
}

// Pushes a copy of the value at `src`, which may be a stack item and so
// only 4-byte aligned, like the slot the copy goes to.
inline uint8_t* PushCopy(uint8_t* sp, const void* src) {
  ValueBits v = LoadValue(src);
  sp -= 16;
  StoreValue(sp, v);
  RetainCopy(v);
  return sp;
}

// Pushes a copy of `v` as PushCopy does when a plain read may copy it
// (PlainReadable); false, with nothing pushed, when it may not. A number,
// the value read most, is copied without either test.
[[gnu::always_inline]] inline bool PushReadable(uint8_t*& sp, const RValue* v) {
  if (v->kind != VALUE_REAL) {
    if (!PlainReadable(v)) return false;
    sp = PushCopy(sp, v);
    return true;
  }
  sp -= 16;
  StoreValue(sp, LoadValue(v));
  return true;
}

// Array elements the element paths copy in and out directly: numbers and
// the other kinds without a count or an owned payload.
inline bool PlainElement(uint32_t kindWord) {
  // A bare number, the element met most, needs one test.
  if (kindWord == VALUE_REAL) return true;
  constexpr uint32_t kPlain = (1u << VALUE_REAL) | (1u << VALUE_INT32) | (1u << VALUE_INT64) | (1u << VALUE_BOOL) |
                              (1u << VALUE_UNDEFINED);
  const uint32_t kind = kindWord & KIND_MASK;
  return kind < 32 && ((kPlain >> kind) & 1) != 0;
}

// True when a write through a variable must copy the array first (the
// copy-on-write rule of the array store).
inline bool NeedsCopyForWrite(const RefArray* a) {
  return ArrayCopyOnWrite && a->owner != ArrayOwnerToken && a->refCount.load(std::memory_order_relaxed) != 1;
}

// The element of the array a local holds, for a read that the general path
// would copy out as a plain read copies a value (PushCopy: numbers as they
// are, strings and structs with their count); null when the read needs the
// general path.
inline const RValue* ElementForRead(RValue* local, int32_t index) {
  if ((local->kind & KIND_MASK) != VALUE_ARRAY || !local->pRefArray) return nullptr;
  RefArray* a = local->pRefArray;
  // A negative index compares as a large one.
  if (uint32_t(index) >= uint32_t(a->length)) return nullptr;
  const RValue* element = &a->items[index];
  if (!PlainElement(element->kind) && !PlainReadable(element)) return nullptr;
  if (a->owner == 0) a->owner = ArrayOwnerToken;
  return element;
}

// WriteElement's store at or past the array's length, which grows it.
[[gnu::noinline]] bool WriteElementGrowing(RefArray* a, int32_t index, const uint8_t* value) {
  if (a->owner == 0) a->owner = ArrayOwnerToken;
  if (!a->GrowToHold(index)) return false;
  RValue* element = &a->items[index];
  FreeRValue(element);
  StoreValue(element, LoadValue(value));
  return true;
}

// Writes the value item at `value`, of a plain element kind, into element
// `index` of the array a local holds, as the general store would: the
// array's owner is set, the storage grows to the index and the old element
// is released. False, with nothing changed that the general store would not
// change the same way, when the store needs the general path.
[[gnu::always_inline]] inline bool WritePlainElement(RValue* local, int32_t index, const uint8_t* value) {
  if ((local->kind & KIND_MASK) != VALUE_ARRAY || !local->pRefArray) return false;
  RefArray* a = local->pRefArray;
  if ((a->arrayFlags & ARRAY_IMMUTABLE) || NeedsCopyForWrite(a)) return false;
  if (uint32_t(index) >= uint32_t(a->length)) [[unlikely]] {
    if (index < 0) return false;
    return WriteElementGrowing(a, index, value);
  }
  RValue* element = &a->items[index];
  // A plain element holds nothing to release.
  if (!PlainElement(element->kind)) {
    if ((element->kind & KIND_MASK) == VALUE_OBJECT) return false;
    FreeRValue(element);
  }
  if (a->owner == 0) a->owner = ArrayOwnerToken;
  StoreValue(element, LoadValue(value));
  return true;
}

// WritePlainElement of a value item of any kind: false when its kind is
// not a plain element kind.
[[gnu::always_inline]] inline bool WriteElement(RValue* local, int32_t index, const uint8_t* value) {
  return PlainElement(KindWordAt(value)) && WritePlainElement(local, index, value);
}

// PlainMember for a struct whose stamp is not the record's: looks the
// member up and keeps its slot in the record when the object's stamp
// vouches for it (a member map without a slot array). A kept shape goes
// when the lookup may have moved the hint it stands with.
[[gnu::noinline]] RValue* PlainMemberLookup(ScriptObject* o, const VMFastOp& rec) {
  RValue* s = Variable_PlainOwnSlot(o, rec.slot, rec.hint);
  if (s && !o->slots && o->memberStamp != kMemberStampNone) {
    rec.stamp = o->memberStamp;
    rec.member = s;
  } else if (!rec.member) {
    rec.stamp = 0;
  }
  return s;
}

// A record keeps a map's shape as this bit over the shape: neither an empty
// record (stamp 0) nor a map without a shape matches it.
constexpr uint64_t kKeptShape = uint64_t(1) << 63;

// An instance's variable the plain paths may use, for PlainMember once the
// record's kept slot did not serve: looked up with the record's hint, and
// kept in the record as the entry of the map's shape when the map has one
// (every instance of that shape holds the variable at that entry), else as
// the slot of the instance's member stamp. A kept shape stands with the
// hint, which the lookup may move: it goes unless the lookup keeps another.
[[gnu::noinline]] RValue* PlainInstanceLookup(ScriptObject* o, const VMFastOp& rec) {
  if (!rec.member) rec.stamp = 0;
  const PropertyMap* map = o->propertyMap;
  if (o->slots || !map) [[unlikely]] return Variable_PlainOwnSlot(o, rec.slot, rec.hint);
  if (!Variable_InstanceSlotIsPlain(rec.slot)) return nullptr;
  const auto* entry = map->FindHinted(uint32_t(rec.slot), rec.hint);
  if (!entry) return nullptr;
  RValue* s = entry->value;
  if (!s) return nullptr;
  if (map->Shape() != 0) {
    rec.stamp = kKeptShape | map->Shape();
    rec.member = nullptr;
  } else if (o->memberStamp != kMemberStampNone) {
    rec.stamp = o->memberStamp;
    rec.member = s;
  }
  return s;
}

// Structs made alike (the same members added in the same order) hold a
// member at the same entry of their maps: the entry at the record's hint of
// a struct without a slot array when it holds the record's member, so that
// a record that meets several of them in turn finds each one's slot without
// a lookup; else null.
[[gnu::always_inline]] inline const PropertyMap::Slot* AlikeEntry(const ScriptObject* o, const VMFastOp& rec) {
  const PropertyMap* map = o->propertyMap;
  if (o->objectKind == OBJECT_KIND_INSTANCE || o->slots || !map || uint32_t(rec.hint) >= uint32_t(map->Capacity()))
    [[unlikely]]
    return nullptr;
  const auto& entry = map->Slots()[rec.hint];
  return entry.hash != 0 && entry.key == uint32_t(rec.slot) ? &entry : nullptr;
}

// An own member of a struct or instance that the plain paths may use.
// `rec` is the record of the access, which keeps its lookup hint and where
// it found the member last: for an instance whose property map has a shape,
// and for a struct with a shape met after another whose member lay at the
// same entry, the shape (the entry is the hint) with no slot, which serves
// every object of that shape; otherwise the slot with the member stamp of
// its object, which serves that object alone. Instances' variables stop
// being plain while rollback watches them, so a kept entry or an
// instance's kept slot is used only while it does not.
[[gnu::always_inline]] inline RValue* PlainMember(ScriptObject* o, const VMFastOp& rec) {
  if (!o) return nullptr;
  if (rec.member) {
    if (o->memberStamp == rec.stamp) [[likely]] {
      if (o->objectKind != OBJECT_KIND_INSTANCE || !g_ManagedGuard.active) return rec.member;
      return nullptr;
    }
    if (const auto* entry = AlikeEntry(o, rec)) [[likely]] {
      // A record meeting several structs keeps the shape of this one's map
      // when it has one; the slot kept by stamp stays otherwise.
      if (const uint32_t shape = o->propertyMap->Shape()) {
        rec.stamp = kKeptShape | shape;
        rec.member = nullptr;
      }
      return entry->value;
    }
  } else {
    const PropertyMap* map = o->propertyMap;
    if (map && (kKeptShape | map->Shape()) == rec.stamp && !g_ManagedGuard.active) [[likely]]
      return map->Slots()[rec.hint].value;
    if (const auto* entry = AlikeEntry(o, rec)) {
      // A record that has kept nothing yet keeps this slot, so that a
      // loop over one struct finds it by the stamp.
      if (rec.stamp == 0 && entry->value && o->memberStamp != kMemberStampNone) {
        rec.stamp = o->memberStamp;
        rec.member = entry->value;
      }
      return entry->value;
    }
  }
  return o->objectKind != OBJECT_KIND_INSTANCE ? PlainMemberLookup(o, rec) : PlainInstanceLookup(o, rec);
}

[[gnu::always_inline]] inline RValue* PlainSelfMember(const VMExecContext* ctx, const VMFastOp& rec) {
  return PlainMember(ctx->self, rec);
}

// The script code of the object `o` when a call.v of it may take the lean
// way in, else null: a method with script code and no own properties (so
// no bound arguments and no "length" to pad to), whose call makes no Locals
// object up front. Keeps the method's member stamp in the call record
// `call` when the method has no property map, whose making would give it a
// new stamp (its script and code stay; its bound self is read at each call).
[[gnu::noinline]] CCode* LeanMethodLookup(ScriptObject* o, const VMFastOp& call) {
  if (o->objectKind != OBJECT_KIND_METHOD) return nullptr;
  auto* m = static_cast<MethodObject*>(o);
  if (!m->script || m->slots || (m->propertyMap && m->propertyMap->Count() > 0)) return nullptr;
  CCode* code = static_cast<CScript*>(m->script)->code;
  if (!code) return nullptr;
  if (!(code->m_flags & CODE_FLAG_NO_LOCALS) &&
      (KindOf(m->staticStruct) == VALUE_OBJECT || (code->m_flags & (CODE_FLAG_ARGUMENTS | CODE_FLAG_KEEP_LOCALS))))
    return nullptr;
  if (!m->propertyMap && m->memberStamp != kMemberStampNone && code == call.k.code) call.stamp = m->memberStamp;
  return code;
}

// The script code of a call.v of the callee value `callee` (kind word and
// object), made by the call record `call` with the self value item at
// `selfItem`, when the call may take the lean way in (LeanMethodLookup),
// and the self the call runs with; null when the call needs the handler.
// The self value must be an object or undefined, which the call drops
// without anything to release. A record keeps the stamp of the method it
// found open last with that method's code in `k.code` (ZK_LEAN_CALLEE).
[[gnu::always_inline]] inline CCode* LeanMethodCode(uint32_t calleeKind, ScriptObject* callee,
                                                    const uint8_t* selfItem, const VMExecContext* ctx,
                                                    const VMFastOp& call, ScriptObject*& self) {
  if (calleeKind != VALUE_OBJECT || !callee) return nullptr;
  CCode* code = callee->memberStamp == call.stamp ? call.k.code : LeanMethodLookup(callee, call);
  if (!code) return nullptr;
  auto* m = static_cast<MethodObject*>(callee);
  uint32_t selfKind = KindWordAt(selfItem) & KIND_MASK;
  ScriptObject* given = nullptr;
  if (selfKind == VALUE_OBJECT) given = Item_Load<ScriptObject*>(selfItem);
  else if (selfKind != VALUE_UNDEFINED && selfKind != VALUE_UNSET) return nullptr;
  if (KindOf(m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj) self = m->boundSelf.pObj;
  else self = given ? given : ctx->self;
  return code;
}

// Fills the callee cache of the call record `call` (its argument count in
// `target`) for `code`: the code in `k.code`, its records in `callee` and
// the byte offset of its entry record from its first in `hint`, all kept
// for the current code epoch in `epoch` when the call may take the lean way
// in (Frames_LeanCallee); otherwise the cache is emptied. Returns the
// records, or null when the call needs Frames_Call. A call given fewer
// arguments than the code declares keeps no epoch: it is filled again each
// time, so that the calls the cache serves need no test of their count.
[[gnu::noinline]] const VMFastCode* FillLeanCallee(CCode* code, const VMFastOp& call) {
  const VMFastCode* callee = Frames_LeanCallee(code);
  call.k.code = callee ? code : nullptr;
  call.callee = callee;
  call.epoch = callee && call.target >= code->m_numArgs ? g_CodeEpoch : 0;
  call.stamp = 0;
  if (callee) call.hint = Frames_EntryIndex(code) * int32_t(sizeof(VMFastOp));
  return callee;
}

// True while the callee cache of the call record `call` holds: nothing
// about code changed since it was filled and call tracing was not switched
// (VM_SetTrace).
[[gnu::always_inline]] inline bool LeanCacheHolds(const VMFastOp& call) { return call.epoch == g_CodeEpoch; }

// Stores the value item at `value` over a member whole, where the general
// store would only move it in; false when the store needs the general path.
[[gnu::always_inline]] inline bool StoreMember(RValue* m, const uint8_t* value) {
  if (!m) return false;
  uint32_t valueKind = KindWordAt(value);
  // A number over a number needs neither the tests nor a release.
  if (valueKind != VALUE_REAL || m->kind != VALUE_REAL) {
    if ((valueKind & KIND_MASK) == VALUE_UNSET || (m->kind & KIND_MASK) == VALUE_ACCESSOR ||
        !PlainStorable(valueKind, m->kind))
      return false;
    FreeRValue(m);
  }
  StoreValue(m, LoadValue(value));
  return true;
}

// True when the argc items at sp are all numbers or texts.
inline bool PlainArguments(const uint8_t* sp, int32_t argc) {
  constexpr uint32_t kPlain = 1u << VALUE_REAL | 1u << VALUE_STRING | 1u << VALUE_INT32 | 1u << VALUE_INT64 |
                              1u << VALUE_BOOL;
  for (int32_t i = 0; i < argc; ++i) {
    const uint32_t kind = Item_Kind(sp + 16 * i);
    if (kind >= 32 || ((1u << kind) & kPlain) == 0) return false;
  }
  return true;
}

// The self or other instance whose built-in record `rec` reads or writes;
// null when the owner is not an instance or the id is not an instance
// built-in there.
inline CInstance* BuiltinOwner(const VMExecContext* ctx, const VMFastOp& rec) {
  ScriptObject* o = (rec.cmp & kInstOther) ? ctx->other : ctx->self;
  if (!o || o->objectKind != OBJECT_KIND_INSTANCE || rec.slot >= BuiltinFirstGlobalId()) return nullptr;
  return AsInstance(o);
}

// The target number of a record of a target's variable: its own, or the
// int32 popped from the stack (`top` moves past it).
inline int32_t TargetOf(const VMFastOp& rec, uint8_t*& top) {
  if (!(rec.cmp & kInstPopped)) return rec.k.i;
  int32_t target = Item_Load<int32_t>(top);
  top += 4;
  return target;
}

// The target number of a stack-top target value that names instances
// plainly: a number, int32, int64, bool or reference; -1 for every other
// target, which takes the general path.
inline int32_t StackTargetNumber(const uint8_t* target) {
  switch (KindWordAt(target)) {
    case VALUE_INT32: case VALUE_INT64: case VALUE_REF: return Item_Load<int32_t>(target);
    case VALUE_REAL: case VALUE_BOOL: {
      RValue t = Item_LoadRV(target);
      return RValueToInt32(&t);
    }
    default: return -1;
  }
}

// True while built-in `index` is still the struct literal routine.
inline bool LiteralRoutineAt(int32_t index) {
  static const TRoutine literal = StructLiteral_Routine();
  return index >= 0 && index < BuiltinFunctionCount && BuiltinFunctions[index].function == literal;
}

// Kinds of values whose copies take no count: the literal-store run moves
// them from their locals as they are.
constexpr uint32_t kUncountedKinds = (1u << VALUE_REAL) | (1u << VALUE_INT32) | (1u << VALUE_INT64) |
                                     (1u << VALUE_BOOL) | (1u << VALUE_UNDEFINED) | (1u << VALUE_NULL);

// A number of the typed operations: an int32 or a double.
struct Number {
  bool isInt = false;
  int32_t i = 0;
  double d = 0;
  double Real() const { return isInt ? double(i) : d; }
};

// The item at `p` as a number: of width 16 a variable, which must hold a
// plain number or an int32; 8 a double; 4 an int32.
template <int kWidth>
[[gnu::always_inline]] inline bool ItemNumber(const uint8_t* p, Number& n) {
  if constexpr (kWidth == 16) {
    const uint32_t kind = KindWordAt(p);
    n.isInt = kind == VALUE_INT32;
    if (n.isInt) n.i = Item_Load<int32_t>(p);
    else if (kind == VALUE_REAL) n.d = Item_Load<double>(p);
    else return false;
  } else if constexpr (kWidth == 8) {
    n.isInt = false;
    n.d = Item_Load<double>(p);
  } else {
    n.isInt = true;
    n.i = Item_Load<int32_t>(p);
  }
  return true;
}

// fmod(l, r), r not zero. Whole numbers below 2^53 (the usual mod of
// counters) take the integer remainder, which is the same number, a zero
// taking the dividend's sign as fmod gives it.
inline double RealRemainder(double l, double r) {
  constexpr double kExact = 9007199254740992.0;
  if (l == std::trunc(l) && r == std::trunc(r) && std::fabs(l) < kExact && std::fabs(r) < kExact) {
    const int64_t q = int64_t(l) % int64_t(r);
    return q != 0 ? double(q) : std::copysign(0.0, l);
  }
  return std::fmod(l, r);
}

// The typed operation `op` (kOperatorAdd .. kOperatorMod) of two numbers as
// the arithmetic handlers compute it; false where they report a zero
// divisor, which is left to them.
[[gnu::always_inline]] inline bool NumberOp(uint8_t op, const Number& l, const Number& r, Number& out) {
  if (l.isInt && r.isInt) {
    out.isInt = true;
    switch (op) {
      case kOperatorAdd: out.i = VM_Add32(l.i, r.i); return true;
      case kOperatorSub: out.i = VM_Sub32(l.i, r.i); return true;
      case kOperatorMul: out.i = VM_Mul32(l.i, r.i); return true;
      case kOperatorDiv:
      case kOperatorRem:
        if (r.i == 0) return false;
        out.i = VM_Div32(l.i, r.i);
        return true;
      default:
        if (r.i == 0) return false;
        out.i = VM_Rem32(l.i, r.i);
        return true;
    }
  }
  out.isInt = false;
  const double ld = l.Real(), rd = r.Real();
  switch (op) {
    case kOperatorAdd: out.d = ld + rd; return true;
    case kOperatorSub: out.d = ld - rd; return true;
    case kOperatorMul: out.d = ld * rd; return true;
    case kOperatorDiv: out.d = ld / rd; return true;
    case kOperatorRem:
      // The quotient of the operands truncated to integers.
      if (r.isInt) {
        if (r.i == 0) return false;
        out.d = double(VM_Div64(VM_TruncToInt64(ld), r.i));
      } else {
        if (VM_TruncToInt32(std::fabs(rd)) == 0) return false;
        out.d = l.isInt ? double(VM_Div32(l.i, VM_TruncToInt32(rd)))
                        : double(VM_Div64(VM_TruncToInt64(ld), VM_TruncToInt64(rd)));
      }
      return true;
    default:
      if (r.isInt ? r.i == 0 : !(std::fabs(rd) >= 1e-10)) return false;
      out.d = RealRemainder(ld, rd);
      return true;
  }
}

// The typed operation `op` on the pair of items at the stack top (R of
// width kR on top, L of width kL below it), replaced by its result: a
// variable item when either is a variable, else a plain item of the
// result's type. Null when an operand is not a number or the handler must
// report an error.
template <int kR, int kL>
[[gnu::always_inline]] inline uint8_t* NumberPair(uint8_t* sp, uint8_t op) {
  Number l, r, res;
  if (!ItemNumber<kR>(sp, r) || !ItemNumber<kL>(sp + kR, l) || !NumberOp(op, l, r, res)) return nullptr;
  uint8_t* end = sp + kR + kL;
  if constexpr (kR == 16 || kL == 16) {
    end -= 16;
    if (res.isInt) StoreValue(end, ValueBits{uint64_t(uint32_t(res.i)), uint64_t(VALUE_INT32) << 32});
    else StoreReal(end, res.d);
  } else if (res.isInt) {
    end -= 4;
    Item_Store(end, res.i);
  } else {
    end -= 8;
    Item_Store(end, res.d);
  }
  return end;
}

// Takes the slots a call's own Locals object `own` holds for block `code`,
// emptied when they are another block's.
[[gnu::always_inline]] inline void TakeOwnSlots(VMExecContext* ctx, CallLocals* own, const VMFastCode* code) {
  ctx->localSlots = own->slots;
  if (own->slotsCode == code && own->slotsEpoch == g_CodeEpoch) [[likely]] return;
  own->slotsCode = code;
  own->slotsEpoch = g_CodeEpoch;
  own->slotsCount = code->localCount;
  own->slotsReached = -1;
  own->slotsShort = false;
  for (int32_t i = 0; i < code->localCount; ++i) own->slots[i] = &g_UncachedLocal;
}

// See ZK_TAKE_LOCAL_SLOTS.
[[gnu::always_inline]] inline void TakeLocalSlots(VMExecContext* ctx, const VMFastCode* code) {
  if (CallLocals* own = Locals_OwnObject(ctx)) {
    TakeOwnSlots(ctx, own, code);
    return;
  }
  ctx->localSlots = ctx->ownSlots;
  if (ctx->localSlotsOwner == ctx->locals && ctx->localSlotsCode == code) return;
  ctx->localSlotsOwner = ctx->locals;
  ctx->localSlotsCode = code;
  for (int32_t i = 0; i < code->localCount; ++i) ctx->ownSlots[i] = &g_UncachedLocal;
}

// Takes back the caller's local slots `slots` (for its block `code`) that a
// lean call kept in its frame. Slots its own Locals object holds stay its
// own while it runs; the context's own slots may have served the callee.
// (A block without locals reads no slots: what it gets back is the slots it
// had.)
[[gnu::always_inline]] inline void RestoreLocalSlots(VMExecContext* ctx, RValue** slots, const VMFastCode* code) {
  if (slots != ctx->ownSlots) [[likely]] ctx->localSlots = slots;
  else if (code->localCount > 0) TakeLocalSlots(ctx, code);
}

// The Locals of a lean call of `code` (records `callee`) and the fast
// loop's slots of them: those a Locals object taken now holds are the
// call's own, taken with no test of what the object is. Most calls of code
// with locals find the object of the block's last ended call kept with its
// records, else on top of the kept ones, its slots still this block's: it
// is taken with them as they are. A block keeps one only when a call of it
// owned one, which code without locals never does; code that declares none
// would make it on the first access to a local, and an emptied object reads
// as none (no local set), so it takes it now.
[[gnu::always_inline]] inline void StartLeanLocals(VMExecContext* ctx, const CCode* code, const VMFastCode* callee) {
  if (ScriptObject* kept = callee->lastLocals) [[likely]] {
    callee->lastLocals = nullptr;
    ctx->locals = kept;
    ctx->localsKept = kLocalsOwned;
    ctx->localSlots = static_cast<CallLocals*>(kept)->slots;
    return;
  }
  if (code->m_numLocals > 0 && !(code->m_flags & CODE_FLAG_NO_LOCALS)) {
    if (CallLocals* last = VM_TakeLastLocals(callee)) {
      ctx->locals = last;
      ctx->localsKept = kLocalsOwned;
      ctx->localSlots = last->slots;
      return;
    }
  }
  CallLocals* own = Frames_StartLocals(code, ctx, nullptr);
  if (callee->localCount <= 0) return;
  if (own) [[likely]] TakeOwnSlots(ctx, own, callee);
  else TakeLocalSlots(ctx, callee);
}

}  // namespace

const void* const* VM_FastEntries() {
  static const void* const* const entries = reinterpret_cast<const void* const*>(VM_RunFast(nullptr, nullptr));
  return entries;
}

uint8_t* VM_RunFast(VMExecContext* ctx, uint8_t* sp) {
  static void* const kLabels[FK_KIND_COUNT] = {
      &&L_GENERIC, &&L_END, &&L_PUSH4, &&L_PUSH8, &&L_CONV_D_V, &&L_CONV_I_V, &&L_CONV_V_I,
      &&L_PUSH_LOCAL, &&L_PUSHV_LOCAL, &&L_PUSHV_ARG, &&L_PUSHV_SELF, &&L_POPV_LOCAL, &&L_POPV_SELF,
      &&L_ADD_VV, &&L_ADD_VD, &&L_ADD_DV, &&L_ADD_DD,
      &&L_SUB_VV, &&L_SUB_VD, &&L_SUB_DV, &&L_SUB_DD,
      &&L_MUL_VV, &&L_MUL_VD, &&L_MUL_DV, &&L_MUL_DD,
      &&L_DIV_VV, &&L_DIV_VD, &&L_DIV_DV, &&L_DIV_DD,
      &&L_SET_VV, &&L_SET_VD, &&L_SET_DV, &&L_SET_DD,
      &&L_ARITH_IV, &&L_ARITH_VI, &&L_ARITH_II, &&L_SET_IV, &&L_SET_VI, &&L_SET_II, &&L_POPI_LOCAL,
      &&L_PUSHV_STACKTOP, &&L_POPV_STACKTOP, &&L_DUP_V, &&L_POPZ_V,
      &&L_B, &&L_BT, &&L_BF, &&L_CALL_SCRIPT, &&L_RET_V, &&L_CALL_V, &&L_POPENV,
      &&L_PUSHV_LOCAL_ELEM, &&L_POPV_LOCAL_ELEM,
      &&L_LK_STORE_ADD, &&L_LK_STORE_SUB, &&L_LK_STORE_MUL, &&L_LK_STORE_DIV,
      &&L_LL_STORE_ADD, &&L_LL_STORE_SUB, &&L_LL_STORE_MUL, &&L_LL_STORE_DIV,
      &&L_SK_STORE_ADD, &&L_SK_STORE_SUB, &&L_SK_STORE_MUL, &&L_SK_STORE_DIV,
      &&L_SV_STORE_ADD, &&L_SV_STORE_SUB, &&L_SV_STORE_MUL, &&L_SV_STORE_DIV,
      &&L_AK_PUSH_ADD, &&L_AK_PUSH_SUB, &&L_AK_PUSH_MUL, &&L_AK_PUSH_DIV,
      &&L_LK_BRANCH, &&L_AK_BRANCH, &&L_ER_LOCAL, &&L_EW_LOCAL, &&L_ERT_LOCAL, &&L_EWT_LOCAL, &&L_ARG_RET, &&L_SELF_RET, &&L_LM_PUSH, &&L_LM_POP,
      &&L_LMK_STORE_ADD, &&L_LMK_STORE_SUB, &&L_LMK_STORE_MUL, &&L_LMK_STORE_DIV, &&L_MEMBER_CALL, &&L_B_LK_BRANCH,
      &&L_PUSHV_OTHER, &&L_POPV_OTHER, &&L_POPI_INST, &&L_PUSHV_BUILTIN, &&L_POPV_BUILTIN,
      &&L_PUSHV_TARGET, &&L_POPV_TARGET, &&L_PUSHV_GLOBAL, &&L_PUSH_STR, &&L_CONV_S_V,
      &&L_EXIT,
      &&L_OK_STORE_ADD, &&L_OK_STORE_SUB, &&L_OK_STORE_MUL, &&L_OK_STORE_DIV,
      &&L_OV_STORE_ADD, &&L_OV_STORE_SUB, &&L_OV_STORE_MUL, &&L_OV_STORE_DIV,
      &&L_BK_STORE_ADD, &&L_BK_STORE_SUB, &&L_BK_STORE_MUL, &&L_BK_STORE_DIV,
      &&L_BV_STORE_ADD, &&L_BV_STORE_SUB, &&L_BV_STORE_MUL, &&L_BV_STORE_DIV,
      &&L_NEW_STRUCT,
      &&L_LK_UPDATE_ADD, &&L_LK_UPDATE_SUB, &&L_LK_UPDATE_MUL, &&L_LK_UPDATE_DIV,
      &&L_LL_UPDATE_ADD, &&L_LL_UPDATE_SUB, &&L_LL_UPDATE_MUL, &&L_LL_UPDATE_DIV,
      &&L_LK_STEP_ADD, &&L_LK_STEP_SUB, &&L_LK_STEP_MUL, &&L_LK_STEP_DIV,
      &&L_LITERAL_STORE,
      &&L_LL_BRANCH, &&L_B_LL_BRANCH,
      &&L_AK_CALL_ADD, &&L_AK_CALL_SUB, &&L_AK_CALL_MUL, &&L_AK_CALL_DIV,
      &&L_NUM_VV, &&L_NUM_VD, &&L_NUM_DV, &&L_NUM_DD,
      &&L_CONV_V_B,
      &&L_LL_PUSH_ADD, &&L_LL_PUSH_SUB, &&L_LL_PUSH_MUL, &&L_LL_PUSH_DIV,
      &&L_CALL_NUMBER, &&L_CALL_VALUE, &&L_CALL_BUILTIN, &&L_CALL_PLAIN, &&L_ADD_TEXT,
      &&L_LK_PUSH_ADD, &&L_LK_PUSH_SUB, &&L_LK_PUSH_MUL, &&L_LK_PUSH_DIV,
      &&L_ERT_STORE, &&L_LEWT_LOCAL, &&L_ERT_EWT, &&L_TK_ARITH, &&L_PUSHV_CONSTANT,
      &&L_AA_PUSH_ADD, &&L_AA_PUSH_SUB, &&L_AA_PUSH_MUL, &&L_AA_PUSH_DIV,
      &&L_XA_ADD, &&L_XA_SUB, &&L_XA_MUL, &&L_XA_DIV,
      &&L_XL_ADD, &&L_XL_SUB, &&L_XL_MUL, &&L_XL_DIV,
      &&L_TK_ADD, &&L_TK_SUB, &&L_TK_MUL, &&L_TK_DIV, &&L_TK_REM,
      &&L_XLL_ADD_ADD, &&L_XLL_ADD_SUB, &&L_XLL_ADD_MUL, &&L_XLL_ADD_DIV,
      &&L_XLL_SUB_ADD, &&L_XLL_SUB_SUB, &&L_XLL_SUB_MUL, &&L_XLL_SUB_DIV,
      &&L_XLL_MUL_ADD, &&L_XLL_MUL_SUB, &&L_XLL_MUL_MUL, &&L_XLL_MUL_DIV,
      &&L_XLL_DIV_ADD, &&L_XLL_DIV_SUB, &&L_XLL_DIV_MUL, &&L_XLL_DIV_DIV,
      &&L_XVV_ADD_ADD, &&L_XVV_ADD_SUB, &&L_XVV_ADD_MUL, &&L_XVV_ADD_DIV,
      &&L_XVV_SUB_ADD, &&L_XVV_SUB_SUB, &&L_XVV_SUB_MUL, &&L_XVV_SUB_DIV,
      &&L_XVV_MUL_ADD, &&L_XVV_MUL_SUB, &&L_XVV_MUL_MUL, &&L_XVV_MUL_DIV,
      &&L_XVV_DIV_ADD, &&L_XVV_DIV_SUB, &&L_XVV_DIV_MUL, &&L_XVV_DIV_DIV,
      &&L_L_CALL, &&L_LL_CALL, &&L_LLL_CALL,
  };
  static_assert(sizeof kLabels / sizeof kLabels[0] == FK_KIND_COUNT, "one label per kind");
  if (!ctx) [[unlikely]] return reinterpret_cast<uint8_t*>(const_cast<void**>(kLabels));

  const VMFastOp* ops;
  const VMFastOp* op;
  uint8_t* low;
  RValue* flagged;  // the slot L_BARE_NUMBER takes the flags off

// Moves to the record `k` records on (ZK_STEP) or to instruction `index`
// (ZK_NEXT), growing the stack first when it is low.
#define ZK_STEP(k)                              \
  do {                                          \
    op += (k);                                  \
    if (sp < low) [[unlikely]] goto grow;       \
    goto* op->entry;                    \
  } while (0)
#define ZK_NEXT(index)                          \
  do {                                          \
    op = ops + (index);                         \
    if (sp < low) [[unlikely]] goto grow;       \
    goto* op->entry;                    \
  } while (0)
// Moves to the record that the branch record `rec` lands on; a branch
// takes no stack space.
#define ZK_JUMP(rec)                                                                          \
  do {                                                                                        \
    op = reinterpret_cast<const VMFastOp*>(reinterpret_cast<const uint8_t*>(&(rec)) + (rec).jump); \
    goto* op->entry;                                                                          \
  } while (0)
// The same after an instruction that took no stack space (the stack top
// did not move down), which needs no growth check.
#define ZK_STEP_KEPT(k)                         \
  do {                                          \
    op += (k);                                  \
    goto* op->entry;                    \
  } while (0)
#define ZK_NEXT_KEPT(index)                     \
  do {                                          \
    op = ops + (index);                         \
    goto* op->entry;                    \
  } while (0)

// Takes over the fast loop's cache of Locals slots for block `code_`: the
// one the call's own Locals object holds, else the context's, emptied when
// it holds another object's or block's. A block that reads no locals leaves
// the cache to its caller, whose slots then stay valid across the call.
#define ZK_TAKE_LOCAL_SLOTS(code_)                                                                 \
  if ((code_)->localCount > 0) TakeLocalSlots(ctx, (code_));

// Takes the fields and tables of the context's code when a lean call or
// return left them late, before anything outside the loop may read them.
#define ZK_TAKE_CODE() Frames_TakeLateCode(ctx);

reload:
  ZK_TAKE_CODE()
  if (ctx->pc >= ctx->length) return sp;
  if (sp < ctx->chunkBase + kChunkLowWater) [[unlikely]] {
    uint8_t* grown = VMStack_Grow(sp, ctx, 0);
    if (!grown) return sp;
    sp = grown;
  }
  {
    const VMFastCode* code = ctx->fastCode;
    if (!code || code->length != ctx->length) [[unlikely]] {
      // Records built for another length than this holder's: step through
      // the handlers as the plain loop does.
      const uint32_t* at = ctx->words + (ctx->pc >> 2);
      uint32_t word = Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(at));
      VMHandler h = ctx->handlers[ctx->nextIndex++];
      ctx->curPc = ctx->pc;
      ctx->pc += Instr_Length(word);
      if (GCEventCollectionDue()) [[unlikely]] VM_CollectAtSafePoint(ctx, sp);
      sp = h(word, sp, at + 1, ctx);
      if (ScriptUnwindPending) [[unlikely]] return sp;
      goto reload;
    }
    ZK_TAKE_LOCAL_SLOTS(code)
    ops = code->ops;
  }
  low = ctx->chunkBase + kChunkLowWater;
  op = ops + ctx->nextIndex;
  goto* op->entry;

grow:
  if (op->kind == FK_END) goto L_END;
  ctx->curPc = op->pc;
  ctx->pc = op->pc;
  ctx->nextIndex = int32_t(op - ops);
  goto reload;

// Brings the context up to date for a call out of the loop.
#define ZK_SYNC()              \
  ZK_TAKE_CODE()               \
  ctx->curPc = op->pc;         \
  ctx->pc = op[1].pc;     \
  ctx->nextIndex = int32_t(op - ops) + 1;

L_GENERIC: {
  ZK_SYNC()
  if (GCEventCollectionDue()) [[unlikely]] VM_CollectAtSafePoint(ctx, sp);
  // The handlers and words are read from the context here only, so that
  // calls and returns need not reload them.
  const uint32_t* at = ctx->words + (op->pc >> 2);
  sp = ctx->handlers[op - ops](Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(at)), sp, at + 1, ctx);
  if (ScriptUnwindPending) [[unlikely]] return sp;
  goto reload;
}

L_END:
  // Only the last instruction falls through to the end record; branches to
  // the end are left to their handlers.
  ZK_TAKE_CODE()
  ctx->curPc = op[-1].pc;
  ctx->pc = op->pc;
  ctx->nextIndex = int32_t(op - ops) + 1;
  return sp;

L_PUSH4:
  sp -= 4;
  std::memcpy(sp, &op->k, 4);
  ZK_STEP(1);

L_PUSH8:
  sp -= 8;
  std::memcpy(sp, &op->k, 8);
  ZK_STEP(1);

L_CONV_D_V: {
  double d = Item_Load<double>(sp);
  sp -= 8;
  StoreReal(sp, d);
  ZK_STEP(1);
}

L_CONV_I_V: {
  int32_t i = Item_Load<int32_t>(sp);
  sp -= 12;
  StoreReal(sp, double(i));
  ZK_STEP(1);
}

L_CONV_V_I: {
  uint32_t kind = Item_Kind(sp);
  int32_t i;
  if (kind == VALUE_REAL || kind == VALUE_BOOL) i = VM_TruncToInt32(Item_Load<double>(sp));
  else if (kind == VALUE_INT32 || kind == VALUE_REF) i = Item_Load<int32_t>(sp);
  else goto L_GENERIC;
  sp += 12;
  Item_Store(sp, i);
  ZK_STEP(1);
}

L_CONV_V_B: {
  uint32_t kind = Item_Kind(sp);
  int32_t b;
  if (kind == VALUE_REAL || kind == VALUE_BOOL) b = Item_Load<double>(sp) > 0.5 ? 1 : 0;
  else if (kind == VALUE_INT32 || kind == VALUE_REF) b = Item_Load<int32_t>(sp) > 0 ? 1 : 0;
  else if (kind == VALUE_UNDEFINED || kind == VALUE_NULL) b = 0;
  else goto L_GENERIC;
  sp += 12;
  Item_Store(sp, b);
  ZK_STEP(1);
}

// Looks up the slot of the local that record `rec` reads when its cache
// entry `s` is the one not looked up yet (which holds no readable value);
// goes to the handler when the entry was looked up or the local is missing.
#define ZK_FILL_LOCAL(rec, s)                                                                        \
  {                                                                                                  \
    if (s != &g_UncachedLocal || !ctx->locals || !(s = ctx->locals->FindOwnProperty((rec).slot))) \
      goto L_GENERIC;                                                                                \
    ctx->localSlots[(rec).local] = s;                                                                     \
  }

L_PUSH_LOCAL: {
  RValue* s = ctx->localSlots[op->local];
  if (s->kind != VALUE_REAL) {
    if ((s->kind & KIND_MASK) == VALUE_UNSET) [[unlikely]] {
      ZK_FILL_LOCAL(*op, s)
      if ((s->kind & KIND_MASK) == VALUE_UNSET) goto L_GENERIC;
    }
    sp = PushCopy(sp, s);
    ZK_STEP(1);
  }
  sp -= 16;
  StoreValue(sp, LoadValue(s));
  ZK_STEP(1);
}

L_PUSHV_LOCAL: {
  RValue* s = ctx->localSlots[op->local];
  if (!PushReadable(sp, s)) [[unlikely]] {
    ZK_FILL_LOCAL(*op, s)
    if (!PushReadable(sp, s)) goto L_GENERIC;
  }
  ZK_STEP(1);
}

L_PUSHV_ARG: {
  if (op->slot >= ctx->argCount) goto L_GENERIC;
  const RValue* a = &ctx->args[op->slot];
  if (!PushReadable(sp, a)) {
    // An array is copied with its count, which also gives it its owner,
    // as the general read of an argument copies it.
    if ((a->kind & KIND_MASK) != VALUE_ARRAY) goto L_GENERIC;
    sp = PushCopy(sp, a);
  }
  ZK_STEP(1);
}

L_PUSHV_SELF: {
  const RValue* s = PlainSelfMember(ctx, *op);
  if (!s || !PushReadable(sp, s)) goto L_GENERIC;
  ZK_STEP(1);
}

// The slot of the local that record `rec` stores into, made when missing;
// goes to `fail` when the call has no Locals object yet.
#define ZK_STORE_SLOT(rec, out, fail)                                          \
  {                                                                            \
    out = ctx->localSlots[(rec).local];                                             \
    if (out == &g_UncachedLocal) [[unlikely]] {                                \
      ScriptObject* l_ = ctx->locals;                                          \
      if (!l_ || !(out = l_->GetOrCreateProperty((rec).slot))) goto fail;      \
      ctx->localSlots[(rec).local] = out;                                           \
    }                                                                          \
  }

L_POPV_LOCAL: {
  RValue* s;
  ZK_STORE_SLOT(*op, s, L_GENERIC)
  // A number over a number, or over a local not set yet in this call,
  // needs neither the tests nor a release.
  if (KindWordAt(sp) == VALUE_REAL) {
    // The number over a number first: the common case.
    if (s->kind == VALUE_REAL) [[likely]] {
      StoreValue(s, LoadValue(sp));
      sp += 16;
      ZK_STEP_KEPT(1);
    }
    if (s->kind == VALUE_UNSET) {
      StoreValue(s, LoadValue(sp));
      sp += 16;
      ZK_STEP_KEPT(1);
    }
  }
  if (!PlainStorable(KindWordAt(sp), s->kind)) {
    if ((KindWordAt(sp) & KIND_MASK) == VALUE_ARRAY) {
      if (!StoreArrayInLocal(ctx, s, sp)) goto L_GENERIC;
      sp += 16;
      ZK_STEP_KEPT(1);
    }
    // A struct stored over a local that holds neither an array nor an
    // accessor object: the store the handler makes, with the Locals
    // object's write barrier.
    if ((KindWordAt(sp) & KIND_MASK) != VALUE_OBJECT || !StructStorableOver(s)) goto L_GENERIC;
    StoreStructInLocal(ctx, s, LoadValue(sp));
    sp += 16;
    ZK_STEP_KEPT(1);
  }
  FreeRValue(s);
  StoreValue(s, LoadValue(sp));
  sp += 16;
  ZK_STEP_KEPT(1);
}

L_POPV_SELF: {
  if (!StoreMember(PlainSelfMember(ctx, *op), sp)) goto L_GENERIC;
  sp += 16;
  ZK_STEP_KEPT(1);
}

// Two plain doubles: variables must hold exactly the kind word of a number.
#define ZK_REAL_PAIR(layout, miss)                                                                 \
  double l, r;                                                                                     \
  uint8_t* end;                                                                                    \
  bool anyVar = true;                                                                              \
  if constexpr (layout == 0) {                                                                     \
    if (Item_Load<uint32_t>(sp + 12) != VALUE_REAL || Item_Load<uint32_t>(sp + 28) != VALUE_REAL) \
      goto miss;                                                                                   \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 16);                                                                \
    end = sp + 32;                                                                                 \
  } else if constexpr (layout == 1) {                                                              \
    if (Item_Load<uint32_t>(sp + 12) != VALUE_REAL) goto miss;                                     \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 16);                                                                \
    end = sp + 24;                                                                                 \
  } else if constexpr (layout == 2) {                                                              \
    if (Item_Load<uint32_t>(sp + 20) != VALUE_REAL) goto miss;                                     \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 8);                                                                 \
    end = sp + 24;                                                                                 \
  } else {                                                                                         \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 8);                                                                 \
    end = sp + 16;                                                                                 \
    anyVar = false;                                                                                \
  }

// A number result that record `rec`, when it is a pop.v.v local into a
// local holding a bare number or not set in this call, would store at once, as
// that store does: it goes into the local instead, the stack top moves to
// `top` and the loop goes on `k` records on, after the store. Otherwise
// (a local not looked up yet, too) the code after this pushes the result.
#define ZK_INTO_LOCAL(rec, res, top, k)                                         \
  if ((rec).kind == FK_POPV_LOCAL) {                                            \
    RValue* t_ = ctx->localSlots[(rec).local];                                  \
    if (HoldsBareNumber(t_)) {                                                  \
      StoreReal(reinterpret_cast<uint8_t*>(t_), (res));                         \
      sp = (top);                                                               \
      ZK_STEP_KEPT(k);                                                          \
    }                                                                           \
    if (t_->kind == VALUE_UNSET && t_ != &g_UncachedLocal) {                    \
      StoreReal(reinterpret_cast<uint8_t*>(t_), (res));                         \
      sp = (top);                                                               \
      ZK_STEP_KEPT(k);                                                          \
    }                                                                           \
  }

#define ZK_ARITH(label, layout, expr, miss) \
  label: {                                  \
    ZK_REAL_PAIR(layout, miss)              \
    double res = (expr);                    \
    if (anyVar) {                           \
      ZK_INTO_LOCAL(op[1], res, end, 2)     \
      sp = end - 16;                        \
      StoreReal(sp, res);                   \
    } else {                                \
      sp = end - 8;                         \
      Item_Store(sp, res);                  \
    }                                       \
    ZK_STEP_KEPT(1);                        \
  }

  ZK_ARITH(L_ADD_VV, 0, l + r, L_ADD_VV_TEXT)
  ZK_ARITH(L_ADD_VD, 1, l + r, L_GENERIC)
  ZK_ARITH(L_ADD_DV, 2, l + r, L_GENERIC)
  ZK_ARITH(L_ADD_DD, 3, l + r, L_GENERIC)
  ZK_ARITH(L_SUB_VV, 0, l - r, L_GENERIC)
  ZK_ARITH(L_SUB_VD, 1, l - r, L_GENERIC)
  ZK_ARITH(L_SUB_DV, 2, l - r, L_GENERIC)
  ZK_ARITH(L_SUB_DD, 3, l - r, L_GENERIC)
  ZK_ARITH(L_MUL_VV, 0, l * r, L_GENERIC)
  ZK_ARITH(L_MUL_VD, 1, l * r, L_GENERIC)
  ZK_ARITH(L_MUL_DV, 2, l * r, L_GENERIC)
  ZK_ARITH(L_MUL_DD, 3, l * r, L_GENERIC)
  ZK_ARITH(L_DIV_VV, 0, l / r, L_GENERIC)
  ZK_ARITH(L_DIV_VD, 1, l / r, L_GENERIC)
  ZK_ARITH(L_DIV_DV, 2, l / r, L_GENERIC)
  ZK_ARITH(L_DIV_DD, 3, l / r, L_GENERIC)

// A mode-0 add of two texts: the typed add's join, as the handler makes it
// (Item_TextPairAdd); any other pair is the handler's. Two variables come
// here from the number record of their layout.
L_ADD_VV_TEXT: {
  uint8_t* out = Item_TextPairAdd(uint32_t(TYPE_VARIABLE | TYPE_VARIABLE << 4) << 16, sp);
  if (!out) goto L_GENERIC;
  sp = out;
  ZK_STEP_KEPT(1);
}

L_ADD_TEXT: {
  uint8_t* out = Item_TextPairAdd(uint32_t(op->cmp) << 16, sp);
  if (!out) goto L_GENERIC;
  sp = out;
  ZK_STEP_KEPT(1);
}

#define ZK_SET(label, layout)                                                               \
  label: {                                                                                  \
    ZK_REAL_PAIR(layout, L_GENERIC)                                                         \
    (void)anyVar;                                                                           \
    double d = l - r;                                                                       \
    if (std::isnan(d)) goto L_GENERIC;                                                      \
    sp = end - 4;                                                                           \
    Item_Store(sp, int32_t(CompareByDifference(op->cmp, d, g_CompareEpsilon) ? 1 : 0));     \
    ZK_STEP_KEPT(1);                                                                         \
  }

  ZK_SET(L_SET_VV, 0)
  ZK_SET(L_SET_VD, 1)
  ZK_SET(L_SET_DV, 2)
  ZK_SET(L_SET_DD, 3)

// An int32 item with a variable holding a plain number or an int32: the
// numeric rule of the typed operation (a number gives a number, two int32
// values an int32 that wraps). Division of two int32 values is left to the
// handler, which checks the divisor.
#define ZK_INT_PAIR(rOff, lOff, rVar, lVar)                                                        \
  bool real = false;                                                                               \
  double ld = 0, rd = 0;                                                                           \
  int32_t li = 0, ri = 0;                                                                          \
  {                                                                                                \
    uint32_t rk = rVar ? Item_Load<uint32_t>(sp + (rOff) + 12) : VALUE_INT32;                      \
    uint32_t lk = lVar ? Item_Load<uint32_t>(sp + (lOff) + 12) : VALUE_INT32;                      \
    if (rk == VALUE_REAL || lk == VALUE_REAL) {                                                    \
      if ((rk != VALUE_REAL && rk != VALUE_INT32) || (lk != VALUE_REAL && lk != VALUE_INT32)) goto L_GENERIC; \
      real = true;                                                                                 \
      rd = rk == VALUE_REAL ? Item_Load<double>(sp + (rOff)) : double(Item_Load<int32_t>(sp + (rOff))); \
      ld = lk == VALUE_REAL ? Item_Load<double>(sp + (lOff)) : double(Item_Load<int32_t>(sp + (lOff))); \
    } else {                                                                                       \
      if (rk != VALUE_INT32 || lk != VALUE_INT32) goto L_GENERIC;                                  \
      ri = Item_Load<int32_t>(sp + (rOff));                                                        \
      li = Item_Load<int32_t>(sp + (lOff));                                                        \
    }                                                                                              \
  }

#define ZK_ARITH_INT(label, rOff, lOff, rVar, lVar, width)                                         \
  label: {                                                                                         \
    if (op->cmp > kOperatorDiv) goto label##_NUMBER;                                               \
    ZK_INT_PAIR(rOff, lOff, rVar, lVar)                                                            \
    uint8_t* end = sp + (width);                                                                   \
    if (real) {                                                                                    \
      double res;                                                                                  \
      switch (op->cmp) {                                                                           \
        case 0: res = ld + rd; break;                                                              \
        case 1: res = ld - rd; break;                                                              \
        case 2: res = ld * rd; break;                                                              \
        default: res = ld / rd; break;                                                             \
      }                                                                                            \
      sp = end - 16;                                                                               \
      StoreReal(sp, res);                                                                          \
    } else {                                                                                       \
      int32_t res;                                                                                 \
      switch (op->cmp) {                                                                           \
        case 0: res = VM_Add32(li, ri); break;                                                     \
        case 1: res = VM_Sub32(li, ri); break;                                                     \
        case 2: res = VM_Mul32(li, ri); break;                                                     \
        default: goto label##_NUMBER;                                                              \
      }                                                                                            \
      if (rVar || lVar) {                                                                          \
        sp = end - 16;                                                                             \
        StoreValue(sp, ValueBits{uint64_t(uint32_t(res)), uint64_t(VALUE_INT32) << 32});           \
      } else {                                                                                     \
        sp = end - 4;                                                                              \
        Item_Store(sp, res);                                                                       \
      }                                                                                            \
    }                                                                                              \
    ZK_STEP_KEPT(1);                                                                                \
  }

  ZK_ARITH_INT(L_ARITH_IV, 0, 4, false, true, 20)
  ZK_ARITH_INT(L_ARITH_VI, 0, 16, true, false, 20)
  ZK_ARITH_INT(L_ARITH_II, 0, 4, false, false, 8)

// Operations the cases above leave (rem, mod and the division of two int32
// values), and rem and mod of doubles and variables: the operands' widths
// R over L.
#define ZK_NUMBER(label, rWidth, lWidth)                              \
  label: {                                                            \
    uint8_t* out = NumberPair<rWidth, lWidth>(sp, op->cmp);           \
    if (!out) goto L_GENERIC;                                         \
    sp = out;                                                         \
    ZK_STEP_KEPT(1);                                                  \
  }

  ZK_NUMBER(L_ARITH_IV_NUMBER, 4, 16)
  ZK_NUMBER(L_ARITH_VI_NUMBER, 16, 4)
  ZK_NUMBER(L_ARITH_II_NUMBER, 4, 4)
  ZK_NUMBER(L_NUM_VV, 16, 16)
  ZK_NUMBER(L_NUM_VD, 16, 8)
  ZK_NUMBER(L_NUM_DV, 8, 16)
  ZK_NUMBER(L_NUM_DD, 8, 8)

#define ZK_SET_INT(label, rOff, lOff, rVar, lVar, width)                                           \
  label: {                                                                                         \
    ZK_INT_PAIR(rOff, lOff, rVar, lVar)                                                            \
    double d = real ? ld - rd : double(int64_t(li) - int64_t(ri));                                 \
    if (std::isnan(d)) goto L_GENERIC;                                                             \
    sp += (width) - 4;                                                                             \
    Item_Store(sp, int32_t(CompareByDifference(op->cmp, d, g_CompareEpsilon) ? 1 : 0));            \
    ZK_STEP_KEPT(1);                                                                                \
  }

  ZK_SET_INT(L_SET_IV, 0, 4, false, true, 20)
  ZK_SET_INT(L_SET_VI, 0, 16, true, false, 20)
  ZK_SET_INT(L_SET_II, 0, 4, false, false, 8)

L_POPI_LOCAL: {
  RValue* s;
  ZK_STORE_SLOT(*op, s, L_GENERIC)
  if (!PlainStorable(VALUE_REAL, s->kind)) goto L_GENERIC;
  FreeRValue(s);
  StoreReal(reinterpret_cast<uint8_t*>(s), double(Item_Load<int32_t>(sp)));
  sp += 4;
  ZK_STEP_KEPT(1);
}

// Every branch counts towards the message pump; the branch that reaches
// the pump's turn is left to its handler, which runs the pump.
#define ZK_COUNT_BRANCH()                                          \
  if (((g_BranchCounter + 1) & 0xFFF) == 0) goto L_GENERIC;         \
  ++g_BranchCounter;

L_B:
  ZK_COUNT_BRANCH()
  ZK_JUMP(*op);

L_BT: {
  ZK_COUNT_BRANCH()
  int32_t c = Item_Load<int32_t>(sp);
  sp += 4;
  if (c != 0) ZK_JUMP(*op);
  ZK_STEP_KEPT(1);
}

L_BF: {
  ZK_COUNT_BRANCH()
  int32_t c = Item_Load<int32_t>(sp);
  sp += 4;
  if (c == 0) ZK_JUMP(*op);
  ZK_STEP_KEPT(1);
}

// Continues in the code a call or return switched the context to: the
// reload's work, with the dispatch of the first instruction done here so
// that each call and return site predicts its own target.
#define ZK_ENTER()                                                                                 \
  do {                                                                                             \
    if (ScriptUnwindPending) [[unlikely]] return sp;                                               \
    const VMFastCode* code_ = ctx->fastCode;                                                       \
    if (ctx->pc >= ctx->length || !code_ || code_->length != ctx->length || !sp ||                 \
        sp < ctx->chunkBase + kChunkLowWater) [[unlikely]]                                         \
      goto reload;                                                                                 \
    ZK_TAKE_LOCAL_SLOTS(code_)                                                                     \
    ops = code_->ops;                                                                              \
    low = ctx->chunkBase + kChunkLowWater;                                                         \
    op = ops + ctx->nextIndex;                                                                     \
    goto* op->entry;                                                                       \
  } while (0)

// The lean way into a call of `code` (records `callee`, from
// Frames_LeanCallee, entered at the record `entryAt` bytes past the first)
// with argc arguments `drop` bytes above sp, made by the call record `call`,
// running with self `self_`: the callee's block is decoded and its entry
// verified, so its records are taken as they are, its other tables when the
// loop next needs them. The items on top of the arguments hold nothing to
// release: they are dropped. Goes to `fail`, with nothing changed, when the
// stack has no room for the frame. The frame takes the caller's pcs from
// the call record; the context's are set again before any handler runs.
// `plain` is true when the arguments hold nothing to release (PlainElement).
#define ZK_LEAN_CALL(code, callee, argc, self_, call, entryAt, drop, fail, plain)   \
  {                                                                                \
    if (sp + (drop) - (kFrameSize + 8) < low) [[unlikely]] fail;                   \
    sp += (drop);                                                                  \
    ZK_LEAN_ENTER(code, callee, argc, self_, call, entryAt, plain)                 \
  }

// The same for a call given fewer arguments than the code declares, which
// gets the others as undefined, as Frames_Call gives them: the room checked
// is that of the frame and those arguments.
#define ZK_PADDED_CALL(code, callee, argc, self_, call, entryAt, drop, fail, plain) \
  {                                                                                \
    const int32_t declared_ = (code)->m_numArgs;                                   \
    if (sp + (drop) - (kFrameSize + 8) - int64_t(declared_ - (argc)) * 16 < low) [[unlikely]] fail; \
    sp = Frames_PadArguments(sp + (drop), (argc), declared_);                      \
    ZK_LEAN_ENTER(code, callee, declared_, self_, call, entryAt, plain)            \
  }

// The frame and the entry of a lean call, its argc arguments at sp; the
// frame knows them plain when they are and the callee leaves them so.
#define ZK_LEAN_ENTER(code, callee, argc, self_, call, entryAt, plain)              \
  {                                                                                \
    int32_t shift_ = Frames_AlignArguments(sp, (argc) * 16);                       \
    sp = Frames_Push<true>((code), (argc), shift_, sp, ctx, (&(call))[1].pc, (call).pc, &(call) + 1, (callee), \
                           (plain) && (callee)->argumentsStay);                    \
    ctx->self = (self_);                                                           \
    ArrayOwnerToken = int64_t(reinterpret_cast<intptr_t>(self_));                  \
    StartLeanLocals(ctx, (code), (callee));                                        \
    ops = (callee)->ops;                                                           \
    op = reinterpret_cast<const VMFastOp*>(reinterpret_cast<const uint8_t*>(ops) + (entryAt)); \
    goto* op->entry;                                                               \
  }

// A script call made with a frame of its own (Frames_Call), for calls that
// cannot take the lean way in.
#define ZK_FRAMED_CALL(code, argc)                   \
  {                                                 \
    ZK_SYNC()                                       \
    sp = Frames_Call((code), (argc), sp, ctx, nullptr); \
    ZK_ENTER();                                     \
  }

// The call of a script by the record at op, its arguments plain when
// `plain` says so.
#define ZK_CALL_SCRIPT(plain)                                                                                      \
  {                                                                                                                \
    const int32_t argc = op->target;                                                                               \
    /* While the record's cache holds, the script table still gives the code it keeps (replacing the table      \
       starts a new code epoch), and that code may take the lean way in with the arguments given. */             \
    CCode* code = op->k.code;                                                                                      \
    const VMFastCode* callee = op->callee;                                                                         \
    if (!LeanCacheHolds(*op)) [[unlikely]] {                                                                       \
      const uint32_t index = uint32_t(op->slot - FUNCTION_SCRIPT_BASE);                                            \
      CScript* script = index < uint32_t(Script_Main_number) ? g_ppScripts[index] : nullptr;                       \
      if (!script) {                                                                                               \
        /* An AK_CALL run comes here without the growth check. */                                                  \
        if (sp < low) goto grow;                                                                                   \
        goto L_GENERIC;                                                                                            \
      }                                                                                                            \
      code = script->code;                                                                                         \
      callee = FillLeanCallee(code, *op);                                                                          \
      if (!callee) ZK_FRAMED_CALL(code, argc)                                                                      \
      if (argc < code->m_numArgs)                                                                                  \
        ZK_PADDED_CALL(code, callee, argc, ctx->self, *op, op->hint, 0, ZK_FRAMED_CALL(code, argc), plain)         \
    }                                                                                                              \
    ZK_LEAN_CALL(code, callee, argc, ctx->self, *op, op->hint, 0, ZK_FRAMED_CALL(code, argc), plain)               \
  }

L_CALL_SCRIPT: ZK_CALL_SCRIPT(false)

// The same when the record before gave every argument from a local that
// holds nothing to release (L_CALL, LL_CALL, LLL_CALL).
L_CALL_SCRIPT_PLAIN: ZK_CALL_SCRIPT(true)

// Sets `out` to the records of `code` (a method's, not null) when the call
// of record `call` may take the lean way in; else goes to `fail`. The
// record's cache serves while it holds for the same code; a call it does
// not serve that gives fewer arguments than the code declares runs
// `padded`.
#define ZK_LEAN_CALLEE(code, call, out, fail, padded)                         \
  if ((code) == (call).k.code && LeanCacheHolds(call)) [[likely]] {          \
    out = (call).callee;                                                     \
  } else {                                                                   \
    out = FillLeanCallee((code), (call));                                    \
    if (!out) goto fail;                                                     \
    if ((call).target < (code)->m_numArgs) padded                            \
  }

L_CALL_V: {
  // The callee on top, the self value below it, then the arguments; callee
  // and self items hold nothing to release.
  const int32_t argc = op->target;
  ScriptObject* self;
  CCode* code = LeanMethodCode(KindWordAt(sp), Item_Load<ScriptObject*>(sp), sp + 16, ctx, *op, self);
  if (!code) goto L_GENERIC;
  const VMFastCode* callee;
  ZK_LEAN_CALLEE(code, *op, callee, L_GENERIC,
                 ZK_PADDED_CALL(code, callee, argc, self, *op, op->hint, 32, goto L_GENERIC, false))
  ZK_LEAN_CALL(code, callee, argc, self, *op, op->hint, 32, goto L_GENERIC, false)
}

L_MEMBER_CALL: {
  // The struct on top, the arguments below it: its member is called with
  // the struct as the self value, where the three instructions would copy
  // the struct, replace the copy by the member and call that. The struct's
  // item holds nothing to release; it is dropped.
  if (KindWordAt(sp) != VALUE_OBJECT) goto L_SINGLE;
  const RValue* m = PlainMember(Item_Load<ScriptObject*>(sp), op[1]);
  if (!m) goto L_SINGLE;
  const int32_t argc = op[2].target;
  ScriptObject* self;
  CCode* code = LeanMethodCode(m->kind, m->pObj, sp, ctx, op[2], self);
  if (!code) goto L_SINGLE;
  const VMFastCode* callee;
  ZK_LEAN_CALLEE(code, op[2], callee, L_SINGLE,
                 ZK_PADDED_CALL(code, callee, argc, self, op[2], op[2].hint, 16, goto L_SINGLE, false))
  ZK_LEAN_CALL(code, callee, argc, self, op[2], op[2].hint, 16, goto L_SINGLE, false)
}

L_POPENV: {
  // The list record of a block over more than two instances on top: its
  // next instance becomes self and the block runs again. The block's end (no
  // instance left), the chain record of a block over fewer and a record the
  // stack does not hold whole are left to the handler.
  if (ctx->fp - sp < 40 || Item_Load<int64_t>(sp) != -1) goto L_GENERIC;
  auto* cursor = reinterpret_cast<int64_t*>(intptr_t(Item_Load<int64_t>(sp + 8))) - 1;
  const int64_t w = *cursor;
  if (w == 0) goto L_GENERIC;
  Item_Store(sp + 8, int64_t(reinterpret_cast<intptr_t>(cursor)));
  ctx->self = reinterpret_cast<ScriptObject*>(intptr_t(w));
  ZK_NEXT_KEPT(op->target);
}

// The caller's next record that the running frame keeps when this loop made
// its call, else null.
#define ZK_RETURN_OP() (reinterpret_cast<const VMCallFrame*>(ctx->fp)->returnOp)

// Returns from the running call with the value `value` (whose reference it
// holds) as its result; `next` is ZK_RETURN_OP(). The value is read after
// the return, which writes no stack item: it may be read from the callee's
// stack or arguments. A call this loop made returns to the caller's record
// `next` directly: the caller's block ran in this loop, and the return
// leaves the stack above where the call found room.
#define ZK_RETURN(value, next)                                                    \
  {                                                                               \
    if (next) [[likely]] {                                                        \
      RValue** const slots_ = reinterpret_cast<const VMCallFrame*>(ctx->fp)->savedSlots; \
      sp = Frames_Return<true>(ctx) - 16;                                         \
      const VMFastCode* to_ = ctx->fastCode;                                      \
      StoreValue(sp, value);                                                      \
      ops = to_->ops;                                                             \
      RestoreLocalSlots(ctx, slots_, to_);                                        \
      op = (next);                                                                \
      goto* op->entry;                                                    \
    }                                                                             \
    ZK_TAKE_CODE()                                                                \
    sp = Frames_Return(ctx) - 16;                                                 \
    StoreValue(sp, value);                                                        \
    ZK_ENTER();                                                                   \
  }

// The returns and exits that reach this loop's own code leave nothing under
// their value: the others keep their handler (FastCode_OpenReturn), which
// releases what the verified stack holds there.
L_RET_V: {
  const VMFastOp* next = ZK_RETURN_OP();
  if (!next && ctx->callDepth == 0) goto L_GENERIC;
  const uint8_t* const result = sp;
  ZK_RETURN(LoadValue(result), next)
}

L_PUSHV_LOCAL_ELEM: {
  // The index, then (unless the word holds it) the instance type, which must name the locals.
  const int32_t typeBytes = op->cmp == kElemTypeInWord ? 0 : 4;
  if (typeBytes && Item_Load<int32_t>(sp + 4) != INSTANCE_LOCAL) goto L_GENERIC;
  RValue* s = ctx->localSlots[op->local];
  const RValue* element = ElementForRead(s, Item_Load<int32_t>(sp));
  if (!element) [[unlikely]] {
    ZK_FILL_LOCAL(*op, s)
    element = ElementForRead(s, Item_Load<int32_t>(sp));
    if (!element) goto L_GENERIC;
  }
  sp += 4 + typeBytes;
  sp = PushCopy(sp, element);
  ZK_STEP(1);
}

L_POPV_LOCAL_ELEM: {
  const int32_t typeBytes = op->cmp == kElemTypeInWord ? 0 : 4;
  if (op->cmp == kElemTypeLocal && Item_Load<int32_t>(sp + 4) != INSTANCE_LOCAL) goto L_GENERIC;
  RValue* s;
  ZK_STORE_SLOT(*op, s, L_GENERIC)
  if (!WriteElement(s, Item_Load<int32_t>(sp), sp + 4 + typeBytes)) goto L_GENERIC;
  sp += 20 + typeBytes;
  ZK_STEP(1);
}

L_PUSHV_STACKTOP: {
  // The target's item becomes the member's value; the target is released as the handler does.
  if (Item_Load<uint32_t>(sp + 12) != VALUE_OBJECT) goto L_PUSHV_STACKTOP_ID;
  RValue target = Item_LoadRV(sp);
  const RValue* m = PlainMember(static_cast<ScriptObject*>(target.ptr), *op);
  if (!m) goto L_GENERIC;
  ValueBits copy = LoadValue(m);
  if (m->kind != VALUE_REAL) {
    if (!PlainReadable(m)) goto L_GENERIC;
    RetainCopy(copy);
  }
  FreeRValue(&target);
  StoreValue(sp, copy);
  ZK_STEP(1);
}

L_DUP_V:
  sp = PushCopy(sp, sp);
  ZK_STEP(1);

L_POPZ_V: {
  // An unset value raises a reference error in the handler.
  if ((KindWordAt(sp) & KIND_MASK) == VALUE_UNSET) goto L_GENERIC;
  RValue v = Item_LoadRV(sp);
  FreeRValue(&v);
  sp += 16;
  ZK_STEP_KEPT(1);
}

L_POPV_STACKTOP: {
  // The target on top, the value below it.
  if (Item_Load<uint32_t>(sp + 12) != VALUE_OBJECT) goto L_POPV_STACKTOP_ID;
  RValue target = Item_LoadRV(sp);
  if (!StoreMember(PlainMember(static_cast<ScriptObject*>(target.ptr), *op), sp + 16)) goto L_GENERIC;
  FreeRValue(&target);
  sp += 32;
  ZK_STEP_KEPT(1);
}

// The cached slot of the local that record `rec` reads. An entry not
// looked up yet holds an unset value, which every run using this rejects
// by its kind and leaves: its records, one by one, look the local up.
#define ZK_LOCAL_SLOT(rec, out) out = ctx->localSlots[(rec).local];

// The number in a local read by record `rec`; leaves the run when the
// local is missing or not a number.
#define ZK_LOCAL_NUMBER(rec, out)               \
  {                                             \
    RValue* s_;                                 \
    ZK_LOCAL_SLOT(rec, s_)                      \
    if (s_->kind != VALUE_REAL) goto L_SINGLE;  \
    out = s_->val;                              \
  }

// The number of the argument that record `rec` reads.
#define ZK_ARG_NUMBER(rec, out)                                       \
  {                                                                   \
    if ((rec).slot >= ctx->argCount) goto L_SINGLE;                   \
    const RValue* a_ = &ctx->args[(rec).slot];                        \
    if (a_->kind != VALUE_REAL) goto L_SINGLE;                        \
    out = a_->val;                                                    \
  }

// The slot of a local that record `rec` reads, when the cache holds it and
// it holds a number; leaves the run otherwise (the run's
// records, one by one, fill the cache and store over other values). An
// entry not looked up yet holds no number.
// Nothing on this path calls out, so the run's values stay in registers.
#define ZK_NUMBER_SLOT(rec, slot)                              \
  {                                                            \
    slot = ctx->localSlots[(rec).local];                            \
    if (slot->kind != VALUE_REAL) goto L_SINGLE;               \
  }
// The number in that slot.
#define ZK_CACHED_NUMBER(rec, slot, out)                       \
  {                                                            \
    ZK_NUMBER_SLOT(rec, slot)                                  \
    out = slot->val;                                           \
  }
// The same for a local the run stores a number into: it must hold a bare
// number (HoldsBareNumber), which the store's payload replaces. A number
// with flags has them taken off first, as any store of a number over it
// would (L_BARE_NUMBER); a local holding any other kind goes one by one.
#define ZK_NUMBER_TARGET(rec, slot)                            \
  {                                                            \
    slot = ctx->localSlots[(rec).local];                       \
    if (!HoldsBareNumber(slot)) [[unlikely]] {                 \
      flagged = slot;                                          \
      goto L_BARE_NUMBER;                                      \
    }                                                          \
  }
#define ZK_CACHED_TARGET(rec, slot, out)                       \
  {                                                            \
    ZK_NUMBER_TARGET(rec, slot)                                \
    out = slot->val;                                           \
  }

// local = local op constant, and local = local op local, into a local that
// holds a number (a store over any other value goes one by one).
#define ZK_LK_STORE(label, expr)          \
  label: {                                \
    RValue *s, *t;                        \
    double l, r = op->k.d;                \
    ZK_CACHED_NUMBER(*op, s, l)           \
    ZK_NUMBER_TARGET(op[3], t)            \
    StorePayload(t, (expr));              \
    ZK_STEP_KEPT(4);                      \
  }

  ZK_LK_STORE(L_LK_STORE_ADD, l + r)
  ZK_LK_STORE(L_LK_STORE_SUB, l - r)
  ZK_LK_STORE(L_LK_STORE_MUL, l * r)
  ZK_LK_STORE(L_LK_STORE_DIV, l / r)

#define ZK_LL_STORE(label, expr)          \
  label: {                                \
    RValue *s, *v, *t;                    \
    double l, r;                          \
    ZK_CACHED_NUMBER(*op, s, l)           \
    ZK_CACHED_NUMBER(op[1], v, r)         \
    ZK_NUMBER_TARGET(op[3], t)            \
    StorePayload(t, (expr));              \
    ZK_STEP_KEPT(4);                      \
  }

  ZK_LL_STORE(L_LL_STORE_ADD, l + r)
  ZK_LL_STORE(L_LL_STORE_SUB, l - r)
  ZK_LL_STORE(L_LL_STORE_MUL, l * r)
  ZK_LL_STORE(L_LL_STORE_DIV, l / r)

// local op local, pushed.
#define ZK_LL_PUSH(label, expr)           \
  label: {                                \
    RValue *s, *v;                        \
    double l, r;                          \
    ZK_CACHED_NUMBER(*op, s, l)           \
    ZK_CACHED_NUMBER(op[1], v, r)         \
    sp -= 16;                             \
    StoreReal(sp, (expr));                \
    ZK_STEP(3);                           \
  }

  ZK_LL_PUSH(L_LL_PUSH_ADD, l + r)
  ZK_LL_PUSH(L_LL_PUSH_SUB, l - r)
  ZK_LL_PUSH(L_LL_PUSH_MUL, l * r)
  ZK_LL_PUSH(L_LL_PUSH_DIV, l / r)

// argument op argument, pushed.
#define ZK_AA_PUSH(label, expr)           \
  label: {                                \
    double l, r;                          \
    ZK_ARG_NUMBER(*op, l)                 \
    ZK_ARG_NUMBER(op[1], r)               \
    ZK_INTO_LOCAL(op[3], (expr), sp, 4)   \
    sp -= 16;                             \
    StoreReal(sp, (expr));                \
    ZK_STEP(3);                           \
  }

  ZK_AA_PUSH(L_AA_PUSH_ADD, l + r)
  ZK_AA_PUSH(L_AA_PUSH_SUB, l - r)
  ZK_AA_PUSH(L_AA_PUSH_MUL, l * r)
  ZK_AA_PUSH(L_AA_PUSH_DIV, l / r)

// The number on the stack op a variable's number (FETCH reads it), in the
// stack item's place: the variable is never pushed.
#define ZK_X_ARITH(label, FETCH, expr)                     \
  label: {                                                 \
    double l, r;                                           \
    if (KindWordAt(sp) != VALUE_REAL) goto L_SINGLE;       \
    FETCH(*op, r)                                          \
    l = Item_Load<double>(sp);                             \
    ZK_INTO_LOCAL(op[2], (expr), sp + 16, 3)               \
    StoreReal(sp, (expr));                                 \
    ZK_STEP_KEPT(2);                                       \
  }

  ZK_X_ARITH(L_XA_ADD, ZK_ARG_NUMBER, l + r)
  ZK_X_ARITH(L_XA_SUB, ZK_ARG_NUMBER, l - r)
  ZK_X_ARITH(L_XA_MUL, ZK_ARG_NUMBER, l * r)
  ZK_X_ARITH(L_XA_DIV, ZK_ARG_NUMBER, l / r)
  ZK_X_ARITH(L_XL_ADD, ZK_LOCAL_NUMBER, l + r)
  ZK_X_ARITH(L_XL_SUB, ZK_LOCAL_NUMBER, l - r)
  ZK_X_ARITH(L_XL_MUL, ZK_LOCAL_NUMBER, l * r)
  ZK_X_ARITH(L_XL_DIV, ZK_LOCAL_NUMBER, l / r)

// An arithmetic operator (0 add, 1 sub, 2 mul, 3 div) given as a constant.
#define ZK_OPERATE(o, l, r) ((o) == 0 ? (l) + (r) : (o) == 1 ? (l) - (r) : (o) == 2 ? (l) * (r) : (l) / (r))

// The number on the stack op (local op local), in the stack item's place:
// neither local is pushed, and the inner result never goes to the stack.
#define ZK_XLL(label, outer, inner)                          \
  label: {                                                   \
    RValue *s, *v;                                           \
    double a, b;                                             \
    if (KindWordAt(sp) != VALUE_REAL) goto L_SINGLE;         \
    ZK_CACHED_NUMBER(*op, s, a)                              \
    ZK_CACHED_NUMBER(op[1], v, b)                            \
    const double r = ZK_OPERATE(inner, a, b);                \
    const double res = ZK_OPERATE(outer, Item_Load<double>(sp), r); \
    ZK_INTO_LOCAL(op[4], res, sp + 16, 5)                    \
    StoreReal(sp, res);                                      \
    ZK_STEP_KEPT(4);                                         \
  }

  ZK_XLL(L_XLL_ADD_ADD, 0, 0)
  ZK_XLL(L_XLL_ADD_SUB, 0, 1)
  ZK_XLL(L_XLL_ADD_MUL, 0, 2)
  ZK_XLL(L_XLL_ADD_DIV, 0, 3)
  ZK_XLL(L_XLL_SUB_ADD, 1, 0)
  ZK_XLL(L_XLL_SUB_SUB, 1, 1)
  ZK_XLL(L_XLL_SUB_MUL, 1, 2)
  ZK_XLL(L_XLL_SUB_DIV, 1, 3)
  ZK_XLL(L_XLL_MUL_ADD, 2, 0)
  ZK_XLL(L_XLL_MUL_SUB, 2, 1)
  ZK_XLL(L_XLL_MUL_MUL, 2, 2)
  ZK_XLL(L_XLL_MUL_DIV, 2, 3)
  ZK_XLL(L_XLL_DIV_ADD, 3, 0)
  ZK_XLL(L_XLL_DIV_SUB, 3, 1)
  ZK_XLL(L_XLL_DIV_MUL, 3, 2)
  ZK_XLL(L_XLL_DIV_DIV, 3, 3)

// Three numbers on the stack: the top two's result taken at once by the
// operation with the third.
#define ZK_XVV(label, outer, inner)                                                              \
  label: {                                                                                       \
    if (KindWordAt(sp) != VALUE_REAL || KindWordAt(sp + 16) != VALUE_REAL ||                     \
        KindWordAt(sp + 32) != VALUE_REAL)                                                       \
      goto L_SINGLE;                                                                             \
    const double r = ZK_OPERATE(inner, Item_Load<double>(sp + 16), Item_Load<double>(sp));       \
    const double res = ZK_OPERATE(outer, Item_Load<double>(sp + 32), r);                         \
    ZK_INTO_LOCAL(op[2], res, sp + 48, 3)                                                        \
    sp += 32;                                                                                    \
    StoreReal(sp, res);                                                                          \
    ZK_STEP_KEPT(2);                                                                             \
  }

  ZK_XVV(L_XVV_ADD_ADD, 0, 0)
  ZK_XVV(L_XVV_ADD_SUB, 0, 1)
  ZK_XVV(L_XVV_ADD_MUL, 0, 2)
  ZK_XVV(L_XVV_ADD_DIV, 0, 3)
  ZK_XVV(L_XVV_SUB_ADD, 1, 0)
  ZK_XVV(L_XVV_SUB_SUB, 1, 1)
  ZK_XVV(L_XVV_SUB_MUL, 1, 2)
  ZK_XVV(L_XVV_SUB_DIV, 1, 3)
  ZK_XVV(L_XVV_MUL_ADD, 2, 0)
  ZK_XVV(L_XVV_MUL_SUB, 2, 1)
  ZK_XVV(L_XVV_MUL_MUL, 2, 2)
  ZK_XVV(L_XVV_MUL_DIV, 2, 3)
  ZK_XVV(L_XVV_DIV_ADD, 3, 0)
  ZK_XVV(L_XVV_DIV_SUB, 3, 1)
  ZK_XVV(L_XVV_DIV_MUL, 3, 2)
  ZK_XVV(L_XVV_DIV_DIV, 3, 3)

// A local updated in place: it holds a number, so the store is plain.
#define ZK_LK_UPDATE(label, expr)         \
  label: {                                \
    RValue* s;                            \
    double l, r = op->k.d;                \
    ZK_CACHED_TARGET(*op, s, l)           \
    StorePayload(s, (expr));              \
    ZK_STEP_KEPT(4);                      \
  }

  ZK_LK_UPDATE(L_LK_UPDATE_ADD, l + r)
  ZK_LK_UPDATE(L_LK_UPDATE_SUB, l - r)
  ZK_LK_UPDATE(L_LK_UPDATE_MUL, l * r)
  ZK_LK_UPDATE(L_LK_UPDATE_DIV, l / r)

#define ZK_LL_UPDATE(label, expr)         \
  label: {                                \
    RValue *s, *t;                        \
    double l, r;                          \
    ZK_CACHED_TARGET(*op, s, l)           \
    ZK_CACHED_NUMBER(op[1], t, r)         \
    StorePayload(s, (expr));              \
    ZK_STEP_KEPT(4);                      \
  }

  ZK_LL_UPDATE(L_LL_UPDATE_ADD, l + r)
  ZK_LL_UPDATE(L_LL_UPDATE_SUB, l - r)
  ZK_LL_UPDATE(L_LL_UPDATE_MUL, l * r)
  ZK_LL_UPDATE(L_LL_UPDATE_DIV, l / r)

// Stores a number into the member of `owner` (self or other) that record
// `rec` pops into, where `read` is the slot of the owner's member the run
// read (a number, so a plain store when the slots are one); leaves the run
// when the general store must.
#define ZK_STORE_MEMBER_NUMBER(owner, rec, read, value)                                            \
  {                                                                                                \
    RValue* t_ = (rec).slot == op->slot ? (read) : PlainMember((owner), (rec));                    \
    if (!t_ || (t_->kind & KIND_MASK) == VALUE_ACCESSOR || !PlainStorable(VALUE_REAL, t_->kind))   \
      goto L_SINGLE;                                                                               \
    FreeRValue(t_);                                                                                \
    StoreReal(reinterpret_cast<uint8_t*>(t_), value);                                              \
  }

// A member of `owner` (self or other): read and store only where the plain
// member paths would.
#define ZK_MK_STORE(label, owner, expr)                                                 \
  label: {                                                                              \
    RValue* s = PlainMember((owner), *op);                                              \
    if (!s || s->kind != VALUE_REAL) goto L_SINGLE;                                     \
    double l = s->val, r = op->k.d;                                                     \
    double res = (expr);                                                                \
    ZK_STORE_MEMBER_NUMBER((owner), op[3], s, res)                                      \
    ZK_STEP_KEPT(4);                                                                    \
  }

  ZK_MK_STORE(L_SK_STORE_ADD, ctx->self, l + r)
  ZK_MK_STORE(L_SK_STORE_SUB, ctx->self, l - r)
  ZK_MK_STORE(L_SK_STORE_MUL, ctx->self, l * r)
  ZK_MK_STORE(L_SK_STORE_DIV, ctx->self, l / r)
  ZK_MK_STORE(L_OK_STORE_ADD, ctx->other, l + r)
  ZK_MK_STORE(L_OK_STORE_SUB, ctx->other, l - r)
  ZK_MK_STORE(L_OK_STORE_MUL, ctx->other, l * r)
  ZK_MK_STORE(L_OK_STORE_DIV, ctx->other, l / r)

// The second operand is an argument, a local or a member of self, read as
// its own record would read it.
#define ZK_MV_STORE(label, owner, expr)                                                 \
  label: {                                                                              \
    RValue* s = PlainMember((owner), *op);                                              \
    if (!s || s->kind != VALUE_REAL) goto L_SINGLE;                                     \
    double l = s->val, r;                                                               \
    if (op->cmp == FK_PUSHV_ARG) {                                                      \
      ZK_ARG_NUMBER(op[1], r)                                                           \
    } else if (op->cmp == FK_PUSHV_SELF) {                                              \
      const RValue* v = PlainSelfMember(ctx, op[1]);                                    \
      if (!v || v->kind != VALUE_REAL) goto L_SINGLE;                                   \
      r = v->val;                                                                       \
    } else {                                                                            \
      ZK_LOCAL_NUMBER(op[1], r)                                                         \
    }                                                                                   \
    double res = (expr);                                                                \
    ZK_STORE_MEMBER_NUMBER((owner), op[3], s, res)                                      \
    ZK_STEP_KEPT(4);                                                                    \
  }

  ZK_MV_STORE(L_SV_STORE_ADD, ctx->self, l + r)
  ZK_MV_STORE(L_SV_STORE_SUB, ctx->self, l - r)
  ZK_MV_STORE(L_SV_STORE_MUL, ctx->self, l * r)
  ZK_MV_STORE(L_SV_STORE_DIV, ctx->self, l / r)
  ZK_MV_STORE(L_OV_STORE_ADD, ctx->other, l + r)
  ZK_MV_STORE(L_OV_STORE_SUB, ctx->other, l - r)
  ZK_MV_STORE(L_OV_STORE_MUL, ctx->other, l * r)
  ZK_MV_STORE(L_OV_STORE_DIV, ctx->other, l / r)

// The value of the built-in that record `rec` reads, when its getter only
// reads a float field; leaves the run otherwise.
#define ZK_BUILTIN_FIELD(rec, out)                                                   \
  {                                                                                  \
    CInstance* i_ = BuiltinOwner(ctx, (rec));                                        \
    const BuiltinVariableEntry* e_ = i_ ? BuiltinVariableAt((rec).slot) : nullptr;  \
    if (!e_ || !e_->field) goto L_SINGLE;                                            \
    out = double(i_->*e_->field);                                                    \
  }

// The result is pushed and the run goes on at its store, a built-in's pop.v.v.
#define ZK_BK_STORE(label, expr)  \
  label: {                        \
    double l, r = op->k.d;        \
    ZK_BUILTIN_FIELD(*op, l)      \
    sp -= 16;                     \
    StoreReal(sp, (expr));        \
    op += 3;                      \
    goto L_POPV_BUILTIN;          \
  }

  ZK_BK_STORE(L_BK_STORE_ADD, l + r)
  ZK_BK_STORE(L_BK_STORE_SUB, l - r)
  ZK_BK_STORE(L_BK_STORE_MUL, l * r)
  ZK_BK_STORE(L_BK_STORE_DIV, l / r)

#define ZK_BV_STORE(label, expr)  \
  label: {                        \
    double l, r;                  \
    ZK_BUILTIN_FIELD(*op, l)      \
    ZK_BUILTIN_FIELD(op[1], r)    \
    sp -= 16;                     \
    StoreReal(sp, (expr));        \
    op += 3;                      \
    goto L_POPV_BUILTIN;          \
  }

  ZK_BV_STORE(L_BV_STORE_ADD, l + r)
  ZK_BV_STORE(L_BV_STORE_SUB, l - r)
  ZK_BV_STORE(L_BV_STORE_MUL, l * r)
  ZK_BV_STORE(L_BV_STORE_DIV, l / r)

// An argument's or a local's number (FETCH) with the constant, pushed.
#define ZK_K_PUSH(label, FETCH, expr)     \
  label: {                                \
    double l, r = op->k.d;                \
    FETCH(*op, l)                         \
    sp -= 16;                             \
    StoreReal(sp, (expr));                \
    ZK_STEP(3);                           \
  }

  ZK_K_PUSH(L_AK_PUSH_ADD, ZK_ARG_NUMBER, l + r)
  ZK_K_PUSH(L_AK_PUSH_SUB, ZK_ARG_NUMBER, l - r)
  ZK_K_PUSH(L_AK_PUSH_MUL, ZK_ARG_NUMBER, l * r)
  ZK_K_PUSH(L_AK_PUSH_DIV, ZK_ARG_NUMBER, l / r)
  ZK_K_PUSH(L_LK_PUSH_ADD, ZK_LOCAL_NUMBER, l + r)
  ZK_K_PUSH(L_LK_PUSH_SUB, ZK_LOCAL_NUMBER, l - r)
  ZK_K_PUSH(L_LK_PUSH_MUL, ZK_LOCAL_NUMBER, l * r)
  ZK_K_PUSH(L_LK_PUSH_DIV, ZK_LOCAL_NUMBER, l / r)

// The same as the last argument of the script call after the run: the call
// follows at once, and its checks of the stack's room cover the push's.
#define ZK_AK_CALL(label, expr)           \
  label: {                                \
    double l, r = op->k.d;                \
    ZK_ARG_NUMBER(*op, l)                 \
    sp -= 16;                             \
    StoreReal(sp, (expr));                \
    op += 3;                              \
    goto L_CALL_SCRIPT;                   \
  }

  ZK_AK_CALL(L_AK_CALL_ADD, l + r)
  ZK_AK_CALL(L_AK_CALL_SUB, l - r)
  ZK_AK_CALL(L_AK_CALL_MUL, l * r)
  ZK_AK_CALL(L_AK_CALL_DIV, l / r)

// Arguments of a script call that locals give, when their values have no
// count or owned payload (PlainElement): pushed as their records would push
// them, and the call goes on as the call record's (which checks the room its
// frame needs).
L_L_CALL: {
  const RValue* s = ctx->localSlots[op->local];
  if (!PlainElement(s->kind)) goto L_SINGLE;
  sp -= 16;
  StoreValue(sp, LoadValue(s));
  op += 1;
  if (op->target <= 1) goto L_CALL_SCRIPT_PLAIN;
  goto L_CALL_SCRIPT;
}

L_LL_CALL: {
  const RValue* s = ctx->localSlots[op->local];
  const RValue* t = ctx->localSlots[op[1].local];
  if (!PlainElement(s->kind) || !PlainElement(t->kind)) goto L_SINGLE;
  sp -= 32;
  StoreValue(sp + 16, LoadValue(s));
  StoreValue(sp, LoadValue(t));
  op += 2;
  if (op->target <= 2) goto L_CALL_SCRIPT_PLAIN;
  goto L_CALL_SCRIPT;
}

L_LLL_CALL: {
  const RValue* s = ctx->localSlots[op->local];
  const RValue* t = ctx->localSlots[op[1].local];
  const RValue* u = ctx->localSlots[op[2].local];
  if (!PlainElement(s->kind) || !PlainElement(t->kind) || !PlainElement(u->kind)) goto L_SINGLE;
  sp -= 48;
  StoreValue(sp + 32, LoadValue(s));
  StoreValue(sp + 16, LoadValue(t));
  StoreValue(sp, LoadValue(u));
  op += 3;
  if (op->target <= 3) goto L_CALL_SCRIPT_PLAIN;
  goto L_CALL_SCRIPT;
}

// Compares l with r by their difference d = l - r and takes the branch of
// the run at op by the outcome, a bit of the branch record's mask: bit 0
// when d is below -epsilon, bit 2 when it is above epsilon, bit 1 within.
// The statements given run first on each outcome (they may still leave the
// run). A NaN difference, which the handler compares by its own rules,
// leaves the run before anything changed. r - l is exactly -d (a
// difference rounds alike both ways), so d < -epsilon is tested as
// r - l > epsilon, without negating epsilon. Each outcome has its own
// branch on its own bit.
#define ZK_COMPARE_AND_BRANCH(l, r, ...)         \
  {                                              \
    const double e_ = g_CompareEpsilon;          \
    if ((r) - (l) > e_) {                        \
      __VA_ARGS__                                \
      ZK_BRANCH_ON(1)                            \
    }                                            \
    const double d_ = (l) - (r);                 \
    if (d_ > e_) {                               \
      __VA_ARGS__                                \
      ZK_BRANCH_ON(4)                            \
    }                                            \
    if (std::isnan(d_)) goto L_SINGLE;           \
    __VA_ARGS__                                  \
    ZK_BRANCH_ON(2)                              \
  }
// Takes the branch of the run at op when its mask holds the outcome's bit.
#define ZK_BRANCH_ON(bit)                        \
  {                                              \
    const VMFastOp& br = op[3];                  \
    if (br.cmp & (bit)) ZK_JUMP(br);             \
    ZK_STEP_KEPT(4);                             \
  }
// A comparison of a number with a constant and the branch on its result.
#define ZK_COMPARE_BRANCH(l)                                                            \
  ZK_COMPARE_AND_BRANCH(l, op->k.d,                                                     \
                        if (((g_BranchCounter + 1) & 0xFFF) == 0) goto L_SINGLE;        \
                        ++g_BranchCounter;)

L_LK_BRANCH: {
  RValue* s;
  double l;
  ZK_CACHED_NUMBER(*op, s, l)
  ZK_COMPARE_BRANCH(l)
}

// The branch and the run it lands on count two branches: when either would
// reach the pump's turn, the branch runs alone and the run after it.
L_B_LK_BRANCH: {
  const VMFastOp* run = reinterpret_cast<const VMFastOp*>(reinterpret_cast<const uint8_t*>(op) + op->jump);
  const uint32_t counted = g_BranchCounter;
  if (((counted + 2) & 0xFFF) < 2) goto L_SINGLE;
  RValue* s;
  double l;
  ZK_CACHED_NUMBER(*run, s, l)
  ZK_COMPARE_AND_BRANCH(l, run->k.d, g_BranchCounter = counted + 2; op = run;)
}

L_LL_BRANCH: {
  RValue *s, *t;
  double l, r;
  ZK_CACHED_NUMBER(*op, s, l)
  ZK_CACHED_NUMBER(op[1], t, r)
  ZK_COMPARE_AND_BRANCH(l, r, if (((g_BranchCounter + 1) & 0xFFF) == 0) goto L_SINGLE; ++g_BranchCounter;)
}

L_B_LL_BRANCH: {
  const VMFastOp* run = reinterpret_cast<const VMFastOp*>(reinterpret_cast<const uint8_t*>(op) + op->jump);
  const uint32_t counted = g_BranchCounter;
  if (((counted + 2) & 0xFFF) < 2) goto L_SINGLE;
  RValue *s, *t;
  double l, r;
  ZK_CACHED_NUMBER(*run, s, l)
  ZK_CACHED_NUMBER(run[1], t, r)
  ZK_COMPARE_AND_BRANCH(l, r, g_BranchCounter = counted + 2; op = run;)
}

L_AK_BRANCH: {
  double l;
  ZK_ARG_NUMBER(*op, l)
  ZK_COMPARE_BRANCH(l)
}

// A counted loop's step (x = x op constant), its b back to the test and
// the test's compare-and-branch on the value just stored. Both branches
// count at once; when either would reach the pump's turn, or the test's
// difference is NaN, the run goes one by one with nothing changed.
#define ZK_LK_STEP(label, expr)                                   \
  label: {                                                        \
    RValue* s;                                                    \
    double l, r = op->k.d;                                        \
    ZK_CACHED_TARGET(*op, s, l)                                   \
    const uint32_t counted = g_BranchCounter;                     \
    if (((counted + 2) & 0xFFF) < 2) goto L_SINGLE;               \
    const double res = (expr);                                    \
    const VMFastOp* run = reinterpret_cast<const VMFastOp*>(reinterpret_cast<const uint8_t*>(op) + op->jump); \
    ZK_COMPARE_AND_BRANCH(res, run->k.d, StorePayload(s, res);    \
                          g_BranchCounter = counted + 2; op = run;) \
  }

  ZK_LK_STEP(L_LK_STEP_ADD, l + r)
  ZK_LK_STEP(L_LK_STEP_SUB, l - r)
  ZK_LK_STEP(L_LK_STEP_MUL, l * r)
  ZK_LK_STEP(L_LK_STEP_DIV, l / r)

// Sets `out` to the element of the local array that record `arr` reads at
// the number in the local that record `idx` reads (ElementForRead); leaves
// the run when the read needs the general path.
#define ZK_ELEMENT_AT(idx, arr, out)                                 \
  {                                                                  \
    double i_;                                                       \
    ZK_LOCAL_NUMBER(idx, i_)                                         \
    RValue* s_;                                                      \
    ZK_LOCAL_SLOT(arr, s_)                                           \
    out = ElementForRead(s_, VM_TruncToInt32(i_));                   \
    if (!out) goto L_SINGLE;                                         \
  }

// Pushes the element of the local array that record `arr` reads at the
// number in the local that record `idx` reads, and moves `k` records on.
#define ZK_ELEMENT_READ(idx, arr, k)                                 \
  {                                                                  \
    const RValue* element;                                           \
    ZK_ELEMENT_AT(idx, arr, element)                                 \
    sp = PushCopy(sp, element);                                      \
    ZK_STEP(k);                                                      \
  }

L_ER_LOCAL:
  ZK_ELEMENT_READ(*op, op[2], 3)

// Stores the value of the local that record `val` reads into the element
// of the local array of record `arr` at the number in the local of record
// `idx`, and moves `k` records on.
#define ZK_ELEMENT_WRITE(val, idx, arr, k)                                                   \
  {                                                                                           \
    RValue* v;                                                                                \
    ZK_LOCAL_SLOT(val, v)                                                                     \
    if (!PlainElement(v->kind)) goto L_SINGLE;                                                \
    double i;                                                                                 \
    ZK_LOCAL_NUMBER(idx, i)                                                                   \
    RValue* s;                                                                                \
    ZK_STORE_SLOT(arr, s, L_SINGLE)                                                           \
    if (!WritePlainElement(s, VM_TruncToInt32(i), reinterpret_cast<const uint8_t*>(v))) goto L_SINGLE; \
    ZK_STEP_KEPT(k);                                                                          \
  }

L_EW_LOCAL:
  ZK_ELEMENT_WRITE(*op, op[1], op[3], 4)

L_LEWT_LOCAL:
  ZK_ELEMENT_WRITE(*op, op[2], op[4], 5)

L_ERT_STORE: {
  // The element moves into the local as the store moves it when it holds a
  // kind without a count and the local, looked up before, neither an array
  // nor a struct, or when it holds a struct and the local neither an array
  // nor an accessor object (copied as a push copies it, stored as
  // L_POPV_LOCAL stores it); otherwise it
  // is pushed as ERT_LOCAL pushes it and the store runs by its own record.
  const RValue* element;
  ZK_ELEMENT_AT(op[1], op[3], element)
  RValue* t = ctx->localSlots[op[4].local];
  if (t != &g_UncachedLocal) {
    const ValueBits value = LoadValue(element);
    if (PlainElement(element->kind) && PlainStorable(element->kind, t->kind)) {
      FreeRValue(t);
      StoreValue(t, value);
      ZK_STEP_KEPT(5);
    }
    if ((element->kind & KIND_MASK) == VALUE_OBJECT && StructStorableOver(t)) {
      RetainCopy(value);
      StoreStructInLocal(ctx, t, value);
      ZK_STEP_KEPT(5);
    }
  }
  sp = PushCopy(sp, element);
  ZK_STEP(4);
}

L_ERT_EWT: {
  // The element is written as EWT_LOCAL writes a pushed one when it holds a
  // kind without a count, the index local a number and the array local,
  // looked up before, an array the write may take (a copy of the element
  // is written, which stays whole when the write grows the array it came
  // from); otherwise it is pushed as ERT_LOCAL pushes it and the write runs
  // by its own records.
  const RValue* element;
  ZK_ELEMENT_AT(op[1], op[3], element)
  const RValue* x = ctx->localSlots[op[5].local];
  RValue* t = ctx->localSlots[op[7].local];
  if (PlainElement(element->kind) && x->kind == VALUE_REAL && t != &g_UncachedLocal) {
    const ValueBits value = LoadValue(element);
    if (WritePlainElement(t, VM_TruncToInt32(x->val), reinterpret_cast<const uint8_t*>(&value))) ZK_STEP_KEPT(8);
  }
  sp = PushCopy(sp, element);
  ZK_STEP(4);
}

L_ERT_LOCAL:
  ZK_ELEMENT_READ(op[1], op[3], 4)

L_EWT_LOCAL: {
  double i;
  ZK_LOCAL_NUMBER(op[1], i)
  RValue* s;
  ZK_STORE_SLOT(op[3], s, L_SINGLE)
  if (!WriteElement(s, VM_TruncToInt32(i), sp)) goto L_SINGLE;
  sp += 16;
  ZK_STEP_KEPT(4);
}

// A TK_ARITH run of one operator on a number: the double NumberOp gives,
// with the constant's conversion (and for rem the divisor's test) it makes.
#define ZK_TK_NUMBER(label, expr)                          \
  label: {                                                 \
    if (KindWordAt(sp) != VALUE_REAL) goto L_TK_ARITH;     \
    const double l = Item_Load<double>(sp);                \
    const int32_t k = op->k.i;                             \
    StoreReal(sp, (expr));                                 \
    ZK_STEP_KEPT(2);                                       \
  }

  ZK_TK_NUMBER(L_TK_ADD, l + double(k))
  ZK_TK_NUMBER(L_TK_SUB, l - double(k))
  ZK_TK_NUMBER(L_TK_MUL, l * double(k))
  ZK_TK_NUMBER(L_TK_DIV, l / double(k))

L_TK_REM: {
  if (KindWordAt(sp) != VALUE_REAL || op->k.i == 0) goto L_TK_ARITH;
  StoreReal(sp, double(VM_Div64(VM_TruncToInt64(Item_Load<double>(sp)), op->k.i)));
  ZK_STEP_KEPT(2);
}

L_TK_ARITH: {
  // The variable on top with the constant taken as the operation takes an
  // int32 item over it (NumberPair), without the constant's push.
  Number l, r, res;
  r.isInt = true;
  r.i = op->k.i;
  if (!ItemNumber<16>(sp, l) || !NumberOp(op[1].cmp, l, r, res)) goto L_SINGLE;
  if (res.isInt) StoreValue(sp, ValueBits{uint64_t(uint32_t(res.i)), uint64_t(VALUE_INT32) << 32});
  else StoreReal(sp, res.d);
  ZK_STEP_KEPT(2);
}

L_ARG_RET: {
  const VMFastOp* next = ZK_RETURN_OP();
  if (op->slot >= ctx->argCount || (!next && ctx->callDepth == 0)) goto L_SINGLE;
  const RValue* a = &ctx->args[op->slot];
  // The result's reference is taken before the return releases the arguments.
  if (a->kind != VALUE_REAL) {
    if (!PlainReadable(a)) goto L_SINGLE;
    RetainCopy(LoadValue(a));
  }
  ZK_RETURN(LoadValue(a), next)
}

L_SELF_RET: {
  const VMFastOp* next = ZK_RETURN_OP();
  if (!next && ctx->callDepth == 0) goto L_SINGLE;
  const RValue* s = PlainSelfMember(ctx, *op);
  if (!s || !PlainReadable(s)) goto L_SINGLE;
  ValueBits value = LoadValue(s);
  RetainCopy(value);
  ZK_RETURN(value, next)
}

// The struct that the local of record `rec` holds, when its members may be
// used directly; leaves the run otherwise.
#define ZK_LOCAL_STRUCT(rec, out)                                  \
  {                                                                \
    RValue* v_;                                                    \
    ZK_LOCAL_SLOT(rec, v_)                                         \
    if (v_->kind != VALUE_OBJECT || !PlainReadable(v_)) goto L_SINGLE; \
    out = v_->pObj;                                                \
  }

L_LM_PUSH: {
  ScriptObject* p;
  ZK_LOCAL_STRUCT(*op, p)
  const RValue* m = PlainMember(p, op[1]);
  if (!m || !PushReadable(sp, m)) goto L_SINGLE;
  ZK_STEP(2);
}

L_LM_POP: {
  ScriptObject* p;
  ZK_LOCAL_STRUCT(*op, p)
  if (!StoreMember(PlainMember(p, op[1]), sp)) goto L_SINGLE;
  sp += 16;
  ZK_STEP_KEPT(2);
}

#define ZK_LMK_STORE(label, expr)                                                                  \
  label: {                                                                                         \
    ScriptObject* p;                                                                               \
    ZK_LOCAL_STRUCT(*op, p)                                                                        \
    RValue* s = PlainMember(p, op[1]);                                                        \
    if (!s || s->kind != VALUE_REAL) goto L_SINGLE;                                                \
    double l = s->val, r = op->k.d;                                                                \
    double res = (expr);                                                                           \
    if (op[4].local == op->local && op[5].slot == op[1].slot) {                     \
      /* The member it read, of the same local's struct: a number, so a plain store. */           \
      StoreReal(reinterpret_cast<uint8_t*>(s), res);                                               \
      ZK_STEP_KEPT(6);                                                                              \
    }                                                                                              \
    ScriptObject* q;                                                                               \
    ZK_LOCAL_STRUCT(op[4], q)                                                                 \
    RValue* t = PlainMember(q, op[5]);                                                        \
    if (!t || (t->kind & KIND_MASK) == VALUE_ACCESSOR || !PlainStorable(VALUE_REAL, t->kind)) goto L_SINGLE; \
    FreeRValue(t);                                                                                 \
    StoreReal(reinterpret_cast<uint8_t*>(t), res);                                                 \
    ZK_STEP_KEPT(6);                                                                                \
  }

  ZK_LMK_STORE(L_LMK_STORE_ADD, l + r)
  ZK_LMK_STORE(L_LMK_STORE_SUB, l - r)
  ZK_LMK_STORE(L_LMK_STORE_MUL, l * r)
  ZK_LMK_STORE(L_LMK_STORE_DIV, l / r)

L_PUSHV_OTHER: {
  const RValue* s = PlainMember(ctx->other, *op);
  if (!s || !PlainReadable(s)) goto L_GENERIC;
  sp = PushCopy(sp, s);
  ZK_STEP(1);
}

L_POPV_OTHER:
  if (!StoreMember(PlainMember(ctx->other, *op), sp)) goto L_GENERIC;
  sp += 16;
  ZK_STEP(1);

L_POPI_INST: {
  RValue* s = PlainMember((op->cmp & kInstOther) ? ctx->other : ctx->self, *op);
  if (!s || (s->kind & KIND_MASK) == VALUE_ACCESSOR || !PlainStorable(VALUE_REAL, s->kind)) goto L_GENERIC;
  FreeRValue(s);
  StoreReal(reinterpret_cast<uint8_t*>(s), double(Item_Load<int32_t>(sp)));
  sp += 4;
  ZK_STEP(1);
}

// Built-ins call their getter or setter as the general path does. A read
// that fails, or gives nothing, is left to the handler, which reads again
// and reports; a store reports as the handler would.
L_PUSHV_BUILTIN: {
  CInstance* inst = BuiltinOwner(ctx, *op);
  const BuiltinVariableEntry* e = inst ? BuiltinVariableAt(op->slot) : nullptr;
  if (!e) goto L_GENERIC;
  if (e->field) {
    // A getter that only reads a float field, read here.
    sp -= 16;
    StoreReal(sp, double(inst->*e->field));
    ZK_STEP(1);
  }
  ZK_SYNC()
  RValue r;
  InitUnset(r);
  bool ok;
  {
    GCOwnerScope owner(nullptr);
    ok = e->getter(inst, ARRAY_INDEX_WHOLE, &r);
  }
  if (!ok || KindOf(r) == VALUE_UNSET) {
    FreeRValue(&r);
    goto L_GENERIC;
  }
  // Moved as one unit from its fields, as the getter wrote them.
  sp -= 16;
  StoreValue(sp, ValueBits{uint64_t(r.v64), uint64_t(r.flags) | uint64_t(r.kind) << 32});
  ZK_STEP(1);
}

L_POPV_BUILTIN: {
  CInstance* inst = BuiltinOwner(ctx, *op);
  const BuiltinVariableEntry* e = inst ? BuiltinVariableAt(op->slot) : nullptr;
  if (!e || !e->hasSetter || g_ManagedGuard.active) goto L_GENERIC;
  ZK_SYNC()
  RValue value;
  if (op->cmp & kInstInt) {
    InitReal(value, double(Item_Load<int32_t>(sp)));
    sp += 4;
  } else {
    value = Item_LoadRV(sp);
    sp += 16;
  }
  ArrayIndexErrorState.raised = false;
  bool ok;
  {
    // Released also when the setter throws on a value it cannot take.
    const HeldValues held{&value};
    ok = e->setter(inst, ARRAY_INDEX_WHOLE, &value);
  }
  if (ScriptUnwindPending) [[unlikely]] return sp;
  if (!ok || ArrayIndexErrorState.raised) [[unlikely]] {
    VM_ReportStore(ctx, (op->cmp & kInstOther) ? INSTANCE_OTHER : INSTANCE_SELF, op->slot, ARRAY_INDEX_WHOLE, ok);
    if (ScriptUnwindPending) return sp;
    goto reload;
  }
  ZK_STEP(1);
}

L_PUSHV_TARGET: {
  uint8_t* top = sp;
  int32_t target = TargetOf(*op, top);
  if (target < 0) goto L_GENERIC;
  ScriptObject* o = Variable_FirstForRead(target);
  const RValue* s = o ? PlainMember(o, *op) : nullptr;
  if (!s || !PlainReadable(s)) goto L_GENERIC;
  sp = PushCopy(top, s);
  ZK_STEP(1);
}

// Stores through a target number take the fast way for instance ids only:
// an object index stores into every instance of the object.
L_POPV_TARGET: {
  uint8_t* value = sp;
  int32_t target = TargetOf(*op, value);
  if (target < 100000) goto L_GENERIC;
  ScriptObject* o = Variable_FirstForRead(target);
  if (!o || !StoreMember(PlainMember(o, *op), value)) goto L_GENERIC;
  sp = value + 16;
  ZK_STEP(1);
}

// A target number on the stack: the first live instance it denotes is read
// (the member's value replaces the number, which holds nothing to release);
// only an instance id is stored into directly, since an object index
// stores into every instance of the object.
L_PUSHV_STACKTOP_ID: {
  int32_t target = StackTargetNumber(sp);
  ScriptObject* o = target >= 0 ? Variable_FirstForRead(target) : nullptr;
  const RValue* m = o ? PlainMember(o, *op) : nullptr;
  if (!m || !PlainReadable(m)) goto L_GENERIC;
  sp = PushCopy(sp + 16, m);
  ZK_STEP(1);
}

L_POPV_STACKTOP_ID: {
  int32_t target = StackTargetNumber(sp);
  ScriptObject* o = target >= 100000 ? Variable_FirstForRead(target) : nullptr;
  if (!o || !StoreMember(PlainMember(o, *op), sp + 16)) goto L_GENERIC;
  sp += 32;
  ZK_STEP(1);
}

L_PUSHV_GLOBAL: {
  // The global object is a struct: its slot is kept with its member stamp.
  const RValue* s = PlainMember(GlobalObject, *op);
  if (!s || !PlainReadable(s)) goto L_GENERIC;
  sp = PushCopy(sp, s);
  ZK_STEP(1);
}

// A global built-in that is a constant: the value its getter gave when it
// was registered. Any other read is the handler's.
L_PUSHV_CONSTANT: {
  const BuiltinVariableEntry& e = g_BuiltinVariables.entries[op->slot];
  if (!e.constant || op->slot < BuiltinFirstGlobalId()) goto L_GENERIC;
  sp -= 16;
  std::memcpy(sp, &e.value, 16);
  ZK_STEP(1);
}

L_NEW_STRUCT: {
  // While the function is still the literal routine and no profiler counts
  // calls; the build runs no script and raises no error.
  if (g_ProfilerActive || !LiteralRoutineAt(op->slot)) [[unlikely]] goto L_GENERIC;
  if (GCEventCollectionDue()) [[unlikely]] VM_CollectAtSafePoint(ctx, sp);
  uint8_t* out = StructLiteral_Build(sp, op->target, op->k.site);
  if (!out) goto L_GENERIC;
  sp = out;
  ZK_STEP_KEPT(1);
}

L_CALL_NUMBER: {
  // A number argument, while the built-in is still the routine whose form
  // the record holds and no profiler counts calls: the form's result takes
  // the argument's place. An argument the form refuses (one the built-in
  // raises an error for) takes the call.
  Number x;
  double r;
  if (g_ProfilerActive || BuiltinFunctions[op->slot].function != op->routine || !ItemNumber<16>(sp, x) ||
      !op->k.number(x.Real(), r)) [[unlikely]]
    goto L_GENERIC;
  StoreReal(sp, r);
  ZK_STEP_KEPT(1);
}

L_CALL_VALUE: {
  // While the built-in is still the routine whose form the record holds and
  // no profiler counts calls: the form's result takes the argument's place,
  // and the argument is released as after the call. An argument the form
  // refuses takes the call.
  if (g_ProfilerActive || BuiltinFunctions[op->slot].function != op->routine) [[unlikely]]
    goto L_GENERIC;
  RValue x = Item_LoadRV(sp);
  double r;
  if (!op->k.value(x, r)) [[unlikely]] goto L_GENERIC;
  if (x.kind >= VALUE_STRING && x.kind <= VALUE_VEC3) FreeRValue(&x);
  StoreReal(sp, r);
  ZK_STEP_KEPT(1);
}

L_CALL_BUILTIN: {
  // While the built-in is still the routine the record holds and no
  // profiler counts calls, it is called with its arguments in place. The
  // loop then goes on at the next record unless the call moved what it
  // holds (the context's position, code, locals or stack, or the code
  // epoch), which it then takes again as after any handler.
  if (g_ProfilerActive || BuiltinFunctions[op->slot].function != op->routine) [[unlikely]]
    goto L_GENERIC;
  ZK_SYNC()
  if (GCEventCollectionDue()) [[unlikely]] VM_CollectAtSafePoint(ctx, sp);
  const VMFastCode* const code = ctx->fastCode;
  RValue** const slots = ctx->localSlots;
  ScriptObject* const locals = ctx->locals;
  const uint32_t epoch = g_CodeEpoch;
  sp = VM_CallBuiltinInPlace(op->slot, op->target, sp, ctx);
  if (ScriptUnwindPending) [[unlikely]] return sp;
  if (ctx->nextIndex != int32_t(op - ops) + 1 || ctx->pc != op[1].pc || ctx->fastCode != code ||
      ctx->localSlots != slots || ctx->locals != locals || g_CodeEpoch != epoch ||
      ctx->chunkBase + kChunkLowWater != low) [[unlikely]]
    goto reload;
  ZK_STEP(1);
}

L_CALL_PLAIN: {
  // A plain built-in given numbers and texts, while it is still the routine
  // the record holds and no profiler counts calls: it runs no script, so
  // nothing the loop holds moves, and the loop goes on at the next record.
  // The context is brought up to date for the errors it may raise. Other
  // arguments take the call of any built-in.
  if (g_ProfilerActive || BuiltinFunctions[op->slot].function != op->routine) [[unlikely]]
    goto L_GENERIC;
  if (!PlainArguments(sp, op->target)) goto L_CALL_BUILTIN;
  ZK_SYNC()
  if (GCEventCollectionDue()) [[unlikely]] VM_CollectAtSafePoint(ctx, sp);
  sp = VM_CallPlainBuiltin(op->slot, op->target, sp, ctx);
  ZK_STEP(1);
}

L_LITERAL_STORE: {
  // Values of locals that need no count and names that are game texts: the
  // struct is built from them in place when the site knows their form, else
  // from the pushes the records would make; the store is the last record's.
  const VMFastOp* call = op + op->target;
  const int32_t members = op->cmp;
  if (sp - 32 * members < low || g_ProfilerActive || !LiteralRoutineAt(call->slot)) [[unlikely]]
    goto L_SINGLE;
  if (GCEventCollectionDue()) [[unlikely]] VM_CollectAtSafePoint(ctx, sp);
  const RValue* values[kStructLiteralMostMembers];
  RefString* names[kStructLiteralMostMembers];
  int32_t m = members;
  for (const VMFastOp* v = op; v != call; v += 3) {
    RValue* s;
    ZK_LOCAL_SLOT(*v, s)
    const uint32_t kind = s->kind & KIND_MASK;
    if (kind >= 32 || ((1u << kind) & kUncountedKinds) == 0) goto L_SINGLE;
    RefString* holder = VM_GameStringHolder(uint32_t(v[1].k.i));
    if (!holder) goto L_SINGLE;
    --m;
    values[m] = s;
    names[m] = holder;
  }
  RValue made;
  if (StructLiteral_BuildKnown(&made, values, names, members, call->k.site)) {
    sp -= 16;
    Item_StoreRV(sp, made);
  } else {
    uint8_t* args = sp - 32 * members;
    for (int32_t k = 0; k < members; ++k) {
      StoreValue(args + 32 * k + 16, LoadValue(values[k]));
      StoreValue(args + 32 * k, ValueBits{reinterpret_cast<uintptr_t>(names[k]), uint64_t(VALUE_STRING) << 32});
    }
    uint8_t* out = StructLiteral_Build(args, 2 * members, call->k.site);
    if (!out) goto L_SINGLE;
    sp = out;
  }
  op = call + 1;
  goto L_POPV_LOCAL;
}

L_PUSH_STR: {
  RefString* holder = VM_GameStringHolder(uint32_t(op->k.i));
  if (!holder) goto L_GENERIC;
  sp -= 8;
  Item_Store(sp, holder);
  ZK_STEP(1);
}

L_CONV_S_V: {
  RValue v;
  v.pRefString = Item_Load<RefString*>(sp);
  v.flags = 0;
  v.kind = VALUE_STRING;
  sp -= 8;
  Item_StoreRV(sp, v);
  ZK_STEP(1);
}

L_EXIT:
  if (ctx->callDepth != 0) {
    // Inside a call: the call returns undefined, as ret.v returns a value.
    const ValueBits undefinedValue{0, uint64_t(VALUE_UNDEFINED) << 32};
    const VMFastOp* next = ZK_RETURN_OP();
    ZK_RETURN(undefinedValue, next)
  }
  // The end of the code ExecuteCode started, as its handler makes it: the
  // stack is left as it is.
  ZK_SYNC()
  ctx->pc = ctx->length;
  return sp;

L_SINGLE:
  // A run whose values are not plain numbers: its first instruction runs
  // by its own kind, and the rest follow one by one.
  goto* kLabels[op->single];

L_BARE_NUMBER:
  // A local a run stores a number into holds a number with flags (one read
  // from a struct's member): a Locals slot's flags mean nothing to a
  // script, and every store of a number clears them, so they are cleared
  // now and the run starts over on a bare number. Any other kind goes one
  // by one.
  if (flagged->kind != VALUE_REAL) goto L_SINGLE;
  flagged->flags = 0;
  goto* op->entry;

#undef ZK_LOCAL_SLOT
#undef ZK_FILL_LOCAL
#undef ZK_ELEMENT_AT
#undef ZK_ELEMENT_READ
#undef ZK_ELEMENT_WRITE
#undef ZK_LOCAL_STRUCT
#undef ZK_LMK_STORE
#undef ZK_STORE_SLOT
#undef ZK_LOCAL_NUMBER
#undef ZK_ARG_NUMBER
#undef ZK_LK_STORE
#undef ZK_NUMBER_SLOT
#undef ZK_CACHED_NUMBER
#undef ZK_NUMBER_TARGET
#undef ZK_CACHED_TARGET
#undef ZK_LK_UPDATE
#undef ZK_LL_UPDATE
#undef ZK_LL_PUSH
#undef ZK_AA_PUSH
#undef ZK_X_ARITH
#undef ZK_OPERATE
#undef ZK_XLL
#undef ZK_XVV
#undef ZK_TK_NUMBER
#undef ZK_LK_STEP
#undef ZK_LL_STORE
#undef ZK_MK_STORE
#undef ZK_MV_STORE
#undef ZK_STORE_MEMBER_NUMBER
#undef ZK_K_PUSH
#undef ZK_AK_CALL
#undef ZK_BUILTIN_FIELD
#undef ZK_BK_STORE
#undef ZK_BV_STORE
#undef ZK_COMPARE_BRANCH
#undef ZK_COMPARE_AND_BRANCH
#undef ZK_BRANCH_ON
#undef ZK_ENTER
#undef ZK_RETURN
#undef ZK_RETURN_OP
#undef ZK_LEAN_CALL
#undef ZK_PADDED_CALL
#undef ZK_LEAN_ENTER
#undef ZK_CALL_SCRIPT
#undef ZK_LEAN_CALLEE
#undef ZK_FRAMED_CALL
#undef ZK_TAKE_LOCAL_SLOTS
#undef ZK_SYNC
#undef ZK_TAKE_CODE
#undef ZK_NEXT
#undef ZK_STEP
#undef ZK_STEP_KEPT
#undef ZK_NEXT_KEPT
#undef ZK_JUMP
#undef ZK_REAL_PAIR
#undef ZK_ARITH
#undef ZK_INTO_LOCAL
#undef ZK_SET
#undef ZK_INT_PAIR
#undef ZK_ARITH_INT
#undef ZK_SET_INT
#undef ZK_COUNT_BRANCH
}

