// Particle systems in rooms with layers: the elements that place them, depth
// changes through the queue, clearing, moving between layers and the carry
// across a room change; the particle built-ins and the simple effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/particle_emitter.h"
#include "asset/particle_system.h"
#include "asset/particle_type.h"
#include "core/random_well512.h"
#include "game/game_header.h"
#include "game/main_loop.h"
#include "room/layer_manager.h"
#include "room/particle_builtins.h"
#include "room/particle_effects.h"
#include "room/particle_layers.h"
#include "room/room.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "builtin_call.h"

namespace {

// The fixture behind the tests of this file. System and type tables, the layer flag and the
// current room are globals, so each test starts with empty tables and leaves them empty for the
// next. The second room exists for the test that carries systems across a room change.
class ParticleRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_wasLayerModel = UseLayersAndCameras;
        UseLayersAndCameras = true;
        CurrentRoom = &m_room;
        // Indices in the tests depend on empty tables: after five ParticleType_Create calls, for
        // example, the first effect type is expected at index 5.
        ParticleSystem_DeleteAll();
        ParticleType_DeleteAll();
        // A fixed seed makes the random positions and lives of the particles the same in each run.
        RandomWell512::SetSeed(3);
    }
    void TearDown() override
    {
        // The systems go while CurrentRoom still points at a room whose layers exist, since they
        // refer to their elements there by id. The rooms are reset only afterwards.
        ParticleSystem_DeleteAll();
        ParticleType_DeleteAll();
        m_room.Reset();
        m_other.Reset();
        CurrentRoom = nullptr;
        UseLayersAndCameras = m_wasLayerModel;
        // The effect tests set the measured frame rate by hand, and it would otherwise scale
        // effects in later tests.
        g_MainLoop.fps.fps = 0;
    }
    // The layer holding a system's element in the current room.
    CLayer* LayerOf(int32_t system)
    {
        // Stays null when the room has no element with the system's id, so callers can assert on
        // it. The system itself must exist, because its pointer is used unchecked.
        CLayer* layer = nullptr;
        LayerManager::GetElementFromID(CurrentRoom, ParticleSystem_Get(system)->elementId, &layer);
        return layer;
    }

    CRoom m_room;
    CRoom m_other;
    bool m_wasLayerModel = false;
};

// Layer -1 asks for a system without a named layer: it lands on a dynamic layer of depth 0. A real
// layer id puts the element on that layer, and the second argument decides whether the system
// outlives the room.
TEST_F(ParticleRoomTest, SystemsGetElementsOnTheirLayers)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    CLayer* dynamic = LayerOf(ps);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->dynamic);
    EXPECT_EQ(dynamic->depth, 0);
    EXPECT_EQ(ParticleSystem_GetLayer(ps), dynamic->id);
    CLayerElement* element = LayerManager::GetElementFromID(&m_room, ParticleSystem_Get(ps)->elementId);
    EXPECT_EQ(element->kind, ELEMENT_PARTICLES);
    EXPECT_EQ(static_cast<CLayerParticleElement*>(element)->systemId, ps);
    EXPECT_FALSE(ParticleSystem_Get(ps)->destroyAtRoomEnd);

    CLayer* effects = LayerManager::AddLayer(&m_room, 100, "Effects");
    const int32_t onLayer = ParticleSystem_Create(effects->id, false);
    EXPECT_EQ(LayerOf(onLayer), effects);
    EXPECT_EQ(ParticleSystem_Get(onLayer)->depth, 100.0f) << "the system takes its layer's depth";
    EXPECT_TRUE(ParticleSystem_Get(onLayer)->destroyAtRoomEnd);

    // The slot count is taken first to show that the failed call does not even leave an unused
    // slot behind.
    const int32_t slots = ParticleSystem_SlotCount();
    EXPECT_EQ(ParticleSystem_Create(123456, true), -1);
    EXPECT_EQ(ParticleSystem_SlotCount(), slots) << "a missing layer creates nothing";

    // The id is copied before the destroy because the layer goes away with its last system and the
    // pointer must not be read afterwards.
    const int32_t layerId = dynamic->id;
    ParticleSystem_Destroy(ps);
    EXPECT_EQ(LayerManager::GetLayerFromID(&m_room, layerId), nullptr) << "the emptied dynamic layer goes";
    EXPECT_EQ(ParticleSystem_GetLayer(ps), -1);

    // With the layer model off the valid layer id passed below has no effect, and the element id
    // stays at -1.
    UseLayersAndCameras = false;
    const int32_t legacy = ParticleSystem_Create(effects->id, false);
    EXPECT_EQ(ParticleSystem_Get(legacy)->elementId, -1) << "legacy games place systems by depth alone";
}

// SetDepth changes the layer only through a queue. Two changes to one system make one entry, and
// system 77, which does not exist, adds none, hence the length of 1.
TEST_F(ParticleRoomTest, DepthChangesAreQueuedOnceAndClearingReturnsToDepthZero)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(ps, -100);
    ParticleSystem_SetDepth(ps, -100.5f);
    ParticleSystem_SetDepth(77, 5);
    EXPECT_EQ(ParticleSystem_DepthQueueLength(), 1);
    EXPECT_EQ(LayerOf(ps)->depth, 0) << "moved only when the queue is processed";
    ParticleSystem_ProcessDepthQueue();
    EXPECT_EQ(ParticleSystem_DepthQueueLength(), 0);
    EXPECT_TRUE(LayerOf(ps)->dynamic);
    // The last depth set was -100.5 and the layer has -100: the fraction is dropped towards zero,
    // where rounding down would give -101.
    EXPECT_EQ(LayerOf(ps)->depth, -100);
    EXPECT_EQ(m_room.layers.count, 1) << "the emptied depth-0 layer went";

    ParticleSystem_Reset(ps, true);
    EXPECT_EQ(LayerOf(ps)->depth, 0);
    EXPECT_EQ(ParticleSystem_Get(ps)->depth, 0.0f);
    CLayer* zero = LayerManager::AddLayer(&m_room, 0, "ground");
    // The system now sits on a named layer whose depth is already 0. The second reset must leave
    // it there, and an unchanged element id proves that no new element was made on a dynamic
    // layer.
    ParticleSystem_SetLayer(ps, zero->id);
    const int32_t element = ParticleSystem_Get(ps)->elementId;
    ParticleSystem_Reset(ps, true);
    EXPECT_EQ(ParticleSystem_Get(ps)->elementId, element) << "already on a layer of depth 0";
}

TEST_F(ParticleRoomTest, MovingToALayerAndToOneThatIsMissing)
{
    const int32_t ps = ParticleSystem_Create(-1, true);
    CLayer* back = LayerManager::AddLayer(&m_room, 300, "back");
    ParticleSystem_SetLayer(ps, back->id);
    EXPECT_EQ(LayerOf(ps), back);
    EXPECT_EQ(ParticleSystem_Get(ps)->depth, 300.0f);
    // The system took depth 300 from its former layer, and that depth picks the dynamic layer it
    // falls back to. Its element leaves the old layer all the same, so the count there drops to 0.
    ParticleSystem_SetLayer(ps, 987654);
    ASSERT_NE(LayerOf(ps), nullptr) << "a missing layer leaves the system on the dynamic layer of its depth";
    EXPECT_TRUE(LayerOf(ps)->dynamic);
    EXPECT_EQ(LayerOf(ps)->depth, 300);
    EXPECT_EQ(back->elements.count, 0);
}

// Three systems cover the cases of a room change: a persistent one on a named layer, one that is
// not persistent, and a persistent one on a dynamic layer that can only be placed by its depth.
TEST_F(ParticleRoomTest, PersistentSystemsFindTheirLayerByNameInTheNextRoom)
{
    CLayer* effects = LayerManager::AddLayer(&m_room, 100, "Effects");
    const int32_t kept = ParticleSystem_Create(effects->id, true);
    const int32_t dropped = ParticleSystem_Create(effects->id, false);
    const int32_t floating = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(floating, 40);
    ParticleSystem_ProcessDepthQueue();

    // Must run while CurrentRoom is still the room being left: it destroys the systems that are
    // not persistent and takes the elements of the others off their layers, leaving element id -1
    // until RoomStart.
    ParticleSystem_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(dropped));
    EXPECT_EQ(ParticleSystem_Get(kept)->elementId, -1);
    EXPECT_EQ(effects->elements.count, 0);

    // Depth -5 differs from the 100 of the first layer, so only the name can bring the two
    // together.
    CLayer* lower = LayerManager::AddLayer(&m_other, -5, "effects");
    // RoomStart places the systems in CurrentRoom, so the switch has to come before it.
    CurrentRoom = &m_other;
    ParticleSystem_RoomStart();
    EXPECT_EQ(LayerOf(kept), lower) << "the name is matched ignoring case";
    EXPECT_TRUE(LayerOf(floating)->dynamic);
    EXPECT_EQ(LayerOf(floating)->depth, 40);

    ParticleSystem_RoomEnd();
    // The reset leaves the first room without layers, so the second change finds no layer of the
    // name and has to make one.
    m_room.Reset();
    CurrentRoom = &m_room;
    ParticleSystem_RoomStart();
    CLayer* made = LayerOf(kept);
    ASSERT_NE(made, nullptr);
    // The lower-case spelling is that of the layer in the second room, so the name to look for is
    // taken anew at each room end.
    EXPECT_STREQ(made->name, "effects");
    EXPECT_FALSE(made->dynamic);
    // The depth is still 100 and not -5: joining the second room's layer by name did not overwrite
    // the system's own depth.
    EXPECT_EQ(made->depth, 100) << "created at the system's depth";
}

RValue Str(const char* text)
{
    RValue v;
    InitUndefined(v);
    CreateStringRValue(&v, text);
    return v;
}

// Adds the built-in functions to the room fixture, so tests can call them by name as a game would.
class ParticleBuiltinsTest : public ParticleRoomTest {
protected:
    void SetUp() override
    {
        ParticleRoomTest::SetUp();
        // The static initialiser runs once per process. Each further RegisterParticleFunctions
        // call raises the function count again, so it must not run for each test. The layer model
        // is switched on meanwhile to include the layer functions.
        static const bool registered = [] {
            const bool was = UseLayerModel;
            UseLayerModel = true;
            RegisterParticleFunctions();
            UseLayerModel = was;
            return true;
        }();
        (void)registered;
    }
};

TEST_F(ParticleBuiltinsTest, LegacyGamesLackTheThreeLayerBuiltins)
{
    const bool was = UseLayerModel;
    // Only differences are compared, because SetUp has already filled the table. The first call
    // adds 58 functions and the second 61, three more for layers, so the total growth is 119.
    const int32_t before = BuiltinFunctionCount;
    UseLayerModel = false;
    RegisterParticleFunctions();
    EXPECT_EQ(BuiltinFunctionCount - before, 58);
    UseLayerModel = true;
    RegisterParticleFunctions();
    EXPECT_EQ(BuiltinFunctionCount - before, 58 + 61);
    UseLayerModel = was;
}

TEST_F(ParticleBuiltinsTest, ResultsAndInvalidIndices)
{
    // The index is kept because the create after the destroy must return the same one: a freed
    // type slot is used again.
    const double t = Call("part_type_create").Real();
    EXPECT_EQ(Call("part_type_exists", {Num(t)}).Real(), 1.0);
    Call("part_type_destroy", {Num(t)});
    EXPECT_EQ(Call("part_type_exists", {Num(t)}).Real(), 0.0);
    EXPECT_EQ(Call("part_type_create").Real(), t);

    Call("part_type_colour_rgb", {Num(t), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)});
    // A copy, not a pointer, since the call with the other spelling writes to the same type and
    // the modes of both calls are compared.
    const ParticleType rgb = *ParticleType_Get(static_cast<int32_t>(t));
    Call("part_type_color_rgb", {Num(t), Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)});
    EXPECT_EQ(ParticleType_Get(static_cast<int32_t>(t))->colourMode, rgb.colourMode);
    EXPECT_EQ(ParticleType_Get(static_cast<int32_t>(t))->colour[5], 6u);

    // Index 50 was never created. Queries answer with 0 for counts and existence and with -1 where
    // an index or id is expected, while the commands in the loop below do nothing and report no
    // error.
    EXPECT_EQ(Call("part_particles_count", {Num(50)}).Real(), 0.0);
    EXPECT_EQ(Call("part_emitter_create", {Num(50)}).Real(), -1.0);
    EXPECT_EQ(Call("part_system_exists", {Num(50)}).Real(), 0.0);
    EXPECT_EQ(Call("part_system_get_layer", {Num(50)}).Real(), -1.0);
    for (const char* name : {"part_system_destroy", "part_system_clear", "part_particles_clear", "part_system_update",
                             "part_emitter_destroy_all", "part_type_clear"})
        EXPECT_EQ(Call(name, {Num(50)}).error, "") << name;
    EXPECT_NE(Call("part_type_life", {Str("abc"), Num(1), Num(2)}).error, "") << "a wrong argument type is an error";

    const double ps = Call("part_system_create").Real();
    const double e = Call("part_emitter_create", {Num(ps)}).Real();
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(Call("part_emitter_exists", {Num(ps), Num(e)}).Real(), 1.0);
    Call("part_emitter_region", {Num(ps), Num(e), Num(0), Num(10), Num(0), Num(10), Num(1), Num(0)});
    Call("part_emitter_burst", {Num(ps), Num(e), Num(t), Num(12)});
    // Adds 3 particles directly to the 12 of the burst, which gives the 15 counted next. One
    // update step ends none of them.
    Call("part_particles_create_color", {Num(ps), Num(1), Num(1), Num(t), Num(255), Num(3)});
    EXPECT_EQ(Call("part_particles_count", {Num(ps)}).Real(), 15.0);
    Call("part_system_update", {Num(ps)});
    EXPECT_EQ(Call("part_particles_count", {Num(ps)}).Real(), 15.0);
    Call("part_system_clear", {Num(ps)});
    EXPECT_EQ(Call("part_particles_count", {Num(ps)}).Real(), 0.0);
    EXPECT_EQ(Call("part_emitter_exists", {Num(ps), Num(e)}).Real(), 0.0) << "clearing frees the emitters";
}

// Layer arguments may be an id or a name, and names match whatever their case: "fx" finds "FX" and
// "OTHER" finds "other".
TEST_F(ParticleBuiltinsTest, LayerBuiltinsTakeNamesOrIds)
{
    CLayer* fx = LayerManager::AddLayer(&m_room, -20, "FX");
    const double ps = Call("part_system_create_layer", {Str("fx")}).Real();
    ASSERT_GE(ps, 0.0);
    EXPECT_EQ(Call("part_system_get_layer", {Num(ps)}).Real(), fx->id);
    EXPECT_TRUE(ParticleSystem_Get(static_cast<int32_t>(ps))->destroyAtRoomEnd) << "not persistent when not given";
    EXPECT_EQ(Call("part_system_create_layer", {Str("nope"), Num(1)}).Real(), -1.0);

    const double kept = Call("part_system_create_layer", {Num(fx->id), Num(1)}).Real();
    EXPECT_FALSE(ParticleSystem_Get(static_cast<int32_t>(kept))->destroyAtRoomEnd);

    CLayer* other = LayerManager::AddLayer(&m_room, 7, "other");
    EXPECT_EQ(Call("part_system_layer", {Num(ps), Str("OTHER")}).Real(), -1.0) << "-1 even when it moves";
    // The return value of the move says nothing about success, so the layer has to be asked for
    // separately.
    EXPECT_EQ(Call("part_system_get_layer", {Num(ps)}).Real(), other->id);

    const double plain = Call("part_system_create").Real();
    CLayer* dynamic = LayerManager::FindDynamicLayerAtDepth(&m_room, 0);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(Call("part_system_get_layer", {Num(plain)}).Real(), dynamic->id);
    Call("part_system_depth", {Num(plain), Num(-100)});
    // The built-in only queues the depth change, so the layer at -100 is not there to be found
    // before this call.
    ParticleSystem_ProcessDepthQueue();
    EXPECT_EQ(Call("part_system_get_layer", {Num(plain)}).Real(),
              LayerManager::FindDynamicLayerAtDepth(&m_room, -100)->id);
}

TEST_F(ParticleRoomTest, EffectTimeScaleFollowsTargetAndMeasuredRates)
{
    UseLayersAndCameras = false;
    struct Case {
        int32_t target, measured;
        float scale;
    };
    // The scale is 30 divided by the frame rate, with 1 at 30 steps a second: 30/60 gives 0.5 and
    // 30/40 gives 0.75. At target 120 the measured 60 counts. A measured 55 is close enough to the
    // target 60 to be taken as 60, since 30/55 would give about 0.545.
    for (const Case& c : {Case{30, 30, 1.0f}, Case{45, 30, 1.0f}, Case{120, 60, 0.5f}, Case{60, 60, 0.5f},
                          Case{60, 55, 0.5f}, Case{60, 40, 0.75f}}) {
        m_room.speed = c.target;
        g_MainLoop.fps.fps = c.measured;
        EXPECT_FLOAT_EQ(EffectTimeScale(), c.scale) << c.target << " " << c.measured;
    }
    CurrentRoom = nullptr;
    EXPECT_EQ(EffectTimeScale(), 1.0f);
}

TEST_F(ParticleRoomTest, EffectsMakeTheirTypesAndSystemsAndScaleTheirParticles)
{
    UseLayersAndCameras = false;
    // Five types made beforehand move the effect types up, so their first index is 5 and not 0.
    for (int i = 0; i < 5; ++i) ParticleType_Create();
    m_room.speed = 60;
    g_MainLoop.fps.fps = 60;
    Effect_Create(true, 0, 10, 20, 0, 0x00FF00);
    EXPECT_EQ(Effect_TypeIndex(0, 0), 5);
    // 34 slots after the first type. That does not divide evenly by the 11 kinds before it, so an
    // index cannot be computed from a fixed number of types per kind.
    EXPECT_EQ(Effect_TypeIndex(11, 0), 39);
    const int32_t below = Effect_BelowSystem();
    ASSERT_TRUE(ParticleSystem_Exists(below));
    // Larger depths lie further back, so the two systems enclose ordinary depths from both sides.
    EXPECT_EQ(ParticleSystem_Get(below)->depth, 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(Effect_AboveSystem())->depth, -100000.0f);
    // 20 particles in the given colour and one black particle, which is last in the array.
    ASSERT_EQ(ParticleSystem_ParticleCount(below), 21);
    const Particle* p = ParticleSystem_Get(below)->particles;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FLOAT_EQ(p[i].speed, 1.0f) << "speed 2 at half scale";
        EXPECT_GE(p[i].life, 20);
        EXPECT_LE(p[i].life, 30);
        EXPECT_EQ(p[i].colour, 0x00FF00u);
    }
    EXPECT_EQ(p[20].colour, 0u) << "the last one is black";
    EXPECT_EQ(p[20].life, 30);

    // Size 7 acts as medium; kinds outside 0..11 do nothing.
    Effect_Create(true, 3, 0, 0, 7, 0xFF);
    // Effects add to what is already in the system: 21 plus 150 makes 171, and the unknown kind 12
    // below leaves that total alone.
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 21 + 150);
    Effect_Create(true, 12, 0, 0, 0, 0xFF);
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 21 + 150);

    m_room.speed = 30;
    m_room.width = 640;
    m_room.height = 480;
    const int32_t above = Effect_AboveSystem();
    Effect_Create(false, 10, 0, 0, 2, 0xFF);
    // The first effect made both systems but put its particles only in the one below, so these 9
    // are the whole content.
    ASSERT_EQ(ParticleSystem_ParticleCount(above), 9);
    const Particle* rain = ParticleSystem_Get(above)->particles;
    for (int i = 0; i < 9; ++i) {
        EXPECT_GE(rain[i].x, 0.0f);
        // The range reaches 128 past the room width of 640, so drops may start to the right of the
        // room. Vertically they start above its top edge.
        EXPECT_LT(rain[i].x, 768.0f);
        EXPECT_GE(rain[i].y, -30.0f);
        EXPECT_LT(rain[i].y, -10.0f);
        EXPECT_EQ(rain[i].life, 96);
    }
    Effect_Clear();
    EXPECT_EQ(ParticleSystem_ParticleCount(below), 0);
    EXPECT_EQ(ParticleSystem_ParticleCount(above), 0);

    // Destroyed effect systems are made again at the next effect.
    ParticleSystem_Destroy(below);
    // The index is asked for again afterwards, since the new system need not have the index held
    // in the old variable.
    Effect_Create(true, 1, 0, 0, 0, 0xFF);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    EXPECT_EQ(ParticleSystem_ParticleCount(Effect_BelowSystem()), 1);
}

// With layers on, the two systems use depths 50 and -15000 instead of plus and minus 100000.
// Effect_Prepare makes them without any effect, and the queue must be processed before their
// layers show these depths.
TEST_F(ParticleRoomTest, EffectSystemsOfLayerGamesSitAtTheirDepths)
{
    Effect_Prepare();
    ParticleSystem_ProcessDepthQueue();
    EXPECT_EQ(LayerOf(Effect_BelowSystem())->depth, 50);
    EXPECT_EQ(LayerOf(Effect_AboveSystem())->depth, -15000);
}

} // namespace
