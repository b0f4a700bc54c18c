// The global built-in variables that are the interpreter's own: the running
// call's arguments, the constant values and the runtime error flag. Each
// registrar adds its block in order; the argument block must start the
// globals (the interpreter finds argument and argumentN by their offset from
// the first global id).
#pragma once

// The process-wide argument_relative flag, cleared while an event runs.
extern bool ArgumentRelative;

// argument_relative, argument, argument0 .. argument15, argument_count.
void RegisterArgumentVariables();
// pointer_invalid, pointer_null, undefined, NaN, infinity.
void RegisterConstantVariables();
// error_occurred, error_last.
void RegisterErrorVariables();
