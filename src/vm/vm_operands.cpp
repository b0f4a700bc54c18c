/*
 * Turns raw stack items into operands and results back into stack items, and converts strings to
 * numbers on the way. A handler reads both operands with Operand_Read, can refuse variables of
 * unusable kinds through Operand_CheckVar, can turn a string into a double, and then hands the
 * same operands to Result_Place. Their width fields must still give the item sizes on the stack at
 * that point, because the new stack top is computed from them. String pointers pass through here
 * without a change to their reference counts.
 */
#include "vm/vm_operands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/memory_manager.h"
#include "value/runtime_error.h"
#include "vm/bytecode.h"
#include "vm/vm_error.h"
#include "vm/vm_stack_items.h"

Operand Operand_Read(const uint8_t* p, int type) {
  Operand o;
  // Clears the whole union, so a 4-byte payload leaves no stray bytes in the upper half.
  o.l = 0;
  switch (type) {
    case TYPE_DOUBLE: o.type = ET_D; o.width = 8; o.d = Item_Load<double>(p); break;
    case TYPE_FLOAT: o.type = ET_F; o.width = 4; o.f = Item_Load<float>(p); break;
    case TYPE_INT32: o.type = ET_I; o.width = 4; o.i = Item_Load<int32_t>(p); break;
    case TYPE_INT64: o.type = ET_L; o.width = 8; o.l = Item_Load<int64_t>(p); break;
    case TYPE_BOOL: o.type = ET_B; o.width = 4; o.i = Item_Load<int32_t>(p); break;
    case TYPE_STRING:
    case TYPE_DEBUG_STRING:
      o.type = ET_S; o.width = 8; o.s = Item_Load<RefString*>(p); break;
    case TYPE_VARIABLE: {
      RValue v = Item_LoadRV(p);
      o.width = 16;
      o.isVar = true;
      o.kind = KindOf(v);
      switch (v.kind) {
        // A bool inside a variable keeps its payload as a double, so it takes part in arithmetic
        // as ET_D; the kind field still tells it from a real.
        case VALUE_REAL: case VALUE_BOOL: o.type = ET_D; o.d = v.val; break;
        case VALUE_INT32: o.type = ET_I; o.i = v.v32; break;
        case VALUE_INT64: o.type = ET_L; o.l = v.v64; break;
        case VALUE_STRING: o.type = ET_S; o.s = v.pRefString; break;
        case VALUE_ARRAY: o.type = ET_ARRAY; break;
        case VALUE_PTR: o.type = ET_PTR; break;
        case VALUE_UNDEFINED: o.type = ET_UNDEF; break;
        default: o.type = ET_BADVAR; break;
      }
      break;
    }
    // The width is set even for a type with no operation, so the item can still be stepped over.
    default: o.type = ET_NONE; o.width = uint8_t(Item_Width(type)); break;
  }
  return o;
}

const char* Operand_Text(const Operand& o) {
  return (o.s && o.s->text) ? o.s->text : "";
}

bool VM_TextToDouble(const char* text, double* out) {
  if (!text) text = "";
  char* end = nullptr;
  double d = std::strtod(text, &end);
  // "ref 12" stops strtod at the "r", so the second try starts at offset 4 and gives 12.
  if (end == text && std::strncmp(text, "ref ", 4) == 0) {
    d = std::strtod(text + 4, &end);
    // A retry that consumed nothing leaves end at text + 4, which the test below would take for
    // success; moving it back to text marks the failure.
    if (end == text + 4) end = const_cast<char*>(text);
  }
  if (end == text) {
    *out = 0.0;
    return false;
  }
  *out = d;
  return true;
}

bool VM_TextToBool(const char* text, int32_t* out) {
  double d = 0.0;
  if (VM_TextToDouble(text, &d)) {
    *out = d > 0.5 ? 1 : 0;
    return true;
  }
  *out = 0;
  if (!text) return false;
  if (strcasecmp(text, "true") == 0) {
    *out = 1;
    return true;
  }
  return strcasecmp(text, "false") == 0;
}

bool VM_TextToInt64(const char* text, int64_t* out) {
  if (!text) text = "";
  char* end = nullptr;
  errno = 0;
  // Trailing text is ignored and strtoll clamps a number outside the int64 range; both count as
  // success, so "12abc" gives 12.
  long long v = std::strtoll(text, &end, 10);
  if (end == text) {
    *out = 0;
    return false;
  }
  *out = v;
  return true;
}

bool Operand_StringToDouble(Operand& o, VMExecContext* ctx, const char* engineText) {
  double d = 0.0;
  bool ok = VM_TextToDouble(Operand_Text(o), &d);
  if (!ok) {
    RaiseRuntimeError("unable to convert string \"%s\" to float", Operand_Text(o));
    VMError(ctx, "%s", engineText);
    return false;
  }
  o.type = ET_D;
  o.d = d;
  // A variable operand keeps its width of 16, since its item on the stack has not shrunk and
  // Result_Place must still step over it.
  if (!o.isVar) o.width = 8;
  return true;
}

bool Operand_CheckVar(const Operand& o, VMExecContext* ctx, const char* const texts[4]) {
  switch (o.type) {
    case ET_ARRAY: VMError(ctx, "%s", texts[0]); return false;
    case ET_PTR: VMError(ctx, "%s", texts[1]); return false;
    case ET_UNDEF: VMError(ctx, "%s", texts[2]); return false;
    case ET_BADVAR: VMError(ctx, "%s", texts[3]); return false;
    default: return true;
  }
}

uint8_t* Result_Place(uint8_t* sp, const Operand& l, const Operand& r, const Result& res) {
  // The result is placed against the high end of the consumed bytes. An int32 and a variable take
  // 4 + 16 = 20 bytes, so a 16-byte result starts at sp + 4; two int32 items giving an int32 leave
  // it at sp + 4 as well.
  uint8_t* end = sp + l.width + r.width;
  if (l.isVar || r.isVar) {
    RValue v;
    v.flags = 0;
    v.v64 = 0;
    switch (res.type) {
      case ET_D: v.val = res.d; v.kind = VALUE_REAL; break;
      case ET_I: v.v32 = res.i; v.kind = VALUE_INT32; break;
      case ET_L: v.v64 = res.l; v.kind = VALUE_INT64; break;
      case ET_B: v.val = res.i ? 1.0 : 0.0; v.kind = VALUE_BOOL; break;
      default: v.pRefString = res.s; v.kind = VALUE_STRING; break;
    }
    if (res.varKind) v.kind = res.varKind;
    end -= 16;
    Item_StoreRV(end, v);
    return end;
  }
  switch (res.type) {
    case ET_D: end -= 8; Item_Store(end, res.d); break;
    case ET_I: case ET_B: end -= 4; Item_Store(end, res.i); break;
    case ET_L: end -= 8; Item_Store(end, res.l); break;
    default: end -= 8; Item_Store(end, res.s); break;
  }
  return end;
}

uint8_t* PopTypedValue(RValue* out, int type, uint8_t* sp) {
  switch (type) {
    case TYPE_DOUBLE: InitReal(*out, Item_Load<double>(sp)); return sp + 8;
    case TYPE_FLOAT: InitReal(*out, double(Item_Load<float>(sp))); return sp + 4;
    case TYPE_INT32: InitReal(*out, double(Item_Load<int32_t>(sp))); return sp + 4;
    // A double holds 53 significant bits, so a larger int64 can be rounded here.
    case TYPE_INT64: InitReal(*out, double(Item_Load<int64_t>(sp))); return sp + 8;
    case TYPE_BOOL:
      out->val = double(Item_Load<int32_t>(sp));
      out->flags = 0;
      out->kind = VALUE_BOOL;
      return sp + 4;
    case TYPE_VARIABLE: *out = Item_LoadRV(sp); return sp + 16;
    case TYPE_STRING:
    case TYPE_DEBUG_STRING:
      out->pRefString = Item_Load<RefString*>(sp);
      out->flags = 0;
      out->kind = VALUE_STRING;
      return sp + 8;
    default: InitUndefined(*out); return sp;
  }
}

