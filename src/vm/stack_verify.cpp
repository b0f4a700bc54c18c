#include "vm/stack_verify.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/debugger_hooks.h"
#include "vm/vm_fast_code.h"

namespace {

// Classes of stack items. Numbers of one width may be read as one another
// (no pointer is involved); strings, whole values, with-block records and
// array element references (made by pushac, read by the array operations
// only) only as themselves.
constexpr uint8_t C_NONE = kStackNone, C4 = kStackNumber4, C8 = kStackNumber8, CS = kStackText, CV = kStackValue,
                  CENV = kStackWith, CREF = kStackElement;

bool IsPlain(uint8_t c) { return c == C4 || c == C8; }

// Abstract stacks are interned as chains (parent, class on top); id 0 is
// the empty stack, so equal stacks have equal ids.
struct Node {
  int32_t parent;
  int32_t depth;  // items on the stack
  uint8_t cls;
};

std::vector<Node>& Nodes() {
  static std::vector<Node> nodes{{-1, 0, C_NONE}};
  return nodes;
}

std::unordered_map<uint64_t, int32_t>& Interned() {
  static std::unordered_map<uint64_t, int32_t> map;
  return map;
}

int32_t PushShape(int32_t shape, uint8_t cls) {
  uint64_t key = (uint64_t(uint32_t(shape)) << 8) | cls;
  auto [it, added] = Interned().try_emplace(key, int32_t(Nodes().size()));
  if (added) Nodes().push_back({shape, Nodes()[size_t(shape)].depth + 1, cls});
  return it->second;
}

uint8_t TopOf(int32_t shape) { return shape > 0 ? Nodes()[size_t(shape)].cls : C_NONE; }
int32_t DepthOf(int32_t shape) { return Nodes()[size_t(shape)].depth; }

// The stack below the top items of `shape`, `depth` items deep.
int32_t AncestorAt(int32_t shape, int32_t depth) {
  while (shape > 0 && DepthOf(shape) > depth) shape = Nodes()[size_t(shape)].parent;
  return shape;
}

// What is recorded for one word block.
struct BlockState {
  std::vector<int32_t> in;      // stack at each instruction start, -1 when not reached
  std::vector<int32_t> out;     // stack an instruction leaves when the code ends after it, -1 otherwise
  std::vector<int32_t> pops;    // items each instruction takes off the stack (or rearranges)
  std::vector<uint8_t> target;  // 1 at words some branch lands on
  std::vector<uint8_t> envValue;  // pushenv forms: 1 takes a value below -9, 2 ambiguous
  std::vector<int32_t> entries;
};

std::unordered_map<const uint8_t*, BlockState>& Blocks() {
  static std::unordered_map<const uint8_t*, BlockState> blocks;
  return blocks;
}

// Class of an item as handlers size it by the stack widths of the types.
uint8_t WidthClass(int type) {
  switch (type) {
    case TYPE_DOUBLE: case TYPE_INT64: return C8;
    case TYPE_FLOAT: case TYPE_INT32: case TYPE_BOOL: case TYPE_IMMEDIATE: return C4;
    case TYPE_STRING: case TYPE_DEBUG_STRING: return CS;
    case TYPE_VARIABLE: return CV;
    default: return C_NONE;
  }
}

// Class of an item popped as a whole value (the forms that read operands
// as values take nothing for the types without a stack item).
uint8_t ValueClass(int type) { return type == TYPE_IMMEDIATE ? C_NONE : WidthClass(type); }

// True when the instruction at o pushes the constant instance type -9.
bool IsPushOfStackTop(const uint8_t* block, uint32_t o) {
  uint32_t w = Bytecode_Word(block, o);
  if (Instr_Opcode(w) == OP_PUSH && Instr_Type1(w) == TYPE_INT32)
    return int32_t(Bytecode_Word(block, o + 4)) == INSTANCE_STACKTOP;
  if (Instr_Imm16(w) != INSTANCE_STACKTOP) return false;
  return Instr_Opcode(w) == OP_PUSHI || (Instr_Opcode(w) == OP_PUSH && Instr_Type1(w) == TYPE_IMMEDIATE);
}

// The abstract stack while one instruction is interpreted.
struct Sim {
  int32_t shape;
  bool ok = true;
  int32_t popped = 0;

  void Pop(uint8_t cls) {
    if (cls == C_NONE || !ok) return;
    if (TopOf(shape) != cls) {
      ok = false;
      return;
    }
    shape = Nodes()[size_t(shape)].parent;
    ++popped;
  }
  // Pops a whole value or an array element reference.
  void PopValueOrRef() {
    if (ok && TopOf(shape) == CREF) {
      shape = Nodes()[size_t(shape)].parent;
      ++popped;
    } else {
      Pop(CV);
    }
  }
  void Push(uint8_t cls) {
    if (cls != C_NONE && ok) shape = PushShape(shape, cls);
  }
  // Takes items from the top until they cover at least `bytes` bytes;
  // `items` is top first. False at a with-block record or a short stack.
  bool Take(int64_t bytes, std::vector<uint8_t>& items, int64_t& covered) {
    covered = 0;
    while (covered < bytes) {
      uint8_t c = TopOf(shape);
      if (c == C_NONE || c == CENV) return false;
      items.push_back(c);
      covered += StackItem_Width(c);
      shape = Nodes()[size_t(shape)].parent;
      ++popped;
    }
    return true;
  }
  void PushTopFirst(const std::vector<uint8_t>& items) {
    for (size_t i = items.size(); i-- > 0;) Push(items[i]);
  }
};

// Successors of one instruction: the next instruction, the branch target
// and the stack left when the code ends here (exit, ret).
struct Step {
  bool reject = false;
  int32_t pops = 0;
  int32_t next = -1;
  int32_t target = -1;
  int32_t end = -1;
};

// The stack-swap form of pop: the w bytes on top are saved, the k bytes at
// top + k move to top + k - w, the saved bytes go to top + k and the top
// moves by j. Simulated byte by byte; every item must come out whole, and
// no string, value or record may come out twice.
bool SwapPop(Sim& s, uint32_t w) {
  int k = int(int8_t(w & 0xFF)) * 4;
  int j = int(int8_t((w >> 8) & 0xFF)) * 4;
  int width = StackItem_Width(WidthClass(Instr_Type2(w)));
  if (k < 0 || j < 0) return false;
  int64_t need = std::max({2 * k, k + width, j});
  std::vector<uint8_t> items;
  int64_t covered = 0;
  if (!s.Take(need, items, covered)) return false;
  constexpr int kBias = 16;
  struct Tag {
    int16_t item;
    int16_t offset;
  };
  std::vector<Tag> bytes(size_t(covered + kBias), Tag{-1, 0});
  int64_t at = kBias;
  for (size_t i = 0; i < items.size(); ++i)
    for (int b = 0; b < StackItem_Width(items[i]); ++b) bytes[size_t(at++)] = Tag{int16_t(i), int16_t(b)};
  std::vector<Tag> saved(bytes.begin() + kBias, bytes.begin() + kBias + width);
  std::vector<Tag> moved(bytes.begin() + kBias + k, bytes.begin() + kBias + 2 * k);
  std::copy(moved.begin(), moved.end(), bytes.begin() + kBias + k - width);
  std::copy(saved.begin(), saved.end(), bytes.begin() + kBias + k);

  std::vector<uint8_t> result;
  std::vector<int> seen(items.size(), 0);
  for (int64_t p = kBias + j; p < kBias + covered;) {
    Tag t = bytes[size_t(p)];
    if (t.item < 0 || t.offset != 0) return false;
    uint8_t c = items[size_t(t.item)];
    int cw = StackItem_Width(c);
    if (p + cw > kBias + covered) return false;
    for (int b = 1; b < cw; ++b) {
      Tag u = bytes[size_t(p + b)];
      if (u.item != t.item || u.offset != b) return false;
    }
    if (!IsPlain(c) && seen[size_t(t.item)]++) return false;
    result.push_back(c);
    p += cw;
  }
  s.PushTopFirst(result);
  return s.ok;
}

bool Dup(Sim& s, uint32_t w) {
  int type = Instr_Type1(w);
  if (w & 0x8000) {
    int unit = type == TYPE_INT32 ? 4 : type == TYPE_VARIABLE ? 16 : 0;
    if (!unit) return true;  // reported at run time, the stack stays
    int64_t n = int64_t(w & 0x7FF) * unit, m = int64_t((w >> 11) & 0xF) * unit;
    std::vector<uint8_t> a, b;
    int64_t ca = 0, cb = 0;
    if (!s.Take(n, a, ca) || ca != n || !s.Take(m, b, cb) || cb != m) return false;
    s.PushTopFirst(a);
    s.PushTopFirst(b);
    return s.ok;
  }
  uint8_t cls = type == TYPE_DOUBLE || type == TYPE_INT64 ? C8
                : type == TYPE_FLOAT || type == TYPE_INT32 || type == TYPE_BOOL ? C4
                : type == TYPE_STRING ? CS : type == TYPE_VARIABLE ? CV : C_NONE;
  if (cls == C_NONE) return true;
  int64_t bytes = (int64_t(w & 0x7FFF) + 1) * StackItem_Width(cls);
  std::vector<uint8_t> items;
  int64_t covered = 0;
  if (!s.Take(bytes, items, covered) || covered != bytes) return false;
  for (uint8_t c : items) {
    bool fits = IsPlain(cls) ? IsPlain(c) : cls == CV ? (c == CV || c == CREF) : c == cls;
    if (!fits) return false;
  }
  s.PushTopFirst(items);
  s.PushTopFirst(items);
  return s.ok;
}

// Decoded variable reference: the items popped for index and instance, the
// instance type when the word holds it, and whether a push takes the element
// by reference.
struct RefShape {
  bool popIndex = false;
  bool popInstance = false;
  bool known = true;
  bool byReference = false;
  int32_t instType = 0;
};

RefShape DecodeRefShape(uint32_t w, const uint8_t* operand) {
  RefShape r;
  r.instType = Instr_Imm16(w);
  if (!Instr_HasOperand(w)) return r;
  uint32_t v = Bytecode_Word(operand, 0);
  r.popIndex = !(v & VARREF_NO_INDEX) || (v & VARREF_FLAG);
  r.popInstance = !(v & VARREF_INSTANCE_IN_WORD);
  r.known = !r.popInstance;
  r.byReference = (v & VARREF_FLAG) != 0;
  if (v & VARREF_INSTANCE_ID) r.instType += INSTANCE_ID_BASE;
  return r;
}

void PopRef(Sim& s, const RefShape& r) {
  if (r.popIndex) s.Pop(C4);
  if (r.popInstance) s.Pop(C4);
  if (!r.known) return;
  if (r.instType == INSTANCE_STACKTOP) s.Pop(CV);
  if (r.instType == INSTANCE_ARRAY_STACK) {
    s.Pop(CV);
    s.Pop(CV);
  }
}

// A push that takes the element by reference leaves an element reference,
// as pushac does.
void PushVariable(Sim& s, uint32_t w, const uint8_t* operand) {
  RefShape r = DecodeRefShape(w, operand);
  PopRef(s, r);
  s.Push(r.byReference ? CREF : CV);
}

// Class of the value a store pops by its type 2; C_NONE for delete and
// unset (nothing popped); false when the handler refuses the type.
bool StoredClass(int t1, int t2, uint8_t& cls) {
  switch (t2) {
    case TYPE_VARIABLE: cls = CV; return true;
    case TYPE_BOOL: case TYPE_INT32: cls = C4; return true;
    case TYPE_DOUBLE: case TYPE_INT64: cls = C8; return true;
    case TYPE_STRING: cls = CS; return true;
    case TYPE_DELETE: case TYPE_UNDEFINED: cls = C_NONE; return t1 == TYPE_VARIABLE;
    default: return false;
  }
}

void Pop(Sim& s, Step& step, uint32_t w, const uint8_t* operand) {
  int t1 = Instr_Type1(w), t2 = Instr_Type2(w);
  if (t1 == TYPE_IMMEDIATE) {
    if (!SwapPop(s, w)) step.reject = true;
    return;
  }
  uint8_t cls = C_NONE;
  if ((t1 != TYPE_INT32 && t1 != TYPE_VARIABLE) || !StoredClass(t1, t2, cls)) {
    step.next = -1;  // the handler reports the malformed store and ends the code
    s.ok = false;
    return;
  }
  RefShape ref = DecodeRefShape(w, operand);
  if (t1 == TYPE_INT32) s.Pop(cls);
  PopRef(s, ref);
  if (t1 == TYPE_VARIABLE) s.Pop(cls);
  if (t2 == TYPE_DELETE) {
    // A delete leaves a result for locals, arguments and keyed targets; the
    // target must be known here so the stack is known after it.
    if (!ref.known) {
      step.reject = true;
      return;
    }
    if (ref.instType == INSTANCE_LOCAL || ref.instType == INSTANCE_ARGUMENT || ref.instType == INSTANCE_ARRAY_STACK)
      s.Push(CV);
  }
  if (!s.ok) step.reject = true;
}

enum class Op { Add, Sub, Mul, Div, Rem, Mod, Logic, Xor, Shift };

// Static operand kinds of the typed operations.
enum St : uint8_t { SD, SI, SL, SF, SB, SS, SX };

St StaticOf(int type) {
  switch (type) {
    case TYPE_DOUBLE: return SD;
    case TYPE_INT32: return SI;
    case TYPE_INT64: return SL;
    case TYPE_FLOAT: return SF;
    case TYPE_BOOL: return SB;
    case TYPE_STRING: case TYPE_DEBUG_STRING: return SS;
    default: return SX;
  }
}

bool Num(St t) { return t == SD || t == SI || t == SL; }

// Class of the result of a typed operation on two plain operands; C_NONE
// when the handler reports the pair and ends the code.
uint8_t TypedResult(Op op, St l, St r) {
  bool textsAreNumbers = op != Op::Add && op != Op::Mul;
  if (textsAreNumbers) {
    if (l == SS) l = SD;
    if (r == SS) r = SD;
  }
  uint8_t numeric = (l == SI && r == SI) ? C4 : C8;
  switch (op) {
    case Op::Add:
      if (Num(l) && Num(r)) return numeric;
      if (r != SS) return C_NONE;
      if (l == SS) return CS;
      return Num(l) ? (l == SI ? C4 : C8) : C_NONE;
    case Op::Mul:
      if (Num(l) && Num(r)) return numeric;
      return (r == SS && (l == SD || l == SI)) ? CS : C_NONE;
    case Op::Sub: case Op::Div: case Op::Rem: case Op::Mod:
      return Num(l) && Num(r) ? numeric : C_NONE;
    case Op::Logic: case Op::Xor:
      if (Num(l) && Num(r)) return numeric;
      if (l == SB && r == SB) return C4;
      if (op == Op::Logic && ((l == SD && r == SB) || (l == SB && r == SD))) return C8;
      return C_NONE;
    case Op::Shift:
      if (!Num(r) || !Num(l)) return C_NONE;
      return numeric;
  }
  return C_NONE;
}

void Binary(Sim& s, Step& step, uint32_t w, Op op, bool ecma) {
  int t1 = Instr_Type1(w), t2 = Instr_Type2(w);
  if (ecma) {
    s.Pop(ValueClass(t1));
    s.Pop(ValueClass(t2));
    s.Push(CV);
    return;
  }
  s.Pop(WidthClass(t1));
  s.Pop(WidthClass(t2));
  uint8_t result;
  if (t1 == TYPE_VARIABLE || t2 == TYPE_VARIABLE) {
    St other = StaticOf(t1 == TYPE_VARIABLE ? t2 : t1);
    result = (other == SX && t1 != t2) ? C_NONE : CV;
  } else {
    result = TypedResult(op, StaticOf(t2), StaticOf(t1));
  }
  if (result == C_NONE) {
    if (s.ok) s.ok = false, step.next = -2;  // the handler reports the pair
    return;
  }
  s.Push(result);
}

void Unary(Sim& s, uint32_t w, bool isNot) {
  int mode = Instr_Mode(w), t = Instr_Type1(w);
  if (mode == 1 || mode == 2) {
    s.Pop(ValueClass(t));
    s.Push(isNot && mode == 1 ? C4 : CV);
    return;
  }
  switch (t) {
    case TYPE_DOUBLE: case TYPE_INT64: s.Pop(C8); s.Push(C8); return;
    case TYPE_FLOAT: case TYPE_INT32: case TYPE_BOOL: s.Pop(C4); s.Push(C4); return;
    case TYPE_STRING: s.Pop(CS); s.Push(CV); return;
    case TYPE_VARIABLE: s.Pop(CV); s.Push(CV); return;
    default: return;
  }
}

bool Conv(Sim& s, uint32_t w) {
  int mode = Instr_Mode(w), from = Instr_Type1(w), to = Instr_Type2(w);
  if (mode & 3) {
    s.Pop(ValueClass(from));
    s.Push((mode & 1) ? C4 : CV);
    return true;
  }
  uint8_t src = WidthClass(from), dst = WidthClass(to);
  if (src == C_NONE || from == TYPE_IMMEDIATE) return false;  // reported before anything is read
  s.Pop(src);
  if (dst == C_NONE || to == TYPE_IMMEDIATE || to == TYPE_DEBUG_STRING) return !s.ok;  // reported after the read
  s.Push(dst);
  return true;
}

void Break(Sim& s, Step& step, uint32_t w) {
  switch (Instr_Imm16(w)) {
    case BREAK_CHKINDEX:
      if (TopOf(s.shape) != C4) s.ok = false;
      return;
    case BREAK_PUSHAF:
      s.Pop(C4);
      s.PopValueOrRef();
      s.Push(CV);
      return;
    case BREAK_PUSHAC:
      s.Pop(C4);
      s.PopValueOrRef();
      s.Push(CREF);
      return;
    case BREAK_POPAF:
      s.Pop(C4);
      s.Pop(CREF);
      s.Pop(CV);
      return;
    case BREAK_SETOWNER: s.Pop(C4); return;
    case BREAK_ISSTATICOK: s.Push(C4); return;
    case BREAK_ISNULLISH:
      if (TopOf(s.shape) != CV) s.ok = false;
      s.Push(C4);
      return;
    case BREAK_DEBUGGER: case BREAK_SETSTATIC: case BREAK_SAVEAREF: case BREAK_RESTOREAREF:
      return;
    default:
      step.next = -2;  // reported as an unhandled break; the code ends
      s.ok = false;
      return;
  }
}

Step TransferOps(const BlockState& st, uint32_t o, uint32_t w, const uint8_t* operand, int32_t in, Sim& s);

// Interprets one instruction from the stack `in`.
Step Transfer(const BlockState& st, uint32_t o, uint32_t w, const uint8_t* operand, int32_t in) {
  Sim s{in};
  Step step = TransferOps(st, o, w, operand, in, s);
  // A popenv keeps its record on the way back to the body; the count is
  // what the instruction may have taken.
  step.pops = std::max(s.popped, Instr_Opcode(w) == OP_POPENV ? 1 : 0);
  return step;
}

Step TransferOps(const BlockState& st, uint32_t o, uint32_t w, const uint8_t* operand, int32_t in, Sim& s) {
  Step step;
  bool branch = false, fallThrough = true;
  switch (Instr_Opcode(w)) {
    case OP_PUSHI: s.Push(C4); break;
    case OP_PUSH:
      if (Instr_Type1(w) == TYPE_VARIABLE) PushVariable(s, w, operand);
      else s.Push(WidthClass(Instr_Type1(w)));
      break;
    case OP_PUSHV:
      if (Instr_Type1(w) != TYPE_VARIABLE) step.reject = true;
      else PushVariable(s, w, operand);
      break;
    case OP_PUSHL: case OP_PUSHG: case OP_PUSHB: s.Push(CV); break;
    case OP_POP: case OP_POPV: Pop(s, step, w, operand); break;
    case OP_POPZ:
      if (Instr_Type1(w) != TYPE_DEBUG_STRING) s.Pop(ValueClass(Instr_Type1(w)));
      break;
    case OP_CONV:
      if (!Conv(s, w) && s.ok) s.ok = false, step.next = -2;
      break;
    case OP_ADD: Binary(s, step, w, Op::Add, Instr_Mode(w) == 1 || Instr_Mode(w) == 2); break;
    case OP_SUB: Binary(s, step, w, Op::Sub, Instr_Mode(w) == 1); break;
    case OP_MUL: Binary(s, step, w, Op::Mul, Instr_Mode(w) == 1); break;
    case OP_DIV: Binary(s, step, w, Op::Div, Instr_Mode(w) == 1); break;
    case OP_REM: Binary(s, step, w, Op::Rem, false); break;
    case OP_MOD: Binary(s, step, w, Op::Mod, Instr_Mode(w) == 1); break;
    case OP_AND: case OP_OR: Binary(s, step, w, Op::Logic, Instr_Mode(w) != 0); break;
    case OP_XOR: Binary(s, step, w, Op::Xor, Instr_Mode(w) != 0); break;
    case OP_SHL: case OP_SHR: Binary(s, step, w, Op::Shift, Instr_Mode(w) != 0); break;
    case OP_NEG: Unary(s, w, false); break;
    case OP_NOT: Unary(s, w, true); break;
    case OP_SET:
      if (Instr_Mode(w) >= 7) {
        s.Pop(ValueClass(Instr_Type1(w)));
        s.Pop(ValueClass(Instr_Type2(w)));
      } else {
        s.Pop(WidthClass(Instr_Type1(w)));
        s.Pop(WidthClass(Instr_Type2(w)));
      }
      s.Push(C4);
      break;
    case OP_DUP:
      if (!Dup(s, w)) step.reject = true;
      break;
    case OP_CALL:
    case OP_CALLV: {
      bool method = Instr_Opcode(w) == OP_CALLV;
      if (Instr_Type1(w) != (method ? TYPE_VARIABLE : TYPE_INT32)) {
        fallThrough = false;  // reported as an engine type error; the code ends
        break;
      }
      int32_t argc = int32_t(w & 0xFFFF) + (method ? 2 : 0);
      for (int32_t i = 0; i < argc && s.ok; ++i) s.Pop(CV);
      s.Push(CV);
      break;
    }
    case OP_RET:
      s.Pop(ValueClass(Instr_Type1(w)));
      s.Push(CV);
      step.end = s.shape;
      fallThrough = false;
      break;
    case OP_EXIT:
      step.end = in;
      fallThrough = false;
      break;
    case OP_B:
      branch = true;
      fallThrough = false;
      break;
    case OP_BT: case OP_BF:
      s.Pop(C4);
      branch = true;
      break;
    case OP_PUSHENV:
      if (w & 0x800000) {
        s.Pop(CV);
      } else {
        s.Pop(C4);
        uint8_t form = st.envValue[o / 4];
        if (form == 2) step.reject = true;
        if (form == 1) s.Pop(CV);
      }
      s.Push(CENV);
      branch = true;
      break;
    case OP_POPENV:
      if (TopOf(s.shape) != CENV) {
        s.ok = false;
        break;
      }
      if (!Instr_IsPopEnvExit(w)) {
        step.target = s.shape;
        s.Pop(CENV);
        if (s.ok) step.next = s.shape;
        return step;
      }
      s.Pop(CENV);
      break;
    case OP_BREAK: Break(s, step, w); break;
    default:
      step.reject = true;
      break;
  }
  if (step.next == -2) {  // the handler always ends the code
    step.next = -1;
    return step;
  }
  if (!s.ok) {
    step.reject = true;
    return step;
  }
  if (step.reject) return step;
  if (fallThrough) step.next = s.shape;
  if (branch) step.target = s.shape;
  return step;
}

BlockState MakeState(const uint8_t* block, uint32_t length, const int32_t* table) {
  BlockState st;
  uint32_t words = length / 4;
  st.in.assign(words, -1);
  st.out.assign(words, -1);
  st.pops.assign(words, 0);
  st.target.assign(words + 1, 0);
  st.envValue.assign(words, 0);
  for (uint32_t o = 0; o < length; o += Bytecode_InstructionSize(Bytecode_Word(block, o))) {
    uint32_t w = Bytecode_Word(block, o);
    if (!Instr_HasBranchTarget(w)) continue;
    int64_t target = int64_t(o) + Instr_BranchOffset(w);
    if (target >= 0 && target <= int64_t(length)) st.target[size_t(target / 4)] = 1;
  }
  for (uint32_t o = 0; o < length; o += Bytecode_InstructionSize(Bytecode_Word(block, o))) {
    uint32_t w = Bytecode_Word(block, o);
    if (o == 0 || Instr_Opcode(w) != OP_PUSHENV || (w & 0x800000)) continue;
    uint32_t prev = o - 4;
    while (prev > 0 && table[prev / 4] < 0) prev -= 4;
    if (prev + Bytecode_InstructionSize(Bytecode_Word(block, prev)) == o && IsPushOfStackTop(block, prev))
      st.envValue[o / 4] = st.target[o / 4] ? 2 : 1;
  }
  return st;
}

// The instruction word at o; a breakpoint the debugger wrote there stands
// for the word it saved.
uint32_t RealWord(const uint8_t* block, uint32_t o) {
  uint32_t w = Bytecode_Word(block, o);
  if (w != BREAKPOINT_WORD) return w;
  const Breakpoint* b = Breakpoints_Find(reinterpret_cast<const uint32_t*>(block + o));
  return b ? b->savedWord : w;
}

// Interprets the block from `entry`, reached with the stack `shape`,
// merging into what earlier entries recorded.
bool Walk(BlockState& st, const uint8_t* block, const int32_t* table, uint32_t length, uint32_t entry, int32_t shape) {
  std::vector<uint32_t> work;
  auto reach = [&](uint32_t from, int64_t pc, int32_t shape) {
    if (pc == int64_t(length)) {
      int32_t& out = st.out[from / 4];
      out = (out == -1 || out == shape) ? shape : -2;
      return true;
    }
    if (pc < 0 || pc > int64_t(length) || (pc & 3) != 0 || table[pc / 4] < 0) return false;
    int32_t& in = st.in[size_t(pc / 4)];
    if (in == shape) return true;
    if (in != -1) return false;
    in = shape;
    work.push_back(uint32_t(pc));
    return true;
  };
  if (entry == length) return true;
  if (st.in[entry / 4] != -1) return st.in[entry / 4] == shape;
  st.in[entry / 4] = shape;
  work.push_back(entry);
  while (!work.empty()) {
    uint32_t o = work.back();
    work.pop_back();
    uint32_t w = RealWord(block, o);
    if (o + Bytecode_InstructionSize(w) > length) return false;
    Step step = Transfer(st, o, w, block + o + 4, st.in[o / 4]);
    if (step.reject) return false;
    st.pops[o / 4] = step.pops;
    if (step.end >= 0) st.out[o / 4] = step.end;
    uint32_t next = o + Bytecode_InstructionSize(w);
    if (step.next >= 0 && !reach(o, next, step.next)) return false;
    if (step.target >= 0 && !reach(o, int64_t(o) + Instr_BranchOffset(w), step.target)) return false;
  }
  return true;
}

const BlockState* Find(const uint8_t* block) {
  auto it = Blocks().find(block);
  return it == Blocks().end() ? nullptr : &it->second;
}

// Opens the fast loop's form of the returns and exits the block's flow
// reaches with nothing under what they take off the stack. The rest, and
// those no verified flow reaches, keep their handler, which releases what
// lies under them.
void OpenReturns(const BlockState& st, const VMBuffer* buffer) {
  VMFastCode* fast = buffer->m_pFastCode;
  if (!fast) return;
  for (int32_t n = 0; n < fast->count; ++n) {
    const size_t at = size_t(fast->ops[n].pc / 4);
    const uint8_t op = Instr_Opcode(RealWord(buffer->m_pBuffer, uint32_t(fast->ops[n].pc)));
    if ((op == OP_RET || op == OP_EXIT) && st.in[at] >= 0 && DepthOf(st.in[at]) == st.pops[at])
      FastCode_OpenReturn(fast, n);
  }
}

// Records the holder's verified entry. Call sites keep what they found
// about a callee only while its entry stays verified, so moving it to
// another entry starts a new code epoch.
void SetVerifiedEntry(VMBuffer* buffer, int32_t entryPc) {
  if (buffer->m_verifiedEntry >= 0 && buffer->m_verifiedEntry != entryPc) Code_BumpEpoch();
  buffer->m_verifiedEntry = entryPc;
}

}  // namespace

bool StackVerify_Entry(VMBuffer* buffer, int32_t entryPc) {
  if (buffer->m_verifiedEntry == entryPc && entryPc >= 0) return true;
  const uint8_t* block = buffer->m_pBuffer;
  const int32_t* table = buffer->m_pJumpBuffer;
  if (!block || !table || buffer->m_size <= 0) return false;
  uint32_t length = uint32_t(buffer->m_size);
  if (entryPc < 0 || uint32_t(entryPc) > length || (entryPc & 3) != 0) return false;
  if (uint32_t(entryPc) < length && table[entryPc / 4] < 0) return false;

  auto it = Blocks().find(block);
  if (it != Blocks().end()) {
    for (int32_t e : it->second.entries) {
      if (e == entryPc) {
        SetVerifiedEntry(buffer, entryPc);
        return true;
      }
    }
  }
  BlockState st = it != Blocks().end() ? it->second : MakeState(block, length, table);
  if (!Walk(st, block, table, length, uint32_t(entryPc), 0)) return false;
  st.entries.push_back(entryPc);
  OpenReturns(st, buffer);
  Blocks()[block] = std::move(st);
  SetVerifiedEntry(buffer, entryPc);
  return true;
}

bool StackVerify_TopIsValue(const uint8_t* block, int32_t pc) {
  const BlockState* st = Find(block);
  if (!st || pc < 0 || size_t(pc / 4) >= st->out.size()) return false;
  int32_t shape = st->out[size_t(pc / 4)];
  return shape > 0 && TopOf(shape) == CV;
}

bool StackVerify_PushEnvTakesValue(const uint8_t* block, int32_t pc) {
  const BlockState* st = Find(block);
  return st && pc >= 0 && size_t(pc / 4) < st->envValue.size() && st->envValue[size_t(pc / 4)] == 1;
}

bool StackVerify_Handler(const VMBuffer* buffer, int32_t hookPc, int32_t handlerPc) {
  const uint8_t* block = buffer ? buffer->m_pBuffer : nullptr;
  auto it = block ? Blocks().find(block) : Blocks().end();
  if (it == Blocks().end()) return false;
  uint32_t length = uint32_t(buffer->m_size);
  const int32_t* table = buffer->m_pJumpBuffer;
  if (hookPc < 0 || handlerPc < 0 || uint32_t(hookPc) >= length || uint32_t(handlerPc) >= length) return false;
  if ((hookPc & 3) || (handlerPc & 3) || table[hookPc / 4] < 0 || table[handlerPc / 4] < 0) return false;
  const BlockState& known = it->second;
  uint32_t w = RealWord(block, uint32_t(hookPc));
  if ((Instr_Opcode(w) != OP_CALL && Instr_Opcode(w) != OP_CALLV) || known.in[size_t(hookPc / 4)] < 0) return false;
  uint32_t after = uint32_t(hookPc) + Bytecode_InstructionSize(w);
  if (after >= length || known.in[after / 4] < 0) return false;
  int32_t shape = known.in[after / 4];
  // A handler verified with an empty stack is entered with one: the items
  // the try held and its value are given back as it is entered.
  int32_t verified = known.in[size_t(handlerPc / 4)];
  if (verified != -1) return verified == shape || verified == 0;
  BlockState st = known;
  if (!Walk(st, block, table, length, uint32_t(handlerPc), shape)) return false;
  OpenReturns(st, buffer);
  it->second = std::move(st);
  return true;
}

bool StackVerify_HandlerStartsEmpty(const VMBuffer* buffer, int32_t handlerPc) {
  const BlockState* st = buffer ? Find(buffer->m_pBuffer) : nullptr;
  return st && handlerPc >= 0 && size_t(handlerPc / 4) < st->in.size() && st->in[size_t(handlerPc / 4)] == 0;
}

bool StackVerify_ResumeFits(const VMBuffer* buffer, int32_t throwPc, int32_t handlerPc) {
  const BlockState* st = buffer ? Find(buffer->m_pBuffer) : nullptr;
  if (!st || throwPc < 0 || handlerPc < 0) return false;
  size_t at = size_t(throwPc / 4), handler = size_t(handlerPc / 4);
  if (at >= st->in.size() || handler >= st->in.size()) return false;
  int32_t entered = st->in[handler];
  if (entered == 0) return true;  // the handler never reaches below its own items
  int32_t current = st->in[at];
  if (entered < 0 || current < 0 || TopOf(entered) != CV) return false;
  int32_t below = Nodes()[size_t(entered)].parent;
  int32_t kept = DepthOf(current) - st->pops[at];
  return kept >= DepthOf(below) && AncestorAt(current, DepthOf(below)) == below;
}

namespace {

// The classes of the items of `shape`, from the bottom of the stack up.
void ClassesFromBottom(int32_t shape, std::vector<uint8_t>& classes) {
  for (; shape > 0; shape = Nodes()[size_t(shape)].parent) classes.push_back(Nodes()[size_t(shape)].cls);
  std::reverse(classes.begin(), classes.end());
}

}  // namespace

bool StackVerify_ItemsBelow(const VMBuffer* buffer, int32_t pc, std::vector<uint8_t>& classes) {
  classes.clear();
  const BlockState* st = buffer ? Find(buffer->m_pBuffer) : nullptr;
  if (!st || pc < 0 || (pc & 3) != 0 || size_t(pc / 4) >= st->in.size()) return false;
  int32_t shape = st->in[size_t(pc / 4)];
  if (shape < 0) return false;
  ClassesFromBottom(AncestorAt(shape, DepthOf(shape) - st->pops[size_t(pc / 4)]), classes);
  return true;
}

bool StackVerify_ItemsLeft(const VMBuffer* buffer, int32_t pc, std::vector<uint8_t>& classes) {
  classes.clear();
  const BlockState* st = buffer ? Find(buffer->m_pBuffer) : nullptr;
  if (!st || pc < 0 || (pc & 3) != 0 || size_t(pc / 4) >= st->out.size()) return false;
  int32_t shape = st->out[size_t(pc / 4)];
  if (shape < 0) return false;
  if (Instr_Opcode(RealWord(buffer->m_pBuffer, uint32_t(pc))) == OP_RET) {
    classes.push_back(TopOf(shape));
    return true;
  }
  ClassesFromBottom(shape, classes);
  return true;
}

void StackVerify_Forget(const uint8_t* block) { Blocks().erase(block); }
