// Native functions of the string built-ins.
#pragma once
#include "lib/math_builtins.h"

// Declares the natives that give scripts their string functions, using the ZK_BUILTIN macro from
// math_builtins.h. Each entry expands to a function F_<name> that takes result, self, other, argc
// and args. The definitions are written with the same macro, so a name has to be spelled alike in
// both places, and the signature changes only in the macro.
ZK_BUILTIN(string); ZK_BUILTIN(string_format); ZK_BUILTIN(chr); ZK_BUILTIN(ansi_char); ZK_BUILTIN(ord);
ZK_BUILTIN(string_length); ZK_BUILTIN(string_pos); ZK_BUILTIN(string_pos_ext); ZK_BUILTIN(string_last_pos);
ZK_BUILTIN(string_last_pos_ext); ZK_BUILTIN(string_copy); ZK_BUILTIN(string_char_at); ZK_BUILTIN(string_ord_at);
ZK_BUILTIN(string_byte_length); ZK_BUILTIN(string_byte_at); ZK_BUILTIN(string_set_byte_at);
ZK_BUILTIN(string_delete); ZK_BUILTIN(string_insert); ZK_BUILTIN(string_lower); ZK_BUILTIN(string_upper);
ZK_BUILTIN(string_repeat); ZK_BUILTIN(string_letters); ZK_BUILTIN(string_digits); ZK_BUILTIN(string_lettersdigits);
ZK_BUILTIN(string_replace); ZK_BUILTIN(string_replace_all); ZK_BUILTIN(string_count);
ZK_BUILTIN(string_hash_to_newline); ZK_BUILTIN(string_ext); ZK_BUILTIN(string_trim_start);
ZK_BUILTIN(string_trim_end); ZK_BUILTIN(string_trim); ZK_BUILTIN(string_starts_with); ZK_BUILTIN(string_ends_with);
ZK_BUILTIN(string_split); ZK_BUILTIN(string_split_ext); ZK_BUILTIN(string_join); ZK_BUILTIN(string_join_ext);
ZK_BUILTIN(string_concat); ZK_BUILTIN(string_concat_ext); ZK_BUILTIN(string_foreach);
