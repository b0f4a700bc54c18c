// parameter_count and parameter_string: the command-line tokens recorded at
// start-up (the program first; option switches and values are tokens too).
#pragma once

#include "lib/math_builtins.h"

ZK_BUILTIN(parameter_count); ZK_BUILTIN(parameter_string);
