// Particle emitters: each belongs to one system and creates particles of a
// type at random points of a region (rectangle 0, ellipse 1, diamond 2, or
// the box's diagonal 3) under a linear 0, gaussian 1 or inverse gaussian 2
// distribution, all at once (a burst) or a number every step (a stream, run
// by the system's update). An emitter index is valid while it lies inside the
// system's emitter slots; it names an emitter while that slot is in use.
// Destroyed emitters keep their slot until it is reused.
#pragma once

#include <cstdint>

struct ParticleEmitter {
    bool inUse;
    int32_t streamNumber;
    float xmin, xmax, ymin, ymax;
    int32_t distribution;
    int32_t shape;
    int32_t streamType;
};

// Emitters alive across all systems, for the resource report.
int32_t ParticleEmitter_CountInUse();

// The lowest slot without an emitter, else a new slot; -1 for an invalid system.
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Stores the stream; an invalid system or a slot outside the emitters prints
// its message on the main console (without a line end).
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number);
