// The physics assertion hook: the physics code reports a failed check of
// what it is about to hand to the physics library through PhysicsAssertHook
// (ok flag, expression text) instead of letting the library stop the
// program, and then leaves the operation undone. By default the hook does
// nothing; in debug mode InstallPhysicsAssertHook installs one that raises
// "<expression> <context>" as a script runtime error.
#pragma once

using PhysicsAssertHookFn = void (*)(bool ok, const wchar_t* expression);

extern PhysicsAssertHookFn PhysicsAssertHook;

// Calls the hook with the outcome of a check and returns that outcome.
bool PhysicsCheck(bool ok, const wchar_t* expression);

void InstallPhysicsAssertHook();
// Copies at most 511 characters into the context text, only while the
// reporting hook is installed.
void SetPhysicsAssertContext(const char* text);
