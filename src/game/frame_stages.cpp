/*
 * Runs the input, drawing and collection stages of a frame and hands them, with the update and
 * room change functions, to the rollback host as callbacks. RoomSwitchCode is the shared gate:
 * while it is set, drawing and collection return early.
 */
#include "audio/video_player.h"
#include "game/frame_stages.h"

#include "core/debug_console.h"
#include "core/debug_time_bars.h"
#include "core/main_loop_state.h"
#include "game/room_switch.h"
#include "input/gamepad_backends.h"
#include "input/input_update.h"
#include "input/window_input.h"
#include "render/texture_loader.h"
#include "room/room_animation.h"
#include "room/room_draw.h"
#include "game/update_stage.h"
#include "room/room_instances.h"
#include "room/run_commands.h"
#include "vm/gc_collector.h"
#include "input/main_window.h"
#include "game/instance_builtins.h"
#include "rollback/rollback_manager.h"

void DoIO()
{
    IO_Update();
    Gamepads_Update();
    // The first call after a registration raises thisFrame, and the next call without a new one
    // clears it.
    if (g_PauseNotice.registered) {
        OutputConsole->Output("Pause event has been registered for this frame\n");
        g_PauseNotice.thisFrame = true;
        g_PauseNotice.registered = false;
    } else if (g_PauseNotice.thisFrame) {
        OutputConsole->Output("Pause event has been unregistered\n");
        g_PauseNotice.thisFrame = false;
    }
}

void DoDraw()
{
    {
        // The inner block closes the Draw bar before the Scroll bar opens.
        const DebugTimeBarScope bar(kTimeBarDraw, "Draw");
        TextureLoadManager_Update();
        // Textures are still updated during a pending change, but scrolling, video and the frame
        // count are skipped too.
        if (RoomSwitchCode != kRoomSwitchNone) return;
        Room_RemoveDeadInstances(false);
        if (g_MainLoop.drawEventsEnabled) {
            DrawRoom();
            UpdateActiveLists();
        }
    }
    const DebugTimeBarScope bar(kTimeBarScroll, "Scroll");
    Room_ScrollBackgrounds();
    Video_Update();
    // Also reached when draw events are disabled.
    UpdateActiveLists();
    ++g_DrawFrameCounter;
}

void DoGarbageCollect()
{
    if (RoomSwitchCode != kRoomSwitchNone) return;
    GCCollectFrame(-1);
}

void InstallRollbackHost()
{
    RollbackHost host;
    host.doIO = DoIO;
    host.doUpdate = DoUpdate;
    host.doDraw = DoDraw;
    host.doGarbageCollect = DoGarbageCollect;
    host.processRoomSwitch = ProcessRoomSwitch;
    host.switchRoom = SwitchRoom;
    host.destroyInstancesOf = [](int32_t target) { DestroyInstancesOf(nullptr, nullptr, target, true); };
    Rollback_SetHost(host);
}
