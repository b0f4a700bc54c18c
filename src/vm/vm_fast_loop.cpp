// The fast run loop. The interpreter state of the running block (stack top,
// instruction index, decoded records, handlers, stack limit, argument
// mirrors) lives in locals while inline cases run; the context is brought up
// to date before each handler call and read back after it, since handlers
// may change frames, code, pc and the stack chunk.
//
// Inline cases trust the stack types proved when the code's entry was
// verified (stack_verify.h): the items an instruction pops are there and of
// its word's types. They test only value kinds and fall back to the handler,
// which starts the instruction over, whenever a case is not theirs.
#include <cmath>
#include <cstring>

#include "value/property_model.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "vm/code.h"
#include "vm/vm_fast_code.h"
#include "vm/vm_numeric.h"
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

// Whole values a plain read may copy without the general path.
inline bool PlainReadable(uint32_t kindWord) {
  uint32_t k = kindWord & KIND_MASK;
  return k != VALUE_UNSET && k != VALUE_ARRAY && k != VALUE_OBJECT;
}

// Whole values a store may move over a slot without the general path.
inline bool PlainStorable(uint32_t valueKind, uint32_t slotKind) {
  uint32_t vk = valueKind & KIND_MASK, sk = slotKind & KIND_MASK;
  return vk != VALUE_ARRAY && vk != VALUE_OBJECT && vk != VALUE_ACCESSOR && sk != VALUE_ARRAY && sk != VALUE_OBJECT;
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

inline uint8_t* PushCopy(uint8_t* sp, const RValue* src) {
  ValueBits v = LoadValue(src);
  sp -= 16;
  StoreValue(sp, v);
  if (IsCountedKindWord(src->kind)) CopyRValueSlow(reinterpret_cast<RValue*>(sp), src);
  return sp;
}

// A struct member of self that the plain paths may use: self is a struct
// without direct slots.
inline RValue* PlainSelfMember(const VMExecContext* ctx, int32_t slot) {
  ScriptObject* self = ctx->self;
  if (!self || self->slots || self->objectKind == OBJECT_KIND_INSTANCE) return nullptr;
  return self->FindOwnProperty(slot);
}

}  // namespace

uint8_t* VM_RunFast(VMExecContext* ctx, uint8_t* sp) {
  static void* const kLabels[FK_KIND_COUNT] = {
      &&L_GENERIC, &&L_END, &&L_PUSH4, &&L_PUSH8, &&L_CONV_D_V, &&L_CONV_I_V, &&L_CONV_V_I,
      &&L_PUSH_LOCAL, &&L_PUSHV_LOCAL, &&L_PUSHV_ARG, &&L_PUSHV_SELF, &&L_POPV_LOCAL, &&L_POPV_SELF,
      &&L_ADD_VV, &&L_ADD_VD, &&L_ADD_DV, &&L_ADD_DD,
      &&L_SUB_VV, &&L_SUB_VD, &&L_SUB_DV, &&L_SUB_DD,
      &&L_MUL_VV, &&L_MUL_VD, &&L_MUL_DV, &&L_MUL_DD,
      &&L_DIV_VV, &&L_DIV_VD, &&L_DIV_DV, &&L_DIV_DD,
      &&L_SET_VV, &&L_SET_VD, &&L_SET_DV, &&L_SET_DD,
      &&L_B, &&L_BT, &&L_BF,
  };

  const VMFastOp* ops;
  const VMFastOp* op;
  VMHandler* handlers;
  const uint32_t* words;
  uint8_t* low;
  int32_t n;
  RValue** const localSlots = ctx->localSlots;

// Moves to instruction `index`, growing the stack first when it is low.
#define ZK_NEXT(index)                          \
  do {                                          \
    n = (index);                                \
    if (sp < low) [[unlikely]] goto grow;       \
    op = &ops[n];                               \
    goto* kLabels[op->kind];                    \
  } while (0)

reload:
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
      sp = h(word, sp, at + 1, ctx);
      if (ScriptUnwindPending) [[unlikely]] return sp;
      goto reload;
    }
    if (ctx->localSlotsOwner != ctx->locals || ctx->localSlotsCode != code) {
      for (int32_t i = 0; i < code->localCount; ++i) localSlots[i] = nullptr;
      ctx->localSlotsOwner = ctx->locals;
      ctx->localSlotsCode = code;
    }
    ops = code->ops;
  }
  handlers = ctx->handlers;
  words = ctx->words;
  low = ctx->chunkBase + kChunkLowWater;
  n = ctx->nextIndex;
  op = &ops[n];
  goto* kLabels[op->kind];

grow:
  if (ops[n].kind == FK_END) {
    op = &ops[n];
    goto L_END;
  }
  ctx->curPc = op->pc;
  ctx->pc = ops[n].pc;
  ctx->nextIndex = n;
  goto reload;

L_GENERIC: {
  ctx->curPc = op->pc;
  ctx->pc = ops[n + 1].pc;
  ctx->nextIndex = n + 1;
  const uint32_t* at = words + (op->pc >> 2);
  sp = handlers[n](Item_Load<uint32_t>(reinterpret_cast<const uint8_t*>(at)), sp, at + 1, ctx);
  if (ScriptUnwindPending) [[unlikely]] return sp;
  goto reload;
}

L_END:
  // Only the last instruction falls through to the end record; branches to
  // the end are left to their handlers.
  ctx->curPc = ops[n - 1].pc;
  ctx->pc = op->pc;
  ctx->nextIndex = n + 1;
  return sp;

L_PUSH4:
  sp -= 4;
  std::memcpy(sp, &op->k, 4);
  ZK_NEXT(n + 1);

L_PUSH8:
  sp -= 8;
  std::memcpy(sp, &op->k, 8);
  ZK_NEXT(n + 1);

L_CONV_D_V: {
  double d = Item_Load<double>(sp);
  sp -= 8;
  StoreReal(sp, d);
  ZK_NEXT(n + 1);
}

L_CONV_I_V: {
  int32_t i = Item_Load<int32_t>(sp);
  sp -= 12;
  StoreReal(sp, double(i));
  ZK_NEXT(n + 1);
}

L_CONV_V_I: {
  uint32_t kind = Item_Kind(sp);
  int32_t i;
  if (kind == VALUE_REAL || kind == VALUE_BOOL) i = VM_TruncToInt32(Item_Load<double>(sp));
  else if (kind == VALUE_INT32 || kind == VALUE_REF) i = Item_Load<int32_t>(sp);
  else goto L_GENERIC;
  sp += 12;
  Item_Store(sp, i);
  ZK_NEXT(n + 1);
}

L_PUSH_LOCAL: {
  RValue* s = localSlots[op->local];
  if (!s) [[unlikely]] {
    if (!ctx->locals || !(s = ctx->locals->FindOwnProperty(op->slot))) goto L_GENERIC;
    localSlots[op->local] = s;
  }
  if ((s->kind & KIND_MASK) == VALUE_UNSET) goto L_GENERIC;
  sp = PushCopy(sp, s);
  ZK_NEXT(n + 1);
}

L_PUSHV_LOCAL: {
  RValue* s = localSlots[op->local];
  if (!s) [[unlikely]] {
    if (!ctx->locals || !(s = ctx->locals->FindOwnProperty(op->slot))) goto L_GENERIC;
    localSlots[op->local] = s;
  }
  if (!PlainReadable(s->kind)) goto L_GENERIC;
  sp = PushCopy(sp, s);
  ZK_NEXT(n + 1);
}

L_PUSHV_ARG: {
  if (op->slot >= ctx->argCount) goto L_GENERIC;
  const RValue* s = &ctx->args[op->slot];
  if (!PlainReadable(s->kind)) goto L_GENERIC;
  sp = PushCopy(sp, s);
  ZK_NEXT(n + 1);
}

L_PUSHV_SELF: {
  const RValue* s = PlainSelfMember(ctx, op->slot);
  if (!s || !PlainReadable(s->kind)) goto L_GENERIC;
  sp = PushCopy(sp, s);
  ZK_NEXT(n + 1);
}

L_POPV_LOCAL: {
  ScriptObject* locals = ctx->locals;
  if (!locals) goto L_GENERIC;
  RValue* s = localSlots[op->local];
  if (!s) [[unlikely]] {
    if (!(s = locals->GetOrCreateProperty(op->slot))) goto L_GENERIC;
    localSlots[op->local] = s;
  }
  if (!PlainStorable(KindWordAt(sp), s->kind)) goto L_GENERIC;
  FreeRValue(s);
  StoreValue(s, LoadValue(sp));
  sp += 16;
  ZK_NEXT(n + 1);
}

L_POPV_SELF: {
  RValue* s = PlainSelfMember(ctx, op->slot);
  if (!s) goto L_GENERIC;
  uint32_t valueKind = KindWordAt(sp);
  if ((valueKind & KIND_MASK) == VALUE_UNSET || (s->kind & KIND_MASK) == VALUE_ACCESSOR ||
      !PlainStorable(valueKind, s->kind))
    goto L_GENERIC;
  FreeRValue(s);
  StoreValue(s, LoadValue(sp));
  sp += 16;
  ZK_NEXT(n + 1);
}

// Two plain doubles: variables must hold exactly the kind word of a number.
#define ZK_REAL_PAIR(layout)                                                                       \
  double l, r;                                                                                     \
  uint8_t* end;                                                                                    \
  bool anyVar = true;                                                                              \
  if constexpr (layout == 0) {                                                                     \
    if (Item_Load<uint32_t>(sp + 12) != VALUE_REAL || Item_Load<uint32_t>(sp + 28) != VALUE_REAL) \
      goto L_GENERIC;                                                                              \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 16);                                                                \
    end = sp + 32;                                                                                 \
  } else if constexpr (layout == 1) {                                                              \
    if (Item_Load<uint32_t>(sp + 12) != VALUE_REAL) goto L_GENERIC;                                \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 16);                                                                \
    end = sp + 24;                                                                                 \
  } else if constexpr (layout == 2) {                                                              \
    if (Item_Load<uint32_t>(sp + 20) != VALUE_REAL) goto L_GENERIC;                                \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 8);                                                                 \
    end = sp + 24;                                                                                 \
  } else {                                                                                         \
    r = Item_Load<double>(sp);                                                                     \
    l = Item_Load<double>(sp + 8);                                                                 \
    end = sp + 16;                                                                                 \
    anyVar = false;                                                                                \
  }

#define ZK_ARITH(label, layout, expr)     \
  label: {                                \
    ZK_REAL_PAIR(layout)                  \
    double res = (expr);                  \
    if (anyVar) {                         \
      sp = end - 16;                      \
      StoreReal(sp, res);                 \
    } else {                              \
      sp = end - 8;                       \
      Item_Store(sp, res);                \
    }                                     \
    ZK_NEXT(n + 1);                       \
  }

  ZK_ARITH(L_ADD_VV, 0, l + r)
  ZK_ARITH(L_ADD_VD, 1, l + r)
  ZK_ARITH(L_ADD_DV, 2, l + r)
  ZK_ARITH(L_ADD_DD, 3, l + r)
  ZK_ARITH(L_SUB_VV, 0, l - r)
  ZK_ARITH(L_SUB_VD, 1, l - r)
  ZK_ARITH(L_SUB_DV, 2, l - r)
  ZK_ARITH(L_SUB_DD, 3, l - r)
  ZK_ARITH(L_MUL_VV, 0, l * r)
  ZK_ARITH(L_MUL_VD, 1, l * r)
  ZK_ARITH(L_MUL_DV, 2, l * r)
  ZK_ARITH(L_MUL_DD, 3, l * r)
  ZK_ARITH(L_DIV_VV, 0, l / r)
  ZK_ARITH(L_DIV_VD, 1, l / r)
  ZK_ARITH(L_DIV_DV, 2, l / r)
  ZK_ARITH(L_DIV_DD, 3, l / r)

#define ZK_SET(label, layout)                                                               \
  label: {                                                                                  \
    ZK_REAL_PAIR(layout)                                                                    \
    (void)anyVar;                                                                           \
    double d = l - r;                                                                       \
    if (std::isnan(d)) goto L_GENERIC;                                                      \
    sp = end - 4;                                                                           \
    Item_Store(sp, int32_t(CompareByDifference(op->cmp, d, g_CompareEpsilon) ? 1 : 0));     \
    ZK_NEXT(n + 1);                                                                         \
  }

  ZK_SET(L_SET_VV, 0)
  ZK_SET(L_SET_VD, 1)
  ZK_SET(L_SET_DV, 2)
  ZK_SET(L_SET_DD, 3)

// Every branch counts towards the message pump; the branch that reaches
// the pump's turn is left to its handler, which runs the pump.
#define ZK_COUNT_BRANCH()                                          \
  if (((g_BranchCounter + 1) & 0xFFF) == 0) goto L_GENERIC;         \
  ++g_BranchCounter;

L_B:
  ZK_COUNT_BRANCH()
  ZK_NEXT(op->target);

L_BT: {
  ZK_COUNT_BRANCH()
  int32_t c = Item_Load<int32_t>(sp);
  sp += 4;
  ZK_NEXT(c != 0 ? op->target : n + 1);
}

L_BF: {
  ZK_COUNT_BRANCH()
  int32_t c = Item_Load<int32_t>(sp);
  sp += 4;
  ZK_NEXT(c == 0 ? op->target : n + 1);
}

#undef ZK_NEXT
#undef ZK_REAL_PAIR
#undef ZK_ARITH
#undef ZK_SET
#undef ZK_COUNT_BRANCH
}
