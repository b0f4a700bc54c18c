// Test helpers for the interpreter: a value stack to run single handlers on
// and typed operands for instruction tables (programs: vm_program.h).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "value/variable_names.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/vm_context.h"
#include "vm/vm_exec.h"
#include "vm/vm_services.h"
#include "vm/vm_stack_items.h"
#include "vm_program.h"

// A typed stack item for instruction tables.
struct Item {
  int type = TYPE_DOUBLE;
  double d = 0;
  int64_t l = 0;
  const char* s = nullptr;
  uint32_t kind = VALUE_REAL;  // for variables
};

inline Item D(double v) { Item i; i.type = TYPE_DOUBLE; i.d = v; return i; }
inline Item I(int32_t v) { Item i; i.type = TYPE_INT32; i.l = v; return i; }
inline Item L(int64_t v) { Item i; i.type = TYPE_INT64; i.l = v; return i; }
inline Item B(int32_t v) { Item i; i.type = TYPE_BOOL; i.l = v; return i; }
inline Item S(const char* v) { Item i; i.type = TYPE_STRING; i.s = v; return i; }
inline Item F(float v) { Item i; i.type = TYPE_FLOAT; i.d = v; return i; }
// Variables of a kind: number, int32, int64, bool, string, undefined, array-like kinds.
inline Item VD(double v) { Item i = D(v); i.type = TYPE_VARIABLE; i.kind = VALUE_REAL; return i; }
inline Item VI(int32_t v) { Item i = I(v); i.type = TYPE_VARIABLE; i.kind = VALUE_INT32; return i; }
inline Item VL(int64_t v) { Item i = L(v); i.type = TYPE_VARIABLE; i.kind = VALUE_INT64; return i; }
inline Item VB(bool v) { Item i = D(v ? 1 : 0); i.type = TYPE_VARIABLE; i.kind = VALUE_BOOL; return i; }
inline Item VS(const char* v) { Item i = S(v); i.type = TYPE_VARIABLE; i.kind = VALUE_STRING; return i; }
inline Item VK(uint32_t kind) { Item i; i.type = TYPE_VARIABLE; i.kind = kind; return i; }

inline RefString* NewTestString(const char* text) {
  RValue v;
  CreateStringRValue(&v, text);
  return v.pRefString;
}

inline RValue ToValue(const Item& it) {
  RValue v;
  v.flags = 0;
  v.v64 = 0;
  v.kind = it.kind;
  switch (it.kind) {
    case VALUE_REAL: case VALUE_BOOL: v.val = it.d; break;
    case VALUE_INT32: v.v32 = int32_t(it.l); break;
    case VALUE_INT64: v.v64 = it.l; break;
    case VALUE_STRING: v.pRefString = NewTestString(it.s); break;
    default: break;
  }
  return v;
}

// A value stack of its own with a first frame boundary at its top.
struct StackHarness {
  alignas(16) uint8_t mem[8192];
  VMExecContext ctx;
  uint8_t* sp;

  StackHarness() {
    std::memset(mem, 0, sizeof mem);
    ctx.chunkBase = mem;
    ctx.chunkSize = sizeof mem;
    ctx.fp = mem + sizeof mem;
    ctx.name = "test";
    ctx.length = 1 << 20;
    sp = ctx.fp;
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
  }

  void Push(const Item& it) {
    switch (it.type) {
      case TYPE_DOUBLE: sp -= 8; Item_Store(sp, it.d); break;
      case TYPE_FLOAT: sp -= 4; Item_Store(sp, float(it.d)); break;
      case TYPE_INT32: case TYPE_BOOL: sp -= 4; Item_Store(sp, int32_t(it.l)); break;
      case TYPE_INT64: sp -= 8; Item_Store(sp, it.l); break;
      case TYPE_STRING: sp -= 8; Item_Store(sp, NewTestString(it.s)); break;
      case TYPE_VARIABLE: sp = Item_PushRV(sp, ToValue(it)); break;
      default: break;
    }
  }

  // Runs a handler; returns the error text it raised, or "" when none.
  std::string Run(VMHandler h, uint32_t word, const uint32_t* operand = nullptr) {
    try {
      sp = h(word, sp, operand, &ctx);
    } catch (const HVQESException& e) {
      return e.message;
    }
    return "";
  }

  size_t Depth() const { return size_t(ctx.fp - sp); }
};

// An expected result item.
struct Want {
  int type;  // item type; TYPE_VARIABLE checks `kind`
  uint32_t kind = VALUE_REAL;
  double d = 0;
  int64_t l = 0;
  const char* s = nullptr;
};

inline Want WD(double v) { Want w{TYPE_DOUBLE}; w.d = v; return w; }
inline Want WI(int32_t v) { Want w{TYPE_INT32}; w.l = v; return w; }
inline Want WL(int64_t v) { Want w{TYPE_INT64}; w.l = v; return w; }
inline Want WB(int32_t v) { Want w{TYPE_BOOL}; w.l = v; return w; }
inline Want WS(const char* v) { Want w{TYPE_STRING}; w.s = v; return w; }
inline Want WV(uint32_t kind, double d, int64_t l = 0, const char* s = nullptr) {
  Want w{TYPE_VARIABLE};
  w.kind = kind;
  w.d = d;
  w.l = l;
  w.s = s;
  return w;
}

// Checks the single item left on the harness stack against `want`.
inline void ExpectTop(StackHarness& h, const Want& want, const std::string& label) {
  SCOPED_TRACE(label);
  switch (want.type) {
    case TYPE_DOUBLE:
      ASSERT_EQ(h.Depth(), 8u);
      if (std::isnan(want.d)) EXPECT_TRUE(std::isnan(Item_Load<double>(h.sp)));
      else EXPECT_DOUBLE_EQ(Item_Load<double>(h.sp), want.d);
      break;
    case TYPE_INT32:
    case TYPE_BOOL:
      ASSERT_EQ(h.Depth(), 4u);
      EXPECT_EQ(Item_Load<int32_t>(h.sp), int32_t(want.l));
      break;
    case TYPE_INT64:
      ASSERT_EQ(h.Depth(), 8u);
      EXPECT_EQ(Item_Load<int64_t>(h.sp), want.l);
      break;
    case TYPE_STRING: {
      ASSERT_EQ(h.Depth(), 8u);
      RefString* s = Item_Load<RefString*>(h.sp);
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s->text ? s->text : "", want.s);
      RefString::Release(s);
      break;
    }
    case TYPE_VARIABLE: {
      ASSERT_EQ(h.Depth(), 16u);
      RValue v = Item_LoadRV(h.sp);
      EXPECT_EQ(v.kind, want.kind);
      switch (want.kind) {
        case VALUE_REAL: case VALUE_BOOL:
          if (std::isnan(want.d)) EXPECT_TRUE(std::isnan(v.val));
          else EXPECT_DOUBLE_EQ(v.val, want.d);
          break;
        case VALUE_INT32: EXPECT_EQ(v.v32, int32_t(want.l)); break;
        case VALUE_INT64: EXPECT_EQ(v.v64, want.l); break;
        case VALUE_STRING: EXPECT_STREQ(GetStringOrEmpty(&v), want.s); break;
        default: break;
      }
      FreeRValue(&v);
      break;
    }
    default: break;
  }
}

// Checks the run of one instruction-table row: the error text it must
// contain, or, when it expects none, a clean run that leaves `want` on top.
inline void ExpectOutcome(StackHarness& h, const std::string& err, const char* error, const Want& want,
                          const char* label) {
  if (error) {
    EXPECT_NE(err.find(error), std::string::npos) << label << ": " << err;
    return;
  }
  ASSERT_EQ(err, "") << label;
  ExpectTop(h, want, label);
}

// Reference errors of unset operands are thrown as error objects; with no
// script try around them they end as this runtime error.
constexpr const char* kReferenceError = "Unable to find a handler for exception";

