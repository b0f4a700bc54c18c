// A set of free records that hands out its lowest address first.
//
// Records lie 16 bytes or more apart at addresses that are multiples of 16.
// The set keeps one bit per 16 bytes of address space, in windows of 256 KB
// made as records in them arrive and kept while the set lives: taking the
// lowest records costs a scan of bit words, adding one a window lookup. A
// recycling pool built on it hands out memory side by side whatever order
// its records were freed in, as a fresh pool does, and one set's records
// move to another a window of bits at a time (one thread freeing, another
// allocating). The set itself is not locked.
#pragma once

#include <cstdint>

struct AddressSetWindow;

struct AddressSet {
    AddressSetWindow** windows = nullptr;   // in address order
    int32_t windowCount = 0;
    int32_t windowCapacity = 0;
    AddressSetWindow** index = nullptr;     // open addressing by window number
    int32_t indexBits = 0;
    AddressSetWindow* lowest = nullptr;     // no window below it holds a record
    AddressSetWindow* recent = nullptr;     // the window the last record went to
    int64_t count = 0;
};

// Adds `record` (a multiple of 16). False, with nothing added, for an
// address that is not one or when there is no memory for its window; a
// record already in the set stays there once.
bool AddressSet_Add(AddressSet* set, void* record);
// Adds records[0..count) as AddressSet_Add does each, at a fraction of the
// cost per record; returns how many were added before the first that could
// not be (`count` when all were).
int32_t AddressSet_AddMany(AddressSet* set, void* const* records, int32_t count);
// Takes up to `most` records, the lowest addresses, into `out` in ascending
// order; returns how many.
int32_t AddressSet_TakeLowest(AddressSet* set, void** out, int32_t most);
// Moves every record of `from` into `to`. False when there was no memory
// for a window of `to`: the records of that window and of those above it
// stay in `from`.
bool AddressSet_MoveAll(AddressSet* from, AddressSet* to);
// The records in [low, high), counted and taken out of the set.
int64_t AddressSet_CountRange(const AddressSet* set, uintptr_t low, uintptr_t high);
void AddressSet_RemoveRange(AddressSet* set, uintptr_t low, uintptr_t high);
// Empties the set and gives back its memory.
void AddressSet_Release(AddressSet* set);
