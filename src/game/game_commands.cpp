/*
 * Asks for the end or the restart of the game by setting RoomSwitchCode. Ending first runs the
 * game-end code entries with the global object as self and other, guarded by two flags that a
 * newly loaded game must reset.
 */
#include "game/game_commands.h"

#include "core/debug_events.h"
#include "game/game_header.h"
#include "room/run_commands.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "vm/code.h"
#include "vm/vm_exec.h"

bool GameEndScriptsRunning = false;

namespace {
// The game-end code list runs at most once per loaded game.
bool g_GameEndCodeDone = false;
} // namespace

void Run_GameEnd()
{
    GameEndScriptsRunning = true;
    for (uint32_t i = 0; !g_GameEndCodeDone && i < g_GameEndCodes.count; ++i) {
        CCode code(g_GameEndCodes.At(i));
        RValue result;
        InitUndefined(result);
        try {
            Code_Execute(AsInstance(GlobalObject), AsInstance(GlobalObject), &code, &result);
        } catch (const HVQESException& e) {
            // An error still marks the list as done and requests the end before it is passed on,
            // so the remaining entries never run.
            GameEndScriptsRunning = false;
            g_GameEndCodeDone = true;
            RoomSwitchCode = kRoomSwitchEndGame;
            FreeRValue(&result);
            throw;
        }
        FreeRValue(&result);
    }
    g_GameEndCodeDone = true;
    GameEndScriptsRunning = false;
    // Set last, so it replaces a room change the code entries asked for.
    RoomSwitchCode = kRoomSwitchEndGame;
}

void Run_GameRestart()
{
    Debug_AddMessage(kDebugEventGameFlow, "Game restarted");
    RoomSwitchCode = kRoomSwitchRestart;
}

void GameCommands_Reset()
{
    g_GameEndCodeDone = false;
    GameEndScriptsRunning = false;
}
