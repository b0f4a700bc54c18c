// The pool of temporary surfaces of the filter passes, reused by exact size.
// A released surface survives the next frame so that the same pass finds it
// again; the per-frame sweep frees the others. The frame counter advances
// once per update stage in which a room is current.
#pragma once

#include <cstdint>

namespace EffectsManager {
int32_t AcquireTempSurface(int32_t width, int32_t height);
void ReleaseTempSurface(int32_t surface);
void FreeUnusedTempSurfaces();
// Frees every pooled surface but the application surface and empties the pool.
void FreeAllTempSurfaces();
int32_t FrameCounter();
void AdvanceFrameCounter();
} // namespace EffectsManager
