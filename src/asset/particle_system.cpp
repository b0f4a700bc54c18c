/*
 * Keeps the table of particle systems by index and creates their particles. A freed system leaves
 * a null slot that ParticleSystem_NewRecord fills again, so an index is stable while its system
 * lives but may later name another. The functions that take an index look it up through
 * ParticleSystem_Get and treat null as nothing to do. Both creation functions pass through
 * CreationTarget and then append particles one at a time, drawing each one's starting values from
 * its type.
 */
#include "asset/particle_system.h"

#include <vector>

#include "asset/particle_type.h"
#include "core/debug_console.h"
#include "core/memory_manager.h"
#include "core/random_well512.h"

namespace {

std::vector<ParticleSystem*> g_Systems;

// Growing in blocks spares a reallocation for each particle: a full array of 100 grows to 200.
constexpr int32_t kParticleGrowth = 100;

void FreeParticles(ParticleSystem* s)
{
    MemoryManager::Free(s->particles);
    s->particles = nullptr;
    // With the capacity at 0 the next append finds the array full and allocates again.
    s->particleCapacity = 0;
    s->particleCount = 0;
}

const char* const kNoSystem = "part_particles_create :: particle system does not exist!";
const char* const kNoType = "part_particles_create :: particle type does not exist!";

} // namespace

int32_t ParticleSystem_NewRecord()
{
    size_t slot = 0;
    while (slot < g_Systems.size() && g_Systems[slot]) ++slot;
    if (slot == g_Systems.size()) g_Systems.push_back(nullptr);
    // The record has to start with null pointers, because ParticleSystem_ResetFields frees the
    // particles and emitters it finds in it.
    auto* s = static_cast<ParticleSystem*>(MemoryManager::Alloc(sizeof(ParticleSystem), true));
    s->elementId = -1;
    // Stored before the reset, which looks the record up by index and would do nothing on an empty
    // slot.
    g_Systems[slot] = s;
    ParticleSystem_ResetFields(static_cast<int32_t>(slot));
    return static_cast<int32_t>(slot);
}

void ParticleSystem_FreeRecord(int32_t index)
{
    if (!ParticleSystem_Exists(index)) return;
    // Releases the particle and emitter arrays the record owns; freeing the record alone would
    // leak them.
    ParticleSystem_ResetFields(index);
    MemoryManager::Free(g_Systems[static_cast<size_t>(index)]);
    g_Systems[static_cast<size_t>(index)] = nullptr;
}

void ParticleSystem_FreeTable()
{
    for (int32_t i = 0; i < ParticleSystem_SlotCount(); ++i) ParticleSystem_FreeRecord(i);
    g_Systems.clear();
    g_Systems.shrink_to_fit();
}

void ParticleSystem_ResetFields(int32_t index)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    FreeParticles(s);
    MemoryManager::Free(s->emitters);
    s->emitters = nullptr;
    s->emitterCount = 0;
    s->drawOldToNew = true;
    s->depth = 0.0f;
    s->x = s->y = 0.0f;
    s->automaticUpdate = true;
    s->automaticDraw = true;
}

ParticleSystem* ParticleSystem_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_Systems.size()) return nullptr;
    return g_Systems[static_cast<size_t>(index)];
}

bool ParticleSystem_Exists(int32_t index) { return ParticleSystem_Get(index) != nullptr; }

int32_t ParticleSystem_SlotCount() { return static_cast<int32_t>(g_Systems.size()); }

// Empty slots count towards slots only. With systems in slots 0 and 2 of three, the count is 2,
// highest is 2 and slots is 3; highest is -1 when there are none.
int32_t ParticleSystem_CountInUse(int32_t* highest, int32_t* slots)
{
    int32_t count = 0;
    *highest = -1;
    for (size_t i = 0; i < g_Systems.size(); ++i)
        if (g_Systems[i]) {
            ++count;
            *highest = static_cast<int32_t>(i);
        }
    *slots = static_cast<int32_t>(g_Systems.size());
    return count;
}

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew)
{
    if (ParticleSystem* s = ParticleSystem_Get(index)) s->drawOldToNew = oldToNew;
}

void ParticleSystem_SetPosition(int32_t index, float x, float y)
{
    if (ParticleSystem* s = ParticleSystem_Get(index)) {
        s->x = x;
        s->y = y;
    }
}

void ParticleSystem_SetAutomaticUpdate(int32_t index, bool on)
{
    if (ParticleSystem* s = ParticleSystem_Get(index)) s->automaticUpdate = on;
}

void ParticleSystem_SetAutomaticDraw(int32_t index, bool on)
{
    if (ParticleSystem* s = ParticleSystem_Get(index)) s->automaticDraw = on;
}

int32_t ParticleSystem_ParticleCount(int32_t index)
{
    const ParticleSystem* s = ParticleSystem_Get(index);
    return s ? s->particleCount : 0;
}

void ParticleSystem_ClearParticles(int32_t index)
{
    if (ParticleSystem* s = ParticleSystem_Get(index)) FreeParticles(s);
}

void ParticleSystem_Reserve(ParticleSystem* system, int32_t slots)
{
    if (slots <= system->particleCapacity) return;
    // The block may move, so a Particle pointer or reference taken before this call must not be
    // used after it.
    system->particles = static_cast<Particle*>(
        MemoryManager::Realloc(system->particles, static_cast<uint64_t>(slots) * sizeof(Particle)));
    system->particleCapacity = slots;
}

Particle* ParticleSystem_AppendParticle(ParticleSystem* system, float x, float y, int32_t type)
{
    const ParticleType& t = *ParticleType_Get(type);
    if (system->particleCount >= system->particleCapacity)
        ParticleSystem_Reserve(system, system->particleCount + kParticleGrowth);
    Particle& p = system->particles[system->particleCount++];
    // The slot may hold leftover bytes or an earlier particle. Clearing it also makes the colour
    // 0, which ParticleType_BirthColour returns for a mode it does not know.
    p = Particle{};
    p.x = p.xprevious = x;
    p.y = p.yprevious = y;
    p.alive = true;
    p.type = type;
    p.age = 0;
    // These draws share one random generator, so changing their order changes what a given seed
    // produces.
    p.speed = RandomInRange(t.speedMin, t.speedMax, 0);
    p.direction = RandomInRange(t.directionMin, t.directionMax, 0);
    p.angle = RandomInRange(t.orientationMin, t.orientationMax, 0);
    // The draw is cut to a whole number of steps: 14.9 out of 10 to 20 gives a life of 14.
    p.life = ParticleTruncate(RandomInRange(static_cast<float>(t.lifeMin), static_cast<float>(t.lifeMax), 0));
    p.colour = ParticleType_BirthColour(t, p.colour);
    p.alpha = t.alpha1;
    p.size = RandomInRange(t.sizeMin, t.sizeMax, 0);
    p.frameOffset = t.randomFrame ? static_cast<int32_t>(RandomWell512::Next() % 10000u) : 0;
    // Shifts the phase of the wobble in the update, so particles born together do not wiggle in
    // step.
    p.wiggleSeed = static_cast<int32_t>(RandomWell512::Next() % 100000u);
    return &p;
}

namespace {

// The checks and messages of the two creation operations; the system when
// particles are to be made.
ParticleSystem* CreationTarget(int32_t index, int32_t type, int32_t number)
{
    ParticleSystem* s = ParticleSystem_Get(index);
    if (!s) {
        MainConsole->Output("%s", kNoSystem);
        return nullptr;
    }
    if (!ParticleType_Exists(type)) {
        MainConsole->Output("%s", kNoType);
        return nullptr;
    }
    // Tested last, so a missing system or type is reported even when the number is zero or
    // negative.
    return number > 0 ? s : nullptr;
}

} // namespace

void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t number)
{
    ParticleSystem* s = CreationTarget(index, type, number);
    if (!s) return;
    for (int32_t k = 0; k < number; ++k) ParticleSystem_AppendParticle(s, x, y, type);
}

void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, uint32_t colour,
                                          int32_t number)
{
    ParticleSystem* s = CreationTarget(index, type, number);
    if (!s) return;
    // The pointer is used before the next append can move the array. For types with two or three
    // colours the next update replaces this colour with the fade.
    for (int32_t k = 0; k < number; ++k) ParticleSystem_AppendParticle(s, x, y, type)->colour = colour;
}
