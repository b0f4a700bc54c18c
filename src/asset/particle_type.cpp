/*
 * Holds the table of particle types and the random draws that turn a type's ranges into the values
 * of one particle. The setters store what they are given without checking its range, and do
 * nothing when the index names no type. Values such as life and starting speed are drawn once at
 * birth, while the update reads increments, wiggles, gravity, fades and spawn settings from the
 * type at every step, so changing those also affects living particles.
 */
#include "asset/particle_type.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "asset/particle_colour.h"
#include "core/memory_manager.h"
#include "core/random_well512.h"

bool g_EffectTypesCreated = false;

namespace {

std::vector<ParticleType*> g_Types;

constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;

// The gaussian loop: x in [-3, 3), accepted with probability exp(-x^2 / 2).
float GaussianSample()
{
    for (;;) {
        const auto x = static_cast<float>((RandomWell512::Next() * kTwoPowMinus32 - 0.5) * 6.0);
        const float f = std::exp(-0.5f * x * x);
        const double u = RandomWell512::Next() * kTwoPowMinus32;
        // Values near 0 are kept most often: x = 0 gives f = 1 and always passes, x = 2 gives
        // about 0.135 and passes roughly one time in seven. The number of random draws used
        // therefore varies from sample to sample.
        if (static_cast<double>(f) > u) return x;
    }
}

// A channel of the RGB and HSV modes: drawn between two words, truncated.
int32_t DrawChannel(uint32_t lo, uint32_t hi)
{
    // When hi is not above lo the result is lo, and no random number is used.
    return ParticleTruncate(RandomInRange(static_cast<float>(lo), static_cast<float>(hi), 0));
}

} // namespace

int32_t ParticleType_Create()
{
    size_t slot = 0;
    while (slot < g_Types.size() && g_Types[slot]) ++slot;
    // The search starts at 0, so the lowest empty slot is filled before the table grows: with
    // types 0 to 3 and type 1 destroyed, the next one gets index 1.
    if (slot == g_Types.size()) g_Types.push_back(nullptr);
    // Must be in the table before the reset, which finds the type by its index.
    g_Types[slot] = static_cast<ParticleType*>(MemoryManager::Alloc(sizeof(ParticleType), true));
    ParticleType_Reset(static_cast<int32_t>(slot));
    return static_cast<int32_t>(slot);
}

ParticleType* ParticleType_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_Types.size()) return nullptr;
    return g_Types[static_cast<size_t>(index)];
}

bool ParticleType_Exists(int32_t index) { return ParticleType_Get(index) != nullptr; }

void ParticleType_Reset(int32_t index)
{
    ParticleType* t = ParticleType_Get(index);
    if (!t) return;
    t->spriteIndex = -1;
    t->animate = true;
    t->stretch = false;
    t->randomFrame = false;
    t->shape = 0;
    t->sizeMin = t->sizeMax = 1.0f;
    t->sizeIncrement = t->sizeWiggle = 0.0f;
    t->xscale = t->yscale = 1.0f;
    t->lifeMin = t->lifeMax = 100;
    t->deathType = t->deathNumber = 0;
    t->stepType = t->stepNumber = 0;
    t->speedMin = t->speedMax = t->speedIncrement = t->speedWiggle = 0.0f;
    t->directionMin = t->directionMax = t->directionIncrement = t->directionWiggle = 0.0f;
    t->gravityAmount = 0.0f;
    // Straight down the screen; without effect while the amount is 0.
    t->gravityDirection = 270.0f;
    t->orientationMin = t->orientationMax = t->orientationIncrement = t->orientationWiggle = 0.0f;
    t->orientationRelative = false;
    t->colourMode = PARTICLE_COLOUR_ONE;
    // The last three words keep their values; only the RGB and HSV modes read them, and their
    // setters write all six.
    t->colour[0] = t->colour[1] = t->colour[2] = 0xFFFFFF;
    t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
}

void ParticleType_Destroy(int32_t index)
{
    if (!ParticleType_Exists(index)) return;
    ParticleType_Reset(index);
    MemoryManager::Free(g_Types[static_cast<size_t>(index)]);
    // Living particles keep this index. Until the slot is filled again they have no type;
    // afterwards they follow the settings of the new one.
    g_Types[static_cast<size_t>(index)] = nullptr;
}

// Every index handed out before becomes invalid, and new types are numbered from 0 again.
void ParticleType_DeleteAll()
{
    for (ParticleType* t : g_Types) MemoryManager::Free(t);
    g_Types.clear();
    g_Types.shrink_to_fit();
    g_EffectTypesCreated = false;
}

// Gives the number of types, the highest used index (-1 when there are none) and the slots
// including empty ones, so a table with types in 0 and 3 gives 2, 3 and 4.
int32_t ParticleType_CountInUse(int32_t* highest, int32_t* slots)
{
    int32_t count = 0;
    *highest = -1;
    for (size_t i = 0; i < g_Types.size(); ++i)
        if (g_Types[i]) {
            ++count;
            *highest = static_cast<int32_t>(i);
        }
    *slots = static_cast<int32_t>(g_Types.size());
    return count;
}

void ParticleType_SetShape(int32_t index, int32_t shape)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->shape = shape;
        // Choosing a shape drops the sprite set earlier, whereas ParticleType_SetSprite leaves the
        // shape number stored.
        t->spriteIndex = -1;
    }
}

void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool randomFrame)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->spriteIndex = sprite;
        t->animate = animate;
        t->stretch = stretch;
        // Read at birth only: it decides whether ParticleSystem_AppendParticle draws a starting
        // frame offset or uses 0.
        t->randomFrame = randomFrame;
    }
}

// A max that is not above min fixes the starting size at min, as RandomInRange then returns min.
// The same holds for the other ranges.
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->sizeMin = min;
        t->sizeMax = max;
        t->sizeIncrement = increment;
        t->sizeWiggle = wiggle;
    }
}

void ParticleType_SetScale(int32_t index, float xscale, float yscale)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->xscale = xscale;
        t->yscale = yscale;
    }
}

// Counted in updates of the system. A life of 1 or less ends the particle in its first ageing
// pass.
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->lifeMin = min;
        t->lifeMax = max;
    }
}

// A positive number spawns that many every step; a negative one spawns a single particle with
// chance 1 in |number|, so -5 means about every fifth step. The type is looked up only when
// something spawns, so it may be created later.
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->stepNumber = number;
        t->stepType = type;
    }
}

// Takes numbers in the same way as ParticleType_SetStep, but the type may be the particle's own,
// which then renews itself at death.
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->deathNumber = number;
        t->deathType = type;
    }
}

// The increment is added every step and the speed stops at 0, so a negative increment brings a
// particle to rest instead of turning it round.
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->speedMin = min;
        t->speedMax = max;
        t->speedIncrement = increment;
        t->speedWiggle = wiggle;
    }
}

void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->directionMin = min;
        t->directionMax = max;
        t->directionIncrement = increment;
        t->directionWiggle = wiggle;
    }
}

void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->orientationMin = min;
        t->orientationMax = max;
        t->orientationIncrement = increment;
        t->orientationWiggle = wiggle;
        t->orientationRelative = relative;
    }
}

// A non-zero amount is added to the motion as a vector every step, which changes both the speed
// and the direction of the particle.
void ParticleType_SetGravity(int32_t index, float amount, float direction)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->gravityAmount = amount;
        t->gravityDirection = direction;
    }
}

// Living particles keep the colour they have, since the update recolours only the two and three
// colour modes.
void ParticleType_SetColour1(int32_t index, uint32_t colour)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->colourMode = PARTICLE_COLOUR_ONE;
        t->colour[0] = colour;
    }
}

// Particles are born with colour1 and fade towards colour2 over their life.
void ParticleType_SetColour2(int32_t index, uint32_t colour1, uint32_t colour2)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->colourMode = PARTICLE_COLOUR_TWO;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
    }
}

void ParticleType_SetColour3(int32_t index, uint32_t colour1, uint32_t colour2, uint32_t colour3)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->colourMode = PARTICLE_COLOUR_THREE;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
        t->colour[2] = colour3;
    }
}

namespace {

// The reference to an array of six makes a longer list fail to compile. The words are three pairs
// of lower and upper bound, one pair for each channel.
void SetSixWords(int32_t index, int32_t mode, const uint32_t (&words)[6])
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->colourMode = mode;
        std::copy(words, words + 6, t->colour);
    }
}

} // namespace

void ParticleType_SetColourRGB(int32_t index, uint32_t rmin, uint32_t rmax, uint32_t gmin, uint32_t gmax,
                               uint32_t bmin, uint32_t bmax)
{
    SetSixWords(index, PARTICLE_COLOUR_RGB, {rmin, rmax, gmin, gmax, bmin, bmax});
}

void ParticleType_SetColourHSV(int32_t index, uint32_t hmin, uint32_t hmax, uint32_t smin, uint32_t smax,
                               uint32_t vmin, uint32_t vmax)
{
    SetSixWords(index, PARTICLE_COLOUR_HSV, {hmin, hmax, smin, smax, vmin, vmax});
}

// The mix is drawn once at birth and then kept, unlike ParticleType_SetColour2, which stores the
// same two words for a fade.
void ParticleType_SetColourMix(int32_t index, uint32_t colour1, uint32_t colour2)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->colourMode = PARTICLE_COLOUR_MIX;
        t->colour[0] = colour1;
        t->colour[1] = colour2;
    }
}

void ParticleType_SetAlpha1(int32_t index, float alpha)
{
    ParticleType_SetAlpha3(index, alpha, alpha, alpha);
}

void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2)
{
    // The mean as middle value makes both halves of the fade one straight line: 1 and 0 give 0.5
    // at half the life.
    ParticleType_SetAlpha3(index, alpha1, (alpha1 + alpha2) * 0.5f, alpha2);
}

void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3)
{
    if (ParticleType* t = ParticleType_Get(index)) {
        t->alpha1 = alpha1;
        t->alpha2 = alpha2;
        t->alpha3 = alpha3;
    }
}

void ParticleType_SetBlend(int32_t index, bool additive)
{
    if (ParticleType* t = ParticleType_Get(index)) t->additive = additive;
}

float RandomInRange(float min, float max, int32_t distribution)
{
    const float range = max - min;
    // Written as a negation so that a NaN range also returns min. No random number is used in this
    // case.
    if (!(range > 0.0f)) return min;
    switch (distribution) {
    case 1:
        // Shifts the sample from [-3, 3) to [0, 6) and scales it to the range, so values crowd
        // round the middle: between 10 and 20, sample 0 gives 15.
        return (GaussianSample() + 3.0f) * 0.16666667f * range + min;
    case 2: {
        float x = GaussianSample();
        // Moving the negative half up by 6 splits the peak between both ends of the range. Between
        // 10 and 20, sample 0.6 gives 11, and -0.6 becomes 5.4 and gives 19.
        if (x < 0.0f) x += 6.0f;
        return x * 0.16666667f * range + min;
    }
    default:
        return static_cast<float>(static_cast<double>(min) + RandomWell512::NextReal(1.0) * static_cast<double>(range));
    }
}

int32_t ParticleTruncate(float v)
{
    // Converting a float outside the int32 range is undefined in C++, so such values give
    // INT32_MIN. NaN fails both comparisons and ends here too.
    if (!(v > -2147483649.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t ParticleType_BirthColour(const ParticleType& type, uint32_t current)
{
    const uint32_t* w = type.colour;
    switch (type.colourMode) {
    case PARTICLE_COLOUR_ONE:
    case PARTICLE_COLOUR_TWO:
    case PARTICLE_COLOUR_THREE:
        // The fading modes start from their first colour; the update works out the later ones from
        // the particle's age.
        return w[0];
    case PARTICLE_COLOUR_RGB: {
        // Separate statements fix the order of the three draws, which a single expression would
        // leave open.
        const uint32_t r = static_cast<uint32_t>(DrawChannel(w[0], w[1])) & 0xFF;
        const uint32_t g = static_cast<uint32_t>(DrawChannel(w[2], w[3])) & 0xFF;
        const uint32_t b = static_cast<uint32_t>(DrawChannel(w[4], w[5])) & 0xFF;
        // Red goes in the lowest byte: r = 255, g = 128 and b = 0 give 0x0080FF.
        return r | g << 8 | b << 16;
    }
    case PARTICLE_COLOUR_HSV: {
        // Clamped where the RGB mode keeps the low byte: a draw of 300 becomes 255 here but 44
        // there.
        const int32_t h = std::clamp(DrawChannel(w[0], w[1]), 0, 255);
        const int32_t s = std::clamp(DrawChannel(w[2], w[3]), 0, 255);
        const int32_t v = std::clamp(DrawChannel(w[4], w[5]), 0, 255);
        return HSVToColour(static_cast<float>(h), static_cast<float>(s), static_cast<float>(v));
    }
    case PARTICLE_COLOUR_MIX:
        return MergeColour(w[0], w[1], static_cast<float>(RandomWell512::NextReal(1.0)));
    default:
        return current;
    }
}
