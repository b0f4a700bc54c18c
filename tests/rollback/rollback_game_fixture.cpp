/*
 * Builds a small room game and runs it through the main loop with the rollback host installed, so
 * tests can compare state before and after frames are run again. The player's step event calls
 * StepPlayer, which deliberately touches several kinds of state: position, the random generator,
 * nested script values and created instances. SetUp must run before StartGame, because it
 * registers the native function that the step code names. The static switches and the outside
 * counter are shared by all players and reset in SetUp, while TearDown ends a session that is
 * still open and puts the changed globals back.
 */
#include "rollback_game_fixture.h"

#include "core/random_well512.h"
#include "game/main_loop.h"
#include "game/room_switch.h"
#include "input/input_state.h"
#include "lib/math_builtins.h"
#include "game/instance_builtins.h"
#include "object/instance.h"
#include "rollback/rollback_state.h"
#include "room/room_instances.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_manager.h"
#include "room/room.h"
#include "value/builtin_function_table.h"
#include "value/property_model.h"
#include "value/ref_array.h"
#include "value/script_object.h"
#include "game/frame_stages.h"

bool RollbackGameTest::s_nonDeterministic = false;
bool RollbackGameTest::s_fireBullets = false;

namespace {

constexpr int32_t kBulletObject = 2;
// Grows with each player step for the whole test, re-runs included. If the first run of a frame
// adds 1, running that frame again adds 2 or more, so x comes out different.
int32_t g_outsideCount = 0;

// A missing property or one that is not a number reads as 0, which lets counters such as "steps"
// begin without being set up.
double NumberOf(ScriptObject* o, const char* name)
{
    const RValue* v = o->GetPropertyByName(name);
    return v && (KindOf(*v) == VALUE_REAL || KindOf(*v) == VALUE_BOOL) ? v->val : 0;
}

void StepPlayer(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    InitUndefined(result);
    ScriptObject* me = AsObject(self);
    RValue input;
    BuildInputStruct(&input, static_cast<int32_t>(NumberOf(me, "player_id")), false);
    // Holding both directions cancels out: 2 - 2 leaves x where it was.
    self->i_x += static_cast<float>(NumberOf(input.pObj, "right") * 2 - NumberOf(input.pObj, "left") * 2);
    // One draw per player step makes y depend on the generator's state, so a re-run from a
    // different generator state would end at another y.
    self->i_y += static_cast<float>(RandomWell512::NextBelow(3));
    if (RollbackGameTest::s_nonDeterministic) self->i_x += static_cast<float>(++g_outsideCount);

    // One player handles the bullets for everybody; if each player did, a bullet would age several
    // times per frame.
    if (RollbackGameTest::s_fireBullets && NumberOf(me, "player_id") == 0) {
        for (CInstance* i : LiveManagedInstances()) {
            if (i->i_objectindex != kBulletObject) continue;
            const double age = NumberOf(AsObject(i), "age") + 1;
            AsObject(i)->AddReal("age", age);
            i->i_x += 3;
            // New bullets are created after this loop, so a bullet first ages on the following
            // step. It counts 1, 2, 3, 4, 5, moves 3 each time, and goes after travelling 15.
            if (age >= 5) DestroyInstancesOf(nullptr, nullptr, i->i_id, false);
        }
        // The position decides, not a frame count. Moving right from 0, x takes the values 2, 4, 6
        // and fires at 6; a player standing on a multiple of 3 fires at each step.
        if (static_cast<int32_t>(self->i_x) % 3 == 0) {
            CInstance* bullet = Room_CreateInstance(self->i_x, self->i_y, kBulletObject);
            AsObject(bullet)->AddReal("age", 0);
        }
    }

    RValue* history = me->GetPropertyByNameAdd("history");
    if (KindOf(*history) != VALUE_OBJECT) {
        RValue made;
        NewPlainObject(&made);
        RValue log;
        CreateArrayRValue(&log, CreateRefArray());
        made.pObj->AddRValue("log", &log, 0);
        *history = made;
        // Both names get the same struct, so a test can tell whether a restored state still holds
        // one object or has split it in two.
        me->AddRValue("twin", &made, 0);
    }
    ScriptObject* h = history->pObj;
    h->AddReal("steps", NumberOf(h, "steps") + 1);
    RValue* log = h->GetPropertyByName("log");
    RValue entry;
    InitReal(entry, self->i_x);
    // Steps and log grow together, so after four steps the count is 4 and the log has four
    // entries. A restore that missed one of them would show as a mismatch.
    log->pRefArray->Push(&entry);
}

} // namespace

void RollbackGameTest::SetUp()
{
    RoomGameTest::SetUp();
    m_wasLayerModel = UseLayersAndCameras;
    UseLayersAndCameras = true;
    m_wasDrawing = g_MainLoop.drawEventsEnabled;
    g_MainLoop.drawEventsEnabled = false;
    RegisterRollbackFunctions();
    InstallRollbackHost();
    AddBuiltinFunction("step_player", StepPlayer, 0);
    s_nonDeterministic = false;
    s_fireBullets = false;
    g_outsideCount = 0;
    IO_Init();
}

void RollbackGameTest::TearDown()
{
    // The reset is requested and one frame step follows it before the manager is overwritten
    // below; without a holder or session neither is needed.
    if (g_RollbackManager.holder || g_RollbackManager.session_created) {
        RequestReset();
        RollbackFrameStep(nullptr);
    }
    g_RollbackManager = RollbackGameManager{};
    g_RollbackInputs = RollbackInputs{};
    RandomSeedReadOnly = false;
    IO_Clear();
    g_MainLoop.drawEventsEnabled = m_wasDrawing;
    RoomGameTest::TearDown();
    UseLayersAndCameras = m_wasLayerModel;
}

void RollbackGameTest::StartGame()
{
    GameBuilder b;
    ObjectDesc player;
    player.name = "player";
    player.managed = true;
    b.AddCode("player_step", "call.i step_player 0\npopz.v\nexit.i\n");
    player.events.push_back({3, 0, "player_step"});
    b.objects.push_back(player);
    ObjectDesc plain;
    plain.name = "scenery";
    b.objects.push_back(plain);
    // Pushed third, which gives it index 2, the value of kBulletObject. An object inserted ahead
    // of it would make StepPlayer create and age the wrong kind.
    ObjectDesc bullet;
    bullet.name = "bullet";
    bullet.managed = true;
    b.objects.push_back(bullet);
    RoomDesc room;
    room.name = "rm";
    RoomLayerDesc layer;
    layer.name = "Instances";
    layer.id = 1;
    room.layers.push_back(layer);
    RoomDesc other = room;
    other.name = "rm2";
    b.rooms = {room, other};
    LoadOrFail(b);
    Start();
}

RValue RollbackGameTest::Call(const char* name, std::vector<RValue> args)
{
    int32_t id = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &id)) << name;
    const char* found = nullptr;
    TRoutine function = nullptr;
    int32_t count = 0;
    GetBuiltinFunction(id, &found, &function, &count);
    RValue result;
    InitUndefined(result);
    function(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    // Frees the arguments once the built-in has returned, so results of Text and Struct can be
    // passed straight in. The result is left for the caller.
    for (RValue& a : args) FreeRValue(&a);
    return result;
}

void RollbackGameTest::Step(int frames)
{
    for (int i = 0; i < frames; ++i) {
        DoAStep();
        // Handled after each frame, so a room change asked for in one frame is done before the
        // next one starts.
        ProcessRoomSwitch();
    }
}

CInstance* RollbackGameTest::PlayerObject(int32_t player)
{
    const auto found = g_RollbackManager.player_objects.find(player);
    if (found == g_RollbackManager.player_objects.end()) return nullptr;
    return InstanceIdMap_Find(found->second);
}

RValue RollbackGameTest::Real(double v)
{
    RValue r;
    InitReal(r, v);
    return r;
}

RValue RollbackGameTest::Text(const char* text)
{
    RValue r;
    CreateStringRValue(&r, text);
    return r;
}

RValue RollbackGameTest::Struct(const std::vector<std::pair<const char*, double>>& members)
{
    RValue r;
    NewPlainObject(&r);
    for (const auto& [name, value] : members) r.pObj->AddReal(name, value);
    return r;
}
