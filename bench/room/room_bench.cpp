// Frames of a room with 10,000 instances whose step events each update a
// few instance variables and built-ins, and one instance that visits them
// all in a with-block, the loop unpaced: update stage, dead-instance sweep
// and room-change check per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "game/game_builtins.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_strings.h"
#include "game/object_chunk.h"
#include "game/room_switch.h"
#include "game/update_stage.h"
#include "game/variable_registrar.h"
#include "gamebuild/game_builder.h"
#include "object/instance.h"
#include "object/instance_access_impl.h"
#include "object/room_services.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "value/builtin_function_table.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"
#include "vm/vm_services.h"

namespace {

constexpr int kInstances = 10000;

// The game's code has the shapes a compiled game contains. Each mover's step
// event updates its own variables and built-ins (self), reads through other
// (in a step event, the instance itself), reads the boss's variables through
// its object index and writes them through its id kept in a global. The
// boss's step event runs a with-block over every mover, reading the mover's
// variables and writing its own through other.
//
//   mover create: a = 0; b = 0; c = 0
//   mover step:   a = a + 1; b = a * 2; c = b - a; x = x + 1; if (x >= 640) x = 0;
//                 y = y + speed; d = other.c; e = boss.count; global.boss.hits = global.boss.hits + 1
//   boss create:  global.boss = id; hits = 0; count = 0; total = 0
//   boss step:    count = 0; with (mover) { other.count = other.count + 1; other.total = other.total + a }
std::vector<uint8_t> BuildGame()
{
    GameBuilder b;
    b.AddCode("mover_create", "push.i.e 0\npop.v.i self.a\npush.i.e 0\npop.v.i self.b\npush.i.e 0\npop.v.i self.c\n"
                              "exit.i\n");
    b.AddCode("mover_step", "push.v self.a\npush.i.e 1\nadd.i.v\npop.v.v self.a\n"
                            "push.v self.a\npush.i.e 2\nmul.i.v\npop.v.v self.b\n"
                            "push.v self.b\npush.v self.a\nsub.v.v\npop.v.v self.c\n"
                            "push.v self.x\npush.i.e 1\nadd.i.v\npop.v.v self.x\n"
                            "push.v self.x\npush.i 640\nset.i.v ge\nbf keep_x\npush.i.e 0\npop.v.i self.x\n"
                            "keep_x:\n"
                            "push.v self.y\npush.v self.speed\nadd.v.v\npop.v.v self.y\n"
                            "push.v other.c\npop.v.v self.d\n"
                            "push.i.e 1\npush.v stack.count\npop.v.v self.e\n"
                            "push.v global.boss\npush.v stacktop.hits\npush.i.e 1\nadd.i.v\n"
                            "push.v global.boss\npop.v.v stacktop.hits\nexit.i\n");
    b.AddCode("boss_create", "push.v self.id\npop.v.v global.boss\npush.i.e 0\npop.v.i self.hits\n"
                             "push.i.e 0\npop.v.i self.count\npush.i.e 0\npop.v.i self.total\nexit.i\n");
    b.AddCode("boss_step", "push.i.e 0\npop.v.i self.count\n"
                           "push.i.e 0\npushenv with_end\nwith_body:\n"
                           "push.v other.count\npush.i.e 1\nadd.i.v\npop.v.v other.count\n"
                           "push.v other.total\npush.v self.a\nadd.v.v\npop.v.v other.total\n"
                           "with_end:\npopenv with_body\nexit.i\n");
    ObjectDesc mover;
    mover.name = "mover";
    mover.events = {{0, 0, "mover_create"}, {3, 0, "mover_step"}};
    b.objects.push_back(mover);
    ObjectDesc boss;
    boss.name = "boss";
    boss.events = {{0, 0, "boss_create"}, {3, 0, "boss_step"}};
    b.objects.push_back(boss);
    RoomDesc room;
    room.name = "room_crowd";
    RoomInstanceDesc first;
    first.object = 1;
    room.instances.push_back(first);
    for (int i = 0; i < kInstances; ++i) {
        RoomInstanceDesc d;
        d.object = 0;
        d.x = i % 640;
        d.y = i / 640;
        room.instances.push_back(d);
    }
    b.rooms.push_back(room);
    return b.Build();
}

// A number the game keeps in an instance variable; NaN when it is not one.
double NumberOf(CInstance* instance, const char* name)
{
    const RValue* v = instance->FindOwnProperty(Variable_GetSlotId(name));
    return v && KindOf(*v) == VALUE_REAL ? v->val : std::nan("");
}

void BM_RoomStep10k(benchmark::State& state)
{
    // The loader links the code in place, so every run loads a fresh copy.
    static const std::vector<uint8_t> built = BuildGame();
    std::vector<uint8_t> image = built;
    ClearBuiltinFunctions();
    RegisterGameFunctions();
    InstanceAccess_Install();
    RegisterAllVariables();
    VMServices vm;
    vm.gameString = GameStrings_Get;
    vm.builtinVariableCount = BuiltinVariableCount;
    vm.builtinVariableGet = GetBuiltinVariableForPush;
    VM_SetServices(vm);
    GameFile_SetImage(image.data(), static_cast<uint32_t>(image.size()), false);
    if (!WadPrescan() || !ProcessChunks(g_pWadBase, g_WadSize) || !ObjectChunk_Load() || !Room_Prepare()) {
        state.SkipWithError(GameData_LastError().c_str());
        return;
    }
    Run_Start();
    if (!CurrentRoom || CurrentRoom->activeInstances.count != kInstances + 1) {
        state.SkipWithError("the room did not start with its instances");
        return;
    }
    CInstance* boss = Room_FirstActive();
    while (boss && boss->i_objectindex != 1) boss = boss->i_roomnext;
    for (auto _ : state) {
        DoUpdate();
        Room_RemoveDeadInstances(false);
        ProcessRoomSwitch();
    }
    // Every frame, each mover counted itself once in the boss's with-block
    // and hit the boss once from its own step.
    if (NumberOf(boss, "count") != kInstances ||
        NumberOf(boss, "hits") != static_cast<double>(kInstances) * static_cast<double>(state.iterations()))
        state.SkipWithError("the game's variables do not hold what its code computes");
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
    EndGame();
    Room_Free();
    ObjectChunk_Free();
    FreeGameData();
}
BENCHMARK(BM_RoomStep10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
