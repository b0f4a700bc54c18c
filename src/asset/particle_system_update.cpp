/*
 * Advances a particle system by one step in four passes: ageing with spawning, moving,
 * recolouring, and the emitter streams. The order matters: particles spawned while ageing are
 * aged, moved and recoloured in the same step, while streamed ones stay as they were born until
 * the next. Types are looked up anew in each pass, and a particle whose type is gone still ages
 * and dies but neither moves nor changes colour.
 */
#include "asset/particle_system_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "asset/particle_colour.h"
#include "asset/particle_emitter.h"
#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "core/debug_console.h"
#include "core/profiler.h"
#include "core/random_well512.h"
#include "value/runtime_error.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Whether a particle with spawn number n spawns this time, and how many:
// a negative n spawns one with probability 1/|n|.
int32_t SpawnCount(int32_t n)
{
    if (n >= 0) return n;
    const double u = RandomWell512::Next() * kTwoPowMinus32;
    // The product truncates to a whole number from 0 to |n| - 1, and 0 means spawn. For n = -4, u
    // = 0.2 gives 0.8 and spawns, while u = 0.3 gives 1.2 and does not. The 64-bit type holds the
    // magnitude of the lowest int32 value too.
    return static_cast<int64_t>(std::llabs(static_cast<int64_t>(n)) * u) == 0 ? 1 : 0;
}

// A triangle wave between 0 and 2 over `period` steps.
float Wobble(int64_t phase, int32_t period, float divisor)
{
    const float w = static_cast<float>(phase % period) / divisor;
    // Folds the second half back down: with period 24 and divisor 6, phase 6 gives 1, phase 12
    // gives 2 and phase 18 gives 3, folded to 1.
    return w > 2.0f ? 4.0f - w : w;
}

const char* const kNoType = "part_particles_create :: particle type does not exist!";

// Spawning during an update: as ParticleSystem_CreateParticles, within the
// update's spawn budget.
void Spawn(ParticleSystem* s, int32_t& budget, float x, float y, int32_t type, int32_t n)
{
    if (!ParticleType_Exists(type)) {
        MainConsole->Output("%s", kNoType);
        return;
    }
    // The budget is shared by all spawns of one pass; once it reaches 0 nothing more is added, but
    // ageing goes on.
    n = std::min(n, budget);
    budget -= n;
    for (int32_t k = 0; k < n; ++k) ParticleSystem_AppendParticle(s, x, y, type);
}

// Moves the living particles down over the dead ones, keeping their order;
// also when a script error leaves the ageing pass early.
struct Compaction {
    ParticleSystem* s;
    ~Compaction()
    {
        int32_t kept = 0;
        // kept never passes i, so no unread particle is overwritten. With alive, dead, alive, slot
        // 2 is copied to slot 1 and the count becomes 2.
        for (int32_t i = 0; i < s->particleCount; ++i)
            if (s->particles[i].alive) s->particles[kept++] = s->particles[i];
        s->particleCount = kept;
    }
};

void AgeAndSpawn(ParticleSystem* s)
{
    // Dead particles keep their slots until this object is destroyed at the end of the function,
    // so i stays right while spawns append to the array.
    Compaction compaction{s};
    int32_t budget = kParticleSpawnLimitPerUpdate;
    // The count is read again each turn, so particles spawned in this loop are aged by it as well
    // and may spawn in turn.
    for (int32_t i = 0; i < s->particleCount; ++i) {
        // Spawning may move the array: read what is needed first.
        Particle& p = s->particles[i];
        p.age += 1;
        const ParticleType* t = ParticleType_Get(p.type);
        const float x = p.x, y = p.y;
        const int32_t ownType = p.type;
        // The age has already been raised, so a particle with life 1 dies in its first pass. A
        // dying particle spawns its death type but not its step type.
        if (p.age >= p.life) {
            p.alive = false;
            if (t) {
                const int32_t n = SpawnCount(t->deathNumber);
                if (n > 0) Spawn(s, budget, x, y, t->deathType, n);
            }
            continue;
        }
        if (!t) continue;
        const int32_t n = SpawnCount(t->stepNumber);
        if (n <= 0) continue;
        // Checked after the draw, so with a negative step number the error comes only on a step
        // that would spawn.
        if (t->stepType == ownType) {
            RaiseRuntimeError("Error: a particle cannot spawn another of the same type");
            continue;
        }
        Spawn(s, budget, x, y, t->stepType, n);
    }
}

void Move(Particle& p, const ParticleType& t)
{
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed += t.speedIncrement;
    if (p.speed < 0.0f) p.speed = 0.0f;
    p.direction += t.directionIncrement;
    p.angle += t.orientationIncrement;
    if (t.gravityAmount != 0.0f) {
        const float d = Radians(p.direction);
        const float e = Radians(t.gravityDirection);
        const float vx = std::cos(d) * p.speed + std::cos(e) * t.gravityAmount;
        // Screen y grows downwards while angles turn counter-clockwise, hence the minus signs:
        // gravity towards 270 degrees gives a positive vy.
        const float vy = -(std::sin(d) * p.speed) - std::sin(e) * t.gravityAmount;
        // A pull that exactly cancels the motion leaves the direction as it was.
        if (vx == 0.0f) {
            if (vy > 0.0f) p.direction = 270.0f;
            else if (vy < 0.0f) p.direction = 90.0f;
        } else {
            const float a = std::atan2(vy, vx) * 180.0f / kPi;
            // Turns the screen angle back into a direction from 0 to 360: 45 becomes 315 and -45
            // becomes 45.
            p.direction = a > 0.0f ? 360.0f - a : -a;
        }
        // Takes off whole turns, also when the direction was left as it was: 725 becomes 5 and -30
        // becomes 330.
        const int64_t turns = ParticleTruncate(std::floor(p.direction / 360.0f));
        p.direction -= static_cast<float>(turns * 360);
        p.speed = std::sqrt(vx * vx + vy * vy);
    }
    const float w1 = Wobble(p.age + 3 * static_cast<int64_t>(p.wiggleSeed), 24, 6.0f);
    const float w2 = Wobble(p.age + 4 * static_cast<int64_t>(p.wiggleSeed), 20, 5.0f);
    // Subtracting 1 centres the wave on zero, from -1 to 1. The wiggle goes into this step's
    // movement only, not into the stored direction and speed, so it does not build up.
    const float direction = Radians(p.direction + (w1 - 1.0f) * t.directionWiggle);
    const float speed = p.speed + (w2 - 1.0f) * t.speedWiggle;
    p.x += std::cos(direction) * speed;
    p.y -= std::sin(direction) * speed;
}

void Recolour(Particle& p, const ParticleType& t)
{
    p.size += t.sizeIncrement;
    if (p.size < 0.0f) p.size = 0.0f;
    // Survivors of the ageing pass have an age below their life, so the life is above 0 here and f
    // stays below 1.
    const float f = static_cast<float>(p.age) / static_cast<float>(p.life);
    if (t.colourMode == PARTICLE_COLOUR_TWO) {
        p.colour = MergeColour(t.colour[0], t.colour[1], std::min(f, 1.0f));
    } else if (t.colourMode == PARTICLE_COLOUR_THREE) {
        // Each half of the life covers one pair of colours: f = 0.25 mixes the first two by 0.5,
        // and f = 0.75 gives h = 1.5 and mixes the last two by 0.5.
        const float h = std::min(2.0f * f, 2.0f);
        p.colour = h < 1.0f ? MergeColour(t.colour[0], t.colour[1], h)
                            : MergeColour(t.colour[1], t.colour[2], h - 1.0f);
    }
    const float e = p.life <= 0 ? 1.0f : 2.0f * static_cast<float>(p.age) / static_cast<float>(p.life);
    // Goes from alpha1 to alpha2 at half the life, then towards alpha3. With life 40, age 10 gives
    // e = 0.5, the mean of alpha1 and alpha2; age 30 gives the mean of alpha2 and alpha3.
    p.alpha = e < 1.0f ? (1.0f - e) * t.alpha1 + e * t.alpha2 : (e - 1.0f) * t.alpha3 + (2.0f - e) * t.alpha2;
}

} // namespace

void ParticleSystem_Update(int32_t index)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    AgeAndSpawn(s);
    for (int32_t i = 0; i < s->particleCount; ++i) {
        Particle& p = s->particles[i];
        if (const ParticleType* t = ParticleType_Get(p.type)) Move(p, *t);
    }
    for (int32_t i = 0; i < s->particleCount; ++i) {
        Particle& p = s->particles[i];
        if (const ParticleType* t = ParticleType_Get(p.type)) Recolour(p, *t);
    }
    for (int32_t e = 0; e < s->emitterCount; ++e) {
        const ParticleEmitter& emitter = s->emitters[e];
        if (emitter.inUse && emitter.streamNumber != 0)
            ParticleEmitter_Burst(index, e, emitter.streamType, emitter.streamNumber);
    }
}

// Systems with automatic update off are passed over; they advance only through a direct call of
// ParticleSystem_Update.
void ParticleSystem_UpdateAll()
{
    const ProfileProbe probe(kProfileRegion, kRegionParticleSystemUpdateAll);
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i)
        if (const ParticleSystem* s = ParticleSystem_Get(i); s && s->automaticUpdate) ParticleSystem_Update(i);
}
