/*
 * Turns an effect request into particles: it makes sure the two systems and the shared types
 * exist, rewrites the settings of the type belonging to the kind and size, and then emits from it.
 * The types sit in one flat array cut into a group per kind by two small tables, which the type
 * query uses too. Types are reused, so an effect sets what it relies on each time before it emits.
 * The settings are written for 30 frames per second and corrected by one time factor.
 */
#include "room/particle_effects.h"

#include <cmath>

#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "core/main_loop_state.h"
#include "core/random_well512.h"
#include "room/particle_layers.h"
#include "room/room.h"

namespace {

// Equals the last group's start plus its size, 34 + 1, and has to follow every change to the
// tables below.
constexpr int32_t kTypeCount = 35;
// Running sums of the sizes below: kind 0 holds slots 0 to 5, kind 1 slots 6 to 8, kind 11 slot
// 34. Changing one size moves every later start.
constexpr int32_t kGroupStart[12] = {0, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 34};
constexpr int32_t kGroupSize[12] = {6, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1};

int32_t g_Below = -1;
int32_t g_Above = -1;
// Meaningful only while g_EffectTypesCreated is set; before that it holds zeros, which must not be
// taken for type index 0.
int32_t g_Types[kTypeCount];

// Maps a 32-bit random number to 0 up to just under 1.
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;

// Shape effects' settings. Every field is written by each effect of its kind.
struct Look {
    int32_t shape;
    float sizeMin, sizeMax, sizeIncrement;
};

// Writes shape and size only. Scale, alpha, speed and orientation keep what the type had, so a
// kind that needs them sets them itself.
void SetLook(int32_t t, const Look& look)
{
    ParticleType_SetShape(t, look.shape);
    ParticleType_SetSize(t, look.sizeMin, look.sizeMax, look.sizeIncrement, 0.0f);
}

// L / S rounded to the nearest integer, halves to even.
int32_t ScaledLife(float life, float s) { return static_cast<int32_t>(std::nearbyint(life / s)); }

// Divides because a smaller factor means more frames per second: 15 steps at factor 0.5 become 30,
// the same time on screen. The factor must not be 0.
void SetLife(int32_t t, float min, float max, float s)
{
    ParticleType_SetLife(t, ScaledLife(min, s), ScaledLife(max, s));
}

void Emit(int32_t system, float x, float y, int32_t type, uint32_t colour, int32_t number)
{
    ParticleSystem_CreateParticlesColour(system, x, y, type, colour, number);
}

// Uses two types per size: one throws 20 coloured particles in all directions, the other puts a
// single growing particle of colour 0 at the centre.
void Explosion(int32_t system, int32_t size, float x, float y, uint32_t colour, float s)
{
    struct Row {
        float sizeA, incA, speed, speedInc, lifeMin, lifeMax, incB, lifeB;
    };
    static const Row kRows[3] = {
        {0.1f, 0.05f, 2.0f, -0.1f, 10.0f, 15.0f, 0.1f, 15.0f},
        {0.3f, 0.1f, 4.0f, -0.18f, 12.0f, 17.0f, 0.2f, 17.0f},
        {0.4f, 0.2f, 7.0f, -0.2f, 15.0f, 20.0f, 0.4f, 20.0f},
    };
    const Row& r = kRows[size];
    // Indexes the array directly since kind 0 starts at slot 0; size 2 uses slots 4 and 5.
    const int32_t a = g_Types[2 * size];
    const int32_t b = g_Types[2 * size + 1];
    SetLook(a, {10, r.sizeA, r.sizeA, r.incA * s});
    ParticleType_SetSpeed(a, r.speed * s, r.speed * s, r.speedInc * s, 0.0f);
    SetLife(a, r.lifeMin, r.lifeMax, s);
    ParticleType_SetOrientation(a, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_SetDirection(a, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_SetAlpha3(a, 0.6f, 0.3f, 0.0f);
    SetLook(b, {10, r.sizeA, r.sizeA, r.incB * s});
    ParticleType_SetAlpha3(b, 0.8f, 0.4f, 0.0f);
    SetLife(b, r.lifeB, r.lifeB, s);
    ParticleType_SetOrientation(b, 0.0f, 360.0f, 0.0f, 0.0f, false);
    Emit(system, x, y, a, colour, 20);
    Emit(system, x, y, b, 0, 1);
}

// Kinds 4 and 5: particles scattered over a square of half-side h.
void Scatter(int32_t system, int32_t type, float x, float y, uint32_t colour, int32_t count, int32_t h)
{
    // The half-side must be above 0, or the remainder below would divide by zero. With 5 the span
    // is 10 and the offsets are whole numbers from -5 to 4.
    const auto span = static_cast<uint32_t>(2 * h);
    for (int32_t k = 0; k < count; ++k) {
        // The first number serves y and the second x; swapping the draws would change the pattern
        // a given seed produces.
        const uint32_t a = RandomWell512::Next();
        const uint32_t b = RandomWell512::Next();
        Emit(system, x - static_cast<float>(h) + static_cast<float>(b % span),
             y - static_cast<float>(h) + static_cast<float>(a % span), type, colour, 1);
    }
}

// Kinds 10 and 11: particles along the top of the current room.
void Weather(int32_t system, int32_t type, uint32_t colour, int32_t count, float xshift)
{
    // The caller has already checked that there is a current room.
    const auto width = static_cast<double>(CurrentRoom->width);
    for (int32_t k = 0; k < count; ++k) {
        const double u1 = RandomWell512::Next() * kTwoPowMinus32;
        const double u2 = RandomWell512::Next() * kTwoPowMinus32;
        // Between -30 and -10, so particles start out of sight above the room's top edge.
        const auto y = static_cast<float>(20.0 * u1 - 30.0);
        // Covers 1.2 room widths: a room 1000 wide gives 0 to 1200, or -60 to 1140 with the shift
        // of -60.
        const auto x = static_cast<float>(width * 1.2 * u2 + xshift);
        Emit(system, x, y, type, colour, 1);
    }
}

void Generate(int32_t system, int32_t kind, int32_t size, float x, float y, uint32_t colour, float s)
{
    // Reads the tables before the switch, so kind and size must already be in range. Kind 4 at
    // size 2 gives slot 15 + 2 = 17; kinds 10 and 11 have one slot for all sizes.
    const int32_t t = g_Types[kGroupStart[kind] + (kGroupSize[kind] == 3 ? size : 0)];
    switch (kind) {
    case 0:
        Explosion(system, size, x, y, colour, s);
        return;
    case 1:
    case 2: {
        static const float kInc[2][3] = {{0.15f, 0.25f, 0.4f}, {0.2f, 0.35f, 0.6f}};
        static const float kLife[3][2] = {{10.0f, 12.0f}, {13.0f, 15.0f}, {18.0f, 20.0f}};
        // Starts at nothing and grows: the large kind 1 adds 0.4 per step and reaches 8 after 20
        // steps. At factor 0.5 it adds 0.2 over 40 steps and reaches 8 again.
        SetLook(t, {6, 0.0f, 0.0f, kInc[kind - 1][size] * s});
        if (kind == 2) ParticleType_SetScale(t, 1.0f, 0.5f);
        ParticleType_SetAlpha3(t, 1.0f, 0.5f, 0.0f);
        SetLife(t, kLife[size][0], kLife[size][1], s);
        Emit(system, x, y, t, colour, 1);
        return;
    }
    case 3: {
        static const float kSpeedMax[3] = {3.0f, 6.0f, 8.0f};
        static const float kGravity[3] = {0.1f, 0.15f, 0.17f};
        static const float kLife[3][2] = {{15.0f, 25.0f}, {20.0f, 30.0f}, {30.0f, 40.0f}};
        static const int32_t kCount[3] = {75, 150, 250};
        // All three sizes share the group's middle slot, number 13, so each call rewrites the
        // speed, gravity and life left by the previous size.
        const int32_t flare = g_Types[kGroupStart[3] + 1];
        SetLook(flare, {8, 0.1f, 0.2f, 0.0f});
        ParticleType_SetSpeed(flare, 0.5f * s, kSpeedMax[size] * s, 0.0f, 0.0f);
        ParticleType_SetDirection(flare, 0.0f, 360.0f, 0.0f, 0.0f);
        ParticleType_SetGravity(flare, kGravity[size] * s, 270.0f);
        ParticleType_SetAlpha3(flare, 1.0f, 0.7f, 0.4f);
        SetLife(flare, kLife[size][0], kLife[size][1], s);
        Emit(system, x, y, flare, colour, kCount[size]);
        return;
    }
    case 4:
    case 5: {
        static const float kSize[3][2] = {{0.2f, 0.4f}, {0.4f, 0.7f}, {0.4f, 1.0f}};
        static const float kLife[3] = {25.0f, 30.0f, 50.0f};
        static const int32_t kCount[3] = {6, 11, 16};
        static const int32_t kSpread[3] = {5, 15, 30};
        static const float kSpeed[3][2] = {{3.0f, 4.0f}, {5.0f, 6.0f}, {6.0f, 7.0f}};
        SetLook(t, {10, kSize[size][0], kSize[size][1], -0.01f * s});
        if (kind == 5) {
            ParticleType_SetSpeed(t, kSpeed[size][0] * s, kSpeed[size][1] * s, 0.0f, 0.0f);
            // Straight up. Kind 4 shares everything else in this case but sets no motion.
            ParticleType_SetDirection(t, 90.0f, 90.0f, 0.0f, 0.0f);
        }
        ParticleType_SetAlpha3(t, 0.4f, 0.2f, 0.0f);
        SetLife(t, kLife[size], kLife[size], s);
        Scatter(system, t, x, y, colour, kCount[size], kSpread[size]);
        return;
    }
    case 6:
    case 7:
    case 8: {
        static const int32_t kShape[3] = {4, 9, 8};
        // The star's small size is written as 0.4 to 0.3, which yields 0.4.
        static const float kSize[3][2] = {{0.4f, 0.4f}, {0.75f, 0.75f}, {1.2f, 1.2f}};
        static const float kInc[3] = {-0.02f, -0.03f, -0.04f};
        static const float kLife[3] = {20.0f, 25.0f, 30.0f};
        const float sizeMax = kind == 6 && size == 0 ? 0.3f : kSize[size][1];
        // The shrinking is matched to the life: 0.75 minus 25 steps of 0.03 is 0, so the particle
        // vanishes just as it ends. Change one of the two tables and the other has to follow.
        SetLook(t, {kShape[kind - 6], kSize[size][0], sizeMax, kInc[size] * s});
        ParticleType_SetOrientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
        SetLife(t, kLife[size], kLife[size], s);
        Emit(system, x, y, t, colour, 1);
        return;
    }
    case 9: {
        static const float kSize[3] = {2.0f, 4.0f, 8.0f};
        SetLook(t, {10, kSize[size], kSize[size], 0.0f});
        ParticleType_SetScale(t, 1.0f, 0.5f);
        // Fades in to 0.3 and out again over its 100 steps, at a constant size.
        ParticleType_SetAlpha3(t, 0.0f, 0.3f, 0.0f);
        SetLife(t, 100.0f, 100.0f, s);
        Emit(system, x, y, t, colour, 1);
        return;
    }
    case 10:
    case 11: {
        // Both the life below and the spread in Weather are taken from the room.
        if (!CurrentRoom) return;
        const auto height = static_cast<float>(CurrentRoom->height);
        if (kind == 10) {
            static const int32_t kCount[3] = {2, 5, 9};
            SetLook(t, {3, 0.2f, 0.3f, 0.0f});
            ParticleType_SetOrientation(t, 0.0f, 0.0f, 0.0f, 0.0f, true);
            ParticleType_SetSpeed(t, 7.0f * s, 7.0f * s, 0.0f, 0.0f);
            ParticleType_SetDirection(t, 260.0f, 260.0f, 0.0f, 0.0f);
            ParticleType_SetAlpha3(t, 0.4f, 0.4f, 0.4f);
            // Lives long enough to cross the room: a height of 768 gives 154 steps, and 7 per step
            // carries it 1078.
            SetLife(t, height * 0.2f, height * 0.2f, s);
            Weather(system, t, colour, kCount[size], 0.0f);
        } else {
            static const int32_t kCount[3] = {1, 3, 7};
            SetLook(t, {13, 0.1f, 0.25f, 0.0f});
            ParticleType_SetOrientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
            ParticleType_SetSpeed(t, 2.5f * s, 3.0f * s, 0.0f, 0.0f);
            ParticleType_SetDirection(t, 240.0f, 300.0f, 0.0f, 20.0f);
            ParticleType_SetAlpha3(t, 0.6f, 0.6f, 0.6f);
            SetLife(t, height * 0.5f, height * 0.5f, s);
            Weather(system, t, colour, kCount[size], -60.0f);
        }
        return;
    }
    default:
        return;
    }
}

int32_t MakeSystem(float legacyDepth, float layerDepth)
{
    // Persistent, so the effect systems survive a change of room. The depth set next is queued,
    // not applied at once.
    const int32_t index = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(index, UseLayersAndCameras ? layerDepth : legacyDepth);
    return index;
}

} // namespace

float EffectTimeScale()
{
    int32_t f = 0;
    if (UseLayersAndCameras) {
        f = static_cast<int32_t>(GetCurrentFrameRate());
    } else {
        if (!CurrentRoom) return 1.0f;
        f = CurrentRoom->speed;
    }
    const int32_t r = g_MainLoop.fps.fps;
    // Also keeps a rate of 0 out of the divisions below.
    if (f <= 30 || r <= 30) return 1.0f;
    // While the game roughly keeps its wanted rate, that rate counts, otherwise the actual one: 60
    // wanted at 55 gives 30/60 = 0.5, 60 wanted at 40 gives 30/40 = 0.75.
    if (static_cast<float>(f) / static_cast<float>(r) < 1.2f) return 30.0f / static_cast<float>(f);
    return 30.0f / static_cast<float>(r);
}

void Effect_Prepare()
{
    // Tested one by one, so a system that a script destroyed is replaced without touching the
    // other.
    if (!ParticleSystem_Exists(g_Below)) g_Below = MakeSystem(100000.0f, 50.0f);
    if (!ParticleSystem_Exists(g_Above)) g_Above = MakeSystem(-100000.0f, -15000.0f);
    if (g_EffectTypesCreated) return;
    for (int32_t& t : g_Types) t = ParticleType_Create();
    g_EffectTypesCreated = true;
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour)
{
    Effect_Prepare();
    // Comes after the preparation, so even an unknown kind leaves the systems and types created.
    if (kind < 0 || kind > 11) return;
    // Limits the size to 0, 1 or 2, which the setting tables are indexed with; 7 and -1 both
    // become 1.
    const int32_t sizeIndex = size == 0 ? 0 : size == 2 ? 2 : 1;
    Generate(below ? g_Below : g_Above, kind, sizeIndex, x, y, colour, EffectTimeScale());
}

void Effect_Clear()
{
    ParticleSystem_ClearParticles(g_Below);
    ParticleSystem_ClearParticles(g_Above);
}

int32_t Effect_BelowSystem() { return g_Below; }
int32_t Effect_AboveSystem() { return g_Above; }

int32_t Effect_TypeIndex(int32_t kind, int32_t entry)
{
    // The kind is tested before it indexes the size table; the order of these conditions matters.
    if (!g_EffectTypesCreated || kind < 0 || kind > 11 || entry < 0 || entry >= kGroupSize[kind]) return -1;
    return g_Types[kGroupStart[kind] + entry];
}
