// Putting lists of pointers in address order: a recycling stack whose
// next items lie side by side in memory hands out memory that caches and
// pages take in sequence, where a stack in the order things happened to be
// freed hands out memory scattered over the whole heap.
#pragma once

#include <cstdint>

// Sorts `items` by address, highest first, so that a stack popped from the
// end hands out the lowest address first. Uses `scratch` (room for `count`
// pointers) when given; without it, or for short lists, sorts in place.
void AddressOrder_Descending(void** items, int32_t count, void** scratch);
