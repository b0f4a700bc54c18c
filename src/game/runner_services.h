// The runner-services table handed to native extension libraries: 99
// pointer-sized slots (792 bytes) in a fixed order, filled anew for each
// library and passed with its size to the library's HVExtensionInitialise.
// Slot 31 is null, slots 54 and 55 point at data, every other slot is a
// function. No service lets a script error unwind into library code: the
// error is held and raised after the library call returns (extension_boundary.h).
//
// Text buffers the caller provides are written within their stated size;
// blocks handed out are memory-manager blocks, freed with slot 6.
//
// Buffers and sprites are reached through hooks that their owners install;
// without a hook the service answers as for an invalid index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/async_request.h"
#include "vm/extension_package.h"

// Fills every slot of the table (installed with Extension_SetServiceTable).
void RunnerServices_Fill(HVRunnerInterface* table);

struct RunnerServiceHooks {
    // Buffers; the owner takes the buffer-table lock in the first two.
    bool (*bufferGetContent)(int32_t buffer, void** data, int32_t* size) = nullptr;
    int32_t (*bufferSetContent)(int32_t buffer, int32_t offset, const void* data, int32_t size, bool grow,
                                bool wrap) = nullptr;
    int32_t (*createBuffer)(int32_t size, int32_t kind, int32_t alignment) = nullptr;
    void* (*getBuffer)(int32_t buffer) = nullptr;
    int32_t (*bufferTell)(void* buffer) = nullptr;
    void* (*bufferData)(void* buffer) = nullptr;
    // Sprites: a new empty sprite's index, and the callbacks of an asynchronous sprite load.
    int32_t (*spriteAddNew)() = nullptr;
    AsyncProcessFn spriteAsyncResult = nullptr;
    AsyncReleaseFn spriteAsyncFree = nullptr;
};
void RunnerServices_SetHooks(const RunnerServiceHooks& hooks);

// Bit 16 of the game header's info flags, kept by the pre-scan for slot 97.
void RunnerServices_SetHeaderFlag(bool set);
