// A set of free records that hands out its lowest address first.
//
// Records lie 16 bytes or more apart at addresses that are multiples of 16.
// The set keeps one bit per 16 bytes of address space, in windows of 256 KB
// made as records in them arrive and kept while the set lives: taking the
// lowest records costs a scan of bit words, adding one a window lookup. A
// recycling pool built on it hands out memory side by side whatever order
// its records were freed in, as a fresh pool does, and can count the free
// records of a range to find pages that hold no record in use. The set
// itself is not locked.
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

// Adds records[0..count) (multiples of 16), a record already in the set
// staying there once; returns how many were added before the first that
// could not be, an address that is not a multiple of 16 or one there is no
// memory for its window for (`count` when all were).
int32_t AddressSet_AddMany(AddressSet* set, void* const* records, int32_t count);
// Takes up to `most` records, the lowest addresses, into `out` in ascending
// order; returns how many.
int32_t AddressSet_TakeLowest(AddressSet* set, void** out, int32_t most);
// The records in [low, high), counted and taken out of the set.
int64_t AddressSet_CountRange(const AddressSet* set, uintptr_t low, uintptr_t high);
void AddressSet_RemoveRange(AddressSet* set, uintptr_t low, uintptr_t high);
// Empties the set and gives back its memory.
void AddressSet_Release(AddressSet* set);
