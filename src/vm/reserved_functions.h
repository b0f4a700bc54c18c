// The reserved internal functions that compiled code calls for language
// features (construction, array and struct literals, try/catch/finally and
// throw, typeof, instanceof, new, delete, self, other and the global object),
// the plain names used by test scripts ("$PRINT", "$FAIL", "$ERROR",
// "ERROR", "testFailed") and "exception_unhandled_handler". Texts that come
// from scripts are never used as format strings.
#pragma once

#include "value/builtin_function_table.h"

// Appends the 27 entries to the built-in function table, in their order.
void RegisterInternalFunctions();
// Appends "debug_get_callstack".
void RegisterDebugCallstackFunction();
