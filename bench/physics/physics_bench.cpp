// One world step of a liquid of 5,000 particles in a tank with ten floating
// crates, next to the same scene's step without the particles. The liquid
// settles for two seconds before the steps are timed.
#include <benchmark/benchmark.h>

#include "physics/physics_world.h"

namespace {

constexpr float kScale = 0.02f;   // metres per pixel
constexpr float kStep = 1.0f / 60.0f;

void AddBox(b2World& world, b2BodyType type, float x, float y, float halfWidth, float halfHeight)
{
    b2BodyDef body;
    body.type = type;
    body.position.Set(x * kScale, y * kScale);
    b2PolygonShape box;
    box.SetAsBox(halfWidth * kScale, halfHeight * kScale);
    world.CreateBody(&body)->CreateFixture(&box, type == b2_dynamicBody ? 0.2f : 0.0f);
}

// A tank 400 pixels wide with its floor at 700, ten crates and, when asked,
// a block of 5,000 water particles 8 pixels across.
void BuildScene(CPhysicsWorld& w, bool liquid)
{
    b2World& world = *w.world;
    AddBox(world, b2_staticBody, 200, 705, 210, 5);
    AddBox(world, b2_staticBody, -5, 400, 5, 300);
    AddBox(world, b2_staticBody, 405, 400, 5, 300);
    for (int i = 0; i < 10; ++i) AddBox(world, b2_dynamicBody, 20.0f + 40.0f * i, 80, 6, 6);
    if (!liquid) return;
    w.particles.diameter = 8 * kScale;
    w.BeginParticleGroup(0, 0, 200, 400, 0, 0, 0, 0, 0xFF0000, 1, 1, 0);
    w.SetParticleGroupBox(151, 300);
    w.EndParticleGroup();
}

void Step(CPhysicsWorld& w)
{
    w.world->Step(kStep, w.iterations, w.iterations);
    w.particles.Step(kStep, w.world->GetGravity(), w.world.get());
}

void BM_WorldStep(benchmark::State& state, bool liquid)
{
    CPhysicsWorld w(kScale, 60);
    BuildScene(w, liquid);
    for (int i = 0; i < 120; ++i) Step(w);
    for (auto _ : state) Step(w);
    state.counters["particles"] = w.particles.Count();
}

void BM_Liquid5000Step(benchmark::State& state) { BM_WorldStep(state, true); }
void BM_BodiesOnlyStep(benchmark::State& state) { BM_WorldStep(state, false); }

BENCHMARK(BM_Liquid5000Step)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodiesOnlyStep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
