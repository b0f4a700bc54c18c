// Struct literals: the routine compiled code calls for them ("@@NewObject@@")
// and the ones built in place by the fast run loop. A literal's call
// site names the same members each time, with the game's shared constant
// texts: the site keeps their ids, so that a construction compares the name
// texts' holders instead of looking the names up, and moves the member
// values off the stack into the new struct instead of copying them and then
// releasing the arguments. The struct is the one the literal routine
// ("@@NewObject@@") makes from the same arguments.
#pragma once

#include <cstdint>

#include "value/builtin_function_table.h"

struct RefString;
struct RValue;
struct StructLiteralSite;

// The most members a literal built in place has.
constexpr int32_t kStructLiteralMostMembers = 8;

// Builds the literal whose `argc` arguments (name, value pairs) are at `sp`
// and leaves it in their place; returns the new stack top. Returns null,
// with nothing done, when the call is not of the form the site handles (an
// odd or too large count, a name that is no shared constant text or has no
// id, a name met twice, a value of a kind that needs the routine's copy).
// `site` is the call site's record, made on first use.
uint8_t* StructLiteral_Build(uint8_t* sp, int32_t argc, StructLiteralSite*& site);
// The same literal from member values given in place: `names[m]` and
// `values[m]` are the name and value the m-th argument pair (from the stack
// top) would hold, the values of kinds that take no count. Builds into `out`
// and returns true when the site already holds this form; false, with
// nothing done, otherwise (the caller then builds from the stack).
bool StructLiteral_BuildKnown(RValue* out, const RValue* const* values, RefString* const* names, int32_t members,
                              StructLiteralSite* site);
void StructLiteral_FreeSite(StructLiteralSite* site);
// The routine of struct literals ("@@NewObject@@"). It reads nothing of the
// call around it (self, other, the current built-in's name, the owner token),
// reports no error and throws nothing, so the interpreter may call it without
// a built-in call's saving and restoring.
TRoutine StructLiteral_Routine();
