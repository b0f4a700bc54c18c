// Operating-system threads for the engine's thread wrapper.
#pragma once

#include <cstdint>

using OsThreadEntry = void (*)(void* argument);

// Starts a thread running entry(argument). Priority codes: 0 below normal,
// 1 normal, 2 time critical (as high as the process may go), anything else
// leaves the default. Returns 0 and the handle, or the system error code.
int OsThread_Start(OsThreadEntry entry, void* argument, int priority, uintptr_t* handle);

// Makes the calling thread a background thread: it keeps its priority, but
// when it wakes it waits for the running threads' turn to end instead of
// taking the processor from one of them (such as the thread that woke it).
// Nothing where the system has no such policy.
void OsThread_MakeBackground();

// Waits until the thread has ended and releases its handle.
void OsThread_Join(uintptr_t handle);

// Logical processors available to the process (at least 1).
int OsThread_ProcessorCount();
