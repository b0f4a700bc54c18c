// Particle systems: the global table of systems, each owning its living
// particles and its emitters, and the creation of particles. The per-step
// update lives in particle_system_update.h.
//
// This unit keeps the records only. Placing a system on a room layer (games
// with layers) is the room side's work: it creates and destroys systems
// through ParticleSystem_NewRecord and ParticleSystem_FreeRecord and keeps
// each system's element id and destroy-at-room-end flag.
//
// Living particles sit in creation order in slots 0..count-1; the array grows
// to count + 100 slots when full. Invalid system indices are ignored (queries
// answer false or 0). Main thread only.
#pragma once

#include <cstdint>

struct Particle {
    bool alive;
    int32_t type;
    int32_t age;
    int32_t life;
    float x, y;
    float xprevious, yprevious;
    float speed;
    float direction;
    float angle;
    uint32_t colour;
    float alpha;
    float size;
    int32_t frameOffset;
    int32_t wiggleSeed;
};

struct ParticleEmitter;

struct ParticleSystem {
    int32_t particleCapacity;
    Particle* particles;
    int32_t particleCount;
    int32_t emitterCount;
    ParticleEmitter* emitters;
    bool drawOldToNew;
    float depth;
    float x, y;
    bool automaticUpdate;
    bool automaticDraw;
    int32_t elementId;
    bool destroyAtRoomEnd;
};

// Takes the lowest empty slot (the table grows by one when none is empty),
// allocates a reset record with element id -1 and returns its index.
int32_t ParticleSystem_NewRecord();
// Resets the system and frees its record; the slot becomes empty.
void ParticleSystem_FreeRecord(int32_t index);
// Frees every particle and emitter and restores the settings (drawing order
// old to new, depth 0, position 0, automatic update and draw on). The element
// id and the destroy-at-room-end flag are kept.
void ParticleSystem_ResetFields(int32_t index);

// Frees any record left in the table and the table itself (no slots).
void ParticleSystem_FreeTable();

bool ParticleSystem_Exists(int32_t index);
// The system at index, or null.
ParticleSystem* ParticleSystem_Get(int32_t index);
// Slots of the system table (empty ones included).
int32_t ParticleSystem_SlotCount();
int32_t ParticleSystem_CountInUse(int32_t* highest, int32_t* slots);

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on);
void ParticleSystem_SetAutomaticDraw(int32_t index, bool on);
int32_t ParticleSystem_ParticleCount(int32_t index);
// Frees every particle; emitters and settings stay.
void ParticleSystem_ClearParticles(int32_t index);

// Append `number` particles of a type at (x, y). An invalid system or type
// prints its message on the main console (without a line end) and creates
// nothing. The colour variant gives each new particle the colour.
void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number);
// Appends one initialised particle; the caller has checked both indices.
Particle* ParticleSystem_AppendParticle(ParticleSystem* system, float x, float y, int32_t type);
// Grows the particle array to at least `slots` slots.
void ParticleSystem_Reserve(ParticleSystem* system, int32_t slots);
