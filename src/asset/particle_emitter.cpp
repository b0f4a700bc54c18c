/*
 * Manages the emitters of particle systems and creates particles at random points of their
 * regions. Emitters live in an array owned by their system and are addressed by index; destroying
 * one frees its slot for reuse without moving the others. A burst picks points as fractions of the
 * emitter's box, scales them to the box and appends the particles to the system. Streaming merely
 * records a type and number on the emitter.
 */
#include "asset/particle_emitter.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/random_well512.h"

namespace {

constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;

enum EmitterShape : int32_t { SHAPE_RECTANGLE = 0, SHAPE_ELLIPSE = 1, SHAPE_DIAMOND = 2, SHAPE_LINE = 3 };
constexpr int32_t kInverseGaussian = 2;

// Accepts slots in range even if they are not in use; Existing adds that test. The pointer is good
// only until ParticleEmitter_Create reallocates the array.
ParticleEmitter* Slot(int32_t system, int32_t emitter)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s || emitter < 0 || emitter >= s->emitterCount) return nullptr;
    return &s->emitters[emitter];
}

ParticleEmitter* Existing(int32_t system, int32_t emitter)
{
    ParticleEmitter* e = Slot(system, emitter);
    return e && e->inUse ? e : nullptr;
}

// A point of the emitter's region as fractions of its box.
void DrawPoint(const ParticleEmitter& e, float& fx, float& fy)
{
    for (;;) {
        fx = RandomInRange(0.0f, 1.0f, e.distribution);
        fy = RandomInRange(0.0f, 1.0f, e.distribution);
        // One coordinate, chosen by an even chance, is replaced by a uniform draw. A line uses fx
        // alone, so it skips this.
        if (e.distribution == kInverseGaussian && e.shape != SHAPE_LINE) {
            const double u = RandomWell512::Next() * kTwoPowMinus32;
            const auto v = static_cast<float>(RandomWell512::Next() * kTwoPowMinus32);
            if (u < 0.5) fx = v;
            else fy = v;
        }
        const float dx = fx - 0.5f, dy = fy - 0.5f;
        // Points outside the shape are drawn again. For (0.8, 0.8) both offsets are 0.3: the
        // ellipse accepts it, as 0.18 is within 0.25, but the diamond rejects it, as 0.6 exceeds
        // 0.5.
        if (e.shape == SHAPE_ELLIPSE && dx * dx + dy * dy > 0.25f) continue;
        if (e.shape == SHAPE_DIAMOND && std::fabs(dx) + std::fabs(dy) > 0.5f) continue;
        return;
    }
}

} // namespace

int32_t ParticleEmitter_Create(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return -1;
    // The lowest free slot is reused; the array grows by one when there is none, so existing
    // indices stay valid.
    int32_t slot = 0;
    while (slot < s->emitterCount && s->emitters[slot].inUse) ++slot;
    if (slot == s->emitterCount) {
        s->emitters = static_cast<ParticleEmitter*>(
            MemoryManager::Realloc(s->emitters, static_cast<uint64_t>(slot + 1) * sizeof(ParticleEmitter)));
        s->emitterCount = slot + 1;
    }
    // The slot holds raw memory or a destroyed emitter's values, so it is reset in full. inUse
    // must be set before the clear, which ignores unused slots.
    s->emitters[slot] = ParticleEmitter{};
    s->emitters[slot].inUse = true;
    ParticleEmitter_Clear(system, slot);
    return slot;
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    if (ParticleEmitter* e = Existing(system, emitter)) e->inUse = false;
}

void ParticleEmitter_DestroyAll(int32_t system)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    if (!s) return;
    MemoryManager::Free(s->emitters);
    // Null and zero let a later create start again from slot 0.
    s->emitters = nullptr;
    s->emitterCount = 0;
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return Existing(system, emitter) != nullptr; }

int32_t ParticleEmitter_CountInUse()
{
    int32_t count = 0;
    for (int32_t system = 0; system < ParticleSystem_SlotCount(); ++system)
        if (const ParticleSystem* s = ParticleSystem_Get(system))
            for (int32_t i = 0; i < s->emitterCount; ++i) count += s->emitters[i].inUse ? 1 : 0;
    return count;
}

// Resets region and stream but leaves the emitter in use.
void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (ParticleEmitter* e = Existing(system, emitter)) {
        e->streamNumber = 0;
        e->xmin = e->xmax = e->ymin = e->ymax = 0.0f;
        e->distribution = 0;
        e->shape = 0;
        e->streamType = 0;
    }
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution)
{
    if (ParticleEmitter* e = Existing(system, emitter)) {
        e->xmin = xmin;
        e->xmax = xmax;
        e->ymin = ymin;
        e->ymax = ymax;
        // Stored unchecked: a shape outside 0..3 is treated as a rectangle when points are drawn,
        // and swapped limits still span the same box.
        e->shape = shape;
        e->distribution = distribution;
    }
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    ParticleSystem* s = ParticleSystem_Get(system);
    const ParticleEmitter* found = Existing(system, emitter);
    if (!s || !found) return;
    if (number < 0) {
        const auto draw = static_cast<int32_t>(RandomWell512::Next());
        // A negative number is a chance of one particle: -4 creates one in about a quarter of the
        // calls. The 64-bit absolute value is needed because that of INT32_MIN does not fit an
        // int32.
        if (draw % std::llabs(static_cast<int64_t>(number)) != 0) return;
        number = 1;
    }
    if (number == 0) return;
    // A copy keeps the region fixed for the whole burst, independent of the emitter array.
    const ParticleEmitter e = *found;
    const bool typeExists = ParticleType_Exists(type);
    // The particle count stays an int32.
    if (typeExists && number > INT32_MAX - s->particleCount) number = INT32_MAX - s->particleCount;
    // Room is reserved once for the whole burst; the clamp above keeps this sum from overflowing.
    if (typeExists && s->particleCount + number >= s->particleCapacity)
        ParticleSystem_Reserve(s, s->particleCount + number);
    for (int32_t k = 0; k < number; ++k) {
        float fx = 0.0f, fy = 0.0f;
        // Points are drawn even for a missing type, so the random sequence advances in that case
        // too.
        DrawPoint(e, fx, fy);
        const float x = e.xmin + (e.xmax - e.xmin) * fx;
        // A line uses one fraction for both axes and so runs from (xmin, ymin) to (xmax, ymax):
        // 0.25 in a box of 100 by 40 starting at 0 gives (25, 10).
        const float y = e.ymin + (e.ymax - e.ymin) * (e.shape == SHAPE_LINE ? fx : fy);
        if (!typeExists) MainConsole->Output("part_particles_create :: particle type does not exist!");
        else ParticleSystem_AppendParticle(s, x, y, type);
    }
}

void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    if (!ParticleSystem_Exists(system)) {
        MainConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    ParticleEmitter* e = Slot(system, emitter);
    if (!e) {
        MainConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    // No particle is created here, and the number is kept as given, including zero or a negative
    // value.
    e->streamNumber = number;
    e->streamType = type;
}
