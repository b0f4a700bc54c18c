// The one depth limit of the walks over nested arrays and structs that
// recurse on the native stack (value text, array comparison, value
// serialisation): a value nested deeper than VALUE_MAX_NESTING levels is
// refused instead of overflowing the stack.
#pragma once

#include <cstdint>

constexpr int32_t VALUE_MAX_NESTING = 4096;

// True while depth (the containers already entered) is below the limit; at
// the limit it raises the script error "<walk> :: value nested deeper than
// 4096 levels" and returns false.
bool ValueNesting_Allows(int32_t depth, const char* walk);
