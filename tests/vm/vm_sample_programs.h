// Assembly programs run both by the interpreter tests and by the
// interpreter benchmarks, so the two measure and check the same code.
#pragma once

#include <string>

// fib(n) for one argument, recursing through two script calls.
inline const char* const kFibProgram = R"(
    push.v argument.arg0
    push.d 2
    set.d.v lt
    bf recurse
    push.v argument.arg0
    ret.v
recurse:
    push.v argument.arg0
    push.d 1
    sub.d.v
    call.i fib 1
    push.v argument.arg0
    push.d 2
    sub.d.v
    call.i fib 1
    add.v.v
    ret.v
)";

// Fills a local array with 0 .. count-1, then returns the sum of its items.
inline std::string ArrayFillSumProgram(int count) {
  const std::string limit = std::to_string(count);
  return R"(
    push.d 0
    conv.d.v
    pop.v.v local.i
fill:
    push.l.v i
    push.l.v i
    conv.v.i
    pop.v.v local.a[]
    push.l.v i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.l.v i
    push.d )" + limit + R"(
    set.d.v lt
    bt fill
    push.d 0
    conv.d.v
    pop.v.v local.s
    push.d 0
    conv.d.v
    pop.v.v local.i
sum:
    push.l.v s
    push.l.v i
    conv.v.i
    push.v local.a[]
    add.v.v
    pop.v.v local.s
    push.l.v i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.l.v i
    push.d )" + limit + R"(
    set.d.v lt
    bt sum
    push.l.v s
    ret.v
)";
}
