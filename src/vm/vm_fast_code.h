// The fast run loop's form of a pre-decoded word block: one record per
// instruction (plus an end record) holding what the instruction's common
// case needs already decoded: a kind code, constants, slot ids, the index
// of a local's cache entry and branch targets as instruction indices.
//
// The fast loop runs the common cases of these kinds itself (numbers,
// locals, arguments, plain struct members, branches) and hands every other
// case, and every other instruction, to the handler the pre-decoder chose,
// so the two always agree. An inline case never raises an error and never
// calls out to code that could run script; anything that might is left to
// the handler.
#pragma once

#include <cstdint>

#include "value/builtin_function_table.h"
#include "vm/vm_context.h"

struct CCode;
class ScriptObject;
struct StructLiteralSite;
struct VMBuffer;

enum FastKind : uint8_t {
  FK_GENERIC,     // call the pre-decoded handler
  FK_END,         // the block end: the frame's code is done
  FK_PUSH4,       // push a 4-byte constant (int32, float, bool, immediate)
  FK_PUSH8,       // push an 8-byte constant (double, int64)
  FK_CONV_D_V,    // conv.d.v
  FK_CONV_I_V,    // conv.i.v
  FK_CONV_V_I,    // conv.v.i of a number
  FK_PUSH_LOCAL,  // push.l.v
  FK_PUSHV_LOCAL, // push.v local.x (whole, not an array or object)
  FK_PUSHV_ARG,   // push.v of an argument of the running call
  FK_PUSHV_SELF,  // push.v self.x of a struct member
  FK_POPV_LOCAL,  // pop.v.v local.x (whole)
  FK_POPV_SELF,   // pop.v.v self.x of an existing struct member
  // Arithmetic on two plain doubles; the suffix is the layout of the
  // operands (type 1 = top, type 2 below): VV variable/variable, VD top
  // variable over a double, DV top double over a variable, DD two doubles.
  FK_ADD_VV, FK_ADD_VD, FK_ADD_DV, FK_ADD_DD,
  FK_SUB_VV, FK_SUB_VD, FK_SUB_DV, FK_SUB_DD,
  FK_MUL_VV, FK_MUL_VD, FK_MUL_DV, FK_MUL_DD,
  FK_DIV_VV, FK_DIV_VD, FK_DIV_DV, FK_DIV_DD,
  FK_SET_VV, FK_SET_VD, FK_SET_DV, FK_SET_DD,  // comparison of two plain doubles
  // Arithmetic (the operator in `cmp`: 0 add, 1 sub, 2 mul, 3 div, 4 rem,
  // 5 mod) and
  // comparison with an int32 item: IV a top int32 over a variable, VI a top
  // variable over an int32, II two int32 items. A variable must hold a plain
  // number or an int32.
  FK_ARITH_IV, FK_ARITH_VI, FK_ARITH_II,
  FK_SET_IV, FK_SET_VI, FK_SET_II,
  FK_POPI_LOCAL,  // pop.v.i local.x (whole): an int32 stored as a number
  FK_PUSHV_STACKTOP,  // push.v stacktop.x of an own plain member of a struct on the stack
  FK_POPV_STACKTOP,   // pop.v.v stacktop.x into an own member of a struct on the stack
  FK_DUP_V,           // dup.v 0: a copy of the top value
  FK_POPZ_V,          // popz.v of a value that is not unset
  FK_B,           // branch inside the block
  FK_BT,
  FK_BF,
  FK_CALL_SCRIPT, // call.i of a script (slot: function index, target: argument count, k.code: the
                  // callee's code while its lean way was found open, callee: its records, hint: the
                  // byte offset of its entry record, epoch: the code epoch these hold for)
  FK_RET_V,       // ret.v
  FK_CALL_V,      // call.v of a method value (target: argument count, k.code and hint: the callee
                  // cache of FK_CALL_SCRIPT)
  FK_POPENV,      // popenv (normal form) moving to the with-block's next instance (target: its first instruction)
  // push.v local.a[] of an element in range of a local array, and pop.v.v
  // local.a[] of a number into one. `cmp` tells where the instance type is:
  // kElemTypeInWord (no instance type on the stack), kElemTypeLocal (an int32
  // below the index that must be -7, the local instance type) or
  // kElemTypeSkipped (an int32 below the index that the store skips).
  FK_PUSHV_LOCAL_ELEM,
  FK_POPV_LOCAL_ELEM,
  // Runs of instructions done as one when their values are plain numbers.
  // The record of the run's first instruction carries the run's kind; the
  // records that follow it keep their own kinds (branches may land on them)
  // and give the run its operands. When a run's values are not what it
  // handles, its first instruction runs by its own kind (`single`). A
  // constant (push.d with op.d.v, or an int32 push with op.i.v) is kept as a
  // double in the first record's `k`.
  //   LK_STORE: push local, constant, op, pop.v.v local   (local = local op constant)
  //   LL_STORE: push local, push local, op.v.v, pop.v.v local (local = local op local)
  //   SK_STORE: push.v self.x, constant, op, pop.v.v self.y (member = member op constant)
  //   SV_STORE: push.v self.x, push of an argument, local or self.z, op.v.v, pop.v.v self.y
  //             (member = member op variable; the first record's `cmp` is the variable's kind)
  //   SELF_RET: push.v self.x, ret.v                          (a called script returns a member)
  //   AK_PUSH:  push.v argument, constant, op               (argument op constant)
  //   LK_BRANCH, AK_BRANCH: push local or argument, constant, set, bt or bf
  //             (the branch record's `cmp` holds the outcomes it jumps on, as
  //             bits by the difference's relation: below, within or above the
  //             epsilon)
  //   ER_LOCAL: push local, conv.v.i, push.v local.a[]            (element at a local index)
  //   EW_LOCAL: push local, push local, conv.v.i, pop.v.v local.a[] (element store at a local index)
  //   ERT_LOCAL: push.i -7, push local, conv.v.i, push.v stack.a[]  (the same with the instance
  //   EWT_LOCAL: push.i -7, push local, conv.v.i, pop.v.v stack.a[]  type pushed; the value to store
  //             is on the stack before the run)
  //   ARG_RET:  push.v argument, ret.v                        (a called script returns its argument)
  //   LM_PUSH:  push local, push.v stacktop.x                 (a member of the struct a local holds)
  //   LM_POP:   push local, pop.v.v stacktop.x                (a store into that member)
  //   LMK_STORE: push local, push.v stacktop.x, constant, op, push local, pop.v.v stacktop.y
  //             (member = member op constant, on structs that locals hold)
  //   MEMBER_CALL: dup.v 0, push.v stacktop.m, call.v (a method the struct on the stack holds,
  //             called with the struct as its self value)
  //   B_LK_BRANCH: b to an LK_BRANCH run (a loop's way back to its test): the branch and the
  //             test's run as one, both branches counted at once
  FK_LK_STORE_ADD, FK_LK_STORE_SUB, FK_LK_STORE_MUL, FK_LK_STORE_DIV,
  FK_LL_STORE_ADD, FK_LL_STORE_SUB, FK_LL_STORE_MUL, FK_LL_STORE_DIV,
  FK_SK_STORE_ADD, FK_SK_STORE_SUB, FK_SK_STORE_MUL, FK_SK_STORE_DIV,
  FK_SV_STORE_ADD, FK_SV_STORE_SUB, FK_SV_STORE_MUL, FK_SV_STORE_DIV,
  FK_AK_PUSH_ADD, FK_AK_PUSH_SUB, FK_AK_PUSH_MUL, FK_AK_PUSH_DIV,
  FK_LK_BRANCH,
  FK_AK_BRANCH,
  FK_ER_LOCAL,
  FK_EW_LOCAL,
  FK_ERT_LOCAL,
  FK_EWT_LOCAL,
  FK_ARG_RET,
  FK_SELF_RET,
  FK_LM_PUSH,
  FK_LM_POP,
  FK_LMK_STORE_ADD, FK_LMK_STORE_SUB, FK_LMK_STORE_MUL, FK_LMK_STORE_DIV,
  FK_MEMBER_CALL,
  FK_B_LK_BRANCH,
  // Whole instance variables. `cmp` holds kInstOther when the owner is
  // other (else self) and kInstInt when the stored value is an int32 item
  // (pop.v.i); `hint` is the access's property-map lookup hint.
  FK_PUSHV_OTHER,  // push.v other.x of a variable
  FK_POPV_OTHER,   // pop.v.v other.x of a variable
  FK_POPI_INST,    // pop.v.i self.x or other.x of a variable
  FK_PUSHV_BUILTIN,  // push.v self.x or other.x of an instance built-in
  FK_POPV_BUILTIN,   // pop.v.v or pop.v.i self.x or other.x of an instance built-in
  // A variable of the instance a target number denotes: the target is k.i
  // (an object index, or an instance id), or with kInstPopped the int32
  // popped from the stack.
  FK_PUSHV_TARGET,
  FK_POPV_TARGET,
  FK_PUSHV_GLOBAL,  // push.v global.x
  FK_PUSH_STR,      // push.s of game string k.i (its shared holder)
  FK_CONV_S_V,      // conv.s.v
  FK_EXIT,          // exit (the code that ExecuteCode started ends; a call returns undefined)
  // SK_STORE and SV_STORE on members of other (push.v other.x ... pop.v.v other.y).
  FK_OK_STORE_ADD, FK_OK_STORE_SUB, FK_OK_STORE_MUL, FK_OK_STORE_DIV,
  FK_OV_STORE_ADD, FK_OV_STORE_SUB, FK_OV_STORE_MUL, FK_OV_STORE_DIV,
  // Built-ins of self or other whose getters read a float field, updated and
  // stored through a built-in's setter (pop.v.v): BK_STORE push.v x, constant,
  // op, pop.v.v y; BV_STORE push.v x, push.v z (a built-in too), op.v.v, pop.v.v y.
  FK_BK_STORE_ADD, FK_BK_STORE_SUB, FK_BK_STORE_MUL, FK_BK_STORE_DIV,
  FK_BV_STORE_ADD, FK_BV_STORE_SUB, FK_BV_STORE_MUL, FK_BV_STORE_DIV,
  FK_NEW_STRUCT,  // call.i of the struct literal routine (slot: function index, target: argument
                  // count, k.site: the call site's record, made on first use)
  // LK_STORE and LL_STORE runs that store into the local they read first
  // (x = x op constant, x = x op y), and LK_UPDATE runs followed by a b to an
  // LK_BRANCH run that tests the same local: a counted loop's step, its way
  // back and its test as one.
  FK_LK_UPDATE_ADD, FK_LK_UPDATE_SUB, FK_LK_UPDATE_MUL, FK_LK_UPDATE_DIV,
  FK_LL_UPDATE_ADD, FK_LL_UPDATE_SUB, FK_LL_UPDATE_MUL, FK_LL_UPDATE_DIV,
  FK_LK_STEP_ADD, FK_LK_STEP_SUB, FK_LK_STEP_MUL, FK_LK_STEP_DIV,
  // A struct literal stored into a local, as a run: (push local, push.s name, conv.s.v) for each
  // member, the FK_NEW_STRUCT call and pop.v.v local. The first record's `target` is the
  // offset of the call's record, its `cmp` the count of members.
  FK_LITERAL_STORE,
  // LL_BRANCH: push local, push local, set.v.v, bt or bf (two locals
  // compared and the branch, the mask as LK_BRANCH's); B_LL_BRANCH: b to an
  // LL_BRANCH run, as B_LK_BRANCH.
  FK_LL_BRANCH,
  FK_B_LL_BRANCH,
  // AK_CALL: push.v argument, constant, op, call.i of a script (an AK_PUSH
  // whose value is the last argument of the script call after it; the
  // call's record keeps its own kind).
  FK_AK_CALL_ADD, FK_AK_CALL_SUB, FK_AK_CALL_MUL, FK_AK_CALL_DIV,
  // rem and mod (the operator in `cmp`: 4 rem, 5 mod) of two numbers, in the
  // layouts of the double kinds (VV, VD, DV, DD); a variable must hold a
  // plain number or an int32. The int32 layouts are FK_ARITH_*'s.
  FK_NUM_VV, FK_NUM_VD, FK_NUM_DV, FK_NUM_DD,
  FK_CONV_V_B,    // conv.v.b of a number, an int32, undefined or null (the test of an if)
  // LL_PUSH: push local, push local, op.v.v (two locals' numbers and their
  // result pushed, where no store into a local follows)
  FK_LL_PUSH_ADD, FK_LL_PUSH_SUB, FK_LL_PUSH_MUL, FK_LL_PUSH_DIV,
  FK_CALL_NUMBER,  // call.i of a built-in of one argument that has a number form (slot: function
                   // index, routine: the built-in's routine then, k.number: its number form)
  FK_CALL_VALUE,   // call.i of a built-in of one argument that has a value form (slot: function
                   // index, routine: the built-in's routine then, k.value: its value form)
  FK_CALL_BUILTIN,  // call.i of any other built-in (slot: function index, target: argument count,
                    // routine: the built-in's routine then)
  FK_CALL_PLAIN,    // call.i of a plain built-in (BuiltinIsPlain; the fields as FK_CALL_BUILTIN's)
  FK_ADD_TEXT,      // add of mode 0 whose items are texts or variables, at least one a text
                    // (cmp: the word's two item types)
  // LK_PUSH: push local, constant, op (a local's number and the constant's
  // result pushed, where no store into a local follows)
  FK_LK_PUSH_ADD, FK_LK_PUSH_SUB, FK_LK_PUSH_MUL, FK_LK_PUSH_DIV,
  // ERT_STORE: an ERT_LOCAL run and pop.v.v local (an element at a local
  // index read into a local); LEWT: push local and an EWT_LOCAL run (a
  // local's value stored into an element at a local index); ERT_EWT: an
  // ERT_LOCAL run and an EWT_LOCAL run (an element copied into an element).
  FK_ERT_STORE,
  FK_LEWT_LOCAL,
  FK_ERT_EWT,
  // TK_ARITH: push of an int32 constant and an ARITH_IV operation on the
  // variable below it (the constant in k.i, the operator in the next
  // record's `cmp`).
  FK_TK_ARITH,
  FK_PUSHV_CONSTANT,  // push.v builtin.x (whole): a built-in constant's kept value
  // AA_PUSH: push.v argument, push.v argument, op.v.v (two arguments'
  // numbers and their result pushed). XA, XL: push.v argument or push
  // local, op.v.v (the number on the stack and the variable's, the result
  // in the stack item's place).
  FK_AA_PUSH_ADD, FK_AA_PUSH_SUB, FK_AA_PUSH_MUL, FK_AA_PUSH_DIV,
  FK_XA_ADD, FK_XA_SUB, FK_XA_MUL, FK_XA_DIV,
  FK_XL_ADD, FK_XL_SUB, FK_XL_MUL, FK_XL_DIV,
  // TK_ARITH runs of add, sub, mul, div and rem by their operator, which take
  // a number on the stack themselves and every other case as TK_ARITH.
  FK_TK_ADD, FK_TK_SUB, FK_TK_MUL, FK_TK_DIV, FK_TK_REM,
  // XLL: push local, push local, op.v.v, op.v.v (the number on the stack
  // op the two locals' result, in the stack item's place); XVV: op.v.v,
  // op.v.v (three numbers on the stack, the top two's result taken by the
  // second operation with the third). Named outer operator, then inner;
  // the run's first record is the inner operation's start.
  FK_XLL_ADD_ADD, FK_XLL_ADD_SUB, FK_XLL_ADD_MUL, FK_XLL_ADD_DIV,
  FK_XLL_SUB_ADD, FK_XLL_SUB_SUB, FK_XLL_SUB_MUL, FK_XLL_SUB_DIV,
  FK_XLL_MUL_ADD, FK_XLL_MUL_SUB, FK_XLL_MUL_MUL, FK_XLL_MUL_DIV,
  FK_XLL_DIV_ADD, FK_XLL_DIV_SUB, FK_XLL_DIV_MUL, FK_XLL_DIV_DIV,
  FK_XVV_ADD_ADD, FK_XVV_ADD_SUB, FK_XVV_ADD_MUL, FK_XVV_ADD_DIV,
  FK_XVV_SUB_ADD, FK_XVV_SUB_SUB, FK_XVV_SUB_MUL, FK_XVV_SUB_DIV,
  FK_XVV_MUL_ADD, FK_XVV_MUL_SUB, FK_XVV_MUL_MUL, FK_XVV_MUL_DIV,
  FK_XVV_DIV_ADD, FK_XVV_DIV_SUB, FK_XVV_DIV_MUL, FK_XVV_DIV_DIV,
  // L_CALL, LL_CALL, LLL_CALL: one, two or three pushes of locals, then
  // call.i of a script (arguments that locals give, and the value of an
  // operand pushed before them; the call's record keeps its own kind).
  FK_L_CALL,
  FK_LL_CALL,
  FK_LLL_CALL,
  FK_KIND_COUNT
};

inline constexpr uint8_t kElemTypeInWord = 0;
inline constexpr uint8_t kElemTypeLocal = 1;
inline constexpr uint8_t kElemTypeSkipped = 2;

inline constexpr uint8_t kInstOther = 1;
inline constexpr uint8_t kInstInt = 2;
inline constexpr uint8_t kInstPopped = 4;

// Operators of FK_ARITH_* and FK_NUM_* (in `cmp`).
inline constexpr uint8_t kOperatorAdd = 0;
inline constexpr uint8_t kOperatorSub = 1;
inline constexpr uint8_t kOperatorMul = 2;
inline constexpr uint8_t kOperatorDiv = 3;
inline constexpr uint8_t kOperatorRem = 4;
inline constexpr uint8_t kOperatorMod = 5;

struct VMFastOp {
  const void* entry;  // the fast loop's code for `kind` (VM_FastEntries)
  uint8_t kind;
  uint8_t cmp;      // comparison kind of set (1-6), operator of FK_ARITH_*, data type of a push
  uint8_t local;    // entry of the context's local-slot cache
  uint8_t single;   // the instruction's own kind when this record starts a run
  int32_t pc;       // byte offset of the instruction (of the end record: the block length)
  int32_t target;   // branch target as an instruction index
  int32_t slot;     // variable slot id
  mutable union {
    double d;
    int64_t l;
    int32_t i;
    CCode* code;
    StructLiteralSite* site;
    TNumberForm number;
    TValueForm value;
  } k;              // the constant a push pushes; a script call's callee cache; a literal's site
  mutable int32_t hint;  // a member access's property-map lookup hint (HashMap::FindHinted); a call's cache
  union {
    int32_t jump;     // a branch's (and a loop step's) distance in bytes to the record it lands on
    mutable uint32_t epoch;   // a call's: the code epoch (g_CodeEpoch) its callee cache holds for, 0 for none
  };
  // A member access's last slot found: `member` is the slot of id `slot`
  // on the object whose member stamp was `stamp` (0, never drawn, when none),
  // or, with `member` null, `stamp` holds the shape of the property maps
  // that hold the member at entry `hint` (PlainMember in the fast loop).
  // A call.v's `stamp` is that of the method whose code is in `k.code`.
  mutable uint64_t stamp;
  union {
    mutable RValue* member;
    mutable const VMFastCode* callee;  // a call's: the records of the code in `k.code`
    TRoutine routine;
  };
};

struct VMFastCode {
  int32_t length;      // block length the records were built for
  int32_t count;       // instructions; ops[count] is the end record
  int32_t localCount;  // cache entries the block's locals use
  // The Locals object of an ended call of this block, emptied, whose fast
  // loop's slots are still this block's: the next call takes it as it is
  // (vm_locals.h). Null for none.
  mutable ScriptObject* lastLocals;
  // True when no instruction of the block can change its call's arguments
  // or run other code (it reads its arguments, works on numbers and locals
  // and branches): a call whose arguments hold nothing to release gets them
  // back so, and the fast loop's return from it releases none.
  bool argumentsStay;
  VMFastOp ops[1];
};

// Builds the records of a validated block from its words, pc table and
// handlers; null when memory runs out (the fast loop then steps through the
// handlers). Returns and exits are built closed: they run through their
// handlers until FastCode_OpenReturn.
VMFastCode* FastCode_Build(const uint8_t* block, uint32_t length, const int32_t* pcTable,
                           const VMHandler* handlers, uint32_t count);

// Lets the return or exit of record `index`, and the run that ends in it,
// take the fast loop's own way: the stack verification found nothing under
// what it takes off the stack, so the loop leaves the frame without looking
// for items to release (the handler releases those of the others).
void FastCode_OpenReturn(VMFastCode* code, int32_t index);
void FastCode_Free(VMFastCode* code);

// Runs the context's instructions as RunLoopFast does, until the code of the
// current frame ends, the stack cannot grow or a script exception is pending;
// returns the stack top. Given no context, it answers VM_FastEntries' table
// instead.
uint8_t* VM_RunFast(VMExecContext* ctx, uint8_t* sp);

// The fast loop's code address of each kind, by kind: records jump to their
// own kind's code directly.
const void* const* VM_FastEntries();
