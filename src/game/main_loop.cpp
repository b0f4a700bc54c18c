#include "game/main_loop.h"

#include <algorithm>

#include "audio/audio_system.h"
#include "core/debug_time_bars.h"
#include "core/mutex.h"
#include "core/profiler.h"
#include "core/timing.h"
#include "data/buffer_table.h"
#include "draw/virtual_key_draw.h"
#include "game/frame_stages.h"
#include "game/game_header.h"
#include "game/game_save.h"
#include "game/room_switch.h"
#include "game/run_state.h"
#include "game/update_stage.h"
#include "input/main_window.h"
#include "input/window_geometry.h"
#include "input/window_input.h"
#include "net/debugger_link.h"
#include "render/d3d_display.h"
#include "render/d3d_frame.h"
#include "render/graphics_device.h"
#include "value/runtime_error.h"
#include "value/scratch_string.h"
#include "value/script_object.h"
#include "vm/uncaught_exception.h"
#include "vm/vm_exception.h"

void DoAStep()
{
    MainLoopState& m = g_MainLoop;
    if (m.frameCallback) {
        m.frameCallback(m.frameCallbackContext);
        return;
    }
    DoFrameBegin();
    ApplyQueuedLoadGame();
    DebugTimeBar_Begin(kTimeBarInput, "IO&Halvenor");
    DoIO();
    DebugTimeBar_End();
    // A game that freezes without the focus runs no update, draw or collection.
    if (g_GameOptions.freezeOnLostFocus && !Window_IsActive()) return;
    DebugTimeBar_Begin(kTimeBarUpdate, "Update");
    DoUpdate();
    DebugTimeBar_End();
    DoDraw();
    DebugTimeBar_Begin(kTimeBarGarbage, "Garbage Collector");
    DoGarbageCollect();
    DebugTimeBar_End();
}

namespace {

// Frame rate of this tick and whether it is paced.
void ChooseFrameRate(int32_t& rate, bool& pacing)
{
    if (UseLayerModel) {
        FrameTimer_Tick(g_FrameTimer, Timing_Time());
        pacing = g_FrameTimer.targetFrameRate > 0.0;
        // A target beyond the int32 range (game_set_speed accepts any) paces as the largest rate.
        rate = pacing ? static_cast<int32_t>(std::min(g_FrameTimer.targetFrameRate, 2147483647.0)) : 60;
        if (rate < 1) rate = 1;
    } else {
        rate = Update_RoomSpeed();
        pacing = true;
    }
}

// The display reset's part of a frame, before the frame begins: while the
// window's request counts down, the screen size follows the pending size;
// when it falls due, the requested fullscreen state and window size are
// applied and the window is kept on a visible output.
void DisplayResetFrame()
{
    const DisplayResetRequest step = Window_TickDisplayReset();
    const bool sized = step.pendingWidth > 0 && step.pendingHeight > 0;
    if (step.countdown > 1) {
        if (sized && !Window_GetFullscreen()) GR_D3D_SetScreenSize(step.pendingWidth, step.pendingHeight);
        return;
    }
    if (step.countdown != 1) return;
    D3DDisplayState& d = g_D3DDisplay;
    d.fullscreenRequested = Window_GetFullscreen();
    if (sized) {
        d.requestedWidth = step.pendingWidth;
        d.requestedHeight = step.pendingHeight;
    }
    GR_D3D_ResetAfterResize();
    if (!d.fullscreenRequested) Window_KeepOnVisibleOutput(d.backBufferWidth, d.backBufferHeight);
}

// Between frames no script runs, so the trims the frame's end and wait make
// may move structs' storage.
struct MovesAllowed {
    MovesAllowed() { ObjectPool_AllowMoves(true); }
    ~MovesAllowed() { ObjectPool_AllowMoves(false); }
};

void RunTickBody()
{
    MainLoopState& m = g_MainLoop;
    ScratchString_Reset();
    Profiler::BeginFrame();

    const int64_t now = Timing_Time();
    for (int64_t& acc : m.timeSourceAccumulators) acc += now - m.previousTickTime;
    m.previousTickTime = now;
    if (m.frameStartTime > now) m.frameStartTime = now;

    int32_t rate = 60;
    bool pacing = true;
    ChooseFrameRate(rate, pacing);
    FramePacing& p = g_FramePacing;
    p.targetFrameRate = rate;

    int64_t wait = Frame_ComputeWait(rate, pacing, now - m.frameStartTime);
    if (m.framePacingEnabled) {
        if (!p.sleepTiming && !p.vsyncFailed) {
            // display_reset's vsync switch decides whether frames wait for
            // the vertical blank.
            p.verticalBlanksPerFrame = g_D3DDisplay.vsync ? 1 : 0;
            if (pacing) {
                const VsyncPacing v = Frame_VsyncPacing(p.displayRefreshRate, rate, p.verticalBlanksPerFrame);
                p.verticalBlanksPerFrame = v.presentInterval;
                if (v.presentPaces) wait = 0;
            }
        }
        // The wait opens the time bars of the frame it paces.
        DebugTimeBar_OpenFrame();
        const DebugTimeBarScope bar(kTimeBarTimingWait, "TimingWait");
        const ProfileProbe probe(kProfileRegion, kRegionRoomSpeedSync);
        if (wait > 0) {
            const MovesAllowed between;
            wait = TrimFreeObjectPools(wait);
        }
        Timing_Sleep(wait, true);
    }
    if (!g_GameStarted) {
        Profiler::EndFrame();
        return;
    }

    m.frameStartTime = Timing_Time();
    FpsCounter_FrameStarted(m.fps, m.frameStartTime);
    // Script buffers stay the frame's own until it ends, also when a script
    // exception leaves it.
    MutexScope frameLock(BufferTableLock);
    {
        const ProfileProbe probe(kProfileRegion, kRegionSoundTick);
        Audio_Tick();
    }
    if (!m.debuggerPause) {
        DisplayResetFrame();
        Start_Frame();
        Profiler::BeginStep();
        DoAStep();
        Profiler::EndStep();
        VirtualKeys_Draw();
        p.resetDue = Window_GetDisplayReset().countdown == 1;
        {
            const MovesAllowed between;
            End_Frame(RoomSwitchCode < 0 && m.drawEventsEnabled);
        }
        ProcessRoomSwitch();
        if (!g_GameStarted) return;
    }
    Profiler::EndFrame();
    Debug_Tick();
}

} // namespace

void RunMainLoopTick()
{
    try {
        RunTickBody();
    } catch (const HVQESException& e) {
        VM_HandleUncaughtException(e);
    }
}
