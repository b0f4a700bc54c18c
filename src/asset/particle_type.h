// Particle types: the recipes particles are made from, kept in one global
// table addressed by index and shared by every particle system. An index is
// valid while its slot holds a type; the lowest empty slot is reused and the
// table grows one slot at a time. Setters store their arguments unchanged
// and do nothing for an invalid index. Particles keep their type's index, so
// editing a type changes its living particles from the next step on.
//
// RandomInRange draws a value between two bounds from the engine's random
// generator under a linear (0), gaussian (1) or inverse gaussian (2)
// distribution; the particle code draws its random numbers in a fixed order
// so that a seeded generator reproduces every particle.
#pragma once

#include <cstdint>

enum ParticleColourMode : int32_t {
    PARTICLE_COLOUR_ONE = 0,
    PARTICLE_COLOUR_TWO = 1,
    PARTICLE_COLOUR_THREE = 2,
    PARTICLE_COLOUR_RGB = 3,
    PARTICLE_COLOUR_HSV = 4,
    PARTICLE_COLOUR_MIX = 5,
};

struct ParticleType {
    int32_t spriteIndex;
    bool animate;
    bool stretch;
    bool randomFrame;
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
    float xscale, yscale;
    int32_t lifeMin, lifeMax;
    int32_t deathType, deathNumber;
    int32_t stepType, stepNumber;
    float speedMin, speedMax, speedIncrement, speedWiggle;
    float directionMin, directionMax, directionIncrement, directionWiggle;
    float gravityAmount, gravityDirection;
    float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
    bool orientationRelative;
    int32_t colourMode;
    // Colours 1-3 (0xBBGGRR) or the channel ranges of the RGB and HSV modes.
    uint32_t colour[6];
    float alpha1, alpha2, alpha3;
    bool additive;
};

int32_t ParticleType_Create();
bool ParticleType_Exists(int32_t index);
// The type at index, or null.
ParticleType* ParticleType_Get(int32_t index);
// Defaults for every field except colour words 4 to 6 and the additive flag.
void ParticleType_Reset(int32_t index);
void ParticleType_Destroy(int32_t index);
// Frees every type and the table, and forgets that the simple effects made
// their types.
void ParticleType_DeleteAll();
// Existing types; the highest index in use (-1 when none) and the slot count.
int32_t ParticleType_CountInUse(int32_t* highest, int32_t* slots);

// Whether the simple effects' types exist (cleared by ParticleType_DeleteAll).
extern bool g_EffectTypesCreated;

void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool randomFrame);
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t index, float xscale, float yscale);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetColour1(int32_t index, uint32_t colour);
void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3);
void ParticleType_SetColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax,
                               uint32_t bmin, uint32_t bmax);
void ParticleType_SetColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax,
                               uint32_t vmin, uint32_t vmax);
void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2);
void ParticleType_SetAlpha1(int32_t index, float alpha);
void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2);
void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t index, bool additive);

// A value between min and max under a distribution; min without drawing a
// random number when max - min <= 0.
float RandomInRange(float min, float max, int32_t distribution);
// A float truncated toward zero; NaN and values outside the int32 range give
// INT32_MIN, as the processor's own conversion does.
int32_t ParticleTruncate(float v);
// The colour a new particle of the type is born with; `current` is kept by
// modes without a birth colour.
uint32_t ParticleType_BirthColour(const ParticleType& type, uint32_t current);
