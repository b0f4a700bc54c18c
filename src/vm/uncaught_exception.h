// The last stop of an exception that no script try caught, for the native
// code that runs scripts (the main loop, start-up, event dispatch, timers).
#pragma once

struct HVQESException;

// Runs the game's handler (set by "exception_unhandled_handler") with the
// exception's value, else shows the exception as a fatal runtime error; then
// the process ends with the handler's result, or 1, as its exit code.
void VM_HandleUncaughtException(const HVQESException& exception);
