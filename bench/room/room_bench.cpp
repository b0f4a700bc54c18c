// Frames of a room with 10,000 instances whose step events each update a
// few instance variables, the loop unpaced: update stage, dead-instance
// sweep and room-change check per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "game/game_builtins.h"
#include "game/game_data.h"
#include "game/game_file.h"
#include "game/game_strings.h"
#include "game/object_chunk.h"
#include "game/room_switch.h"
#include "game/update_stage.h"
#include "gamebuild/game_builder.h"
#include "object/instance_access_impl.h"
#include "room/room.h"
#include "room/room_instances.h"
#include "room/room_table.h"
#include "value/builtin_function_table.h"
#include "vm/vm_services.h"

namespace {

constexpr int kInstances = 10000;

std::vector<uint8_t> BuildGame()
{
    GameBuilder b;
    b.AddCode("mover_create", "push.i 0\npop.v.i self.a\npush.i 0\npop.v.i self.b\nexit.i\n");
    b.AddCode("mover_step", "push.v self.a\npush.i 1\nadd.i.v\npop.v.v self.a\n"
                            "push.v self.a\npush.i 2\nmul.i.v\npop.v.v self.b\n"
                            "push.v self.b\npush.v self.a\nsub.v.v\npop.v.v self.c\nexit.i\n");
    ObjectDesc mover;
    mover.name = "mover";
    mover.events = {{0, 0, "mover_create"}, {3, 0, "mover_step"}};
    b.objects.push_back(mover);
    RoomDesc room;
    room.name = "rm_crowd";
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

void BM_RoomStep10k(benchmark::State& state)
{
    // The loader links the code in place, so every run loads a fresh copy.
    static const std::vector<uint8_t> built = BuildGame();
    std::vector<uint8_t> image = built;
    ClearBuiltinFunctions();
    RegisterGameFunctions();
    InstanceAccess_Install();
    VMServices vm;
    vm.gameString = GameStrings_Get;
    VM_SetServices(vm);
    GameFile_SetImage(image.data(), static_cast<uint32_t>(image.size()), false);
    if (!WadPrescan() || !ProcessChunks(g_pWadBase, g_WadSize) || !ObjectChunk_Load() || !Room_Prepare()) {
        state.SkipWithError(GameData_LastError().c_str());
        return;
    }
    Run_Start();
    if (!CurrentRoom || CurrentRoom->activeInstances.count != kInstances) {
        state.SkipWithError("the room did not start with its instances");
        return;
    }
    for (auto _ : state) {
        DoUpdate();
        Room_RemoveDeadInstances(false);
        ProcessRoomSwitch();
    }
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
