// The interpreter's execution error. While runtime errors are suppressed it
// only ends the running code (pc to the code length, call depth 0);
// otherwise the formatted text (at most 1 KB) is raised as a runtime error,
// which throws the script exception that the run loops catch. An error while
// the game data loads is shown as fatal and ends the process with code -1.
#pragma once

#include <cstddef>

struct VMExecContext;

[[gnu::format(printf, 2, 3)]] void VMError(VMExecContext* ctx, const char* fmt, ...);

// Ends the process after a stack allocation failed (the memory manager has
// reported it through its fatal-error callback).
[[noreturn]] void VMStack_OutOfMemory(size_t bytes);
