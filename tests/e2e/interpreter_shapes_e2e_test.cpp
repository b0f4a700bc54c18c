// The code shapes a compiled game runs most (integer constants pushed with
// push.i / push.i.e and taken by add.i.v, set.i.v and the like, argument0
// read through the argument array, locals through push.l and pop.v.v
// local, compare-and-branch, members of the structs locals hold, method
// calls through call.v) run on the runner over values of every kind:
// each shape gives the results and error texts the general instruction
// handlers give. The expected texts are what the handlers print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_snippets.h"
#include "runner_process.h"

namespace {

// method(self, script) of a helper's script id: `self` pushes the self value.
std::string MethodOf(const std::string& scriptId, const std::string& self = "push.i -16\nconv.i.v\n")
{
    return "push.i " + scriptId + "\nconv.i.v\n" + self + "call.i method 2\n";
}

// The values each shape is tried on: a number with a fraction, a whole
// number, an int64, texts with and without a number, a bool, undefined, an
// array, an empty struct, a struct { x : 4 }, the tester instance and a
// method of the script arg_back (script 2, see kHelpers).
const std::vector<std::string> kValues = {
    Real("5.5"),
    Int(7),
    Value("int64", {Int(7)}),
    Text("12"),
    Text("abc"),
    Value("bool", {Int(1)}),
    "call.i nothing 0\n",
    Value("array_create", {Int(2)}),
    "call.i @@NewObject@@ 0\n",
    Value("@@NewObject@@", {Text("x"), Int(4)}),
    "call.i @@This@@ 0\n",
    MethodOf("100002"),
};

// Returns "yes" or "no".
const std::string kYesNo = "    bf no\n    push.s \"yes\"\n    conv.s.v\n    ret.v\nno:\n    push.s "
                           "\"no\"\n    conv.s.v\n    ret.v\n";

using Shape = ShapeScript;

// The call of the method `m` of the value on the stack with the value as self.
const std::string kMemberCall = "dup.v 0\npush.v stacktop.m\ncall.v 1\nret.v\n";

// Scripts the shapes call, after "nothing" (script 0): self_x (script 1)
// returns self.x, arg_back (script 2) returns its argument, with_local
// (script 3) returns its argument through a local, read_y (script 4) reads
// its local y before any store.
const std::vector<Shape> kHelpers = {
    {"self_x", "push.v self.x\nret.v\n"},
    {"arg_back", "push.v -15.argument0\nret.v\n"},
    {"with_local", "push.v -15.argument0\npop.v.v local.y\npush.l.v y\nret.v\n"},
    {"read_y", "push.l.v y\nret.v\n"},
};

// Locals the element shapes use: x = 0, a = array_create(8, 3), and b[y] = a[x].
const std::string kIndexZero = "push.i.e 0\npop.v.i local.x\n";
const std::string kArrayOfThrees = Value("array_create", {Int(8), Int(3)}) + "pop.v.v local.a\n";
const std::string kElementCopy = "push.i.e -7\npush.l.v x\nconv.v.i\npush.v stack.a[]\n"
                                 "push.i.e -7\npush.l.v y\nconv.v.i\npop.v.v stack.b[]\n";

// Each shape in its compiled form. "dup.v 0 / popz.v" after a read keeps
// the read from starting a run, so the instruction after it runs alone.
const std::vector<Shape> kShapes = {
    // argument op constant, as one run
    {"arg_add", "push.v -15.argument0\npush.i.e 3\nadd.i.v\nret.v\n"},
    {"arg_sub", "push.v -15.argument0\npush.i.e 3\nsub.i.v\nret.v\n"},
    {"arg_mul", "push.v -15.argument0\npush.i 3\nmul.i.v\nret.v\n"},
    {"arg_div", "push.v -15.argument0\npush.i.e 2\ndiv.i.v\nret.v\n"},
    {"arg_div0", "push.v -15.argument0\npush.i.e 0\ndiv.i.v\nret.v\n"},
    // the operation alone: an int32 over a variable, a variable over an int32,
    // two int32 items
    {"iv_add", "push.v -15.argument0\ndup.v 0\npopz.v\npush.i.e 3\nadd.i.v\nret.v\n"},
    {"iv_sub", "push.v -15.argument0\ndup.v 0\npopz.v\npush.i.e 3\nsub.i.v\nret.v\n"},
    {"iv_mul", "push.v -15.argument0\ndup.v 0\npopz.v\npush.i.e 3\nmul.i.v\nret.v\n"},
    {"iv_div", "push.v -15.argument0\ndup.v 0\npopz.v\npush.i.e 2\ndiv.i.v\nret.v\n"},
    {"vi_sub", "push.i.e 3\npush.v -15.argument0\nsub.v.i\nret.v\n"},
    {"vi_div", "push.i.e 3\npush.v -15.argument0\ndiv.v.i\nret.v\n"},
    {"ii_mul", "push.i 65536\npush.i 65536\nmul.i.i\nconv.i.v\npush.v "
               "-15.argument0\npopz.v\nret.v\n"},
    {"iv_lt", "push.v -15.argument0\ndup.v 0\npopz.v\npush.i.e 3\nset.i.v lt\n" + kYesNo},
    {"vi_eq", "push.i.e 7\npush.v -15.argument0\nset.v.i eq\n" + kYesNo},
    // argument compared with a constant and the branch, as one run
    {"arg_lt_bf", "push.v -15.argument0\npush.i.e 8\nset.i.v lt\n" + kYesNo},
    {"arg_ge_bt", "push.v -15.argument0\npush.i 7\nset.i.v ge\nbt yes\npush.s "
                  "\"no\"\nconv.s.v\nret.v\n"
                  "yes:\npush.s \"yes\"\nconv.s.v\nret.v\n"},
    // every other comparison with bt and bf, and an argument within the
    // comparison epsilon of the constant (5.5 against 5.500001 is equal)
    {"arg_le_bt", "push.v -15.argument0\npush.i.e 7\nset.i.v le\nbt yes\npush.s \"no\"\nconv.s.v\nret.v\n"
                  "yes:\npush.s \"yes\"\nconv.s.v\nret.v\n"},
    {"arg_ne_bf", "push.v -15.argument0\npush.i.e 7\nset.i.v ne\n" + kYesNo},
    {"arg_gt_bf", "push.v -15.argument0\npush.i.e 6\nset.i.v gt\n" + kYesNo},
    {"arg_eq_bt", "push.v -15.argument0\npush.i.e 7\nset.i.v eq\nbt yes\npush.s \"no\"\nconv.s.v\nret.v\n"
                  "yes:\npush.s \"yes\"\nconv.s.v\nret.v\n"},
    {"arg_eq_eps", "push.v -15.argument0\npush.d 5.500001\nset.d.v eq\n" + kYesNo},
    // local = local op constant, and local compared with a constant
    {"local_add", "push.v -15.argument0\npop.v.v local.x\npush.l.v x\npush.i.e "
                  "3\nadd.i.v\npop.v.v local.x\n"
                  "push.l.v x\nret.v\n"},
    {"local_div", "push.v -15.argument0\npop.v.v local.x\npush.l.v x\npush.i.e "
                  "4\ndiv.i.v\npop.v.v local.x\n"
                  "push.l.v x\nret.v\n"},
    // local op constant pushed, as one run, with an int32 and a double constant
    {"local_push_sub", "push.v -15.argument0\npop.v.v local.x\npush.l.v x\npush.i.e 3\nsub.i.v\nret.v\n"},
    {"local_push_mul", "push.v -15.argument0\npop.v.v local.x\npush.l.v x\npush.d 2.5\nmul.d.v\nret.v\n"},
    {"local_eq_bf", "push.v -15.argument0\npop.v.v local.x\npush.l.v "
                    "x\npush.i.e 7\nset.i.v eq\n" +
                        kYesNo},
    // a for-loop over a local (while (x < 9) x = x + 1): its way back runs
    // the test as one with the branch
    {"local_loop", "push.v -15.argument0\npop.v.v local.x\nagain:\npush.l.v x\npush.i.e 9\nset.i.v lt\nbf done\n"
                   "push.l.v x\npush.i.e 1\nadd.i.v\npop.v.v local.x\nb again\ndone:\npush.l.v x\nret.v\n"},
    // an int32 stored into a local over each kind of value
    {"local_popi", "push.v -15.argument0\npop.v.v local.x\npush.i.e 4\npop.v.i "
                   "local.x\npush.l.v x\nret.v\n"},
    // an element of a local, the instance type pushed before the index
    {"elem_read", "push.v -15.argument0\npop.v.v local.a\npush.i.e -7\npush.i.e 1\npush.v stack.a[]\nret.v\n"},
    {"elem_write", "push.v -15.argument0\npop.v.v local.a\npush.i.e 5\nconv.i.v\npush.i.e -7\npush.i.e 1\n"
                   "pop.v.v stack.a[]\npush.l.v a\nret.v\n"},
    {"elem_other", "push.v -15.argument0\npop.v.v local.a\npush.i.e -1\npush.i.e 1\npush.v stack.a[]\nret.v\n"},
    // an element of a local at a local index, the instance type pushed
    // before the index: the value as the array read at 1 and written at 3
    // (a[x] and a[x] = 4), and the value written at 1 of an array of 2
    {"elem_index_read", "push.v -15.argument0\npop.v.v local.a\npush.i.e 1\nconv.i.v\npop.v.v local.x\n"
                        "push.i.e -7\npush.l.v x\nconv.v.i\npush.v stack.a[]\nret.v\n"},
    {"elem_index_write", "push.v -15.argument0\npop.v.v local.a\npush.i.e 3\nconv.i.v\npop.v.v local.x\n"
                         "push.i.e 4\nconv.i.v\npush.i.e -7\npush.l.v x\nconv.v.i\npop.v.v stack.a[]\n"
                         "push.l.v a\nret.v\n"},
    {"elem_value_write", Value("array_create", {Int(2)}) + "pop.v.v local.a\npush.i.e 1\nconv.i.v\npop.v.v local.x\n"
                         "push.v -15.argument0\npush.i.e -7\npush.l.v x\nconv.v.i\npop.v.v stack.a[]\n"
                         "push.l.v a\nret.v\n"},
    // a member of the value on the stack
    {"member_read", "push.v -15.argument0\npush.v stacktop.x\nret.v\n"},
    {"member_write", "push.i.e 9\nconv.i.v\npush.v -15.argument0\npop.v.v stacktop.x\npush.v -15.argument0\n"
                     "push.v stacktop.x\nret.v\n"},
    // a variable of self, the tester instance: self.w = arg; self.w = self.w + 3
    {"self_add", "push.v -15.argument0\npop.v.v self.w\npush.v self.w\npush.i.e 3\nadd.i.v\npop.v.v self.w\n"
                 "push.v self.w\nret.v\n"},
    // variables of self updated with a variable: self.w = arg; self.w = self.w + arg,
    // self.w = 10; self.w = self.w - local, and self.q = self.w * self.q into another member
    {"self_add_arg", "push.v -15.argument0\npop.v.v self.w\npush.v self.w\npush.v -15.argument0\nadd.v.v\n"
                     "pop.v.v self.w\npush.v self.w\nret.v\n"},
    {"self_sub_local", "push.v -15.argument0\npop.v.v local.k\npush.i.e 10\nconv.i.v\npop.v.v self.w\n"
                       "push.v self.w\npush.l.v k\nsub.v.v\npop.v.v self.w\npush.v self.w\nret.v\n"},
    {"self_mul_self", "push.i.e 3\nconv.i.v\npop.v.v self.q\npush.v -15.argument0\npop.v.v self.w\n"
                      "push.v self.w\npush.v self.q\nmul.v.v\npop.v.v self.q\npush.v self.q\nret.v\n"},
    // argument0 of a call given no argument reads undefined
    {"arg_missing", "push.v -15.argument1\nret.v\n"},
    // a member of the struct a local holds: read, written, and updated with a constant
    {"member_local_read", "push.v -15.argument0\npop.v.v local.p\npush.l.v p\npush.v stacktop.x\nret.v\n"},
    {"member_local_write", "push.i.e 9\nconv.i.v\npush.v -15.argument0\npop.v.v local.p\npush.l.v p\n"
                           "pop.v.v stacktop.x\npush.l.v p\npush.v stacktop.x\nret.v\n"},
    {"member_local_add", "push.v -15.argument0\npop.v.v local.p\npush.l.v p\npush.v stacktop.x\npush.i.e 3\n"
                         "add.i.v\npush.l.v p\npop.v.v stacktop.x\npush.l.v p\npush.v stacktop.x\nret.v\n"},
    // a variable that is no built-in of instances (w) written into the value
    // a local holds, doubled and read back
    {"member_local_w", "push.i.e 6\nconv.i.v\npush.v -15.argument0\npop.v.v local.p\npush.l.v p\npop.v.v stacktop.w\n"
                       "push.l.v p\npush.v stacktop.w\npush.i.e 2\nmul.i.v\npush.l.v p\npop.v.v stacktop.w\n"
                       "push.l.v p\npush.v stacktop.w\nret.v\n"},
    // method calls through call.v: the value as self, as the argument, and
    // as self of a method bound to a struct { x : 4 }
    {"method_self", "push.i.e 1\nconv.i.v\npush.v -15.argument0\n" + MethodOf("100001") + "call.v 1\nret.v\n"},
    {"method_arg", "push.v -15.argument0\ncall.i nothing 0\n" + MethodOf("100002") + "call.v 1\nret.v\n"},
    {"method_bound", "push.i.e 1\nconv.i.v\npush.v -15.argument0\n" +
                         MethodOf("100001", Value("@@NewObject@@", {Text("x"), Int(4)})) + "call.v 1\nret.v\n"},
    // the value itself called with one argument and self as the self value:
    // numbers name built-ins (5, 7 and 1), the method runs arg_back, and
    // every other kind is no callee
    {"call_value", "push.i.e 1\nconv.i.v\ncall.i @@This@@ 0\npush.v -15.argument0\ncall.v 1\nret.v\n"},
    // a method a value holds called through the value (c.m(1)): the value
    // as the holder, a struct { m : value } with one argument and with none,
    // and a struct { x : value, m : method(undefined, self_x) }
    {"member_call", "push.i.e 1\nconv.i.v\npush.v -15.argument0\n" + kMemberCall},
    {"member_call_held", "push.i.e 1\nconv.i.v\n" + Value("@@NewObject@@", {Text("m"), "push.v -15.argument0\n"}) +
                             kMemberCall},
    {"member_call_none",
     Value("@@NewObject@@", {Text("m"), "push.v -15.argument0\n"}) + "dup.v 0\npush.v stacktop.m\ncall.v 0\nret.v\n"},
    {"member_call_self", "push.i.e 1\nconv.i.v\n" +
                             Value("@@NewObject@@", {Text("x"), "push.v -15.argument0\n", Text("m"), MethodOf("100001")}) +
                             kMemberCall},
    // a local keeps its value across calls of scripts with and without locals
    {"local_across_calls", "push.v -15.argument0\npop.v.v local.x\npush.i.e 1\nconv.i.v\ncall.i arg_back 1\n"
                           "popz.v\npush.i.e 2\nconv.i.v\ncall.i with_local 1\npopz.v\npush.l.v x\nret.v\n"},
    // a call's locals start unset, whatever the call before it at the same
    // depth left in its own
    {"locals_start_unset", "push.v -15.argument0\ncall.i with_local 1\npopz.v\ncall.i read_y 0\nret.v\n"},
    // argument op constant passed straight to a script, as one run with the call
    {"arg_add_call", "push.v -15.argument0\npush.i.e 3\nadd.i.v\ncall.i arg_back 1\nret.v\n"},
    {"arg_sub_call", "push.v -15.argument0\npush.i.e 3\nsub.i.v\ncall.i arg_back 1\nret.v\n"},
    {"arg_mul_call", "push.v -15.argument0\npush.i 3\nmul.i.v\ncall.i arg_back 1\nret.v\n"},
    {"arg_div_call", "push.v -15.argument0\npush.i.e 2\ndiv.i.v\ncall.i arg_back 1\nret.v\n"},
    // the script language's div (rem) and mod with an int32 constant, a
    // double constant on either side, another variable, and a zero divisor
    {"arg_rem", "push.v -15.argument0\npush.i.e 2\nrem.i.v\nret.v\n"},
    {"arg_mod", "push.v -15.argument0\npush.i.e 2\nmod.i.v\nret.v\n"},
    {"arg_rem_real", "push.v -15.argument0\npush.d 2.5\nrem.d.v\nret.v\n"},
    {"arg_mod_real", "push.v -15.argument0\npush.d 2.5\nmod.d.v\nret.v\n"},
    {"real_rem_arg", "push.d 9.5\npush.v -15.argument0\nrem.v.d\nret.v\n"},
    {"real_mod_arg", "push.d 9.5\npush.v -15.argument0\nmod.v.d\nret.v\n"},
    {"var_rem_arg", "push.d -13.5\nconv.d.v\npush.v -15.argument0\nrem.v.v\nret.v\n"},
    {"var_mod_arg", "push.d -13.5\nconv.d.v\npush.v -15.argument0\nmod.v.v\nret.v\n"},
    {"arg_rem0", "push.v -15.argument0\npush.i.e 0\nrem.i.v\nret.v\n"},
    {"arg_mod0", "push.v -15.argument0\npush.d 0.00000000001\nmod.d.v\nret.v\n"},
    // 1 / (-4 mod argument): a zero remainder keeps the dividend's sign
    {"mod_zero_sign", "push.d 1\npush.d -4\nconv.d.v\npush.v -15.argument0\nmod.v.v\ndiv.v.d\nret.v\n"},
    // the test of an if on a variable: conv.v.b, then the branch
    {"arg_if", "push.v -15.argument0\nconv.v.b\n" + kYesNo},
    // an element of a local array read at a local index, as it is: numbers,
    // texts and structs alike
    {"elem_copy", Value("@@NewQESArray@@", {"push.v -15.argument0\n"}) +
                      "pop.v.v local.a\npush.i.e 0\nconv.i.v\npop.v.v local.x\npush.i.e -7\npush.l.v x\nconv.v.i\n"
                      "push.v stack.a[]\npop.v.v local.y\npush.l.v y\nret.v\n"},
    // a number written at a local index over an element of every kind
    {"elem_overwrite", Value("@@NewQESArray@@", {"push.v -15.argument0\n"}) +
                           "pop.v.v local.a\npush.i.e 0\nconv.i.v\npop.v.v local.x\npush.i.e 4\nconv.i.v\n"
                           "push.i.e -7\npush.l.v x\nconv.v.i\npop.v.v stack.a[]\npush.l.v a\nret.v\n"},
    // an element at a local index read into a local: an element of every
    // kind into a local not stored before, and a number over a local of
    // every kind
    {"elem_into_local", Value("@@NewQESArray@@", {"push.v -15.argument0\n"}) + "pop.v.v local.a\n" + kIndexZero +
                            "push.i.e -7\npush.l.v x\nconv.v.i\npush.v stack.a[]\n"
                            "pop.v.v local.y\npush.l.v y\nret.v\n"},
    {"elem_over_local", kArrayOfThrees + "push.v -15.argument0\npop.v.v local.y\n" + kIndexZero +
                            "push.i.e -7\npush.l.v x\nconv.v.i\npush.v stack.a[]\n"
                            "pop.v.v local.y\npush.l.v y\nret.v\n"},
    // a local's value written into an element at a local index
    {"local_into_elem", Value("array_create", {Int(2)}) + "pop.v.v local.a\n" + kIndexZero +
                            "push.v -15.argument0\npop.v.v local.v\npush.l.v v\npush.i.e -7\npush.l.v x\nconv.v.i\n"
                            "pop.v.v stack.a[]\npush.l.v a\nret.v\n"},
    // an element copied into an element (b[y] = a[x]): of every kind, and
    // into the array it comes from as it grows
    {"elem_into_elem", Value("@@NewQESArray@@", {"push.v -15.argument0\n"}) + "pop.v.v local.a\n" +
                           Value("array_create", {Int(2)}) + "pop.v.v local.b\n" + kIndexZero +
                           "push.i.e 1\npop.v.i local.y\n" + kElementCopy + "push.l.v b\nret.v\n"},
    {"elem_into_own_growth", Value("@@NewQESArray@@", {"push.v -15.argument0\n"}) + "pop.v.v local.a\n" +
                                 "push.l.v a\npop.v.v local.b\n" + kIndexZero + "push.i.e 40\npop.v.i local.y\n" +
                                 kElementCopy + "push.i.e -7\npush.l.v y\nconv.v.i\npush.v stack.a[]\nret.v\n"},
    // built-ins of one number called with the argument, its negation and
    // NaN (0 * argument / 0): numbers take the built-in's number form, all
    // else and the numbers it raises an error for the call
    {"arg_sqrt", "push.v -15.argument0\ncall.i sqrt 1\nret.v\n"},
    {"neg_sqrt", "push.v -15.argument0\nneg.v\ncall.i sqrt 1\nret.v\n"},
    {"nan_sqrt", "push.i.e 0\npush.v -15.argument0\nmul.v.i\npush.i.e 0\ndiv.i.v\ncall.i sqrt 1\nret.v\n"},
    {"neg_abs", "push.v -15.argument0\nneg.v\ncall.i abs 1\nret.v\n"},
    {"neg_floor", "push.v -15.argument0\nneg.v\ncall.i floor 1\nret.v\n"},
    {"arg_ceil", "push.v -15.argument0\ncall.i ceil 1\nret.v\n"},
    {"arg_sqr", "push.v -15.argument0\ncall.i sqr 1\nret.v\n"},
    {"arg_sin", "push.v -15.argument0\ncall.i sin 1\nret.v\n"},
    {"arg_cos", "push.v -15.argument0\ncall.i cos 1\nret.v\n"},
    // a variable pushed and taken at once by the operation with the value
    // below it: two arguments, the argument under a number, a number under
    // the argument held by a local, and the argument under a local's number
    {"arg_times_arg", "push.v -15.argument0\npush.v -15.argument0\nmul.v.v\nret.v\n"},
    {"ten_minus_arg", "push.d 10\nconv.d.v\npush.v -15.argument0\nsub.v.v\nret.v\n"},
    {"three_over_local", "push.v -15.argument0\npop.v.v local.x\npush.d 3\nconv.d.v\npush.l.v x\ndiv.v.v\nret.v\n"},
    {"arg_plus_local", "push.i.e 2\npop.v.i local.k\npush.v -15.argument0\npush.l.v k\nadd.v.v\nret.v\n"},
    // the value below taken at once with the result of two locals (a + b * c
    // and the like): the argument over a product of numbers, and a number
    // over a quotient and a sum with the argument in a local
    {"arg_plus_product", "push.i.e 2\npop.v.i local.b\npush.i.e 3\npop.v.i local.c\npush.v -15.argument0\n"
                         "push.l.v b\npush.l.v c\nmul.v.v\nadd.v.v\nret.v\n"},
    {"ten_minus_quotient", "push.i.e 4\npop.v.i local.c\npush.v -15.argument0\npop.v.v local.b\npush.d 10\n"
                           "conv.d.v\npush.l.v b\npush.l.v c\ndiv.v.v\nsub.v.v\nret.v\n"},
    {"ten_times_sum", "push.i.e 4\npop.v.i local.c\npush.v -15.argument0\npop.v.v local.b\npush.d 10\n"
                      "conv.d.v\npush.l.v c\npush.l.v b\nadd.v.v\nmul.v.v\nret.v\n"},
    // the same with the three values on the stack: the argument as the
    // value below, and as either operand of the first operation
    {"arg_minus_stack_product", "push.v -15.argument0\npush.d 2\nconv.d.v\npush.d 3\nconv.d.v\nmul.v.v\n"
                                "sub.v.v\nret.v\n"},
    {"ten_plus_arg_over_four", "push.d 10\nconv.d.v\npush.v -15.argument0\npush.d 4\nconv.d.v\ndiv.v.v\n"
                               "add.v.v\nret.v\n"},
    {"ten_over_four_minus_arg", "push.d 10\nconv.d.v\npush.d 4\nconv.d.v\npush.v -15.argument0\nsub.v.v\n"
                                "div.v.v\nret.v\n"},
    // an operation's number stored straight into a local: over a local
    // holding the argument (every kind), and over a local not set yet
    {"product_over_local", "push.v -15.argument0\npop.v.v local.y\npush.d 2\nconv.d.v\npush.d 3\nconv.d.v\n"
                           "mul.v.v\npop.v.v local.y\npush.l.v y\nret.v\n"},
    {"arg_sum_into_local", "push.v -15.argument0\npush.v -15.argument0\nadd.v.v\npop.v.v local.y\npush.l.v y\n"
                           "ret.v\n"},
    {"arg_times_local_into_local", "push.i.e 2\npop.v.i local.k\npush.v -15.argument0\npush.l.v k\nmul.v.v\n"
                                   "pop.v.v local.y\npush.l.v y\nret.v\n"},
    {"one_plus_product_over_local", "push.v -15.argument0\npop.v.v local.y\npush.i.e 2\npop.v.i local.b\n"
                                    "push.i.e 3\npop.v.i local.c\npush.d 1\nconv.d.v\npush.l.v b\npush.l.v c\n"
                                    "mul.v.v\nadd.v.v\npop.v.v local.y\npush.l.v y\nret.v\n"},
    {"one_minus_stack_product_over_local", "push.v -15.argument0\npop.v.v local.y\npush.d 1\nconv.d.v\n"
                                           "push.d 2\nconv.d.v\npush.d 3\nconv.d.v\nmul.v.v\nsub.v.v\n"
                                           "pop.v.v local.y\npush.l.v y\nret.v\n"},
    // the argument stored into a local twice (over an unset local, then over
    // itself), an element written through the local, and the argument read
    // back: an array argument is written through or copied as the general
    // store and read decide
    {"arg_into_local_written", "push.v -15.argument0\npop.v.v local.x\npush.v -15.argument0\npop.v.v local.x\n"
                               "push.i.e 9\nconv.i.v\npush.i.e -7\npush.i.e 0\nconv.i.v\nconv.v.i\n"
                               "pop.v.v stack.x[]\npush.v -15.argument0\nret.v\n"},
};

// An argument-and-constant operation gives the same whether its value goes
// on the stack or straight into a script call.
const std::vector<std::string> kArgAddRow = {
    "number 8.50", "number 10", "int64 10", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "number 4",
    "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable",
    "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"};
const std::vector<std::string> kArgSubRow = {
    "number 2.50", "number 4", "int64 4", "number 9", "unable to convert string \"abc\" to float", "number -2",
    "DoSub :2: undefined value", "DoSub :2: illegal array use", "DoSub :2: Malformed variable",
    "DoSub :2: Malformed variable", "DoSub :2: Malformed variable", "DoSub :2: Malformed variable"};
const std::vector<std::string> kArgMulRow = {
    "number 16.50", "number 21", "int64 21", "DoMul :: Execution Error", "DoMul :: Execution Error", "number 3",
    "undefined value", "Variable is malformed", "Variable is malformed", "Variable is malformed",
    "Variable is malformed", "Variable is malformed"};
const std::vector<std::string> kArgDivRow = {
    "number 2.75", "number 3.50", "int64 3", "number 6", "unable to convert string \"abc\" to float", "number 0.50",
    "DoDiv :2: undefined value", "DoDiv :2: illegal array use", "DoDiv :2: Malformed variable",
    "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable"};

// The lines the general handlers print for each shape, one per value of
// kValues in order: the result's type and value, or the error's text.
const std::vector<std::vector<std::string>> kExpected = {
    kArgAddRow, // arg_add
    kArgSubRow, // arg_sub
    kArgMulRow, // arg_mul
    kArgDivRow, // arg_div
    // arg_div0
    {"number inf", "number inf", "DoDiv :: Divide by zero", "number inf", "unable to convert string \"abc\" to float",
     "number inf", "DoDiv :2: undefined value", "DoDiv :2: illegal array use", "DoDiv :2: Malformed variable",
     "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable"},
    // iv_add
    {"number 8.50", "number 10", "int64 10", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "number 4",
     "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable",
     "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"},
    // iv_sub
    {"number 2.50", "number 4", "int64 4", "number 9", "unable to convert string \"abc\" to float", "number -2",
     "DoSub :2: undefined value", "DoSub :2: illegal array use", "DoSub :2: Malformed variable",
     "DoSub :2: Malformed variable", "DoSub :2: Malformed variable", "DoSub :2: Malformed variable"},
    // iv_mul
    {"number 16.50", "number 21", "int64 21", "DoMul :: Execution Error", "DoMul :: Execution Error", "number 3",
     "undefined value", "Variable is malformed", "Variable is malformed", "Variable is malformed",
     "Variable is malformed", "Variable is malformed"},
    // iv_div
    {"number 2.75", "number 3.50", "int64 3", "number 6", "unable to convert string \"abc\" to float", "number 0.50",
     "DoDiv :2: undefined value", "DoDiv :2: illegal array use", "DoDiv :2: Malformed variable",
     "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable"},
    // vi_sub
    {"number -2.50", "number -4", "int64 -4", "number -9", "unable to convert string \"abc\" to float", "number 2",
     "DoSub :1: undefined value", "DoSub :1: illegal array use", "DoSub :1: Malformed variable",
     "DoSub :1: Malformed variable", "DoSub :1: Malformed variable", "DoSub :1: Malformed variable"},
    // vi_div
    {"number 0.55", "number 0.43", "int64 0", "number 0.25", "unable to convert string \"abc\" to float", "number 3",
     "DoDiv :1: undefined value", "DoDiv :1: illegal array use", "DoDiv :1: Malformed variable",
     "DoDiv :1: Malformed variable", "DoDiv :1: Malformed variable", "DoDiv :1: Malformed variable"},
    // ii_mul
    {"number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0",
     "number 0", "number 0", "number 0"},
    // iv_lt
    {"string no", "string no", "string no", "string no", "unable to convert string \"abc\" to int64", "string yes",
     "string no", "illegal array use", "string no", "string no", "string no", "string no"},
    // vi_eq
    {"string no", "string yes", "string yes", "string no", "string no", "string no", "string no", "string no",
     "string no", "string no", "string no", "string no"},
    // arg_lt_bf
    {"string yes", "string yes", "string yes", "string no", "unable to convert string \"abc\" to int64", "string yes",
     "string no", "illegal array use", "string no", "string no", "string no", "string no"},
    // arg_ge_bt
    {"string no", "string yes", "string yes", "string yes", "unable to convert string \"abc\" to int64", "string no",
     "string no", "illegal array use", "string no", "string no", "string no", "string no"},
    // arg_le_bt
    {"string yes", "string yes", "string yes", "string no", "unable to convert string \"abc\" to int64",
     "string yes", "string no", "illegal array use", "string no", "string no", "string no", "string no"},
    // arg_ne_bf
    {"string yes", "string no", "string no", "string yes", "string yes", "string yes", "string yes", "string yes",
     "string yes", "string yes", "string yes", "string yes"},
    // arg_gt_bf
    {"string no", "string yes", "string yes", "string yes", "unable to convert string \"abc\" to int64", "string no",
     "string no", "illegal array use", "string no", "string no", "string no", "string no"},
    // arg_eq_bt
    {"string no", "string yes", "string yes", "string no", "string no", "string no", "string no", "string no",
     "string no", "string no", "string no", "string no"},
    // arg_eq_eps
    {"string yes", "string no", "string no", "string no", "string no", "string no", "string no", "string no",
     "string no", "string no", "string no", "string no"},
    // local_add
    {"number 8.50", "number 10", "int64 10", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "number 4",
     "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable",
     "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"},
    // local_div
    {"number 1.38", "number 1.75", "int64 1", "number 3", "unable to convert string \"abc\" to float", "number 0.25",
     "DoDiv :2: undefined value", "DoDiv :2: illegal array use", "DoDiv :2: Malformed variable",
     "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable"},
    // local_push_sub
    {"number 2.50", "number 4", "int64 4", "number 9", "unable to convert string \"abc\" to float", "number -2",
     "DoSub :2: undefined value", "DoSub :2: illegal array use", "DoSub :2: Malformed variable",
     "DoSub :2: Malformed variable", "DoSub :2: Malformed variable", "DoSub :2: Malformed variable"},
    // local_push_mul
    {"number 13.75", "number 17.50", "number 17.50", "DoMul :: Execution Error", "DoMul :: Execution Error",
     "number 2.50", "undefined value", "Variable is malformed", "Variable is malformed", "Variable is malformed",
     "Variable is malformed", "Variable is malformed"},
    // local_eq_bf
    {"string no", "string yes", "string yes", "string no", "string no", "string no", "string no", "string no",
     "string no", "string no", "string no", "string no"},
    // local_loop
    {"number 9.50", "number 9", "int64 9", "string 12", "unable to convert string \"abc\" to int64", "number 9",
     "undefined undefined", "illegal array use", "struct ", "struct ", "struct ", "method function arg_back"},
    // local_popi
    {"number 4", "number 4", "number 4", "number 4", "number 4", "number 4", "number 4", "number 4", "number 4",
     "number 4", "number 4", "number 4"},
    // elem_read
    {"trying to index a variable which is not an array", "trying to index a variable which is not an array",
     "trying to index a variable which is not an array", "trying to index a variable which is not an array",
     "trying to index a variable which is not an array", "trying to index a variable which is not an array",
     "trying to index a variable which is not an array", "number 0",
     "trying to index a variable which is not an array", "trying to index a variable which is not an array",
     "trying to index a variable which is not an array", "trying to index a variable which is not an array"},
    // elem_write
    {"array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]",
     "array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]", "array [ 0,5 ]"},
    // elem_other
    {"Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it.",
     "Variable tester.a(100000, 1) not set before reading it."},
    // elem_index_read
    {"trying to index a variable which is not an array", "trying to index a variable which is not an array", "trying to index a variable which is not an array", "trying to index a variable which is not an array", "trying to index a variable which is not an array", "trying to index a variable which is not an array", "trying to index a variable which is not an array", "number 0", "trying to index a variable which is not an array", "trying to index a variable which is not an array", "trying to index a variable which is not an array", "trying to index a variable which is not an array"},
    // elem_index_write
    {"array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]", "array [ 0,0,0,4 ]"},
    // elem_value_write
    {"array [ 0,5.50 ]", "array [ 0,7 ]", "array [ 0,7 ]", "array [ 0,\"12\" ]", "array [ 0,\"abc\" ]",
     "array [ 0,1 ]", "array [ 0,undefined ]", "array [ 0,[ 0,0 ] ]", "array [ 0, ]", "array [ 0, ]", "array [ 0, ]",
     "array [ 0,function arg_back ]"},
    // member_read
    {"Unable to find instance for object index 5", "Unable to find instance for object index 7",
     "Unable to find instance for object index 7", "Unable to find instance for object index 12",
     "unable to convert string \"abc\" to integer", "Unable to find instance for object index 1",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.", "I32 argument is array",
     "Variable <unknown_object>.x(0, -2147483648) not set before reading it.", "number 4", "number 0",
     "Variable <unknown_object>.x(0, -2147483648) not set before reading it."},
    // member_write
    {"Unable to find any instance for object index '5' name '(null)'",
     "Unable to find any instance for object index '7' name '(null)'",
     "Unable to find any instance for object index '7' name '(null)'",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.",
     "Unable to find any instance for object index '1' name '__HVInternalObject__1'",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.", "number 9", "number 9", "number 9",
     "number 9"},
    // self_add
    {"number 8.50", "number 10", "int64 10", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "number 4",
     "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable",
     "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"},
    // self_add_arg
    {"number 11", "number 14", "int64 14", "string 1212", "string abcabc", "number 2",
     "DoAdd :1: undefined value", "DoAdd :1: illegal array use", "DoAdd :1: Malformed variable",
     "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable"},
    // self_sub_local
    {"number 4.50", "number 3", "number 3", "number -2", "unable to convert string \"abc\" to float", "number 9",
     "DoSub :1: undefined value", "DoSub :1: illegal array use", "DoSub :1: Malformed variable",
     "DoSub :1: Malformed variable", "DoSub :1: Malformed variable", "DoSub :1: Malformed variable"},
    // self_mul_self
    {"number 16.50", "number 21", "number 21", "DoMul :: Execution Error", "DoMul :: Execution Error", "number 3",
     "undefined value", "Variable is malformed", "Variable is malformed", "Variable is malformed",
     "Variable is malformed", "Variable is malformed"},
    // arg_missing
    {"undefined undefined", "undefined undefined", "undefined undefined", "undefined undefined",
     "undefined undefined", "undefined undefined", "undefined undefined", "undefined undefined",
     "undefined undefined", "undefined undefined", "undefined undefined", "undefined undefined"},
    // member_local_read
    {"Unable to find instance for object index 5", "Unable to find instance for object index 7",
     "Unable to find instance for object index 7", "Unable to find instance for object index 12",
     "unable to convert string \"abc\" to integer", "Unable to find instance for object index 1",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.", "I32 argument is array",
     "Variable <unknown_object>.x(0, -2147483648) not set before reading it.", "number 4", "number 9",
     "Variable <unknown_object>.x(0, -2147483648) not set before reading it."},
    // member_local_write
    {"Unable to find any instance for object index '5' name '(null)'",
     "Unable to find any instance for object index '7' name '(null)'",
     "Unable to find any instance for object index '7' name '(null)'",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.",
     "Unable to find any instance for object index '1' name '__HVInternalObject__1'",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.", "number 9", "number 9", "number 9",
     "number 9"},
    // member_local_add
    {"Unable to find instance for object index 5", "Unable to find instance for object index 7",
     "Unable to find instance for object index 7", "Unable to find instance for object index 12",
     "unable to convert string \"abc\" to integer", "Unable to find instance for object index 1",
     "Variable <unknown_object>.x(0, -2147483648) cannot be resolved.", "I32 argument is array",
     "Variable <unknown_object>.x(0, -2147483648) not set before reading it.", "number 7", "number 12",
     "Variable <unknown_object>.x(0, -2147483648) not set before reading it."},
    // member_local_w
    {"Unable to find any instance for object index '5' name '(null)'",
     "Unable to find any instance for object index '7' name '(null)'",
     "Unable to find any instance for object index '7' name '(null)'",
     "Variable <unknown_object>.w(100001, -2147483648) cannot be resolved.",
     "Variable <unknown_object>.w(100001, -2147483648) cannot be resolved.",
     "Unable to find any instance for object index '1' name '__HVInternalObject__1'",
     "Variable <unknown_object>.w(100001, -2147483648) cannot be resolved.",
     "Variable <unknown_object>.w(100001, -2147483648) cannot be resolved.", "number 12", "number 12", "number 12",
     "number 12"},
    // method_self
    {"number 12", "number 12", "number 12", "number 12",
     " argument 1 incorrect type (string) expecting a Number (HVKI32)", "number 12", "number 12",
     " argument 1 incorrect type (array) expecting a Number (HVKI32)",
     "Variable Object.x(0, -2147483648) not set before reading it.", "number 4", "number 12",
     "Variable function.x(0, -2147483648) not set before reading it."},
    // method_arg
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
    // method_bound
    {"number 4", "number 4", "number 4", "number 4", "number 4", "number 4", "number 4", "number 4", "number 4",
     "number 4", "number 4", "number 4"},
    // call_value
    {"number 0", "camera_set_view_mat() - wrong number of arguments",
     "camera_set_view_mat() - wrong number of arguments", "Invalid callv target #2", "Invalid callv target #2",
     "camera_create_view() - must have at least 4 arguments", "Invalid callv target #2", "Invalid callv target #2",
     "Invalid callv target #2", "Invalid callv target #2", "Invalid callv target #2", "number 1"},
    // member_call
    {"Unable to find instance for object index 5", "Unable to find instance for object index 7",
     "Unable to find instance for object index 7", "Unable to find instance for object index 12",
     "unable to convert string \"abc\" to integer", "Unable to find instance for object index 1",
     "Variable <unknown_object>.m(100005, -2147483648) cannot be resolved.", "I32 argument is array",
     "Variable <unknown_object>.m(100005, -2147483648) not set before reading it.",
     "Variable <unknown_object>.m(100005, -2147483648) not set before reading it.",
     "Variable <unknown_object>.m(100005, -2147483648) not set before reading it.",
     "Variable <unknown_object>.m(100005, -2147483648) not set before reading it."},
    // member_call_held
    {"number 0", "camera_set_view_mat() - wrong number of arguments",
     "camera_set_view_mat() - wrong number of arguments", "Invalid callv target #2", "Invalid callv target #2",
     "camera_create_view() - must have at least 4 arguments", "Invalid callv target #2", "Invalid callv target #2",
     "Invalid callv target #2", "Invalid callv target #2", "Invalid callv target #2", "number 1"},
    // member_call_none
    {"number 0", "camera_set_view_mat() - wrong number of arguments",
     "camera_set_view_mat() - wrong number of arguments", "Invalid callv target #2", "Invalid callv target #2",
     "camera_create_view() - must have at least 4 arguments", "Invalid callv target #2", "Invalid callv target #2",
     "Invalid callv target #2", "Invalid callv target #2", "Invalid callv target #2", "undefined undefined"},
    // member_call_self
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
    // local_across_calls
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
    // locals_start_unset
    std::vector<std::string>(12, "local variable y(1) not set before reading it."),
    kArgAddRow, // arg_add_call
    kArgSubRow, // arg_sub_call
    kArgMulRow, // arg_mul_call
    kArgDivRow, // arg_div_call
    // arg_rem
    {"number 2", "number 3", "int64 3", "number 6", "unable to convert string \"abc\" to float", "number 0",
     "DoRem :2: undefined value", "DoRem :2: illegal array use", "DoRem :2: Malformed variable",
     "DoRem :2: Malformed variable", "DoRem :2: Malformed variable", "DoRem :2: Malformed variable"},
    // arg_mod
    {"number 1.50", "number 1", "int64 1", "number 0", "unable to convert string \"abc\" to float", "number 1",
     "DoMod :2: undefined value", "DoMod :2: illegal array use", "DoMod :2: Malformed variable",
     "DoMod :2: Malformed variable", "DoMod :2: Malformed variable", "DoMod :2: Malformed variable"},
    // arg_rem_real
    {"number 2", "number 3", "number 3", "number 6", "unable to convert string \"abc\" to float", "number 0",
     "DoRem :2: undefined value", "DoRem :2: illegal array use", "DoRem :2: Malformed variable",
     "DoRem :2: Malformed variable", "DoRem :2: Malformed variable", "DoRem :2: Malformed variable"},
    // arg_mod_real
    {"number 0.50", "number 2", "number 2", "number 2", "unable to convert string \"abc\" to float", "number 1",
     "DoMod :2: undefined value", "DoMod :2: illegal array use", "DoMod :2: Malformed variable",
     "DoMod :2: Malformed variable", "DoMod :2: Malformed variable", "DoMod :2: Malformed variable"},
    // real_rem_arg
    {"number 1", "number 1", "int64 1", "number 0", "unable to convert string \"abc\" to float", "number 9",
     "DoRem :1: undefined value", "DoRem :1: illegal array use", "DoRem :1: Malformed variable",
     "DoRem :1: Malformed variable", "DoRem :1: Malformed variable", "DoRem :1: Malformed variable"},
    // real_mod_arg
    {"number 4", "number 2.50", "number 2.50", "number 9.50", "unable to convert string \"abc\" to float", "number 0.50",
     "DoMod :1: undefined value", "DoMod :1: illegal array use", "DoMod :1: Malformed variable",
     "DoMod :1: Malformed variable", "DoMod :1: Malformed variable", "DoMod :1: Malformed variable"},
    // var_rem_arg
    {"number -2", "number -1", "int64 -1", "number -1", "unable to convert string \"abc\" to float", "number -13",
     "DoRem :1: undefined value", "DoRem :1: illegal array use", "DoRem :1: Malformed variable",
     "DoRem :1: Malformed variable", "DoRem :1: Malformed variable", "DoRem :1: Malformed variable"},
    // var_mod_arg
    {"number -2.50", "number -6.50", "number -6.50", "number -1.50", "unable to convert string \"abc\" to float", "number -0.50",
     "DoMod :1: undefined value", "DoMod :1: illegal array use", "DoMod :1: Malformed variable",
     "DoMod :1: Malformed variable", "DoMod :1: Malformed variable", "DoMod :1: Malformed variable"},
    // arg_rem0
    {"DoRem :: Divide by zero", "DoRem :: Divide by zero", "DoRem :: Divide by zero", "DoRem :: Divide by zero",
     "unable to convert string \"abc\" to float", "DoRem :: Divide by zero",
     "DoRem :2: undefined value", "DoRem :2: illegal array use", "DoRem :2: Malformed variable",
     "DoRem :2: Malformed variable", "DoRem :2: Malformed variable", "DoRem :2: Malformed variable"},
    // arg_mod0
    {"DoMod :: Divide by zero", "DoMod :: Divide by zero", "DoMod :: Divide by zero", "DoMod :: Divide by zero",
     "unable to convert string \"abc\" to float", "DoMod :: Divide by zero",
     "DoMod :2: undefined value", "DoMod :2: illegal array use", "DoMod :2: Malformed variable",
     "DoMod :2: Malformed variable", "DoMod :2: Malformed variable", "DoMod :2: Malformed variable"},
    // mod_zero_sign
    {"number -0.25", "number -0.25", "number -0.25", "number -0.25",
     "unable to convert string \"abc\" to float", "number -inf", "DoMod :1: undefined value", "DoMod :1: illegal array use",
     "DoMod :1: Malformed variable", "DoMod :1: Malformed variable", "DoMod :1: Malformed variable", "DoMod :1: Malformed variable"},
    // arg_if
    {"string yes", "string yes", "string yes", "string yes",
     "unable to convert string \"abc\" to bool", "string yes", "string no", "DoConv :1: illegal array use",
     "string yes", "string yes", "string yes", "string yes"},
    // elem_copy
    {"number 5.50", "number 7", "int64 7", "string 12",
     "string abc", "bool 1", "undefined undefined", "array [ 0,0 ]",
     "struct ", "struct ", "struct ", "method function arg_back"},
    // elem_overwrite
    {"array [ 4 ]", "array [ 4 ]", "array [ 4 ]", "array [ 4 ]", "array [ 4 ]", "array [ 4 ]", "array [ 4 ]",
     "array [ 4 ]", "array [ 4 ]", "array [ 4 ]", "array [ 4 ]", "array [ 4 ]"},
    // elem_into_local
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
    // elem_over_local
    {"number 3", "number 3", "number 3", "number 3", "number 3", "number 3", "number 3", "number 3", "number 3",
     "number 3", "number 3", "number 3"},
    // local_into_elem
    {"array [ 5.50,0 ]", "array [ 7,0 ]", "array [ 7,0 ]", "array [ \"12\",0 ]", "array [ \"abc\",0 ]",
     "array [ 1,0 ]", "array [ undefined,0 ]", "array [ [ 0,0 ],0 ]", "array [ ,0 ]", "array [ ,0 ]", "array [ ,0 ]",
     "array [ function arg_back,0 ]"},
    // elem_into_elem
    {"array [ 0,5.50 ]", "array [ 0,7 ]", "array [ 0,7 ]", "array [ 0,\"12\" ]", "array [ 0,\"abc\" ]",
     "array [ 0,1 ]", "array [ 0,undefined ]", "array [ 0,[ 0,0 ] ]", "array [ 0, ]", "array [ 0, ]", "array [ 0, ]",
     "array [ 0,function arg_back ]"},
    // elem_into_own_growth
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
    // arg_sqrt
    {"number 2.35", "number 2.65", "number 2.65", "number 3.46",
     "sqrt argument 1 incorrect type (string) expecting a Number (HVKR)", "number 1",
     "sqrt argument 1 incorrect type (undefined) expecting a Number (HVKR)",
     "sqrt argument 1 incorrect type (array) expecting a Number (HVKR)",
     "sqrt argument 1 incorrect type (struct) expecting a Number (HVKR)",
     "sqrt argument 1 incorrect type (struct) expecting a Number (HVKR)", "number 316.23",
     "Cannot apply sqrt to NaN"},
    // neg_sqrt
    {"Cannot apply sqrt to negative number.", "Cannot apply sqrt to negative number.",
     "Cannot apply sqrt to negative number.", "Cannot apply sqrt to negative number.",
     "unable to convert string \"abc\" to float", "Cannot apply sqrt to negative number.",
     "DoNeg :1: undefined value", "DoNeg :1: illegal array use", "DoNeg :1: Malformed variable",
     "DoNeg :1: Malformed variable", "DoNeg :1: Malformed variable", "DoNeg :1: Malformed variable"},
    // nan_sqrt
    {"Cannot apply sqrt to NaN", "Cannot apply sqrt to NaN", "DoDiv :: Divide by zero",
     "unable to convert string \"\" to float", "unable to convert string \"\" to float",
     "Cannot apply sqrt to NaN", "undefined value", "illegal array use", "Variable is malformed",
     "Variable is malformed", "Variable is malformed", "Variable is malformed"},
    // neg_abs
    {"number 5.50", "number 7", "number 7", "number 12", "unable to convert string \"abc\" to float", "number 1",
     "DoNeg :1: undefined value", "DoNeg :1: illegal array use", "DoNeg :1: Malformed variable",
     "DoNeg :1: Malformed variable", "DoNeg :1: Malformed variable", "DoNeg :1: Malformed variable"},
    // neg_floor
    {"number -6", "number -7", "number -7", "number -12", "unable to convert string \"abc\" to float",
     "number -1", "DoNeg :1: undefined value", "DoNeg :1: illegal array use", "DoNeg :1: Malformed variable",
     "DoNeg :1: Malformed variable", "DoNeg :1: Malformed variable", "DoNeg :1: Malformed variable"},
    // arg_ceil
    {"number 6", "number 7", "number 7", "number 12",
     "ceil argument 1 incorrect type (string) expecting a Number (HVKR)", "number 1",
     "ceil argument 1 incorrect type (undefined) expecting a Number (HVKR)",
     "ceil argument 1 incorrect type (array) expecting a Number (HVKR)",
     "ceil argument 1 incorrect type (struct) expecting a Number (HVKR)",
     "ceil argument 1 incorrect type (struct) expecting a Number (HVKR)", "number 100001", "number NaN"},
    // arg_sqr
    {"number 30.25", "number 49", "number 49", "number 144",
     "sqr argument 1 incorrect type (string) expecting a Number (HVKR)", "number 1",
     "sqr argument 1 incorrect type (undefined) expecting a Number (HVKR)",
     "sqr argument 1 incorrect type (array) expecting a Number (HVKR)",
     "sqr argument 1 incorrect type (struct) expecting a Number (HVKR)",
     "sqr argument 1 incorrect type (struct) expecting a Number (HVKR)", "number 10000200001", "number NaN"},
    // arg_sin
    {"number -0.71", "number 0.66", "number 0.66", "number -0.54",
     "sin argument 1 incorrect type (string) expecting a Number (HVKR)", "number 0.84",
     "sin argument 1 incorrect type (undefined) expecting a Number (HVKR)",
     "sin argument 1 incorrect type (array) expecting a Number (HVKR)",
     "sin argument 1 incorrect type (struct) expecting a Number (HVKR)",
     "sin argument 1 incorrect type (struct) expecting a Number (HVKR)", "number -0.82", "number NaN"},
    // arg_cos
    {"number 0.71", "number 0.75", "number 0.75", "number 0.84",
     "cos argument 1 incorrect type (string) expecting a Number (HVKR)", "number 0.54",
     "cos argument 1 incorrect type (undefined) expecting a Number (HVKR)",
     "cos argument 1 incorrect type (array) expecting a Number (HVKR)",
     "cos argument 1 incorrect type (struct) expecting a Number (HVKR)",
     "cos argument 1 incorrect type (struct) expecting a Number (HVKR)", "number -0.57", "number NaN"},
    // arg_times_arg
    {"number 30.25", "number 49", "int64 49", "DoMul :: Execution Error", "DoMul :: Execution Error", "number 1",
     "undefined value", "illegal array use", "Variable is malformed", "Variable is malformed",
     "Variable is malformed", "Variable is malformed"},
    // ten_minus_arg
    {"number 4.50", "number 3", "number 3", "number -2", "unable to convert string \"abc\" to float", "number 9",
     "DoSub :1: undefined value", "DoSub :1: illegal array use", "DoSub :1: Malformed variable",
     "DoSub :1: Malformed variable", "DoSub :1: Malformed variable", "DoSub :1: Malformed variable"},
    // three_over_local
    {"number 0.55", "number 0.43", "number 0.43", "number 0.25", "unable to convert string \"abc\" to float",
     "number 3", "DoDiv :1: undefined value", "DoDiv :1: illegal array use", "DoDiv :1: Malformed variable",
     "DoDiv :1: Malformed variable", "DoDiv :1: Malformed variable", "DoDiv :1: Malformed variable"},
    // arg_plus_local
    {"number 7.50", "number 9", "number 9", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "number 3",
     "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable",
     "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"},    // arg_plus_product
    {"number 11.50", "number 13", "number 13", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "number 7",
     "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable",
     "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"},
    // ten_minus_quotient
    {"number 8.62", "number 8.25", "number 8.25", "number 7", "unable to convert string \"abc\" to float",
     "number 9.75", "DoDiv :2: undefined value", "DoDiv :2: illegal array use", "DoDiv :2: Malformed variable",
     "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable"},
    // ten_times_sum
    {"number 95", "number 110", "number 110", "number 160", "unable to convert string \"abc\" to float",
     "number 50", "DoAdd :1: undefined value", "DoAdd :1: illegal array use", "DoAdd :1: Malformed variable",
     "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable"},
    // arg_minus_stack_product
    {"number -0.50", "number 1", "number 1", "number 6", "unable to convert string \"abc\" to float", "number -5",
     "DoSub :2: undefined value", "DoSub :2: illegal array use", "DoSub :2: Malformed variable",
     "DoSub :2: Malformed variable", "DoSub :2: Malformed variable", "DoSub :2: Malformed variable"},
    // ten_plus_arg_over_four
    {"number 11.38", "number 11.75", "number 11.75", "number 13", "unable to convert string \"abc\" to float",
     "number 10.25", "DoDiv :2: undefined value", "DoDiv :2: illegal array use", "DoDiv :2: Malformed variable",
     "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable", "DoDiv :2: Malformed variable"},
    // ten_over_four_minus_arg
    {"number -6.67", "number -3.33", "number -3.33", "number -1.25", "unable to convert string \"abc\" to float",
     "number 3.33", "DoSub :1: undefined value", "DoSub :1: illegal array use", "DoSub :1: Malformed variable",
     "DoSub :1: Malformed variable", "DoSub :1: Malformed variable", "DoSub :1: Malformed variable"},
    // product_over_local
    std::vector<std::string>(12, "number 6"),
    // arg_sum_into_local
    {"number 11", "number 14", "int64 14", "string 1212", "string abcabc", "number 2", "DoAdd :1: undefined value",
     "DoAdd :1: illegal array use", "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable",
     "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable"},
    // arg_times_local_into_local
    {"number 11", "number 14", "number 14", "DoMul :: Execution Error", "DoMul :: Execution Error", "number 2",
     "undefined value", "Variable is malformed", "Variable is malformed", "Variable is malformed",
     "Variable is malformed", "Variable is malformed"},
    // one_plus_product_over_local
    std::vector<std::string>(12, "number 7"),
    // one_minus_stack_product_over_local
    std::vector<std::string>(12, "number -5"),
    // arg_into_local_written
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 9,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
};

// Calls of built-ins that have no number form, which the fast loop makes
// with their arguments in place: a predicate, a text made, two arguments, a
// conversion that raises errors, a built-in that runs a script, the
// argument kept in a local across a call, and a call over a 4-byte item
// (the arguments then not 8-byte aligned).
const std::vector<Shape> kBuiltinCallShapes = {
    {"arg_is_struct", "push.v -15.argument0\ncall.i is_struct 1\nret.v\n"},
    {"arg_string", "push.v -15.argument0\ncall.i string 1\nret.v\n"},
    {"arg_max", "push.i.e 3\nconv.i.v\npush.v -15.argument0\ncall.i max 2\nret.v\n"},
    {"arg_real", "push.v -15.argument0\ncall.i real 1\nret.v\n"},
    {"arg_through_script", "push.v -15.argument0\npush.i 100002\nconv.i.v\ncall.i script_execute 2\nret.v\n"},
    {"local_kept_across_call", "push.v -15.argument0\npop.v.v local.y\npush.l.v y\ncall.i string 1\n"
                               "pop.v.v local.z\npush.l.v y\nret.v\n"},
    {"over_int_item", "push.i.e 1\npush.v -15.argument0\ncall.i typeof 1\npop.v.v local.y\npopz.i\n"
                      "push.l.v y\nret.v\n"},
};

const std::vector<std::vector<std::string>> kBuiltinCallExpected = {
    // arg_is_struct
    {"number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 1",
     "number 1", "number 0", "number 1"},
    // arg_string
    {"string 5.50", "string 7", "string 7", "string 12", "string abc", "string 1", "string undefined",
     "string [ 0,0 ]", "string ", "string ", "string ", "string function arg_back"},
    // arg_max
    {"number 5.50", "number 7", "int64 7", "string 12",
     "max argument 1 incorrect type (string) expecting a Number (HVKR)", "number 3",
     "max argument 1 incorrect type (undefined) expecting a Number (HVKR)",
     "max argument 1 incorrect type (array) expecting a Number (HVKR)",
     "max argument 1 incorrect type (struct) expecting a Number (HVKR)",
     "max argument 1 incorrect type (struct) expecting a Number (HVKR)", "struct ", "method function arg_back"},
    // arg_real
    {"number 5.50", "number 7", "number 7", "number 12", "unable to convert string \"abc\" to number", "number 1",
     "REAL argument incorrect type undefined", "REAL argument incorrect type array", "number 0", "number 0",
     "number 100001", "number NaN"},
    // arg_through_script
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
    // local_kept_across_call
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function arg_back"},
    // over_int_item
    {"string number", "string number", "string int64", "string string", "string string", "string bool",
     "string undefined", "string array", "string struct", "string struct", "string struct", "string method"},
};

// Built-ins of one argument that read only its kind (the type predicates)
// or an array's length, which the fast loop answers without a call: every
// kind of value, a made array and text released after the answer, an
// argument array_length refuses (its result then undefined), and a call
// over a 4-byte item.
const std::vector<Shape> kValueFormShapes = {
    {"arg_is_real", "push.v -15.argument0\ncall.i is_real 1\nret.v\n"},
    {"arg_is_bool", "push.v -15.argument0\ncall.i is_bool 1\nret.v\n"},
    {"arg_is_string", "push.v -15.argument0\ncall.i is_string 1\nret.v\n"},
    {"arg_is_array", "push.v -15.argument0\ncall.i is_array 1\nret.v\n"},
    {"arg_is_ptr", "push.v -15.argument0\ncall.i is_ptr 1\nret.v\n"},
    {"arg_is_undefined", "push.v -15.argument0\ncall.i is_undefined 1\nret.v\n"},
    {"arg_is_int32", "push.v -15.argument0\ncall.i is_int32 1\nret.v\n"},
    {"arg_is_int64", "push.v -15.argument0\ncall.i is_int64 1\nret.v\n"},
    {"arg_is_numeric", "push.v -15.argument0\ncall.i is_numeric 1\nret.v\n"},
    {"arg_array_length", "push.v -15.argument0\ncall.i array_length 1\nret.v\n"},
    {"made_text_is_string", "push.v -15.argument0\ncall.i string 1\ncall.i is_string 1\nret.v\n"},
    {"made_array_length", "push.v -15.argument0\npush.i.e 3\nconv.i.v\ncall.i array_create 2\n"
                          "call.i array_length 1\nret.v\n"},
    {"over_int_item_is_struct", "push.i.e 1\npush.v -15.argument0\ncall.i is_struct 1\npop.v.v local.y\n"
                                "popz.i\npush.l.v y\nret.v\n"},
};

const std::vector<std::vector<std::string>> kValueFormExpected = {
    // arg_is_real
    {"number 1", "number 1", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0"},
    // arg_is_bool
    {"number 0", "number 0", "number 0", "number 0", "number 0", "number 1", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0"},
    // arg_is_string
    {"number 0", "number 0", "number 0", "number 1", "number 1", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0"},
    // arg_is_array
    {"number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 1", "number 0", "number 0", "number 0", "number 0"},
    // arg_is_ptr
    std::vector<std::string>(12, "number 0"),
    // arg_is_undefined
    {"number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 1", "number 0", "number 0", "number 0", "number 0", "number 0"},
    // arg_is_int32
    std::vector<std::string>(12, "number 0"),
    // arg_is_int64
    {"number 0", "number 0", "number 1", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0"},
    // arg_is_numeric
    {"number 1", "number 1", "number 1", "number 0", "number 0", "number 1", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0"},
    // arg_array_length
    {"undefined undefined", "undefined undefined", "undefined undefined", "undefined undefined",
     "undefined undefined", "undefined undefined", "undefined undefined", "number 2", "undefined undefined",
     "undefined undefined", "undefined undefined", "undefined undefined"},
    // made_text_is_string
    std::vector<std::string>(12, "number 1"),
    // made_array_length
    std::vector<std::string>(12, "number 3"),
    // over_int_item_is_struct
    {"number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 0", "number 1", "number 1", "number 0", "number 1"},
};

// A game that tries each of `shapes` on every value of kValues.
GameBuilder ShapesGame(const std::vector<Shape>& shapes = kShapes)
{
    GameBuilder b;
    b.AddCode("qes_Script_nothing", "exit.i\n");
    b.AddScript("nothing", "qes_Script_nothing");
    for (const Shape& s : kHelpers) {
        b.AddCode(std::string("qes_Script_") + s.name, s.body, 1, 1);
        b.AddScript(s.name, std::string("qes_Script_") + s.name);
    }
    const std::string create = TryShapes(b, shapes, kValues) + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    return b;
}

TEST(InterpreterShapesEndToEnd, CompiledShapesGiveTheGeneralHandlersResultsOverEveryValueKind)
{
    GameBuilder b = ShapesGame();
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), ShapesOutput(kShapes, kExpected));
}

TEST(InterpreterShapesEndToEnd, WithTheFastPathsOffTheShapesGiveTheSameResults)
{
    GameBuilder b = ShapesGame();
    const RunnerResult r = RunGame(b, "-nofastpaths");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), ShapesOutput(kShapes, kExpected));
}

// The element runs with an index local of every kind but those whose
// number is an address (a struct's or an instance's), which no two runs share,
// then a negative index, one that truncates to 0, and the numbers whose index
// converts to -2147483648 (NaN, 4294967297, 2^31 and -2147483648 itself),
// which are out of range like any other and never name the whole array.
const std::vector<Shape> kIndexShapes = {
    {"elem_at_arg_into_local", kArrayOfThrees + "push.v -15.argument0\npop.v.v local.x\n"
                                   "push.i.e 0\npop.v.i local.y\npush.i.e -7\npush.l.v x\nconv.v.i\n"
                                   "push.v stack.a[]\npop.v.v local.y\npush.l.v y\nret.v\n"},
    {"local_into_elem_at_arg", Value("array_create", {Int(8)}) + "pop.v.v local.a\n"
                                   "push.v -15.argument0\npop.v.v local.x\npush.i.e 9\npop.v.i local.v\n"
                                   "push.l.v v\npush.i.e -7\npush.l.v x\nconv.v.i\npop.v.v stack.a[]\n"
                                   "push.l.v a\nret.v\n"},
    {"elem_into_elem_at_arg", kArrayOfThrees + Value("array_create", {Int(8)}) + "pop.v.v local.b\n" + kIndexZero +
                                  "push.v -15.argument0\npop.v.v local.y\n" + kElementCopy + "push.l.v b\nret.v\n"},
};

const std::string kOutsideRead =
    "Push :: Execution Error - Variable Index [-2147483648] out of range [8] - -7.a(100000,-2147483648)";
const std::string kOutsideWriteA =
    "Pop :: Execution Error - Variable Index [-2147483648] out of range [8] - -7.a(100000,-2147483648)";
const std::string kOutsideWriteB =
    "Pop :: Execution Error - Variable Index [-2147483648] out of range [8] - -7.b(100002,-2147483648)";

const std::vector<std::vector<std::string>> kIndexExpected = {
    // elem_at_arg_into_local
    {"number 3", "number 3", "number 3",
     "Push :: Execution Error - Variable Index [12] out of range [8] - -7.a(100000,12)",
     "unable to convert string \"abc\" to int64", "number 3", "DoConv :1: illegal undefined/null use",
     "DoConv :1: illegal array use", "Push :: Execution Error - Variable Index [-1] out of range [8] - -7.a(100000,-1)",
     "number 3", kOutsideRead, kOutsideRead, kOutsideRead, kOutsideRead},
    // local_into_elem_at_arg
    {"array [ 0,0,0,0,0,9,0,0 ]", "array [ 0,0,0,0,0,0,0,9 ]", "array [ 0,0,0,0,0,0,0,9 ]",
     "array [ 0,0,0,0,0,0,0,0,0,0,0,0,9 ]", "unable to convert string \"abc\" to int64", "array [ 0,9,0,0,0,0,0,0 ]",
     "DoConv :1: illegal undefined/null use", "DoConv :1: illegal array use",
     "Pop :: Execution Error - Variable Index [-1] out of range [8] - -7.a(100000,-1)", "array [ 9,0,0,0,0,0,0,0 ]",
     kOutsideWriteA, kOutsideWriteA, kOutsideWriteA, kOutsideWriteA},
    // elem_into_elem_at_arg
    {"array [ 0,0,0,0,0,3,0,0 ]", "array [ 0,0,0,0,0,0,0,3 ]", "array [ 0,0,0,0,0,0,0,3 ]",
     "array [ 0,0,0,0,0,0,0,0,0,0,0,0,3 ]", "unable to convert string \"abc\" to int64", "array [ 0,3,0,0,0,0,0,0 ]",
     "DoConv :1: illegal undefined/null use", "DoConv :1: illegal array use",
     "Pop :: Execution Error - Variable Index [-1] out of range [8] - -7.b(100002,-1)", "array [ 3,0,0,0,0,0,0,0 ]",
     kOutsideWriteB, kOutsideWriteB, kOutsideWriteB, kOutsideWriteB},
};

// A game that tries each of `shapes` on every one of `values`, without the helpers.
GameBuilder IndexGame(const std::vector<Shape>& shapes, const std::vector<std::string>& values)
{
    GameBuilder b;
    b.AddCode("qes_Script_nothing", "exit.i\n");
    b.AddScript("nothing", "qes_Script_nothing");
    const std::string create = TryShapes(b, shapes, values) + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    return b;
}

TEST(InterpreterShapesEndToEnd, BuiltinCallsGiveTheGeneralHandlersResultsEitherWay)
{
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b = ShapesGame(kBuiltinCallShapes);
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(kBuiltinCallShapes, kBuiltinCallExpected)) << arguments;
    }
}
TEST(InterpreterShapesEndToEnd, TypePredicatesAndArrayLengthGiveTheGeneralHandlersResultsEitherWay)
{
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b = ShapesGame(kValueFormShapes);
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(kValueFormShapes, kValueFormExpected)) << arguments;
    }
}

TEST(InterpreterShapesEndToEnd, ElementRunsAtAnIndexOfEveryKindGiveTheGeneralHandlersResultsEitherWay)
{
    std::vector<std::string> values(kValues.begin(), kValues.begin() + 8);
    values.insert(values.end(), {Real("-1"), Real("-0.5"), Real("nan"), Real("4294967297"), Real("2147483648"),
                                 Real("-2147483648")});
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b = IndexGame(kIndexShapes, values);
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(kIndexShapes, kIndexExpected)) << arguments;
    }
}

// The index forms beside the plain element: an element read and written
// through a keyed target (instance type -10), an element of an element
// (pushaf, pushac and popaf) at the outer and at the inner index, each also
// updated in place (+= 1; a keyed or plain element's index and target kept
// by dup and the new value moved below them by dup's swap form), and the
// accessor built-ins compiled code calls for one and two
// dimensions. Each takes its index from argument0: a whole number, then the
// numbers that convert to -2147483648 (NaN, 4294967297, 2^31 and
// -2147483648 itself), which are out of range like any other index and
// never stand for the whole array.
const std::string kGrid = Value("array_create", {Int(8), Int(3)}) + Value("array_create", {Int(8), Int(3)}) +
                          "call.i @@NewQESArray@@ 2\npop.v.v local.g\n";
const std::string kArgIndex = "push.v -15.argument0\nconv.v.i\n";
// g[i][j] += 1 with i and j pushed by `i` and `j`: the element read through
// pushaf, then written through pushac and popaf.
std::string GridAdd(const std::string& i, const std::string& j)
{
    return "push.l.v g\n" + i + "pushaf.e\n" + j + "pushaf.e\npush.i.e 1\nadd.i.v\npush.v local.g\n" + i +
           "pushac.e\n" + j + "popaf.e\npush.l.v g\nret.v\n";
}

const std::vector<Shape> kIndexFormShapes = {
    {"keyed_read", kArrayOfThrees + "push.v -15.argument0\npush.l.v a\npush.v -10.a\nret.v\n"},
    {"keyed_write", kArrayOfThrees + "push.i.e 9\nconv.i.v\npush.v -15.argument0\npush.l.v a\n"
                                     "pop.v.v -10.a\npush.l.v a\nret.v\n"},
    {"keyed_add", kArrayOfThrees + "push.v -15.argument0\npush.l.v a\ndup.v 1\npush.v -10.a\npush.i.e 1\n"
                                   "add.i.v\ndup.v " + std::to_string(0x8000 | 2 << 11 | 1) +
                                   "\npop.v.v -10.a\npush.l.v a\nret.v\n"},
    {"grid_read_outer", kGrid + "push.l.v g\n" + kArgIndex + "pushaf.e\npush.i.e 1\npushaf.e\nret.v\n"},
    {"grid_read_inner", kGrid + "push.l.v g\npush.i.e 1\npushaf.e\n" + kArgIndex + "pushaf.e\nret.v\n"},
    {"grid_write_outer", kGrid + "push.i.e 9\nconv.i.v\npush.v local.g\n" + kArgIndex +
                             "pushac.e\npush.i.e 1\npopaf.e\npush.l.v g\nret.v\n"},
    {"grid_write_inner", kGrid + "push.i.e 9\nconv.i.v\npush.v local.g\npush.i.e 1\npushac.e\n" + kArgIndex +
                             "popaf.e\npush.l.v g\nret.v\n"},
    {"grid_add_outer", kGrid + GridAdd(kArgIndex, "push.i.e 1\n")},
    {"grid_add_inner", kGrid + GridAdd("push.i.e 1\n", kArgIndex)},
    {"elem_add", kArrayOfThrees + "push.i.e -7\n" + kArgIndex + "dup.i 1\npush.v stack.a[]\npush.i.e 1\n"
                                  "add.i.v\ndup.i " + std::to_string(0x8000 | 2 << 11 | 4) +
                                  "\npop.v.v stack.a[]\npush.l.v a\nret.v\n"},
    {"get_builtin", kArrayOfThrees + Value("array_get", {"push.l.v a\n", "push.v -15.argument0\n"}) + "ret.v\n"},
    {"set_pre_builtin", kArrayOfThrees +
                            Value("array_set_pre", {"push.l.v a\n", "push.v -15.argument0\n", Int(9)}) + "ret.v\n"},
    {"set_post_builtin", kArrayOfThrees +
                             Value("array_set_post", {"push.l.v a\n", "push.v -15.argument0\n", Int(9)}) + "ret.v\n"},
    {"get_2d_builtin", kGrid + Value("array_get_2D", {"push.l.v g\n", Int(1), "push.v -15.argument0\n"}) + "ret.v\n"},
    {"set_2d_builtin", kGrid + Call("array_set_2D", {"push.l.v g\n", "push.v -15.argument0\n", Int(1), Int(9)}) +
                           "push.l.v g\nret.v\n"},
    {"set_2d_pre_builtin",
     kGrid + Value("array_set_2D_pre", {"push.l.v g\n", Int(1), "push.v -15.argument0\n", Int(9)}) + "ret.v\n"},
    {"set_2d_post_builtin",
     kGrid + Value("array_set_2D_post", {"push.l.v g\n", Int(1), "push.v -15.argument0\n", Int(9)}) + "ret.v\n"},
};

const std::string kKeyedRead =
    "Push :: Execution Error - Variable Index [-2147483648] out of range [8] - -10.a(100000,-2147483648)";
const std::string kKeyedWrite =
    "Pop :: Execution Error - Variable Index [-2147483648] out of range [8] - -10.a(100000,-2147483648)";
const std::string kOuterOutside = "Variable Index [-2147483648] out of range [2]";
const std::string kInnerOutside = "Variable Index [-2147483648] out of range [8]";
const std::string kGridRowOne = "array [ [ 3,3,3,3,3,3,3,3 ],[ 3,9,3,3,3,3,3,3 ] ]";

// The accessor built-ins take their index as the built-ins take an int32
// argument: NaN as 0 and 4294967297 as 1, 2^31 as -2147483648.
const std::vector<std::vector<std::string>> kIndexFormExpected = {
    // keyed_read
    {"number 3", kKeyedRead, kKeyedRead, kKeyedRead, kKeyedRead},
    // keyed_write
    {"array [ 3,9,3,3,3,3,3,3 ]", kKeyedWrite, kKeyedWrite, kKeyedWrite, kKeyedWrite},
    // keyed_add: the read fails first
    {"array [ 3,4,3,3,3,3,3,3 ]", kKeyedRead, kKeyedRead, kKeyedRead, kKeyedRead},
    // grid_read_outer, grid_read_inner
    {"number 3", kOuterOutside, kOuterOutside, kOuterOutside, kOuterOutside},
    {"number 3", kInnerOutside, kInnerOutside, kInnerOutside, kInnerOutside},
    // grid_write_outer, grid_write_inner
    {kGridRowOne, kOuterOutside, kOuterOutside, kOuterOutside, kOuterOutside},
    {kGridRowOne, kInnerOutside, kInnerOutside, kInnerOutside, kInnerOutside},
    // grid_add_outer, grid_add_inner
    {"array [ [ 3,3,3,3,3,3,3,3 ],[ 3,4,3,3,3,3,3,3 ] ]", kOuterOutside, kOuterOutside, kOuterOutside,
     kOuterOutside},
    {"array [ [ 3,3,3,3,3,3,3,3 ],[ 3,4,3,3,3,3,3,3 ] ]", kInnerOutside, kInnerOutside, kInnerOutside,
     kInnerOutside},
    // elem_add
    {"array [ 3,4,3,3,3,3,3,3 ]", kOutsideRead, kOutsideRead, kOutsideRead, kOutsideRead},
    // get_builtin
    {"number 3", "number 3", "number 3", "array_get :: Index [-2147483648] out of range [8]",
     "array_get :: Index [-2147483648] out of range [8]"},
    // set_pre_builtin
    {"number 9", "number 9", "number 9", "array_set_pre :: variable Index [-2147483648] out of range [8]",
     "array_set_pre :: variable Index [-2147483648] out of range [8]"},
    // set_post_builtin
    {"number 3", "number 3", "number 3", "array_set_post :: variable Index [-2147483648] out of range [8]",
     "array_set_post :: variable Index [-2147483648] out of range [8]"},
    // get_2d_builtin
    {"number 3", "number 3", "number 3", "array_get_2d :: variable Index [-2147483648] out of range [8]",
     "array_get_2d :: variable Index [-2147483648] out of range [8]"},
    // set_2d_builtin
    {kGridRowOne, "array [ [ 3,9,3,3,3,3,3,3 ],[ 3,3,3,3,3,3,3,3 ] ]", kGridRowOne,
     "array_set_2D :: first referenced entry is not an array",
     "array_set_2D :: first referenced entry is not an array"},
    // set_2d_pre_builtin
    {"number 9", "number 9", "number 9", "array_set_2d_pre :: variable Index [-2147483648] out of range [8]",
     "array_set_2d_pre :: variable Index [-2147483648] out of range [8]"},
    // set_2d_post_builtin
    {"number 3", "number 3", "number 3", "array_set_2d_post :: variable Index [-2147483648] out of range [8]",
     "array_set_2d_post :: variable Index [-2147483648] out of range [8]"},
};

TEST(InterpreterShapesEndToEnd, KeyedAndNestedElementsAtIndexesOutsideTheRangeGiveTheGeneralHandlersResultsEitherWay)
{
    const std::vector<std::string> values = {Real("1"), Real("nan"), Real("4294967297"), Real("2147483648"),
                                             Real("-2147483648")};
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b = IndexGame(kIndexFormShapes, values);
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(kIndexFormShapes, kIndexFormExpected)) << arguments;
    }
}

// An element of every kind read at a local index into a local that held a
// number: a = array_create(8, 3); a[0] = argument0; y = a[x] with x = 0.
const std::vector<Shape> kElementKindShapes = {
    {"elem_of_kind_into_local", kArrayOfThrees + "push.v -15.argument0\npop.v.v local.v\n" + kIndexZero +
                                    "push.l.v v\npush.i.e -7\npush.l.v x\nconv.v.i\npop.v.v stack.a[]\n"
                                    "push.i.e 0\npop.v.i local.y\npush.i.e -7\npush.l.v x\nconv.v.i\n"
                                    "push.v stack.a[]\npop.v.v local.y\npush.l.v y\nret.v\n"},
};

const std::vector<std::vector<std::string>> kElementKindExpected = {
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined", "array [ 0,0 ]",
     "struct ", "struct ", "struct ", "method function arg_back"},
};

TEST(InterpreterShapesEndToEnd, ElementsOfEveryKindReadIntoALocalGiveTheGeneralHandlersResultsEitherWay)
{
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b = ShapesGame(kElementKindShapes);
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(kElementKindShapes, kElementKindExpected)) << arguments;
    }
}

// Shapes on which the fast run loop and the general one once disagreed, as
// the differential fuzzer met them; each is tried on 0, with the fast paths
// on and off.
const std::vector<Shape> kFoundShapes = {
    // a store into element -1 of a local
    {"local_elem_negative", "push.i.e 3\nconv.i.v\npush.i.e -1\npop.v.v local.a[]\npush.l.v a\nret.v\n"},
    // g = [[arg]]; g[0][grow()] = 7, where grow() makes g[40][0] = 1 and
    // returns 0: the element pushac made addressable is written after g grew
    {"arrays_grown_between", "push.v -15.argument0\ncall.i @@NewQESArray@@ 1\ncall.i @@NewQESArray@@ 1\n"
                             "pop.v.v self.g\npush.i.e 7\nconv.i.v\npush.v self.g\npush.i.e 0\npushac.e\n"
                             "call.i grow 0\nconv.v.i\npopaf.e\npush.v self.g\npush.i.e 0\npushaf.e\n"
                             "push.i.e 0\npushaf.e\nret.v\n"},
};

const std::vector<std::vector<std::string>> kFoundExpected = {
    // local_elem_negative
    {"Pop :: Execution Error - Variable Index [-1] out of range [0] - -7.a(100000,-1)"},
    // arrays_grown_between
    {"number 7"},
};

// grow(): g[40][0] = 1, returning 0.
const std::string kGrow = "push.i.e 1\nconv.i.v\npush.v self.g\npush.i.e 40\npushac.e\npush.i.e 0\npopaf.e\n"
                          "push.i.e 0\nconv.i.v\nret.v\n";

TEST(InterpreterShapesEndToEnd, ShapesTheFuzzerFoundGiveTheGeneralHandlersResultsEitherWay)
{
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b;
        const std::string create = TryShapes(b, kFoundShapes, {Int(0)}) + GameEnd(0) + "exit.i\n";
        b.AddCode("qes_Script_grow", kGrow);
        b.AddScript("grow", "qes_Script_grow");
        b.AddCode("qes_Object_tester_Create_0", create, 4);
        AddTesterRoom(b, "qes_Object_tester_Create_0");
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(kFoundShapes, kFoundExpected)) << arguments;
    }
}

// A struct literal of members a0, a1, ... holding 0, 1, ..., added in
// that order or the reverse.
std::string CountedMembers(int count, bool reversed)
{
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        const int k = reversed ? count - 1 - i : i;
        args.push_back(Text("a" + std::to_string(k)));
        args.push_back(Int(k));
    }
    return Value("@@NewObject@@", args);
}

// Four structs whose members lie at other places of their maps: p0 = a0 ..
// a7, p1 = a19 .. a0 (added in the reverse order, a larger map), p2 = a0 ..
// a7 with a3 removed and added back as 30, p3 = a7, a5, a3, a0 (a small
// map).
// Eight times over: t += the text of p0.a0, p0.a3, p0.a5 and p0.a7 each
// with a comma, p0.a3 += 100, and the structs rotate (p0 = p1, p1 = p2,
// p2 = p3, p3 = p0). Each read and the write is one site meeting the four
// structs in turn.
std::string RotatingStructs()
{
    std::string code = CountedMembers(8, false) + "pop.v.v local.p0\n" + CountedMembers(20, true) +
                       "pop.v.v local.p1\n" + CountedMembers(8, false) + "pop.v.v local.p2\n" +
                       Value("variable_struct_remove", {"push.l.v p2\n", Text("a3")}) + "popz.v\n" +
                       "push.i.e 30\nconv.i.v\npush.l.v p2\npop.v.v stacktop.a3\n" +
                       Value("@@NewObject@@", {Text("a7"), Int(7), Text("a5"), Int(5), Text("a3"), Int(3), Text("a0"), Int(0)}) +
                       "pop.v.v local.p3\n"
                       "push.s \"\"\nconv.s.v\npop.v.v local.t\npush.i.e 0\npop.v.i local.i\nagain:\n";
    for (const char* member : {"a0", "a3", "a5", "a7"})
        code += std::string("push.l.v t\npush.l.v p0\npush.v stacktop.") + member +
                "\ncall.i string 1\nadd.v.v\npush.s \",\"\nconv.s.v\nadd.v.v\npop.v.v local.t\n";
    code += "push.l.v p0\npush.v stacktop.a3\npush.i.e 100\nadd.i.v\npush.l.v p0\npop.v.v stacktop.a3\n"
            "push.l.v p0\npop.v.v local.q\npush.l.v p1\npop.v.v local.p0\npush.l.v p2\npop.v.v local.p1\n"
            "push.l.v p3\npop.v.v local.p2\npush.l.v q\npop.v.v local.p3\n"
            "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v i\npush.i.e 8\nset.i.v lt\nbt again\n"
            "push.l.v t\nret.v\n";
    return code;
}

// { a0 : <a0>, a1 : <a1>, a2 : <a2> }, each member's value pushed by its code.
std::string ThreeMembers(const std::string& a0, const std::string& a1, const std::string& a2)
{
    return Value("@@NewObject@@", {Text("a0"), a0, Text("a1"), a1, Text("a2"), a2});
}

// Six structs of members a0, a1 and a2, most of them made alike: one literal
// makes p0 .. p5 = { a0 : i, a1 : 10 i + 1, a2 : 100 i + 2 } for i = 0 .. 5
// in a loop, then p1 is replaced by { } given a0 = 70, a1 = 71 and a2 = 72
// one by one, p2 gains a3 = 7, and p3 loses a1 and gets it back as 31.
// Twelve times over: at the seventh time p0 becomes { a0 : 60, a1 : 61,
// a2 : 62 } of another literal of the same members; t += the text of
// p0.a0, p0.a1 and p0.a2 each with a comma, p0.a1 += 100, and the structs
// rotate (p0 = p1, ..., p5 = p0). Then the names of p2 and p3 in their
// order. Each read and the write is one site meeting the structs in turn.
std::string AlikeStructs()
{
    std::string code = "push.i.e 0\nconv.i.v\npop.v.v local.p0\n";
    for (const char* p : {"p1", "p2", "p3", "p4", "p5"}) code += "push.l.v p0\npop.v.v local." + std::string(p) + "\n";
    code += "push.i.e 0\npop.v.i local.i\nmake:\n" +
            ThreeMembers("push.l.v i\n", "push.l.v i\npush.i.e 10\nmul.i.v\npush.i.e 1\nadd.i.v\n",
                         "push.l.v i\npush.i 100\nmul.i.v\npush.i.e 2\nadd.i.v\n") +
            "pop.v.v local.q\npush.l.v p1\npop.v.v local.p0\npush.l.v p2\npop.v.v local.p1\n"
            "push.l.v p3\npop.v.v local.p2\npush.l.v p4\npop.v.v local.p3\npush.l.v p5\npop.v.v local.p4\n"
            "push.l.v q\npop.v.v local.p5\n"
            "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v i\npush.i.e 6\nset.i.v lt\nbt make\n"
            "call.i @@NewObject@@ 0\npop.v.v local.p1\n";
    for (const char* member : {"a0", "a1", "a2"})
        code += "push.i.e 7" + std::string(member + 1) + "\nconv.i.v\npush.l.v p1\npop.v.v stacktop." + member + "\n";
    code += "push.i.e 7\nconv.i.v\npush.l.v p2\npop.v.v stacktop.a3\n" +
            Value("variable_struct_remove", {"push.l.v p3\n", Text("a1")}) + "popz.v\n" +
            "push.i.e 31\nconv.i.v\npush.l.v p3\npop.v.v stacktop.a1\n"
            "push.s \"\"\nconv.s.v\npop.v.v local.t\npush.i.e 0\npop.v.i local.k\nagain:\n"
            "push.l.v k\npush.i.e 6\nset.i.v eq\nbf same\n" +
            ThreeMembers(Int(60), Int(61), Int(62)) + "pop.v.v local.p0\nsame:\n";
    for (const char* member : {"a0", "a1", "a2"})
        code += std::string("push.l.v t\npush.l.v p0\npush.v stacktop.") + member +
                "\ncall.i string 1\nadd.v.v\npush.s \",\"\nconv.s.v\nadd.v.v\npop.v.v local.t\n";
    code += "push.l.v p0\npush.v stacktop.a1\npush.i.e 100\nadd.i.v\npush.l.v p0\npop.v.v stacktop.a1\n"
            "push.l.v p0\npop.v.v local.q\npush.l.v p1\npop.v.v local.p0\npush.l.v p2\npop.v.v local.p1\n"
            "push.l.v p3\npop.v.v local.p2\npush.l.v p4\npop.v.v local.p3\npush.l.v p5\npop.v.v local.p4\n"
            "push.l.v q\npop.v.v local.p5\n"
            "push.l.v k\npush.i.e 1\nadd.i.v\npop.v.v local.k\npush.l.v k\npush.i.e 12\nset.i.v lt\nbt again\n"
            "push.l.v t\n" +
            Value("string", {Value("variable_struct_get_names", {"push.l.v p2\n"})}) + "add.v.v\n" +
            Value("string", {Value("variable_struct_get_names", {"push.l.v p3\n"})}) + "add.v.v\nret.v\n";
    return code;
}

// Four structs of members a0 .. a6 made alike by one literal whose map
// grows as the members go in: p0 .. p3 = { a0 : 10 i, a1 : 10 i + 1, ...,
// a6 : 10 i + 6 } for i = 0 .. 3 in a loop, then p1 gains a7 = 7 and p2
// loses a2 and gets it back as 22. Eight times over: t += the text of
// p0.a0, p0.a3 and p0.a6 each with a comma, p0.a3 += 100, and the structs
// rotate (p0 = p1, ..., p3 = p0). Each read and the write is one site
// meeting the structs in turn.
std::string GrownStructs()
{
    std::vector<std::string> args;
    for (int k = 0; k < 7; ++k) {
        args.push_back(Text("a" + std::to_string(k)));
        args.push_back("push.l.v i\npush.i.e 10\nmul.i.v\npush.i.e " + std::to_string(k) + "\nadd.i.v\n");
    }
    std::string code = "push.i.e 0\nconv.i.v\npop.v.v local.p0\n";
    for (const char* p : {"p1", "p2", "p3"}) code += "push.l.v p0\npop.v.v local." + std::string(p) + "\n";
    code += "push.i.e 0\npop.v.i local.i\nmake:\n" + Value("@@NewObject@@", args) +
            "pop.v.v local.q\npush.l.v p1\npop.v.v local.p0\npush.l.v p2\npop.v.v local.p1\n"
            "push.l.v p3\npop.v.v local.p2\npush.l.v q\npop.v.v local.p3\n"
            "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v i\npush.i.e 4\nset.i.v lt\nbt make\n"
            "push.i.e 7\nconv.i.v\npush.l.v p1\npop.v.v stacktop.a7\n" +
            Value("variable_struct_remove", {"push.l.v p2\n", Text("a2")}) + "popz.v\n" +
            "push.i.e 22\nconv.i.v\npush.l.v p2\npop.v.v stacktop.a2\n"
            "push.s \"\"\nconv.s.v\npop.v.v local.t\npush.i.e 0\npop.v.i local.k\nagain:\n";
    for (const char* member : {"a0", "a3", "a6"})
        code += std::string("push.l.v t\npush.l.v p0\npush.v stacktop.") + member +
                "\ncall.i string 1\nadd.v.v\npush.s \",\"\nconv.s.v\nadd.v.v\npop.v.v local.t\n";
    code += "push.l.v p0\npush.v stacktop.a3\npush.i.e 100\nadd.i.v\npush.l.v p0\npop.v.v stacktop.a3\n"
            "push.l.v p0\npop.v.v local.q\npush.l.v p1\npop.v.v local.p0\npush.l.v p2\npop.v.v local.p1\n"
            "push.l.v p3\npop.v.v local.p2\npush.l.v q\npop.v.v local.p3\n"
            "push.l.v k\npush.i.e 1\nadd.i.v\npop.v.v local.k\npush.l.v k\npush.i.e 8\nset.i.v lt\nbt again\n"
            "push.l.v t\nret.v\n";
    return code;
}

// A member site that meets structs whose members lie at other places of
// their maps, or at the same places (structs made alike), reads and writes
// each struct's own member, with the fast paths on and off.
TEST(InterpreterShapesEndToEnd, OneMemberSiteOverStructsMadeInOtherOrdersUsesEachOnesMember)
{
    const std::vector<Shape> shapes = {{"rotating_structs", RotatingStructs()}, {"alike_structs", AlikeStructs()},
                                       {"grown_structs", GrownStructs()}};
    const std::vector<std::vector<std::string>> expected = {
        {"string 0,3,5,7,0,3,5,7,0,30,5,7,0,3,5,7,0,103,5,7,0,103,5,7,0,130,5,7,0,103,5,7,"},
        {"string 0,1,2,70,71,72,2,21,202,3,31,302,4,41,402,5,51,502,"
         "60,61,62,70,171,72,2,121,202,3,131,302,4,141,402,5,151,502,"
         "[ \"a0\",\"a3\",\"a1\",\"a2\" ][ \"a0\",\"a1\",\"a2\" ]"},
        {"string 0,3,6,10,13,16,20,23,26,30,33,36,0,103,6,10,113,16,20,123,26,30,133,36,"}};
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b;
        const std::string create = TryShapes(b, shapes, {Int(0)}) + GameEnd(0) + "exit.i\n";
        b.AddCode("qes_Object_tester_Create_0", create, 4);
        AddTesterRoom(b, "qes_Object_tester_Create_0");
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(shapes, expected)) << arguments;
    }
}

} // namespace

namespace {

// Objects of the youngest collector generation now (gc_get_stats).
const std::string kYoungObjects = "call.i gc_get_stats 0\npush.v stacktop.num_objects_in_generation\n"
                                  "pop.v.v local.g\npush.i.e 0\npush.v local.g[]\n";

// deep_plain(n), deep_locals(n) and deep_structs(n) recurse n calls down
// and return the young objects there; deep_locals keeps n in a local on the
// way down, deep_structs keeps a new struct in a local besides.
std::string DeepScript(const std::string& name)
{
    const bool withLocal = name != "deep_plain";
    const std::string read = withLocal ? "push.l.v k\n" : "push.v -15.argument0\n";
    return std::string(withLocal ? "push.v -15.argument0\npop.v.v local.k\n" : "") +
           (name == "deep_structs" ? "call.i @@NewObject@@ 0\npop.v.v local.s\n" : "") + read +
           "push.i.e 0\nset.i.v le\nbf down\n" + kYoungObjects + "ret.v\ndown:\n" + read + "push.i.e 1\nsub.i.v\ncall.i " +
           name + " 1\nret.v\n";
}

TEST(InterpreterShapesEndToEnd, RecursiveCallsMakeNoLocalsObjects)
{
    GameBuilder b;
    const char* const scripts[] = {"deep_plain", "deep_locals", "deep_structs"};
    for (const char* script : scripts) {
        b.AddCode(std::string("qes_Script_") + script, DeepScript(script), script == scripts[0] ? 0 : 2, 1);
        b.AddScript(script, std::string("qes_Script_") + script);
    }
    // The youngest generation's count at the bottom of 40 calls, less the
    // count before them: an object made per call shows as 40 more. A call's
    // locals are no object of the collector's; the structs they keep are.
    std::string create = Call("gc_enable", {Int(0)}) + kYoungObjects + "pop.v.v local.base\n";
    for (const char* script : scripts) {
        create += Value(script, {Int(40)}) + "push.l.v base\nsub.v.v\npop.v.v local.d\n";
        create += Print(std::string("push.s \"") + script +
                        " \"\nconv.s.v\npush.l.v d\npush.i.e 40\nset.i.v ge\n"
                        "conv.b.v\ncall.i string 1\nadd.v.v\n");
    }
    create += Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", Say("<<") + create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // string() of a comparison prints 1 or 0.
    EXPECT_EQ(Between(r.output), "deep_plain 0\ndeep_locals 0\ndeep_structs 1\n");
}

} // namespace

namespace {

// one(x) { var p = x; var q = two(p + 1); return p * 100 + q; }
// two(x) { var s = x; return three(s) + s; }
// three(x) { var t = x * 2; return t; }
// four(x) { var u = x; if (u <= 0) return 0; return four(u - 1) * 10 + u; }
const std::vector<Shape> kLocalsInTurn = {
    {"one", "push.v -15.argument0\npop.v.v local.p\npush.l.v p\npush.i.e 1\nadd.i.v\ncall.i two 1\n"
            "pop.v.v local.q\npush.l.v p\npush.i.e 100\nmul.i.v\npush.l.v q\nadd.v.v\nret.v\n"},
    {"two", "push.v -15.argument0\npop.v.v local.s\npush.l.v s\ncall.i three 1\npush.l.v s\nadd.v.v\nret.v\n"},
    {"three", "push.v -15.argument0\npush.i.e 2\nmul.i.v\npop.v.v local.t\npush.l.v t\nret.v\n"},
    {"four", "push.v -15.argument0\npop.v.v local.u\npush.l.v u\npush.i.e 0\nset.i.v le\nbf down\npush.i.e 0\n"
             "conv.i.v\nret.v\ndown:\npush.l.v u\npush.i.e 1\nsub.i.v\ncall.i four 1\npush.i.e 10\nmul.i.v\n"
             "push.l.v u\nadd.v.v\nret.v\n"},
};

// Scripts with locals of their own called in turn at the same depths and
// inside one another: each call has its own Locals, whichever the calls
// before it at that depth left.
TEST(InterpreterShapesEndToEnd, ScriptsWithLocalsCalledInTurnKeepEachCallsLocals)
{
    GameBuilder b;
    for (const Shape& s : kLocalsInTurn) {
        b.AddCode(std::string("qes_Script_") + s.name, s.body, 2, 1);
        b.AddScript(s.name, std::string("qes_Script_") + s.name);
    }
    std::string create = Say("<<");
    for (int k = 0; k < 4; ++k)
        create += Print(Value("one", {Int(k)})) + Print(Value("three", {Int(k)})) + Print(Value("four", {Int(k + 2)})) +
                  Print(Value("two", {Int(k)}));
    create += Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const std::string expected = "3\n0\n12\n0\n106\n2\n123\n3\n209\n4\n1234\n6\n312\n6\n12345\n9\n";
    for (const char* mode : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, mode);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(Between(r.output), expected) << mode;
    }
}

} // namespace

namespace {

// name(n): at n <= 0 runs `bottom` (which leaves the result), else returns
// name(n - 1). Without locals, every call is one the fast loop makes and
// returns from itself: the call stack and the error text still list each.
std::string Recurse(const std::string& name, const std::string& bottom)
{
    return "push.v -15.argument0\npush.i.e 0\nset.i.v le\nbf down\n" + bottom + "ret.v\ndown:\n"
           "push.v -15.argument0\npush.i.e 1\nsub.i.v\ncall.i " + name + " 1\nret.v\n";
}

TEST(InterpreterShapesEndToEnd, RecursiveCallsShowEveryCallerInTheCallStackAndTheErrorText)
{
    GameBuilder b;
    b.AddCode("qes_Script_stack_at", Recurse("stack_at", "call.i debug_get_callstack 0\n"), 0, 1);
    b.AddCode("qes_Script_fail_at",
              Recurse("fail_at", "call.i @@NewObject@@ 0\npush.v stacktop.missing\n"), 0, 1);
    b.AddScript("stack_at", "qes_Script_stack_at");
    b.AddScript("fail_at", "qes_Script_fail_at");
    const std::string create = Say("<<") + Print(Value("stack_at", {Int(3)})) + Say(">>") +
                               Call("fail_at", {Text("2")}) + Say("not reached") + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(Between(r.output), "[ \"qes_Script_stack_at\",\"qes_Script_stack_at\",\"qes_Script_stack_at\","
                                  "\"qes_Script_stack_at\",\"qes_Object_tester_Create_0\",0 ]\n");
    const std::string expected = TesterCreateError(
        "Variable <unknown_object>.missing(100000, -2147483648) not set before reading it.\nat qes_Script_fail_at\n",
        {"qes_Script_fail_at (line 0)", "qes_Script_fail_at", "qes_Script_fail_at", "qes_Object_tester_Create_0"}, 0);
    const size_t at = r.output.find("ERROR!!! :: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(at, expected.size()), expected) << r.output;
}

} // namespace

namespace {

const std::string kArg = "push.v -15.argument0\n";

// A struct literal of `count` members a0, a1, ... all holding the argument,
// then a0 again holding 7.
std::string ManyMembers(int count)
{
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.push_back(Text("a" + std::to_string(i)));
        args.push_back(kArg);
    }
    args.push_back(Text("a0"));
    args.push_back(Int(7));
    return Value("@@NewObject@@", args);
}

// Constant texts pushed many times (each push shares one text) and struct
// literals (members added by name, the names' slot ids remembered between
// constructions), tried over every value kind.
const std::vector<Shape> kLiteralShapes = {
    // a constant joined to the argument's text, in a loop that pushes it 50 times
    {"text_joined", "push.i.e 0\npop.v.i local.i\nagain:\npush.s \"ab\"\nconv.s.v\n" + kArg +
                        "call.i string 1\nadd.v.v\npop.v.v local.t\npush.l.v i\npush.i.e 1\nadd.i.v\n"
                        "pop.v.v local.i\npush.l.v i\npush.i 50\nset.i.v lt\nbt again\npush.l.v t\nret.v\n"},
    // the argument added to a constant text and a constant text added to it
    {"text_add_arg", kArg + "push.s \"3\"\nconv.s.v\nadd.v.v\nret.v\n"},
    {"arg_add_text", "push.s \"3\"\nconv.s.v\n" + kArg + "add.v.v\nret.v\n"},
    // a constant text kept in a struct's member and in a local past the struct
    {"text_kept", Value("@@NewObject@@", {Text("t"), Text("kept")}) + "pop.v.v local.s\npush.l.v s\n"
                  "push.v stacktop.t\npop.v.v local.k\npush.i.e 0\nconv.i.v\npop.v.v local.s\npush.l.v k\nret.v\n"},
    // { x : argument, y : 2 }.x and .y
    {"literal_x", Value("@@NewObject@@", {Text("x"), kArg, Text("y"), Int(2)}) + "push.v stacktop.x\nret.v\n"},
    {"literal_y", Value("@@NewObject@@", {Text("x"), kArg, Text("y"), Int(2)}) + "push.v stacktop.y\nret.v\n"},
    // a name given twice stores into one member: { x : argument, y : 1, x : 3 }
    {"literal_twice", Value("@@NewObject@@", {Text("x"), kArg, Text("y"), Int(1), Text("x"), Int(3)}) +
                          "pop.v.v local.s\npush.l.v s\ncall.i variable_struct_names_count 1\npush.i 10\n"
                          "mul.i.v\npush.l.v s\npush.v stacktop.x\nadd.v.v\nret.v\n"},
    // the argument as a member's name: only texts name members
    {"literal_named", Value("@@NewObject@@", {kArg, Int(5)}) + "call.i variable_struct_get_names 1\nret.v\n"},
    // 40 members and a0 again: the count and a0, then a39
    {"literal_many", ManyMembers(40) + "pop.v.v local.s\npush.l.v s\ncall.i variable_struct_names_count 1\n"
                         "push.l.v s\npush.v stacktop.a0\nadd.v.v\nret.v\n"},
    {"literal_many_last", ManyMembers(40) + "push.v stacktop.a39\nret.v\n"},
    // a struct stored into a local that holds the argument, then another over it
    {"literal_over_local", kArg + "pop.v.v local.s\n" + Value("@@NewObject@@", {Text("x"), Int(1)}) +
                               "pop.v.v local.s\n" + Value("@@NewObject@@", {Text("x"), Int(2)}) +
                               "pop.v.v local.s\npush.l.v s\npush.v stacktop.x\nret.v\n"},
    // v = argument; three times s = argument, then s = { x : v } from the
    // local: from the second time on the literal is one the site knows,
    // stored over a local holding the argument
    {"literal_local_over_local",
     kArg + "pop.v.v local.v\npush.i.e 0\npop.v.i local.i\nagain:\n" + kArg +
         "pop.v.v local.s\npush.l.v v\npush.s \"x\"\nconv.s.v\ncall.i @@NewObject@@ 2\npop.v.v local.s\n"
         "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\npush.l.v i\npush.i.e 3\nset.i.v lt\nbt again\n"
         "push.l.v s\npush.v stacktop.x\nret.v\n"},
};

// The lines the general handlers print for each literal shape, one per value of kValues.
const std::vector<std::vector<std::string>> kLiteralExpected = {
    // text_joined
    {"string ab5.50", "string ab7", "string ab7", "string ab12", "string ababc", "string ab1",
     "string abundefined", "string ab[ 0,0 ]", "string ab", "string ab", "string ab",
     "string abfunction text_add_arg"},
    // text_add_arg
    {"number 8.50", "number 10", "int64 10", "string 123", "string abc3", "number 4", "DoAdd :2: undefined value",
     "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable",
     "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"},
    // arg_add_text
    {"DoAdd :: Execution Error", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "string 312",
     "string 3abc", "DoAdd :: Execution Error", "DoAdd :1: undefined value", "DoAdd :1: illegal array use",
     "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable", "DoAdd :1: Malformed variable",
     "DoAdd :1: Malformed variable"},
    // text_kept
    {"string kept", "string kept", "string kept", "string kept", "string kept", "string kept", "string kept",
     "string kept", "string kept", "string kept", "string kept", "string kept"},
    // literal_x
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function text_add_arg"},
    // literal_y
    {"number 2", "number 2", "number 2", "number 2", "number 2", "number 2", "number 2", "number 2", "number 2",
     "number 2", "number 2", "number 2"},
    // literal_twice
    {"number 23", "number 23", "number 23", "number 23", "number 23", "number 23", "number 23", "number 23",
     "number 23", "number 23", "number 23", "number 23"},
    // literal_named
    {"array [  ]", "array [  ]", "array [  ]", "array [ \"12\" ]", "array [ \"abc\" ]", "array [  ]", "array [  ]",
     "array [  ]", "array [  ]", "array [  ]", "array [  ]", "array [  ]"},
    // literal_many
    {"number 47", "number 47", "number 47", "number 47", "number 47", "number 47", "number 47", "number 47",
     "number 47", "number 47", "number 47", "number 47"},
    // literal_many_last
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function text_add_arg"},
    // literal_over_local
    {"number 2", "number 2", "number 2", "number 2", "number 2", "number 2", "number 2", "number 2", "number 2",
     "number 2", "number 2", "number 2"},
    // literal_local_over_local
    {"number 5.50", "number 7", "int64 7", "string 12", "string abc", "bool 1", "undefined undefined",
     "array [ 0,0 ]", "struct ", "struct ", "struct ", "method function text_add_arg"},
};

TEST(InterpreterShapesEndToEnd, ConstantTextsAndStructLiteralsGiveTheGeneralResultsOverEveryValueKind)
{
    GameBuilder b;
    b.AddCode("qes_Script_nothing", "exit.i\n");
    b.AddScript("nothing", "qes_Script_nothing");
    // Twice over, so that the second round finds the texts and names made in the first.
    b.AddCode("qes_Script_round", TryShapes(b, kLiteralShapes, kValues) + "exit.i\n", 4);
    b.AddScript("round", "qes_Script_round");
    b.AddCode("qes_Object_tester_Create_0", Call("round") + Call("round") + GameEnd(0) + "exit.i\n", 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string round = "<<\n" + ShapesOutput(kLiteralShapes, kLiteralExpected) + ">>\n";
    EXPECT_EQ(Between(r.output), ShapesOutput(kLiteralShapes, kLiteralExpected));
    EXPECT_NE(r.output.find(round + round), std::string::npos) << r.output;
}

} // namespace

namespace {

// through(m) calls m(5) at one call.v site with the caller as self.
const std::string kThrough = "push.i.e 5\nconv.i.v\ncall.i @@This@@ 0\npush.v -15.argument0\ncall.v 1\nret.v\n";

TEST(InterpreterShapesEndToEnd, OneCallSiteCallingDifferentMethodsRunsEachWithItsOwnArguments)
{
    // one_back returns its argument, plus_one its argument + 1, two_back
    // declares two arguments and returns the second, which the call pads
    // with undefined. The site meets each method after another's call.
    GameBuilder b;
    b.AddCode("qes_Script_through", kThrough, 0, 1);
    b.AddCode("qes_Script_one_back", "push.v -15.argument0\nret.v\n", 0, 1);
    b.AddCode("qes_Script_plus_one", "push.v -15.argument0\npush.i.e 1\nadd.i.v\nret.v\n", 0, 1);
    b.AddCode("qes_Script_two_back", "push.v -15.argument1\nret.v\n", 0, 2);
    for (const char* name : {"through", "one_back", "plus_one", "two_back"})
        b.AddScript(name, std::string("qes_Script_") + name);
    std::string create = Say("<<");
    for (const char* id : {"100001", "100003", "100001", "100002", "100003", "100002", "100001"})
        create += Print(Value("through", {MethodOf(id)}));
    create += Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), "5\nundefined\n5\n6\nundefined\n6\n5\n");
}

} // namespace

namespace {

// A call site keeps what it found out about its callee between calls, but
// tracing switched on reaches it all the same: each call it makes while
// "VMTraceOn" holds is traced, and after "VMTraceOff" it calls untraced.
TEST(InterpreterShapesEndToEnd, TracingReachesCallSitesThatRanBefore)
{
    GameBuilder b;
    b.AddCode("qes_Script_arg_back", "push.v -15.argument0\nret.v\n", 0, 1);
    b.AddCode("qes_Script_site", "push.v -15.argument0\ncall.i arg_back 1\nret.v\n", 0, 1);
    b.AddScript("arg_back", "qes_Script_arg_back");
    b.AddScript("site", "qes_Script_site");
    std::string create = Say("<<") + Print(Value("site", {Int(1)})) + Print(Value("site", {Int(2)})) +
                         Call("debug_event", {Text("VMTraceOn")}) + Print(Value("site", {Int(3)})) +
                         Print(Value("site", {Int(4)})) + Call("debug_event", {Text("VMTraceOff")}) +
                         Print(Value("site", {Int(5)})) + Say(">>") + GameEnd(0) + "exit.i\n";
    b.AddCode("qes_Object_tester_Create_0", create, 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string traced = "script call = qes_Script_site\nscript call = qes_Script_arg_back\n";
    EXPECT_EQ(Between(r.output), "1\n2\n" + traced + "3\n" + traced + "4\n5\n");
}

} // namespace

namespace {

// Calls and returns between different scripts that the fast loop makes
// itself (call.i, and call.v of a method, of code that ran once before): the
// call stack and an error's text name the code running at the time, in the
// callee and in the caller after the callee returned.
TEST(InterpreterShapesEndToEnd, CallsBetweenScriptsNameTheRunningCodeInErrorsAndTheCallStack)
{
    const std::string missing = "call.i @@NewObject@@ 0\npush.v stacktop.missing\n";
    const std::string notSet = "Variable <unknown_object>.missing(100000, -2147483648) not set before reading it.\n";
    struct Case {
        const char* label;
        std::string create;
        int exitCode;
        std::string printed;  // between the markers
        std::string error;    // empty when the game ends without one
    };
    const std::vector<Case> cases = {
        {"stack after returns", Print(Value("outer_stack", {})), 0,
         "[ \"qes_Script_outer_stack\",\"qes_Object_tester_Create_0\",0 ]\n", ""},
        {"error in a called script", Call("outer_fail", {}), 1, "",
         TesterCreateError(notSet + "at qes_Script_inner_fail\n",
                           {"qes_Script_inner_fail (line 0)", "qes_Script_outer_fail", "qes_Object_tester_Create_0"},
                           0)},
        {"error in the caller after returns", Call("outer_after", {}), 1, "",
         TesterCreateError(notSet + "at qes_Script_outer_after\n",
                           {"qes_Script_outer_after (line 0)", "qes_Object_tester_Create_0"}, 0)},
        {"error in the caller after callees that end without ret", Call("outer_exit", {}), 1, "",
         TesterCreateError(notSet + "at qes_Script_outer_exit\n",
                           {"qes_Script_outer_exit (line 0)", "qes_Object_tester_Create_0"}, 0)},
    };
    // inner_ok (script 100000) returns its argument; inner_fail(k) returns k
    // below 1, else reads a missing member; inner_exit ends by exit and
    // inner_end by its end. Each outer script first calls inner_ok through
    // call.i twice and through a method; outer_exit calls inner_exit and
    // inner_end twice each, the second time from the fast loop's frame, which
    // inner_exit's exit pops in the fast loop and inner_end's end in its
    // general handler.
    const std::string callOk = "push.i.e 1\nconv.i.v\ncall.i inner_ok 1\npopz.v\n";
    const std::string callAll =
        callOk + callOk + "push.i.e 2\nconv.i.v\ncall.i @@This@@ 0\n" + MethodOf("100000") + "call.v 1\npopz.v\n";
    for (const Case& c : cases) {
        GameBuilder b;
        b.AddCode("qes_Script_inner_ok", "push.v -15.argument0\nret.v\n", 0, 1);
        b.AddCode("qes_Script_inner_fail",
                  "push.v -15.argument0\npush.i.e 1\nset.i.v lt\nbf fail\npush.v -15.argument0\nret.v\nfail:\n" +
                      missing + "ret.v\n",
                  0, 1);
        b.AddCode("qes_Script_outer_stack", callAll + "call.i debug_get_callstack 0\nret.v\n", 0, 0);
        b.AddCode("qes_Script_outer_fail",
                  callAll + "push.i.e 0\nconv.i.v\ncall.i inner_fail 1\npopz.v\npush.i.e 1\nconv.i.v\n"
                            "call.i inner_fail 1\nret.v\n",
                  0, 0);
        b.AddCode("qes_Script_outer_after", callAll + missing + "ret.v\n", 0, 0);
        b.AddCode("qes_Script_inner_exit", "exit.i\n", 0, 0);
        b.AddCode("qes_Script_inner_end", "push.i.e 1\npopz.i\n", 0, 0);
        const std::string callEnds = "call.i inner_exit 0\npopz.v\ncall.i inner_end 0\npopz.v\n";
        b.AddCode("qes_Script_outer_exit", callAll + callEnds + callEnds + missing + "ret.v\n", 0, 0);
        for (const char* name :
             {"inner_ok", "inner_fail", "outer_stack", "outer_fail", "outer_after", "inner_exit", "inner_end", "outer_exit"})
            b.AddScript(name, std::string("qes_Script_") + name);
        b.AddCode("qes_Object_tester_Create_0", Say("<<") + c.create + Say(">>") + GameEnd(0) + "exit.i\n", 4);
        AddTesterRoom(b, "qes_Object_tester_Create_0");
        const RunnerResult r = RunGame(b);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.label << "\n" << r.output;
        if (c.error.empty()) {
            EXPECT_EQ(Between(r.output), c.printed) << c.label;
            continue;
        }
        const size_t at = r.output.find("ERROR!!! :: ");
        ASSERT_NE(at, std::string::npos) << c.label << "\n" << r.output;
        EXPECT_EQ(r.output.substr(at, c.error.size()), c.error) << c.label << "\n" << r.output;
    }
}

} // namespace

namespace {

// A for-loop over x in its compiled form: the test (x <cmp> `limit`, then
// `branch` out), the body, the step x = x <op> `step` and the way back.
std::string ForLoop(const std::string& test, const std::string& branch, const std::string& body,
                    const std::string& step)
{
    return "again:\npush.l.v x\n" + test + "\n" + branch + " done\n" + body + "push.l.v x\n" + step +
           "\npop.v.v local.x\nback:\nb again\ndone:\n";
}

const std::string kXFromArgument = "push.v -15.argument0\npop.v.v local.x\n";

// The member v of a new struct { v : value }, where `push` pushes the value.
std::string MemberValue(const std::string& push)
{
    return push + "push.s \"v\"\nconv.s.v\ncall.i @@NewObject@@ 2\npush.v stacktop.v\n";
}

// Locals updated in place (x = x op constant, x = x op y) and counted loops
// whose step, way back and test run as one, each operator and comparison.
const std::vector<Shape> kLoopShapes = {
    // x = x - 3; x = x * 2
    {"local_sub_mul", kXFromArgument + "push.l.v x\npush.i.e 3\nsub.i.v\npop.v.v local.x\n"
                                       "push.l.v x\npush.i.e 2\nmul.i.v\npop.v.v local.x\npush.l.v x\nret.v\n"},
    // x = x + y with y = 3, the argument on the left
    {"local_local_add", kXFromArgument + "push.i.e 3\npop.v.i local.y\npush.l.v x\npush.l.v y\nadd.v.v\n"
                                         "pop.v.v local.x\npush.l.v x\nret.v\n"},
    // x = x - y with x = 10, the argument on the right
    {"local_local_sub", "push.v -15.argument0\npop.v.v local.y\npush.i.e 10\npop.v.i local.x\n"
                        "push.l.v x\npush.l.v y\nsub.v.v\npop.v.v local.x\npush.l.v x\nret.v\n"},
    // x = x * y; x = x / y, the argument on both sides
    {"local_local_mul_div", kXFromArgument + "push.v -15.argument0\npop.v.v local.y\n"
                                             "push.l.v x\npush.l.v y\nmul.v.v\npop.v.v local.x\n"
                                             "push.l.v x\npush.l.v y\ndiv.v.v\npop.v.v local.x\npush.l.v x\nret.v\n"},
    // (x - y) + y * x with y = 3: two locals and their operator, pushed,
    // the argument on the left and on the right
    {"local_local_push", kXFromArgument + "push.i.e 3\npop.v.i local.y\npush.l.v x\npush.l.v y\nsub.v.v\n"
                                          "push.l.v y\npush.l.v x\nmul.v.v\nadd.v.v\nret.v\n"},
    // y = x + 3 and w = y * x with x = 2, over locals that hold the argument
    {"local_store_over", "push.v -15.argument0\npop.v.v local.y\npush.v -15.argument0\npop.v.v local.w\n"
                         "push.i.e 2\npop.v.i local.x\npush.l.v x\npush.i.e 3\nadd.i.v\npop.v.v local.y\n"
                         "push.l.v y\npush.l.v x\nmul.v.v\npop.v.v local.w\npush.l.v w\nret.v\n"},
    // while (x > 2) x = x - 1
    {"loop_down", kXFromArgument + ForLoop("push.i.e 2\nset.i.v gt", "bf", "", "push.i.e 1\nsub.i.v") +
                      "push.l.v x\nret.v\n"},
    // until (x > 100) x = x * 2, leaving on a bt
    {"loop_mul_bt", kXFromArgument + ForLoop("push.i 100\nset.i.v gt", "bt", "", "push.i.e 2\nmul.i.v") +
                        "push.l.v x\nret.v\n"},
    // while (x <= 8) x = x / 0.5, with double constants
    {"loop_div_le", kXFromArgument + ForLoop("push.d 8\nset.d.v le", "bf", "", "push.d 0.5\ndiv.d.v") +
                        "push.l.v x\nret.v\n"},
    // while (x < 9.000001) x = x + 1: 9 is within the epsilon, so not below
    {"loop_eps", kXFromArgument + ForLoop("push.d 9.000001\nset.d.v lt", "bf", "", "push.i.e 1\nadd.i.v") +
                     "push.l.v x\nret.v\n"},
    // while (x < 9) { if (x < 4) { x = x + 5; continue } x = x + 1 }: the
    // continue lands on the way back alone
    {"loop_skip", kXFromArgument +
                      ForLoop("push.i.e 9\nset.i.v lt", "bf",
                              "push.l.v x\npush.i.e 4\nset.i.v lt\nbf step\n"
                              "push.l.v x\npush.i.e 5\nadd.i.v\npop.v.v local.x\nb back\nstep:\n",
                              "push.i.e 1\nadd.i.v") +
                      "push.l.v x\nret.v\n"},
    // n = arg; x = 0; while (x < n) x = x + 1: two locals compared
    {"loop_to_local", "push.v -15.argument0\npop.v.v local.n\npush.i.e 0\npop.v.i local.x\n" +
                          ForLoop("push.l.v n\nset.v.v lt", "bf", "", "push.i.e 1\nadd.i.v") + "push.l.v x\nret.v\n"},
    // n = arg; x = 0; do x = x + 1 while (x < n), leaving when a bt is not taken
    {"loop_do_local", "push.v -15.argument0\npop.v.v local.n\npush.i.e 0\npop.v.i local.x\nagain:\n"
                      "push.l.v x\npush.i.e 1\nadd.i.v\npop.v.v local.x\n"
                      "push.l.v x\npush.l.v n\nset.v.v lt\nbt again\npush.l.v x\nret.v\n"},
};

// The lines the general handlers print for each loop shape over kValues.
const std::vector<std::vector<std::string>> kLoopExpected = {
    // local_sub_mul
    {"number 5", "number 8", "int64 8", "number 18", "unable to convert string \"abc\" to float", "number -4",
     "DoSub :2: undefined value", "DoSub :2: illegal array use", "DoSub :2: Malformed variable",
     "DoSub :2: Malformed variable", "DoSub :2: Malformed variable", "DoSub :2: Malformed variable"},
    // local_local_add
    {"number 8.50", "number 10", "number 10", "DoAdd :: Execution Error", "DoAdd :: Execution Error", "number 4",
     "DoAdd :2: undefined value", "DoAdd :2: illegal array use", "DoAdd :2: Malformed variable",
     "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable", "DoAdd :2: Malformed variable"},
    // local_local_sub
    {"number 4.50", "number 3", "number 3", "number -2", "unable to convert string \"abc\" to float", "number 9",
     "DoSub :1: undefined value", "DoSub :1: illegal array use", "DoSub :1: Malformed variable",
     "DoSub :1: Malformed variable", "DoSub :1: Malformed variable", "DoSub :1: Malformed variable"},
    // local_local_mul_div
    {"number 5.50", "number 7", "int64 7", "DoMul :: Execution Error", "DoMul :: Execution Error", "number 1",
     "undefined value", "illegal array use", "Variable is malformed", "Variable is malformed",
     "Variable is malformed", "Variable is malformed"},
    // local_local_push
    {"number 19", "number 25", "number 25", "number 121221", "unable to convert string \"abc\" to float", "number 1",
     "DoSub :2: undefined value", "DoSub :2: illegal array use", "DoSub :2: Malformed variable",
     "DoSub :2: Malformed variable", "DoSub :2: Malformed variable", "DoSub :2: Malformed variable"},
    // local_store_over
    {"number 10", "number 10", "number 10", "number 10", "number 10", "number 10", "number 10", "number 10",
     "number 10", "number 10", "number 10", "number 10"},
    // loop_down
    {"number 1.50", "number 2", "int64 2", "number 2", "unable to convert string \"abc\" to int64", "bool 1",
     "undefined undefined", "illegal array use", "struct ", "struct ", "struct ", "method function arg_back"},
    // loop_mul_bt
    {"number 176", "number 112", "int64 112", "DoMul :: Execution Error",
     "unable to convert string \"abc\" to int64", "number 128", "undefined value", "illegal array use",
     "Variable is malformed", "Variable is malformed", "Variable is malformed", "Variable is malformed"},
    // loop_div_le
    {"number 11", "number 14", "number 14", "string 12", "unable to convert string \"abc\" to float", "number 16",
     "undefined undefined", "illegal array use", "struct ", "struct ", "struct ", "method function arg_back"},
    // loop_eps
    {"number 9.50", "number 9", "int64 9", "string 12", "unable to convert string \"abc\" to float", "number 9",
     "undefined undefined", "illegal array use", "struct ", "struct ", "struct ", "method function arg_back"},
    // loop_skip
    {"number 9.50", "number 9", "int64 9", "string 12", "unable to convert string \"abc\" to int64", "number 9",
     "undefined undefined", "illegal array use", "struct ", "struct ", "struct ", "method function arg_back"},
    // loop_to_local
    {"number 6", "number 7", "number 7", "number 12", "unable to convert string \"abc\" to float", "number 1",
     "number 0", "illegal array use", "number 0", "number 0", "number 0", "number 0"},
    // loop_do_local
    {"number 6", "number 7", "number 7", "number 12", "unable to convert string \"abc\" to float", "number 1",
     "number 1", "illegal array use", "number 1", "number 1", "number 1", "number 1"},
};

// Numbers at the edges of the loop test: infinities, NaN and a number
// within the epsilon of the limit.
const std::vector<std::string> kEdgeValues = {Real("5.5"), Real("-inf"), Real("inf"), Real("nan"), Real("8.999995")};

const std::vector<Shape> kEdgeShapes = {
    // while (x < 9) x = x + inf: from -inf the step makes NaN
    {"loop_inf", kXFromArgument + ForLoop("push.i.e 9\nset.i.v lt", "bf", "", "push.d inf\nadd.d.v") +
                     "push.l.v x\nret.v\n"},
    // s = 0; for (x = 0; x < 10000; x++) s = s + x: past the message pump's turns
    {"loop_long", "push.i.e 0\npop.v.i local.s\npush.i.e 0\npop.v.i local.x\n" +
                      ForLoop("push.i 10000\nset.i.v lt", "bf", "push.l.v s\npush.l.v x\nadd.v.v\npop.v.v local.s\n",
                              "push.i.e 1\nadd.i.v") +
                      "push.l.v s\nret.v\n"},
    // x = 1; while (x < n) x = x * 2 with n = arg: towards inf the test meets inf - inf
    {"loop_to_limit", "push.v -15.argument0\npop.v.v local.n\npush.i.e 1\npop.v.i local.x\n" +
                          ForLoop("push.l.v n\nset.v.v lt", "bf", "", "push.i.e 2\nmul.i.v") + "push.l.v x\nret.v\n"},
    // Locals holding numbers read from a struct's member, which keep the
    // member's flags: y = { v : arg }.v; x = { v : 0 }.v; s = { v : 0 }.v;
    // while (x < 3) { s = s + y; x = x + 1 } w = { v : 1 }.v; w = x + 3;
    // return s + w
    {"loop_member_numbers", MemberValue("push.v -15.argument0\n") + "pop.v.v local.y\n" + MemberValue(Int(0)) +
                                "pop.v.v local.x\n" + MemberValue(Int(0)) + "pop.v.v local.s\n" +
                                ForLoop("push.i.e 3\nset.i.v lt", "bf",
                                        "push.l.v s\npush.l.v y\nadd.v.v\npop.v.v local.s\n", "push.i.e 1\nadd.i.v") +
                                MemberValue(Int(1)) + "pop.v.v local.w\npush.l.v x\npush.i.e 3\nadd.i.v\npop.v.v local.w\n"
                                "push.l.v s\npush.l.v w\nadd.v.v\nret.v\n"},
};

const std::vector<std::vector<std::string>> kEdgeExpected = {
    // loop_inf
    {"number inf", "number NaN", "number inf", "number NaN", "number 9.00"},
    // loop_long
    {"number 49995000", "number 49995000", "number 49995000", "number 49995000", "number 49995000"},
    // loop_to_limit
    {"number 8", "number 1", "number inf", "number 1", "number 16"},
    // loop_member_numbers
    {"number 22.50", "number -inf", "number inf", "number NaN", "number 33.00"},
};

TEST(InterpreterShapesEndToEnd, LocalUpdatesAndLoopStepsGiveTheGeneralHandlersResults)
{
    GameBuilder b;
    b.AddCode("qes_Script_nothing", "exit.i\n");
    b.AddScript("nothing", "qes_Script_nothing");
    for (const Shape& s : kHelpers) {
        b.AddCode(std::string("qes_Script_") + s.name, s.body, 1, 1);
        b.AddScript(s.name, std::string("qes_Script_") + s.name);
    }
    // Each table from a script of its own, whose try labels are its own.
    b.AddCode("qes_Script_loops", TryShapes(b, kLoopShapes, kValues) + "exit.i\n", 4);
    b.AddScript("loops", "qes_Script_loops");
    b.AddCode("qes_Script_edges", TryShapes(b, kEdgeShapes, kEdgeValues) + "exit.i\n", 4);
    b.AddScript("edges", "qes_Script_edges");
    b.AddCode("qes_Object_tester_Create_0", Call("loops") + Call("edges") + GameEnd(0) + "exit.i\n", 4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");
    const RunnerResult r = RunGame(b);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Between(r.output), ShapesOutput(kLoopShapes, kLoopExpected));
    EXPECT_EQ(Between(r.output.substr(r.output.find("\n>>\n") + 4)), ShapesOutput(kEdgeShapes, kEdgeExpected));
}

} // namespace

namespace {

// Reads of built-ins through the built-in instance type: the constants, the
// compiled test of a value against undefined, and built-ins whose values
// depend on the call or the instance, tried on 7 and on undefined.
const std::vector<Shape> kBuiltinShapes = {
    {"builtin_undefined", "push.v builtin.undefined\nret.v\n"},
    {"builtin_nan", "push.v builtin.NaN\nret.v\n"},
    {"builtin_infinity", "push.v builtin.infinity\nret.v\n"},
    {"builtin_pointer_null", "push.v builtin.pointer_null\nret.v\n"},
    {"builtin_pointer_invalid", "push.v builtin.pointer_invalid\nret.v\n"},
    {"is_undefined", "push.v -15.argument0\npush.v builtin.undefined\nset.v.v eq\n" + kYesNo},
    {"builtin_argument0", "push.v builtin.argument0\nret.v\n"},
    {"builtin_argument_count", "push.v builtin.argument_count\nret.v\n"},
    {"builtin_instance_x", "push.d 3.5\nconv.d.v\npop.v.v self.x\npush.v builtin.x\nret.v\n"},
};

const std::vector<std::vector<std::string>> kBuiltinExpected = {
    {"undefined undefined", "undefined undefined"},
    {"number NaN", "number NaN"},
    {"number inf", "number inf"},
    {"ptr null", "ptr null"},
    {"ptr 0xffffffffffffffff", "ptr 0xffffffffffffffff"},
    {"string no", "string yes"},
    {"number 7", "undefined undefined"},
    {"number 1", "number 1"},
    {"number 3.50", "number 3.50"},
};

TEST(InterpreterShapesEndToEnd, BuiltinReadsGiveTheGeneralHandlersResultsEitherWay)
{
    for (const char* arguments : {"", "-nofastpaths"}) {
        GameBuilder b = IndexGame(kBuiltinShapes, {Int(7), "call.i nothing 0\n"});
        const RunnerResult r = RunGame(b, arguments);
        ASSERT_EQ(r.exitCode, 0) << arguments << "\n" << r.output;
        EXPECT_EQ(Between(r.output), ShapesOutput(kBuiltinShapes, kBuiltinExpected)) << arguments;
    }
}

} // namespace

namespace {

// The values the pushes leave as strings joined by single spaces.
std::string Joined(const std::vector<std::string>& pushes)
{
    std::string out = pushes[0] + "call.i string 1\n";
    for (size_t i = 1; i < pushes.size(); ++i)
        out += "push.s \" \"\nconv.s.v\nadd.v.v\n" + pushes[i] + "call.i string 1\nadd.v.v\n";
    return out;
}

// argument_count, argument0, argument[1] and argument2 of the running call.
const std::string kArguments = Joined({"push.v builtin.argument_count\n", "push.v -15.argument0\n",
                                       "push.i.e 1\npush.v -15.argument[]\n", "push.v -15.argument2\n"});

// Scripts that declare more arguments than their calls give: each call gets
// the others as undefined (and counts them), whether the fast loop makes it
// or the general handlers do, and arguments beyond the declared ones stay
// readable.
//   three(a, b, c) and three_local(a, b, c) (which keeps c in a local) give
//     their arguments as kArguments reads them;
//   deep(n, ...) of 40 arguments recurses n calls down given one, and gives
//     the argument count at the bottom plus the depth;
//   forever(x, ...) of 200 arguments calls itself given one until the stack
//     runs out;
//   failing(a, b, c) keeps c in a local and reads a member of a new struct
//     that is not there.
// Each call form runs twice, so that its second call finds what the first
// left in the call site.
TEST(InterpreterShapesEndToEnd, CallsGivenFewerOrMoreArgumentsThanDeclaredGetTheSameArgumentsEitherWay)
{
    GameBuilder b;
    b.AddCode("qes_Script_three", kArguments + "ret.v\n", 0, 3);
    b.AddCode("qes_Script_three_local",
              "push.v -15.argument2\npop.v.v local.k\n" +
                  Joined({"push.v builtin.argument_count\n", "push.v -15.argument0\n",
                          "push.i.e 1\npush.v -15.argument[]\n", "push.l.v k\n"}) +
                  "ret.v\n",
              1, 3);
    b.AddCode("qes_Script_deep",
              "push.v -15.argument0\npush.i.e 0\nset.i.v le\nbf down\npush.v builtin.argument_count\nret.v\n"
              "down:\npush.v -15.argument0\npush.i.e 1\nsub.i.v\ncall.i deep 1\npush.i.e 1\nadd.i.v\nret.v\n",
              0, 40);
    b.AddCode("qes_Script_forever", "push.v -15.argument0\ncall.i forever 1\nret.v\n", 0, 200);
    b.AddCode("qes_Script_failing",
              "push.v -15.argument2\npop.v.v local.k\ncall.i @@NewObject@@ 0\npush.v stacktop.missing\nret.v\n", 1, 3);
    for (const char* name : {"three", "three_local", "deep", "forever", "failing"})
        b.AddScript(name, std::string("qes_Script_") + name);

    std::string round;
    for (const char* script : {"three", "three_local"}) {
        const std::string id = script == std::string("three") ? "100000" : "100001";
        std::vector<std::string> args;
        for (int given = 0; given <= 4; ++given) {
            round += Print(Value(script, args));
            args.push_back(Int(given + 1));
        }
        // a method value called with one argument, and a struct's member called with two
        round += Print(Int(1) + "call.i @@This@@ 0\n" + MethodOf(id) + "call.v 1\n");
        round += Print(Int(2) + Int(1) + Value("@@NewObject@@", {Text("m"), MethodOf(id)}) +
                       "dup.v 0\npush.v stacktop.m\ncall.v 2\n");
    }
    round += Print(Value("deep", {Int(300)}));
    round += PrintCaught("overflow", Call("forever", {Int(1)}));
    round += PrintCaught("failed", Call("failing", {Int(1)}));
    // after the call sites' caches and the kept Locals objects' slots have gone stale
    round += Call("debug_event", {Text("VMTraceOn")}) + Call("debug_event", {Text("VMTraceOff")});
    round += Print(Value("three_local", {Int(5)}));
    b.AddCode("qes_Script_round", round + "exit.i\n", 4);
    b.AddScript("round", "qes_Script_round");
    b.AddCode("qes_Object_tester_Create_0", Say("<<") + Call("round") + Call("round") + Say(">>") + GameEnd(0) +
                                                "exit.i\n",
              4);
    AddTesterRoom(b, "qes_Object_tester_Create_0");

    // three's lines, then three_local's alike
    const std::string forms = "3 undefined undefined undefined\n3 1 undefined undefined\n3 1 2 undefined\n3 1 2 3\n"
                              "4 1 2 3\n3 1 undefined undefined\n3 1 2 undefined\n";
    const std::string once = forms + forms + "340\nStack overflow detected - qes_Script_forever\n"
                             "Variable <unknown_object>.missing(100001, -2147483648) not set before reading it.\n"
                             "3 5 undefined undefined\n";
    for (const char* mode : {"", "-nofastpaths"}) {
        const RunnerResult r = RunGame(b, mode);
        ASSERT_EQ(r.exitCode, 0) << mode << "\n" << r.output;
        EXPECT_EQ(Between(r.output), once + once) << mode;
    }
}

} // namespace
