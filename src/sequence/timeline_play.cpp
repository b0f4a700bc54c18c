/*
 * Advances the timelines of the room's active instances by one frame. HandleTimelines picks the
 * instances, StepInstance turns a position and speed into a range of moment indices, and the
 * moments run one by one before the position moves on. Because scripts run in the middle of a
 * step, state they may change is read again afterwards or compared with what the step started
 * from.
 */
#include "sequence/timeline_play.h"

#include "object/event_dispatch.h"
#include "object/instance.h"
#include "object/object.h"
#include "object/room_services.h"
#include "sequence/timeline.h"
#include "value/runtime_error.h"
#include "vm/script.h"
#include "vm/script_run.h"

namespace {

void RunMomentCatching(CInstance* instance, int32_t timeline, int32_t moment)
{
    try {
        PerformTimelineMoment(instance, instance, timeline, moment);
    } catch (const HVQESException& e) {
        HandleUncaughtException(e);
    }
}

// The moments from `first` up to `last` (inclusive), or down to it.
void RunRange(CInstance* instance, int32_t timeline, int32_t first, int32_t last)
{
    // Runs at least one moment, so callers must rule out an empty range first: first 3 with last 2
    // would run 3 and then 2.
    if (first <= last)
        for (int32_t i = first; i <= last; ++i) RunMomentCatching(instance, timeline, i);
    else
        for (int32_t i = first; i >= last; --i) RunMomentCatching(instance, timeline, i);
}


// One frame of an instance's timeline.
void StepInstance(CInstance* instance)
{
    if (!(instance->m_Instflags & INSTANCE_TIMELINE_RUNNING) || !instance->pPath) return;
    const int32_t index = instance->pPath->i_timelineindex;
    const CTimeLine* timeline = TimeLine_Get(index);
    if (!timeline || timeline->GetMomentCount() == 0) return;

    const float p = instance->pPath->i_timelineposition;
    const float s = instance->pPath->i_timelinespeed;
    const float target = p + s;
    if (s > 0) {
        // With moments at 0, 10 and 20, p 9.5 and s 1 run just the moment at 10; one lying exactly
        // on the target waits for the next step, which starts there.
        const int32_t i0 = timeline->FindMomentAtOrAfter(p);
        const int32_t i1 = timeline->FindMomentAtOrAfter(target);
        if (i0 < i1) RunRange(instance, index, i0, i1 - 1);
    } else if (s < 0) {
        // Backwards: from the last moment at or before p down to, but not
        // including, the first moment at or after the target.
        const int32_t i0 = timeline->FindMomentAtOrBefore(p);
        const int32_t i1 = timeline->FindMomentAtOrAfter(target);
        if (i0 > i1) RunRange(instance, index, i0, i1 + 1);
    } else {
        const int32_t i0 = timeline->FindMomentAtOrAfter(instance->GetTimelinePrevPosition());
        const int32_t i1 = timeline->FindMomentAtOrAfter(p);
        if (i0 < i1) RunRange(instance, index, i0, i1 - 1);
    }

    PathTimelineState* state = instance->GetPathState();
    // A position that a moment has set itself is kept; only an untouched one advances.
    if ((s > 0 || s < 0) && state->i_timelineposition == p) state->i_timelineposition = target;
    if (instance->m_Instflags & INSTANCE_TIMELINE_LOOP) {
        // A moment may have changed the timeline: the loop point is its last
        // moment's time as it is now (0 without moments).
        const CTimeLine* now = TimeLine_Get(index);
        const int32_t count = now ? now->GetMomentCount() : 0;
        const float last = count > 0 ? static_cast<float>(now->GetMomentTime(count - 1)) : 0.0f;
        if (s < 0) {
            if (state->i_timelineposition < 0) state->i_timelineposition = last;
        } else if (state->i_timelineposition > last) {
            // The overshoot is dropped. With the last moment at 20, position 20 does not wrap yet,
            // so that moment still runs in the next step.
            state->i_timelineposition = 0;
        }
    }
    // The previous position is where this step found the timeline.
    state->i_timelineprevposition = p;
}

} // namespace

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment)
{
    // Checked for each moment, so a room change asked for by one moment stops the rest of its
    // range.
    if (Room_SwitchCode() != -1) return;
    const CTimeLine* line = TimeLine_Get(timeline);
    if (!line) return;
    const TimelineMomentEvent* event = line->GetEvent(moment);
    if (!event || (!event->isScript && (!event->code || !event->code->code))) return;
    const CurrentEventScope scope;
    const TimelineMomentRunScope running;
    Current_Event_Object = timeline;
    Current_Event_Number = line->GetMomentTime(moment);
    Current_Event_Type = EVENT_TIMELINE_MOMENT;
    if (event->isScript) {
        RValue result;
        InitUndefined(result);
        // Frees the result even when the script throws.
        struct Release {
            RValue* v;
            ~Release() { FreeRValue(v); }
        } release{&result};
        Script_Run(event->script, self, other, 0, &result, nullptr);
    } else {
        event->code->Execute(self, other);
    }
}

void HandleTimelines()
{
    const int64_t r = DispatchCounter++;
    for (CInstance* instance = Room_FirstActive(); instance;) {
        // Read before the step, since a moment's script may unlink the instance.
        CInstance* next = instance->i_roomnext;
        if (!(instance->m_Instflags & INSTANCE_SKIP_MASK) && instance->i_creationstamp <= r)
            StepInstance(instance);
        instance = next;
    }
}
