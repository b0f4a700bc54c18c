/*
 * Runs one game frame as a fixed series of event stages. DoUpdate first records old positions and
 * advances animations, then goes through steps, network, timelines, time sources, alarms, input,
 * movement, collisions and particles. Event code can queue activation, object and depth changes,
 * which Cut applies between stages through UpdateActiveLists. Cut also reads RoomSwitchCode, and
 * once a room switch is set the rest of the frame is skipped.
 */
#include "game/update_stage.h"

#include "data/async_request.h"
#include "core/main_loop_state.h"
#include "data/http_request.h"
#include "asset/sprite.h"
#include "asset/sprite_table.h"
#include "core/profiler.h"
#include "game/game_header.h"
#include "game/event_pass.h"
#include "game/input_events.h"
#include "game/other_events.h"
#include "lib/time_source.h"
#include "net/debugger_link.h"
#include "object/collision_pass.h"
#include "object/event_dispatch.h"
#include "object/event_lists.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/object_table.h"
#include "object/room_services.h"
#include "asset/particle_system_update.h"
#include "physics/physics_runner.h"
#include "room/particle_layers.h"
#include "room/room.h"
#include "room/room_animation.h"
#include "room/room_instances.h"
#include "resource/effect_layers.h"
#include "room/run_commands.h"
#include "sequence/sequence_table.h"
#include "sequence/sprite_sequence.h"
#include "sequence/timeline_play.h"
#include "room/sequence_update.h"

namespace {

constexpr int32_t kAnimationEnd = 7;

void DispatchPass(int32_t type, int32_t subtype)
{
    DispatchPassIf(type, subtype, [](CInstance*) { return true; });
}

// Runs UpdateActiveLists and tells whether a room change ends the stage.
bool Cut()
{
    // The queues are flushed before the code is read, so a room switch set during the flush also
    // ends the frame.
    UpdateActiveLists();
    return RoomSwitchCode != kRoomSwitchNone;
}

// Frames the animation moves in one step: sprites of layer-model games run
// at their own speed, in frames per game frame (speed type 1) or in frames
// per second, scaled by image_speed.
float AnimationStep(const CInstance* instance)
{
    const CSprite* sprite = UseLayerModel ? Sprite_Get(instance->i_spriteindex) : nullptr;
    if (!sprite) return instance->i_imagespeed;
    if (sprite->frame_type == 1) return instance->i_imagespeed * sprite->frame_speed;
    // At 60 game frames per second, a sprite speed of 15 with image_speed 1 gives 15 / 60 * 1 =
    // 0.25 frames per step. A rate of 0 holds the animation still instead of dividing by it.
    const double rate = GetCurrentFrameRate();
    if (rate == 0.0) return 0.0f;
    return static_cast<float>(sprite->frame_speed / rate * instance->i_imagespeed);
}

} // namespace

namespace {

// Instance_AdvanceAnimation for an instance with a sprite.
void AdvanceSpriteAnimation(CInstance* instance)
{
    // When the sprite's sequence handles the advance, neither the frame index nor the animation
    // end event is touched here.
    if (Instance_AdvanceSpriteSequence(instance)) return;
    instance->i_imageindex += AnimationStep(instance);
    const int32_t frames = Sprite_FrameCount(instance->i_spriteindex);
    if (frames <= 0) return;
    // Wrapping keeps the fraction: with 8 frames, 7.75 + 0.5 = 8.25 becomes 0.25, and backwards
    // -0.25 becomes 7.75. Both directions send the animation end event, after the wrap, so its
    // code sees the new index.
    if (instance->i_imageindex >= static_cast<float>(frames)) {
        instance->i_imageindex -= static_cast<float>(frames);
    } else if (instance->i_imageindex < 0.0f) {
        instance->i_imageindex += static_cast<float>(frames);
    } else {
        return;
    }
    DispatchEvent(instance, instance, EVENT_OTHER, kAnimationEnd);
}

} // namespace

void Instance_AdvanceAnimation(CInstance* instance)
{
    // Without a sprite there is no sequence and no frame count: the frame
    // only moves by image_speed.
    if (instance->i_spriteindex < 0) {
        instance->i_imageindex += instance->i_imagespeed;
        return;
    }
    AdvanceSpriteAnimation(instance);
}

// The kind is the step event's subtype; DoUpdate runs them in the order 1, 0, 2.
void HandleStep(int32_t kind)
{
    const ProfileProbe probe(kProfileRegion, kRegionHandleStep);
    DispatchPass(EVENT_STEP, kind);
}

void HandleAlarm()
{
    const ProfileProbe probe(kProfileRegion, kRegionHandleAlarm);
    const int64_t r = BeginPass();
    for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
        ForEachListedInstance(EVENT_ALARM, alarm, r, [&](CInstance* instance) {
            const int32_t a = instance->i_timer[alarm];
            if (a < 0) return;
            // The new count is stored before the event runs, so the event can set its own alarm
            // again without it being overwritten. An alarm of 2 goes to 1, then to 0 and fires;
            // one set to 0 drops to -1 without firing and stays idle.
            instance->i_timer[alarm] = a - 1;
            if (a - 1 == 0) DispatchEvent(instance, instance, EVENT_ALARM, alarm);
        });
    }
}

void UpdateActiveLists()
{
    const ProfileProbe probe(kProfileRegion, kRegionUpdateActiveLists);
    if (!g_PendingActivationList.empty()) {
        Room_UpdateActivation();
        g_PendingActivationList.clear();
    }
    if (!g_ChangedObjectList.empty()) {
        std::vector<CInstance*> changed;
        // The swap empties the shared list before the loop, so a change queued by a commit waits
        // for the next call and cannot disturb the iteration. Depth changes come afterwards, so
        // those queued by a commit are still handled in this call.
        changed.swap(g_ChangedObjectList);
        for (CInstance* instance : changed) instance->CommitObjectChange();
    }
    if (!g_DepthChangedList.empty()) {
        std::vector<CInstance*> moved;
        moved.swap(g_DepthChangedList);
        const ObjectServices& services = ObjectServices_Get();
        for (CInstance* instance : moved)
            if (services.depthChanged) services.depthChanged(instance);
    }
    ParticleSystem_ProcessDepthQueue();
}

void DispatchAsyncEvent(int32_t subtype)
{
    // Subtypes 60 to 75 pass, except 65: 62 is dispatched, while 65 and 76 are dropped.
    if (subtype < 60 || subtype > 75 || subtype == 65) return;
    PerformSequenceEvents(EVENT_OTHER, subtype);
    DispatchPass(EVENT_OTHER, subtype);
}

void PollHttpRequests()
{
    Http_PollThreads();
    AsyncRequests_Dispatch(DispatchAsyncEvent);
}

void DoUpdate()
{
    // Both flags are gathered before the step events. If no timeline was running by then, one
    // started in a step event waits until the next frame.
    bool timelineRuns = false;
    bool anyOnPath = false;
    for (CInstance* instance = Room_FirstActive(); instance; instance = instance->i_roomnext) {
        timelineRuns = timelineRuns || (instance->m_Instflags & INSTANCE_TIMELINE_RUNNING);
        anyOnPath = anyOnPath || (instance->pPath && instance->pPath->i_pathindex >= 0);
        // Saved before the animation advances, because the animation end event may move the
        // instance.
        instance->i_xprevious = instance->i_x;
        instance->i_yprevious = instance->i_y;
        if (instance->pPath) instance->pPath->i_pathpositionprevious = instance->pPath->i_pathposition;
        Instance_AdvanceAnimation(instance);
    }
    Room_UpdateLayers();

    PerformSequenceEvents(EVENT_STEP, 1);
    HandleStep(1);
    // Leaving here also skips the alarms, so they don't count down in this frame.
    if (Cut()) return;
    Network_Update();
    if (Cut()) return;
    if (timelineRuns) {
        HandleTimelines();
        if (Cut()) return;
    }
    // The real time the main loop gathered reaches the time sources here, once per frame.
    TimeSource_AddRealTime(g_MainLoop.timeSourceAccumulators[0]);
    // Cleared once handed over, so the same time is not added again next frame.
    g_MainLoop.timeSourceAccumulators[0] = g_MainLoop.timeSourceAccumulators[1] = 0;
    TimeSource_UpdateAll(g_MainLoop.deltaTime);
    if (Cut()) return;
    HandleAlarm();
    if (Cut()) return;
    HandleKeyboard();
    if (Cut()) return;
    HandleJoystick();
    if (Cut()) return;
    HandleMouse();
    if (Cut()) return;
    FX_StepLayerEffects();
    if (Room_Exists()) {
        Sequence_DispatchBroadcasts();
        Sequence_DispatchMoments();
    }
    PerformSequenceEvents(EVENT_STEP, 0);
    HandleStep(0);
    if (Cut()) return;
    Sprite_DispatchBroadcasts();
    {
        const ProfileProbe probe(kProfileRegion, kRegionHandleInstanceMovement);
        // The ordinary movement pass runs only when the physics call returns false.
        if (!Physics_HandleInstanceMovement(anyOnPath)) HandleInstanceMovement();
    }
    if (Cut()) return;
    HandleOther();
    if (Cut()) return;
    PollHttpRequests();
    if (Cut()) return;
    // Rooms with a physics world skip this collision pass.
    if (!Physics_RoomHasWorld()) HandleCollision();
    if (Cut()) return;
    PerformSequenceEvents(EVENT_STEP, 2);
    HandleStep(2);
    if (Cut()) return;
    ParticleSystem_UpdateAll();
}

// Gives 60 while there is no current room, and otherwise at least 1.
int32_t Update_RoomSpeed()
{
    if (!CurrentRoom) return 60;
    // A speed below 1 is repaired in the room itself, so the frame wait never divides by 0.
    if (CurrentRoom->speed < 1) CurrentRoom->speed = 1;
    return CurrentRoom->speed;
}
