// Feeds arbitrary requests, as the debugger tool would send them over its
// link, to the debugger's commands: the first byte picks the command, the
// rest is its payload. A list, a map, a grid, a stack, a queue, a priority
// queue and a buffer exist for the dumps and the element writes to find;
// watch expressions are code blocks that are linked, verified and run. Each
// command must answer or refuse, never crash or read outside the request.
#include <cstddef>
#include <cstdint>

#include "core/game_header_info.h"
#include "data/buffer_table.h"
#include "data/ds_common.h"
#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_stack_queue.h"
#include "data/ds_tables.h"
#include "game/variable_registrar.h"
#include "net/debug_commands.h"
#include "net/debugger_link.h"
#include "room/run_commands.h"
#include "vm/builtin_variables.h"
#include "vm/debugger_hooks.h"

namespace {

void MakeStructures()
{
    DsLockGuard hold;
    RValue one;
    InitReal(one, 1);
    auto* list = new DsList();
    list->Add(&one);
    DsListTable.Insert(list);
    auto* map = new DsMap();
    RValue out;
    InitUndefined(out);
    map->Set(&one, &one, &out);
    FreeRValue(&out);
    DsMapTable.Insert(map);
    DsStackTable.Insert(new DsStack());
    DsQueueTable.Insert(new DsQueue());
    DsPriorityTable.Insert(new DsPriority());
    DsGrid_Create(3, 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        if (BuiltinVariableCount() == 0) RegisterAllVariables();
        g_GameHeader.majorVersion = 2;
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    MakeStructures();
    CreateBuffer(3000, 1, 1);
    const uint32_t command = kDebugCmdStatus + data[0] % (kDebugCmdSideFile - kDebugCmdStatus + 1);
    DebugRequest request(data + 1, size - 1);
    DebugReplyBuffer reply;
    Debug_RunCommand(command, request, reply);
    Debug_ClearBreakpoints();
    Debug_SetPaused(false);
    g_StepState = StepState();
    g_DebugLink.quitRequested = false;
    RoomSwitchCode = kRoomSwitchNone;
    FreeAllBuffers();
    DataStructures_FreeAll();
    return 0;
}
