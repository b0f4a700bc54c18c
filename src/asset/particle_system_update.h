// The per-step update of particle systems: it ages the living particles and
// spawns their step and death types, moves and recolours them, and then runs
// the emitters' streams. Main thread only.
#pragma once

#include <cstdint>

// One step of the system, whatever its automatic-update flag. A type that
// spawns its own type every step raises "Error: a particle cannot spawn
// another of the same type".
void ParticleSystem_Update(int32_t index);
// The update stage's step: every system with automatic update, in index
// order, including systems created during the pass.
void ParticleSystem_UpdateAll();

// At most this many particles are spawned by one system in one update, so
// types that spawn each other and die at once cannot grow without bound.
inline constexpr int32_t kParticleSpawnLimitPerUpdate = 100000;
