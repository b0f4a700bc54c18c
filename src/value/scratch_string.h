// The per-frame scratch text arena: texts converted from non-string
// arguments (and other short-lived copies) live here until the next frame
// starts. Allocations are 8-byte aligned, so scratch values may live here too.
#pragma once

#include <cstddef>

void* ScratchString_Alloc(size_t size);
// Frees the overflow blocks and, when any was made, makes the base block as
// large as the last of them (called as each frame starts).
void ScratchString_Reset();
// Bytes the arena can hand out from its base block after a reset.
size_t ScratchString_Capacity();
