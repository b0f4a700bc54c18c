/*
 * Applies the two kinds of timeline that act on the skeleton as a whole: events fired as time
 * passes over them, and changes of draw order. Both step from key to key, so neither has curves or
 * uses alpha to mix. Event timelines add the events passed since the last call to the caller's
 * list, while draw order timelines rewrite the skeleton's slot order from the key in force.
 */
#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

void ApplyEvents(spTimeline* timeline, spSkeleton* skeleton, float lastTime, float time, spEvent** events,
                 int* eventsCount, float alpha, int blend, int direction)
{
    spEventTimeline* self = reinterpret_cast<spEventTimeline*>(timeline);
    if (!events) return;
    const float* frames = timeline->frames->items;
    int frameCount = timeline->frameCount;
    if (lastTime > time) {
        // The animation wrapped: fire what lies after the last time, then go on from the start.
        ApplyEvents(timeline, skeleton, lastTime, 2147483648.0f, events, eventsCount, alpha, blend, direction);
        // Starting below zero lets a key at time 0 fire again. For keys at 0 and 0.95, going from
        // 0.9 to 0.1 fires the later one in the nested call and then the one at 0.
        lastTime = -1;
    } else if (lastTime >= frames[frameCount - 1]) {
        return;
    }
    if (time < frames[0]) return;
    // Keys fire after lastTime and up to time inclusive, so none fires twice in a row: for keys at
    // 0, 0.5 and 1, going from 0.5 to 1 fires just the last.
    int i = lastTime < frames[0] ? 0 : spTimeline_search(timeline->frames, lastTime) + 1;
    // The caller's array must have room for the added events, as there is no limit here. They
    // still belong to the timeline.
    for (; i < frameCount && time >= frames[i]; ++i) events[(*eventsCount)++] = self->events[i];
}

void DisposeEvents(spTimeline* timeline)
{
    spEventTimeline* self = reinterpret_cast<spEventTimeline*>(timeline);
    for (int i = 0; i < timeline->frameCount; ++i)
        if (self->events[i]) spEvent_dispose(self->events[i]);
    SP_FREE(self->events);
}

void ApplyDrawOrder(spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float, int blend,
                    int direction)
{
    spDrawOrderTimeline* self = reinterpret_cast<spDrawOrderTimeline*>(timeline);
    // The smaller count keeps both the keyed order and the skeleton's arrays within bounds.
    int count = self->slotsCount < skeleton->slotsCount ? self->slotsCount : skeleton->slotsCount;
    size_t bytes = sizeof(spSlot*) * static_cast<size_t>(count);
    // An order can't be partly mixed, so mixing out either restores the setup order or changes
    // nothing.
    if (direction == SP_MIX_DIRECTION_OUT) {
        if (blend == SP_MIX_BLEND_SETUP && count > 0) memcpy(skeleton->drawOrder, skeleton->slots, bytes);
        return;
    }
    if (time < timeline->frames->items[0]) {
        if ((blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST) && count > 0)
            memcpy(skeleton->drawOrder, skeleton->slots, bytes);
        return;
    }
    const int* order = self->drawOrders[spTimeline_search(timeline->frames, time)];
    // A null order stands for the setup order.
    if (!order) {
        if (count > 0) memcpy(skeleton->drawOrder, skeleton->slots, bytes);
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Position i is drawn with slot order[i], so an order of 2, 0, 1 draws slot 2 first. An
        // index out of range leaves that position as it was.
        int index = order[i];
        if (index >= 0 && index < skeleton->slotsCount) skeleton->drawOrder[i] = skeleton->slots[index];
    }
}

void DisposeDrawOrder(spTimeline* timeline)
{
    spDrawOrderTimeline* self = reinterpret_cast<spDrawOrderTimeline*>(timeline);
    for (int i = 0; i < timeline->frameCount; ++i) SP_FREE(self->drawOrders[i]);
    SP_FREE(self->drawOrders);
}

}  // namespace

spEventTimeline* spEventTimeline_create(int frameCount)
{
    spEventTimeline* self = SP_NEW(spEventTimeline);
    // The index is 0 because events belong to no particular bone or slot; draw order does the
    // same.
    spPropertyId id = spPropertyId_make(SP_PROPERTY_EVENT, 0);
    spTimeline_init(&self->super, frameCount, 1, &id, 1, SP_TIMELINE_EVENT, DisposeEvents, ApplyEvents, nullptr);
    self->events = SP_CALLOC(spEvent*, frameCount);
    return self;
}

// Takes the key's time from the event and takes ownership of it, disposing of an event set there
// before.
void spEventTimeline_setFrame(spEventTimeline* self, int frame, spEvent* event)
{
    self->super.frames->items[frame] = event->time;
    if (self->events[frame]) spEvent_dispose(self->events[frame]);
    self->events[frame] = event;
}

spDrawOrderTimeline* spDrawOrderTimeline_create(int frameCount, int slotsCount)
{
    spDrawOrderTimeline* self = SP_NEW(spDrawOrderTimeline);
    spPropertyId id = spPropertyId_make(SP_PROPERTY_DRAWORDER, 0);
    spTimeline_init(&self->super, frameCount, 1, &id, 1, SP_TIMELINE_DRAWORDER, DisposeDrawOrder, ApplyDrawOrder,
                    nullptr);
    self->drawOrders = SP_CALLOC(int*, frameCount);
    self->slotsCount = slotsCount;
    return self;
}

// Copies slotsCount indices, so the caller keeps its array.
void spDrawOrderTimeline_setFrame(spDrawOrderTimeline* self, int frame, float time, const int* drawOrder)
{
    self->super.frames->items[frame] = time;
    SP_FREE(self->drawOrders[frame]);
    self->drawOrders[frame] = nullptr;
    if (!drawOrder) return;
    self->drawOrders[frame] = SP_MALLOC(int, self->slotsCount);
    memcpy(self->drawOrders[frame], drawOrder, sizeof(int) * static_cast<size_t>(self->slotsCount));
}
