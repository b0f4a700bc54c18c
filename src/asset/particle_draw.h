// Drawing particle systems: each particle as its type's sprite or as one of
// the 14 shapes (an embedded image of the game, else the built-in texture
// tinted by the particle's colour), in the system's drawing order, with
// additive or normal blending per type; every draw ends with normal
// blending. Also the depth walk with which rooms without layers interleave
// systems with instances. Invalid indices are ignored.
#pragma once

#include <cstdint>

struct ParticleSystem;

// Particles start, start + step, ... up to but not including end (step 1 or
// -1). A particle with a life below 1, a sprite without frames or a shape
// outside 0..13 ends the drawing there.
void ParticleSystem_Draw(ParticleSystem* system, int32_t start, int32_t end, int32_t step);
// All particles of an existing system in its order, whatever its automatic
// draw flag; the second only while automatic draw is on.
void ParticleSystem_DrawIt(int32_t index);
void ParticleSystem_DrawIfAutomatic(int32_t index);

// Below this a depth means "none left".
inline constexpr float kParticleNoDepth = -1e9f;
// The largest depth of the systems with automatic draw, or kParticleNoDepth.
float ParticleSystem_GetMaxDepth();
// The largest such depth below `depth`, or kParticleNoDepth.
float ParticleSystem_GetNextDepth(float depth);
// Draws, in index order, every system with automatic draw whose depth is
// within 0.01 of `depth`.
void ParticleSystem_DrawAtDepth(float depth);
