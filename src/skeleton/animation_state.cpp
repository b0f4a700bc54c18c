/*
 * Plays animations on numbered tracks and poses a skeleton with them, higher tracks over lower
 * ones. A track holds a current entry, entries queued behind it through next, and entries fading
 * out behind it through mixingFrom. Update moves time on, switches to queued entries and retires
 * finished mixes; apply then poses the skeleton and records how far the applied entries got, which
 * the following update takes over as their last position. Notifications go into an event queue
 * that is drained at the end of an operation, so listeners meet the tracks in a settled state.
 */
#include "skeleton/animation_state.h"

#include <cmath>
#include <cstring>

#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"

namespace {

// How a timeline of a fading entry is weighted. FIRST modes start from the setup pose because no
// earlier timeline keyed the property; SUBSEQUENT modes build on the pose so far. Plain modes fade
// with the mix, HOLD modes keep the unfaded weight, and HOLD_MIX fades with the mix of a later
// entry instead. For the current entry of a track just SUBSEQUENT is told from the rest.
enum TimelineMode { SUBSEQUENT = 0, FIRST = 1, HOLD_SUBSEQUENT = 2, HOLD_FIRST = 3, HOLD_MIX = 4 };
// Added to the state's unkeyedState to mark a slot for one apply. That base grows by 2 per apply,
// so old marks fall to or below it without being cleared: at base 4 the marks are 5 and 6, and the
// next base is 6.
enum AttachmentState { SETUP = 1, CURRENT = 2 };

// The empty animation, shared by every state of the process.
spAnimation* emptyAnimation = nullptr;

uint64_t PropertyOf(const spTimeline* timeline)
{
    return timeline->propertyIds[0] >> 32;
}

float Sign(float value)
{
    return value < 0 ? -1.0f : (value > 0 ? 1.0f : 0.0f);
}

spTrackEntry* NewTrackEntry(spAnimationState* self, int trackIndex, spAnimation* animation, int loop,
                            const spTrackEntry* last)
{
    spTrackEntry* entry = SP_NEW(spTrackEntry);
    entry->trackIndex = trackIndex;
    entry->animation = animation;
    entry->loop = loop;
    entry->animationEnd = animation->duration;
    // In these four fields -1 means not applied yet; spAnimationState_setAnimation relies on it to
    // drop an entry that was not shown.
    entry->animationLast = -1;
    entry->nextAnimationLast = -1;
    entry->trackLast = -1;
    entry->nextTrackLast = -1;
    entry->trackEnd = 2147483648.0f;
    entry->timeScale = 1;
    entry->alpha = 1;
    entry->interruptAlpha = 1;
    entry->mixDuration = last ? spAnimationStateData_getMix(self->data, last->animation, animation) : 0;
    entry->mixBlend = SP_MIX_BLEND_REPLACE;
    entry->timelineMode = spArray_create<int>(16);
    entry->timelineHoldMix = spArray_create<spTrackEntry*>(16);
    return entry;
}

// The current entry of a track, growing the track list to reach it.
spTrackEntry* ExpandToIndex(spAnimationState* self, int index)
{
    if (index < self->tracksCount) return self->tracks[index];
    // Tracks between the old end and index become null through the cleared allocation. The array
    // is replaced, so a caller must go through self->tracks again rather than keep a pointer to
    // it.
    spTrackEntry** tracks = SP_CALLOC(spTrackEntry*, index + 1);
    if (self->tracksCount > 0)
        memcpy(tracks, self->tracks, sizeof(spTrackEntry*) * static_cast<size_t>(self->tracksCount));
    SP_FREE(self->tracks);
    self->tracks = tracks;
    self->tracksCount = index + 1;
    return nullptr;
}

void ClearNext(spAnimationState* self, spTrackEntry* entry)
{
    for (spTrackEntry* next = entry->next; next; next = next->next) spEventQueue_dispose(self->queue, next);
    entry->next = nullptr;
}

void SetCurrent(spAnimationState* self, int index, spTrackEntry* current, int interrupt)
{
    spTrackEntry* from = ExpandToIndex(self, index);
    self->tracks[index] = current;
    current->previous = nullptr;
    if (from) {
        if (interrupt) spEventQueue_interrupt(self->queue, from);
        current->mixingFrom = from;
        from->mixingTo = current;
        current->mixTime = 0;
        // The former entry was still mixing in, so its weight starts from how far it had got
        // instead of jumping to full: 0.1 into a mix of 0.4 gives 0.25.
        if (from->mixingFrom && from->mixDuration > 0)
            current->interruptAlpha *= fminf(1, from->mixTime / from->mixDuration);
        from->timelinesRotationCount = 0;
    }
    spEventQueue_start(self->queue, current);
}

// Advances the chain of fading entries behind `to`, oldest first, and returns 1 once the mixes
// along it are over. The caller then drops the whole chain.
int UpdateMixingFrom(spAnimationState* self, spTrackEntry* to, float delta)
{
    spTrackEntry* from = to->mixingFrom;
    if (!from) return 1;
    int finished = UpdateMixingFrom(self, from, delta);
    from->animationLast = from->nextAnimationLast;
    from->trackLast = from->nextTrackLast;
    // A finished mix no longer advances the time of `from`. `from` leaves the chain here when its
    // last apply had no weight or the mix takes no time; `to` then inherits its older neighbour
    // and interruptAlpha. An entry still held at some weight stays linked, so its pose does not
    // drop out while a deeper mix runs.
    if (to->mixTime > 0 && to->mixTime >= to->mixDuration) {
        if (from->totalAlpha == 0 || to->mixDuration == 0) {
            to->mixingFrom = from->mixingFrom;
            if (from->mixingFrom) from->mixingFrom->mixingTo = to;
            to->interruptAlpha = from->interruptAlpha;
            spEventQueue_end(self->queue, from);
        }
        return finished;
    }
    from->trackTime += delta * from->timeScale;
    to->mixTime += delta;
    return 0;
}

// Makes room in the event buffer for every event frame of the animation.
void ReserveEvents(spAnimationState* self, const spAnimation* animation)
{
    int needed = 0;
    for (int i = 0; i < animation->timelines->size; ++i) {
        const spTimeline* timeline = animation->timelines->items[i];
        if (timeline->type == SP_TIMELINE_EVENT) needed += timeline->frameCount;
    }
    // The buffer only grows, and growing may move it, so a copy of self->events taken earlier is
    // stale after this call.
    if (needed <= self->eventsCapacity) return;
    self->events = SP_REALLOC(self->events, spEvent*, needed);
    self->eventsCapacity = needed;
}

void SetAttachment(spAnimationState* self, spSkeleton* skeleton, spSlot* slot, const char* name, int attachments)
{
    spSlot_setAttachment(slot, name ? spSkeleton_getAttachmentForSlotIndex(skeleton, slot->data->index, name)
                                    : nullptr);
    // With `attachments` 0 the slot gets the attachment but is not marked as current, so the end
    // of the apply puts the setup attachment back unless another timeline marks it.
    if (attachments) slot->attachmentState = self->unkeyedState + CURRENT;
}

void ApplyAttachmentTimeline(spAnimationState* self, spTimeline* timeline, spSkeleton* skeleton, float time,
                             int blend, int attachments)
{
    spAttachmentTimeline* attachmentTimeline = reinterpret_cast<spAttachmentTimeline*>(timeline);
    if (timeline->frameCount <= 0) return;
    int slotIndex = attachmentTimeline->slotIndex;
    if (slotIndex < 0 || slotIndex >= skeleton->slotsCount) return;
    spSlot* slot = skeleton->slots[slotIndex];
    if (!slot->bone->active) return;
    if (time < timeline->frames->items[0]) {
        if (blend == SP_MIX_BLEND_SETUP || blend == SP_MIX_BLEND_FIRST)
            SetAttachment(self, skeleton, slot, slot->data->attachmentName, attachments);
    } else {
        SetAttachment(self, skeleton, slot,
                      attachmentTimeline->attachmentNames[spTimeline_search(timeline->frames, time)], attachments);
    }
    if (slot->attachmentState <= self->unkeyedState) slot->attachmentState = self->unkeyedState + SETUP;
}

// Mixes a bone's rotation while remembering the turn across frames: memory[i] holds the total turn
// and memory[i + 1] the last wrapped difference. Without them a target crossing 180 degrees would
// make the bone flip to the other side.
void ApplyRotateTimeline(spTimeline* timeline, spSkeleton* skeleton, float time, float alpha, int blend,
                         float* memory, int i, int firstFrame)
{
    if (firstFrame) memory[i] = 0;
    if (alpha == 1) {
        spTimeline_apply(timeline, skeleton, 0, time, nullptr, nullptr, 1, blend, SP_MIX_DIRECTION_IN);
        return;
    }
    spRotateTimeline* rotate = reinterpret_cast<spRotateTimeline*>(timeline);
    if (timeline->frameCount <= 0 || rotate->boneIndex < 0 || rotate->boneIndex >= skeleton->bonesCount) return;
    spBone* bone = skeleton->bones[rotate->boneIndex];
    if (!bone->active) return;
    float r1, r2;
    if (time < timeline->frames->items[0]) {
        switch (blend) {
        case SP_MIX_BLEND_SETUP:
            bone->rotation = bone->data->rotation;
            return;
        case SP_MIX_BLEND_FIRST:
            r1 = bone->rotation;
            r2 = bone->data->rotation;
            break;
        default:
            return;
        }
    } else {
        r1 = blend == SP_MIX_BLEND_SETUP ? bone->data->rotation : bone->rotation;
        r2 = bone->data->rotation + spCurveTimeline1_getCurveValue(&rotate->super, time);
    }
    // Mix along the shorter arc, and keep turning the same way once the
    // difference has passed 180 degrees.
    float diff = spMath_wrapDegrees(r2 - r1);
    float total;
    if (diff == 0) {
        total = memory[i];
    } else {
        float lastTotal, lastDiff;
        if (firstFrame) {
            lastTotal = 0;
            lastDiff = diff;
        } else {
            lastTotal = memory[i];
            lastDiff = memory[i + 1];
        }
        bool current = diff > 0, dir = lastTotal >= 0;
        // A sign change with a last difference of up to 90 degrees is a crossing of 0, so the turn
        // follows the new sign. A larger one is a crossing of 180, and the old direction stays.
        if (Sign(lastDiff) != Sign(diff) && fabsf(lastDiff) <= 90) {
            // Past half a turn, crossing 0 means a full turn is done: a total of 350 with
            // difference -10, then 10, becomes 710 here and 370 below.
            if (fabsf(lastTotal) > 180) lastTotal += 360 * Sign(lastTotal);
            dir = current;
        }
        // Keeps the whole turns so far and replaces the remainder by the new difference. From
        // total 170, a difference of -170 first gives -170; the direction is still positive, so
        // 360 is added and the total is 190.
        total = diff + lastTotal - static_cast<float>(fmod(static_cast<double>(lastTotal), 360.0));
        if (dir != current) total += 360 * Sign(lastTotal);
        memory[i] = total;
    }
    memory[i + 1] = diff;
    bone->rotation = r1 + total * alpha;
}

void ResetRotationMemory(spTrackEntry* entry, int timelineCount)
{
    SP_FREE(entry->timelinesRotation);
    entry->timelinesRotation = SP_CALLOC(float, timelineCount * 2);
    // Two floats per timeline, whatever its kind, so index j << 1 fits. Callers compare this count
    // with the timelines to see whether the memory is valid; SetCurrent zeroes it to force a
    // restart.
    entry->timelinesRotationCount = timelineCount * 2;
}

int ModeOf(const spTrackEntry* entry, int j)
{
    return j < entry->timelineMode->size ? entry->timelineMode->items[j] : FIRST;
}

void QueueEvents(spAnimationState* self, spTrackEntry* entry, float animationTime)
{
    float animationStart = entry->animationStart, animationEnd = entry->animationEnd;
    double duration = static_cast<double>(animationEnd) - animationStart;
    double trackLastWrapped = fmod(static_cast<double>(entry->trackLast), duration);
    int n = self->eventsCount, i = 0;
    for (; i < n; ++i) {
        spEvent* event = self->events[i];
        if (event->time < trackLastWrapped) break;
        if (event->time > animationEnd) continue;
        spEventQueue_event(self->queue, entry, event);
    }
    // An entry that does not loop completes once, in the apply whose time reaches animationEnd
    // from below.
    bool complete;
    if (entry->loop) complete = duration == 0 || trackLastWrapped > fmod(static_cast<double>(entry->trackTime), duration);
    else complete = animationTime >= animationEnd && entry->animationLast < animationEnd;
    if (complete) spEventQueue_complete(self->queue, entry);
    for (; i < n; ++i) {
        spEvent* event = self->events[i];
        if (event->time < animationStart) continue;
        spEventQueue_event(self->queue, entry, event);
    }
}

// Poses the entries fading out behind `to`, older ones first so that newer ones lie over them, and
// returns the mix fraction by which `to` scales its own alpha.
float ApplyMixingFrom(spAnimationState* self, spTrackEntry* to, spSkeleton* skeleton, int blend)
{
    spTrackEntry* from = to->mixingFrom;
    if (from->mixingFrom) ApplyMixingFrom(self, from, skeleton, blend);
    float mix;
    // A mix without duration counts as finished at once, which also avoids a division by 0; on
    // track 0 the fading entry is then blended from the setup pose.
    if (to->mixDuration == 0) {
        mix = 1;
        if (blend == SP_MIX_BLEND_FIRST) blend = SP_MIX_BLEND_SETUP;
    } else {
        mix = fminf(1, to->mixTime / to->mixDuration);
        if (blend != SP_MIX_BLEND_FIRST) blend = from->mixBlend;
    }
    int attachments = mix < from->attachmentThreshold;
    bool drawOrder = mix < from->drawOrderThreshold;
    const spTimelineArray* timelines = from->animation->timelines;
    int timelineCount = timelines->size;
    // With from->alpha 1, interruptAlpha 0.5 and mix 0.25, held timelines use 0.5 and fading ones
    // 0.375.
    float alphaHold = from->alpha * to->interruptAlpha, alphaMix = alphaHold * (1 - mix);
    float animationLast = from->animationLast, animationTime = spTrackEntry_getAnimationTime(from);
    float applyTime = animationTime;
    spEvent** events = nullptr;
    if (from->reverse) applyTime = from->animation->duration - applyTime;
    else if (mix < from->eventThreshold) events = self->events;
    ReserveEvents(self, from->animation);
    // Fetched again because ReserveEvents may have moved the buffer.
    if (events) events = self->events;

    if (blend == SP_MIX_BLEND_ADD) {
        for (int j = 0; j < timelineCount; ++j)
            spTimeline_apply(timelines->items[j], skeleton, animationLast, applyTime, events, &self->eventsCount,
                             alphaMix, blend, SP_MIX_DIRECTION_OUT);
    } else {
        int firstFrame = from->timelinesRotationCount != timelineCount * 2;
        if (firstFrame) ResetRotationMemory(from, timelineCount);
        // Summed anew here; UpdateMixingFrom reads it to tell whether the entry still adds to the
        // pose.
        from->totalAlpha = 0;
        for (int j = 0; j < timelineCount; ++j) {
            spTimeline* timeline = timelines->items[j];
            bool isDrawOrder = PropertyOf(timeline) == SP_PROPERTY_DRAWORDER;
            int timelineBlend;
            float alpha;
            switch (ModeOf(from, j)) {
            case SUBSEQUENT:
                if (!drawOrder && isDrawOrder) continue;
                timelineBlend = blend;
                alpha = alphaMix;
                break;
            case FIRST:
                timelineBlend = SP_MIX_BLEND_SETUP;
                alpha = alphaMix;
                break;
            case HOLD_SUBSEQUENT:
                timelineBlend = blend;
                alpha = alphaHold;
                break;
            case HOLD_FIRST:
                timelineBlend = SP_MIX_BLEND_SETUP;
                alpha = alphaHold;
                break;
            default: {
                timelineBlend = SP_MIX_BLEND_SETUP;
                const spTrackEntry* holdMix =
                    j < from->timelineHoldMix->size ? from->timelineHoldMix->items[j] : nullptr;
                // The held weight sinks as the later entry, which does not key the property, mixes
                // in: 0.1 into its 0.4 leaves three quarters. ComputeHold records just entries
                // with a mixDuration above 0, as the division needs.
                alpha = holdMix ? alphaHold * fmaxf(0, 1 - holdMix->mixTime / holdMix->mixDuration) : alphaHold;
                break;
            }
            }
            from->totalAlpha += alpha;
            uint64_t property = PropertyOf(timeline);
            if (property == SP_PROPERTY_ROTATE) {
                ApplyRotateTimeline(timeline, skeleton, applyTime, alpha, timelineBlend, from->timelinesRotation, j << 1,
                                    firstFrame);
            } else if (property == SP_PROPERTY_ATTACHMENT) {
                ApplyAttachmentTimeline(self, timeline, skeleton, applyTime, timelineBlend, attachments);
            } else {
                int direction = drawOrder && isDrawOrder && timelineBlend == SP_MIX_BLEND_SETUP ? SP_MIX_DIRECTION_IN
                                                                                                : SP_MIX_DIRECTION_OUT;
                spTimeline_apply(timeline, skeleton, animationLast, applyTime, events, &self->eventsCount, alpha,
                                 timelineBlend, direction);
            }
        }
    }
    if (to->mixDuration > 0) QueueEvents(self, from, animationTime);
    // Emptied so that the entry applied next does not queue these events again.
    self->eventsCount = 0;
    // Kept aside until the next update copies them to animationLast and trackLast.
    from->nextAnimationLast = animationTime;
    from->nextTrackLast = from->trackTime;
    return mix;
}

// Adds the ids to the state's set; true when one was new.
bool AddPropertyIds(spAnimationState* self, const spPropertyId* ids, int count)
{
    bool added = false;
    // Goes on after the first new id, because later timelines must find the whole group in the
    // set.
    for (int i = 0; i < count; ++i) {
        bool found = false;
        for (int k = 0; k < self->propertyIdsCount && !found; ++k) found = self->propertyIds[k] == ids[i];
        if (found) continue;
        if (self->propertyIdsCount == self->propertyIdsCapacity) {
            self->propertyIdsCapacity = (self->propertyIdsCount + 1) * 2;
            self->propertyIds = SP_REALLOC(self->propertyIds, spPropertyId, self->propertyIdsCapacity);
        }
        self->propertyIds[self->propertyIdsCount++] = ids[i];
        added = true;
    }
    return added;
}

// Chooses the modes of an entry's timelines against the ids gathered so far, so it must be called
// in the order of application: lower tracks first, and from the oldest fading entry to the current
// one.
void ComputeHold(spAnimationState* self, spTrackEntry* entry)
{
    const spTrackEntry* to = entry->mixingTo;
    const spTimelineArray* timelines = entry->animation->timelines;
    int timelineCount = timelines->size;
    spArray_setSize(entry->timelineMode, timelineCount);
    spArray_clear(entry->timelineHoldMix);
    spArray_setSize(entry->timelineHoldMix, timelineCount);
    int* modes = entry->timelineMode->items;
    spTrackEntry** holdMix = entry->timelineHoldMix->items;
    for (int j = 0; j < timelineCount; ++j) holdMix[j] = nullptr;

    if (to && to->holdPrevious) {
        for (int j = 0; j < timelineCount; ++j) {
            const spTimeline* timeline = timelines->items[j];
            modes[j] = AddPropertyIds(self, timeline->propertyIds, timeline->propertyIdsCount) ? HOLD_FIRST
                                                                                               : HOLD_SUBSEQUENT;
        }
        return;
    }
    for (int j = 0; j < timelineCount; ++j) {
        const spTimeline* timeline = timelines->items[j];
        const spPropertyId* ids = timeline->propertyIds;
        int count = timeline->propertyIdsCount;
        uint64_t property = PropertyOf(timeline);
        if (!AddPropertyIds(self, ids, count)) {
            modes[j] = SUBSEQUENT;
        } else if (!to || property == SP_PROPERTY_ATTACHMENT || property == SP_PROPERTY_DRAWORDER ||
                   property == SP_PROPERTY_EVENT || !spAnimation_hasTimeline(to->animation, ids, count)) {
            // No successor keys the property, or its kind is not held, so while fading out it
            // returns toward setup.
            modes[j] = FIRST;
        } else {
            // The next entry keys the property too. Were both faded, an x of 10 in both over a
            // setup of 0 would dip: at half mix the old one gives 5 and the new one 7.5. Held, the
            // old one gives 10 and it stays 10.
            modes[j] = HOLD_FIRST;
            // Looks for the first later entry without the property; from there on the value has to
            // go, in step with that entry's mix. If the later entries all key it, the plain hold
            // remains.
            for (spTrackEntry* next = to->mixingTo; next; next = next->mixingTo) {
                if (spAnimation_hasTimeline(next->animation, ids, count)) continue;
                if (next->mixDuration > 0) {
                    modes[j] = HOLD_MIX;
                    holdMix[j] = next;
                }
                break;
            }
        }
    }
}

// Rebuilds the modes after the state's entries changed. The id set spans the tracks, so a property
// claimed on a lower track no longer counts as first on a higher one.
void AnimationsChanged(spAnimationState* self)
{
    self->animationsChanged = 0;
    self->propertyIdsCount = 0;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* entry = self->tracks[i];
        if (!entry) continue;
        while (entry->mixingFrom) entry = entry->mixingFrom;
        for (; entry; entry = entry->mixingTo)
            if (!entry->mixingTo || entry->mixBlend != SP_MIX_BLEND_ADD) ComputeHold(self, entry);
    }
}

}  // namespace

// Maps track time into the part from animationStart to animationEnd: looping with start 1 and end
// 3, track time 5 gives 2. Without a loop the time stops at animationEnd; an empty part must not
// reach fmodf.
float spTrackEntry_getAnimationTime(const spTrackEntry* entry)
{
    if (entry->loop) {
        float duration = entry->animationEnd - entry->animationStart;
        if (duration == 0) return entry->animationStart;
        return fmodf(entry->trackTime, duration) + entry->animationStart;
    }
    return fminf(entry->trackTime + entry->animationStart, entry->animationEnd);
}

// Gives the track time at which the current pass ends: looping with duration 2 at track time 5
// gives 6. An entry that does not loop gives its duration, or its track time once that has passed.
float spTrackEntry_getTrackComplete(const spTrackEntry* entry)
{
    float duration = entry->animationEnd - entry->animationStart;
    if (duration != 0) {
        if (entry->loop) return duration * static_cast<float>(1 + std::trunc(static_cast<double>(entry->trackTime / duration)));
        if (entry->trackTime < duration) return duration;
    }
    return entry->trackTime;
}

void spTrackEntry_dispose(spTrackEntry* entry)
{
    spArray_dispose(entry->timelineMode);
    spArray_dispose(entry->timelineHoldMix);
    SP_FREE(entry->timelinesRotation);
    SP_FREE(entry);
}

// Made on first use and shared: it has no timelines and duration 0, so an entry playing it leaves
// the pose to what fades out behind it. spAnimationState_disposeStatics must wait until no entry
// refers to it.
spAnimation* spAnimationState_getEmptyAnimation()
{
    if (!emptyAnimation) emptyAnimation = spAnimation_create("<empty>", nullptr, 0);
    return emptyAnimation;
}

spAnimationState* spAnimationState_create(spAnimationStateData* data)
{
    spAnimationState_getEmptyAnimation();
    spAnimationState* self = SP_NEW(spAnimationState);
    self->data = data;
    self->timeScale = 1;
    self->eventsCapacity = 128;
    self->events = SP_CALLOC(spEvent*, self->eventsCapacity);
    self->queue = spEventQueue_create(self);
    self->propertyIdsCapacity = 128;
    self->propertyIds = SP_CALLOC(spPropertyId, self->propertyIdsCapacity);
    return self;
}

void spAnimationState_disposeStatics()
{
    if (emptyAnimation) spAnimation_dispose(emptyAnimation);
    emptyAnimation = nullptr;
}

namespace {

void AnnounceDispose(spAnimationState* self, spAnimationStateListener entryListener, spTrackEntry* entry)
{
    if (entryListener) entryListener(self, SP_ANIMATION_DISPOSE, entry, nullptr);
    if (self->listener) self->listener(self, SP_ANIMATION_DISPOSE, entry, nullptr);
    spTrackEntry_dispose(entry);
}

}  // namespace

// Disposal events are sent directly here instead of through the queue. The links are read before
// an entry is announced, as it is gone afterwards.
void spAnimationState_dispose(spAnimationState* self)
{
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* entry = self->tracks[i];
        while (entry) {
            spTrackEntry* next = entry->next;
            spAnimationStateListener listener = entry->listener;
            spTrackEntry* from = entry->mixingFrom;
            while (from) {
                spTrackEntry* nextFrom = from->mixingFrom;
                AnnounceDispose(self, listener, from);
                from = nextFrom;
            }
            AnnounceDispose(self, listener, entry);
            entry = next;
        }
    }
    SP_FREE(self->tracks);
    spEventQueue_free(self->queue);
    SP_FREE(self->events);
    SP_FREE(self->propertyIds);
    SP_FREE(self);
}

void spAnimationState_update(spAnimationState* self, float delta)
{
    delta *= self->timeScale;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* current = self->tracks[i];
        if (!current) continue;
        current->animationLast = current->nextAnimationLast;
        current->trackLast = current->nextTrackLast;
        float currentDelta = delta * current->timeScale;
        if (current->delay > 0) {
            current->delay -= currentDelta;
            if (current->delay > 0) continue;
            // The part of the frame beyond the delay counts as playing time: a delay of 0.3 and a
            // step of 0.5 leave 0.2.
            currentDelta = -current->delay;
            current->delay = 0;
        }
        spTrackEntry* next = current->next;
        if (next) {
            // Measured from trackLast, the time last applied, so the current entry has been posed
            // up to the switch before it is replaced.
            float nextTime = current->trackLast - next->delay;
            if (nextTime >= 0) {
                next->delay = 0;
                // The overrun is turned from the old entry's time into the state's, then into the
                // new entry's. With trackLast 1.1, delay 1, delta 0.1 and scales of 1, the new
                // entry starts at 0.2.
                next->trackTime +=
                    current->timeScale == 0 ? 0 : (nextTime / current->timeScale + delta) * next->timeScale;
                current->trackTime += currentDelta;
                SetCurrent(self, i, next, 1);
                // UpdateMixingFrom is skipped on this path, so the mixes along the chain are
                // advanced here.
                for (; next->mixingFrom; next = next->mixingFrom) next->mixTime += delta;
                continue;
            }
        } else if (current->trackLast >= current->trackEnd && !current->mixingFrom) {
            self->tracks[i] = nullptr;
            spEventQueue_end(self->queue, current);
            ClearNext(self, current);
            continue;
        }
        if (current->mixingFrom && UpdateMixingFrom(self, current, delta)) {
            spTrackEntry* from = current->mixingFrom;
            current->mixingFrom = nullptr;
            if (from) from->mixingTo = nullptr;
            for (; from; from = from->mixingFrom) spEventQueue_end(self->queue, from);
        }
        current->trackTime += currentDelta;
    }
    spEventQueue_drain(self->queue);
}

int spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton)
{
    if (self->animationsChanged) AnimationsChanged(self);
    bool applied = false;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* current = self->tracks[i];
        if (!current || current->delay > 0) continue;
        applied = true;
        // The lowest track has nothing beneath it, so properties before their first frame go back
        // toward setup; higher tracks use their own blend.
        int blend = i == 0 ? SP_MIX_BLEND_FIRST : current->mixBlend;
        float mix = current->alpha;
        if (current->mixingFrom) mix *= ApplyMixingFrom(self, current, skeleton, blend);
        else if (current->trackTime >= current->trackEnd && !current->next) mix = 0;

        float animationLast = current->animationLast, animationTime = spTrackEntry_getAnimationTime(current);
        float applyTime = animationTime;
        ReserveEvents(self, current->animation);
        spEvent** events = self->events;
        if (current->reverse) {
            applyTime = current->animation->duration - applyTime;
            events = nullptr;
        }
        const spTimelineArray* timelines = current->animation->timelines;
        int timelineCount = timelines->size;
        // Full weight on track 0 or additive blending needs neither modes nor rotation memory.
        if ((i == 0 && mix == 1) || blend == SP_MIX_BLEND_ADD) {
            for (int j = 0; j < timelineCount; ++j) {
                spTimeline* timeline = timelines->items[j];
                if (PropertyOf(timeline) == SP_PROPERTY_ATTACHMENT)
                    ApplyAttachmentTimeline(self, timeline, skeleton, applyTime, blend, 1);
                else
                    spTimeline_apply(timeline, skeleton, animationLast, applyTime, events, &self->eventsCount, mix,
                                     blend, SP_MIX_DIRECTION_IN);
            }
        } else {
            int firstFrame = current->timelinesRotationCount != timelineCount * 2;
            if (firstFrame) ResetRotationMemory(current, timelineCount);
            for (int j = 0; j < timelineCount; ++j) {
                spTimeline* timeline = timelines->items[j];
                // The first to key a property mixes from setup, a later one from what lies
                // beneath; otherwise the last frame's pose would leak into the mix.
                int timelineBlend = ModeOf(current, j) == SUBSEQUENT ? blend : SP_MIX_BLEND_SETUP;
                uint64_t property = PropertyOf(timeline);
                if (property == SP_PROPERTY_ROTATE)
                    ApplyRotateTimeline(timeline, skeleton, applyTime, mix, timelineBlend, current->timelinesRotation,
                                        j << 1, firstFrame);
                else if (property == SP_PROPERTY_ATTACHMENT)
                    ApplyAttachmentTimeline(self, timeline, skeleton, applyTime, timelineBlend, 1);
                else
                    spTimeline_apply(timeline, skeleton, animationLast, applyTime, events, &self->eventsCount, mix,
                                     timelineBlend, SP_MIX_DIRECTION_IN);
            }
        }
        QueueEvents(self, current, animationTime);
        self->eventsCount = 0;
        current->nextAnimationLast = animationTime;
        current->nextTrackLast = current->trackTime;
    }

    // Slots an attachment timeline keyed this apply without setting anything show their setup attachment.
    int setupState = self->unkeyedState + SETUP;
    for (int i = 0; i < skeleton->slotsCount; ++i) {
        spSlot* slot = skeleton->slots[i];
        if (slot->attachmentState != setupState) continue;
        const char* name = slot->data->attachmentName;
        spSlot_setAttachment(slot, name ? spSkeleton_getAttachmentForSlotIndex(skeleton, slot->data->index, name)
                                        : nullptr);
    }
    self->unkeyedState += 2;
    spEventQueue_drain(self->queue);
    return applied ? -1 : 0;
}

void spAnimationState_clearTracks(spAnimationState* self)
{
    int oldDrainDisabled = self->queue->drainDisabled;
    // Holds the queue back until the tracks are gone, so listeners are called at the end;
    // restoring the old flag keeps an outer hold in force.
    self->queue->drainDisabled = 1;
    for (int i = 0; i < self->tracksCount; ++i) spAnimationState_clearTrack(self, i);
    self->tracksCount = 0;
    self->queue->drainDisabled = oldDrainDisabled;
    spEventQueue_drain(self->queue);
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= self->tracksCount) return;
    spTrackEntry* current = self->tracks[trackIndex];
    if (!current) return;
    spEventQueue_end(self->queue, current);
    ClearNext(self, current);
    spTrackEntry* entry = current;
    while (spTrackEntry* from = entry->mixingFrom) {
        spEventQueue_end(self->queue, from);
        entry->mixingFrom = nullptr;
        entry->mixingTo = nullptr;
        entry = from;
    }
    // Emptied before the drain, so a listener that asks for the track finds nothing there.
    self->tracks[current->trackIndex] = nullptr;
    spEventQueue_drain(self->queue);
}

spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop)
{
    if (!animation || trackIndex < 0) return nullptr;
    int interrupt = 1;
    spTrackEntry* current = ExpandToIndex(self, trackIndex);
    if (current) {
        if (current->nextTrackLast == -1) {
            // Replaced before it was ever applied: drop it without a mix.
            self->tracks[trackIndex] = current->mixingFrom;
            spEventQueue_interrupt(self->queue, current);
            spEventQueue_end(self->queue, current);
            ClearNext(self, current);
            // The new entry mixes from whatever the dropped one was mixing from. That entry was
            // interrupted earlier, so it is not interrupted twice.
            current = current->mixingFrom;
            interrupt = 0;
        } else {
            ClearNext(self, current);
        }
    }
    spTrackEntry* entry = NewTrackEntry(self, trackIndex, animation, loop, current);
    SetCurrent(self, trackIndex, entry, interrupt);
    spEventQueue_drain(self->queue);
    return entry;
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName,
                                                  int loop)
{
    spAnimation* animation = spSkeletonData_findAnimation(self->data->skeletonData, animationName);
    return spAnimationState_setAnimation(self, trackIndex, animation, loop);
}

spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop,
                                            float delay)
{
    if (!animation || trackIndex < 0) return nullptr;
    spTrackEntry* last = ExpandToIndex(self, trackIndex);
    if (last)
        while (last->next) last = last->next;
    spTrackEntry* entry = NewTrackEntry(self, trackIndex, animation, loop, last);
    if (!last) {
        SetCurrent(self, trackIndex, entry, 1);
        spEventQueue_drain(self->queue);
    } else {
        last->next = entry;
        entry->previous = last;
        // A delay of 0 or less counts back from the end of the last entry's pass, with room for
        // the mix: completion at 2 and a mix of 0.25 give 1.75 for delay 0.
        if (delay <= 0) delay += spTrackEntry_getTrackComplete(last) - entry->mixDuration;
    }
    entry->delay = delay;
    return entry;
}

spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* self, int trackIndex, const char* animationName,
                                                  int loop, float delay)
{
    spAnimation* animation = spSkeletonData_findAnimation(self->data->skeletonData, animationName);
    return spAnimationState_addAnimation(self, trackIndex, animation, loop, delay);
}

spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration)
{
    spTrackEntry* entry = spAnimationState_setAnimation(self, trackIndex, spAnimationState_getEmptyAnimation(), 0);
    if (!entry) return nullptr;
    entry->mixDuration = mixDuration;
    // Ends the track with the fade, since update clears it once trackEnd has been applied and
    // neither a mix nor a queued entry is left.
    entry->trackEnd = mixDuration;
    return entry;
}

spTrackEntry* spAnimationState_addEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration,
                                                 float delay)
{
    spTrackEntry* entry =
        spAnimationState_addAnimation(self, trackIndex, spAnimationState_getEmptyAnimation(), 0, delay);
    if (!entry) return nullptr;
    // Swaps the looked-up mix duration in the delay for the given one: 1.75 reached with a mix of
    // 0.25 becomes 1.5 for a mix of 0.5.
    if (delay <= 0) entry->delay += entry->mixDuration - mixDuration;
    entry->mixDuration = mixDuration;
    entry->trackEnd = mixDuration;
    return entry;
}

void spAnimationState_setEmptyAnimations(spAnimationState* self, float mixDuration)
{
    int oldDrainDisabled = self->queue->drainDisabled;
    self->queue->drainDisabled = 1;
    for (int i = 0; i < self->tracksCount; ++i)
        if (self->tracks[i]) spAnimationState_setEmptyAnimation(self, i, mixDuration);
    self->queue->drainDisabled = oldDrainDisabled;
    spEventQueue_drain(self->queue);
}

spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= self->tracksCount) return nullptr;
    return self->tracks[trackIndex];
}

void spAnimationState_clearListenerNotifications(spAnimationState* self)
{
    spEventQueue_clear(self->queue);
}

void spAnimationState_disableQueue(spAnimationState* self)
{
    self->queue->drainDisabled = 1;
}

// Does not deliver by itself: what gathered meanwhile waits for the next operation that drains.
void spAnimationState_enableQueue(spAnimationState* self)
{
    self->queue->drainDisabled = 0;
}
