/*
 * Sets up the engine's global state for one test and takes it down again: SetUp installs built-ins
 * and services and makes m_room current, and TearDown undoes that. In between, a test calls Load,
 * then MakeWorld, Spawn and the Bind helpers, since binding goes through the current world. Frame
 * runs the collision events, whose compiled code calls the trace built-in and so fills two static
 * vectors for the test to read. The instance-list callback takes no arguments, so it reaches the
 * running test through g_Test.
 */
#include "physics_fixture.h"

#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_strings.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/instance_access_impl.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_registrar.h"
#include "physics/physics_world.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "vm/vm_services.h"

std::vector<std::string> PhysicsTest::trace;
std::vector<int32_t> PhysicsTest::tracePoints;

namespace {

PhysicsTest* g_Test = nullptr;

// Pushes to both vectors on each call, so the same index in trace and tracePoints describes the
// same event. A first argument that is missing or not a string is recorded as "?", a null self as
// -1, and no current world as -1 points.
void Trace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    InitUndefined(result);
    std::string text = argc > 0 && KindOf(args[0]) == VALUE_STRING ? args[0].pRefString->text : "?";
    text += "@" + std::to_string(self ? self->i_id : -1);
    PhysicsTest::trace.push_back(text);
    CPhysicsWorld* world = PhysicsWorld_Current();
    PhysicsTest::tracePoints.push_back(world != nullptr ? world->GetCollisionPointCount(self) : -1);
}

// Relinks the whole list from m_instances on each call, so it follows spawn order: with a, b and
// c, a links to b, b to c, and c to null. No instances gives a null first and last.
CInstance* FirstActive()
{
    std::vector<CInstance*>& list = g_Test->m_instances;
    for (size_t i = 0; i < list.size(); ++i) {
        list[i]->i_roomnext = i + 1 < list.size() ? list[i + 1] : nullptr;
        list[i]->i_roomprev = i > 0 ? list[i - 1] : nullptr;
    }
    g_Test->m_room.activeInstances.first = list.empty() ? nullptr : list.front();
    g_Test->m_room.activeInstances.last = list.empty() ? nullptr : list.back();
    return g_Test->m_room.activeInstances.first;
}

} // namespace

void PhysicsTest::SetUp()
{
    g_Test = this;
    // The vectors are static and outlive each test object, so entries of the previous test must
    // go.
    trace.clear();
    tracePoints.clear();
    ClearBuiltinFunctions();
    AddBuiltinFunction("trace", Trace, -1);
    RegisterPhysicsFunctions();
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    ObjectServices services;
    services.roomExists = [] { return CurrentRoom != nullptr; };
    services.roomPersistent = [] { return false; };
    services.firstActive = FirstActive;
    services.firstDeactivated = []() -> CInstance* { return nullptr; };
    services.roomSwitchCode = [] { return -1; };
    ObjectServices_Set(services);
    InstanceAccess_Install();
    VMServices vm;
    vm.gameString = GameStrings_Get;
    VM_SetServices(vm);
    CurrentRoom = &m_room;
}

void PhysicsTest::TearDown()
{
    // Goes before the loop because destroying the world also cuts the link from each instance to
    // its body, which needs the instances alive.
    PhysicsWorld_DestroyForRoom(&m_room);
    for (CInstance* i : m_instances) {
        PhysicsObject_Release(i);
        // The id map must drop the instance before the delete, or it would keep a pointer to freed
        // memory.
        i->RemoveFromIdMap();
        delete i;
    }
    m_instances.clear();
    m_room.activeInstances = InstanceList{};
    CurrentRoom = nullptr;
    PhysicsFixture_DeleteAll();
    g_CollisionPairsForced = false;
    FreeEventObjectLists();
    Object_FreeAll();
    FreeGameData();
    ClearBuiltinFunctions();
    ObjectServices_Set(ObjectServices{});
    VM_SetServices(VMServices{});
    Event_Depth = 0;
    g_Test = nullptr;
}

// For "ball" with partner {1, "floor"} this adds code named qes_Object_ball_Collision_1 that
// traces "ball->floor". The object itself is only returned: the caller places it in
// builder.objects, at the position the partners' indices refer to.
ObjectDesc PhysicsTest::CollidingObject(GameBuilder& builder, const std::string& name,
                                        const std::vector<std::pair<int32_t, std::string>>& partners, int32_t parent)
{
    ObjectDesc o;
    o.name = name;
    o.parent = parent;
    for (const auto& [index, partnerName] : partners) {
        const std::string code = "qes_Object_" + name + "_Collision_" + std::to_string(index);
        builder.AddCode(code, "push.s \"" + name + "->" + partnerName + "\"\nconv.s.v\ncall.i trace 1\npopz.v\nexit.i\n");
        o.events.push_back({4, index, code});
    }
    return o;
}

void PhysicsTest::Load(GameBuilder& builder)
{
    FreeGameData();
    // Kept in a member so that the bytes outlive this call for whatever still points into the
    // image.
    m_image = builder.Build();
    GameFile_SetImage(m_image.data(), static_cast<uint32_t>(m_image.size()), false);
    // A failed ASSERT leaves only Load, so the calling test carries on after it.
    ASSERT_TRUE(WadPrescan() && ProcessChunks(g_pWadBase, g_WadSize)) << GameData_LastError();
    ObjectChunkSource source;
    source.image = g_pWadBase;
    source.imageSize = g_WadSize;
    if (const GameChunk* c = GameData_KeptChunk(ChunkTag("OBJT"))) {
        source.payloadOffset = c->offset;
        source.payloadLength = c->length;
    }
    source.version = builder.header.dataVersion;
    std::string message;
    ASSERT_TRUE(Object_Load(source, &message)) << message;
    // The full pass records the colliding object pairs.
    g_CollisionPairsForced = true;
    BuildEventObjectLists();
}

CPhysicsWorld* PhysicsTest::MakeWorld(float scale, int32_t updateSpeed)
{
    // The room's entry takes ownership; the pointer returned is borrowed.
    PhysicsWorld_SetForRoom(&m_room, std::make_unique<CPhysicsWorld>(scale, updateSpeed));
    return PhysicsWorld_Current();
}

CInstance* PhysicsTest::Spawn(int32_t objectIndex, float x, float y)
{
    CInstance* inst = CInstance::Create(x, y, m_nextId++, objectIndex, true);
    inst->AddToIdMap();
    m_instances.push_back(inst);
    // Relinks at once, so the room's list already holds the new instance. TearDown deletes it.
    FirstActive();
    return inst;
}

// Needs a world made first, as the scale is read from it: a radius of 10 px at 0.1 becomes 1
// metre. Density 0 gives a static body, as the world tests check.
int32_t PhysicsTest::BindCircle(CInstance* instance, float radius, float density)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetCircleShape(radius * PhysicsWorld_Current()->scale);
    f->density = density;
    return PhysicsWorld_Current()->BindFixture(f, instance, 0, 0, false);
}

int32_t PhysicsTest::BindBox(CInstance* instance, float halfWidth, float halfHeight, float density)
{
    CPhysicsFixture* f = PhysicsFixture_Create();
    const float s = PhysicsWorld_Current()->scale;
    f->SetBoxShape(halfWidth * s, halfHeight * s);
    f->density = density;
    return PhysicsWorld_Current()->BindFixture(f, instance, 0, 0, false);
}

void PhysicsTest::Frame(int32_t stepsPerSecond)
{
    PhysicsWorldUpdate(stepsPerSecond, false);
}

// Passes every argument as a real. An unknown name fails the test and returns the default result,
// with value -999 and no error.
CallResult PhysicsTest::Call(const char* name, std::vector<double> args, CInstance* self, CInstance* other)
{
    CallResult out;
    int32_t id = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &id)) << name;
    if (id < 0) return out;
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) InitReal(values[i], args[i]);
    RValue result;
    // Set before the call so that the result can be read and freed even when the built-in throws
    // before writing it.
    InitUndefined(result);
    CurrentBuiltinName = name;
    try {
        BuiltinFunctions[id].function(result, self, other, static_cast<int>(values.size()), values.data());
    } catch (const HVQESException& e) {
        out.error = e.message;
    }
    out.undefined = KindOf(result) == VALUE_UNDEFINED;
    if (KindOf(result) == VALUE_REAL) out.value = result.val;
    FreeRValue(&result);
    return out;
}
