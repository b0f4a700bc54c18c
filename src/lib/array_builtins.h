// Native functions of the whole-array built-ins and the array range built-ins.
#pragma once
#include "lib/math_builtins.h"

// Value form of array_length (see SetBuiltinValueForm): an array's length.
bool ValueArrayLength(const RValue& x, double& r);

// The same macro heads the definitions, whose bodies read self, other, argc and args and write
// their answer to result.
ZK_BUILTIN(array_length); ZK_BUILTIN(array_length_2d); ZK_BUILTIN(array_height_2d); ZK_BUILTIN(array_get);
ZK_BUILTIN(array_set); ZK_BUILTIN(array_set_pre); ZK_BUILTIN(array_set_post); ZK_BUILTIN(array_get_2D);
ZK_BUILTIN(array_set_2D); ZK_BUILTIN(array_set_2D_pre); ZK_BUILTIN(array_set_2D_post); ZK_BUILTIN(array_equals);
ZK_BUILTIN(array_create); ZK_BUILTIN(array_copy); ZK_BUILTIN(array_resize); ZK_BUILTIN(array_push);
ZK_BUILTIN(array_pop); ZK_BUILTIN(array_insert); ZK_BUILTIN(array_delete); ZK_BUILTIN(array_sort);
ZK_BUILTIN(array_first); ZK_BUILTIN(array_last); ZK_BUILTIN(array_create_ext); ZK_BUILTIN(array_concat);
ZK_BUILTIN(array_union); ZK_BUILTIN(array_intersection); ZK_BUILTIN(array_set_owner);

// Range built-ins, which take an optional offset and length after their other arguments.
// array_shuffle_ext, array_filter_ext, array_map_ext, array_unique_ext and array_reverse_ext
// change the given array in place, while array_contains_ext only reads: there the suffix marks a
// second array of values to look for.
ZK_BUILTIN(array_shuffle); ZK_BUILTIN(array_shuffle_ext); ZK_BUILTIN(array_find_index); ZK_BUILTIN(array_get_index);
ZK_BUILTIN(array_contains); ZK_BUILTIN(array_contains_ext); ZK_BUILTIN(array_any); ZK_BUILTIN(array_all);
ZK_BUILTIN(array_foreach); ZK_BUILTIN(array_reduce); ZK_BUILTIN(array_filter); ZK_BUILTIN(array_filter_ext);
ZK_BUILTIN(array_map); ZK_BUILTIN(array_map_ext); ZK_BUILTIN(array_copy_while); ZK_BUILTIN(array_unique);
ZK_BUILTIN(array_unique_ext); ZK_BUILTIN(array_reverse); ZK_BUILTIN(array_reverse_ext);
