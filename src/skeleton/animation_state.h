// The animation state: plays animations of one skeleton data on numbered
// tracks, each with a current entry, a queue of entries to follow and a
// chain of entries it is still mixing out of. update advances time, apply
// poses a skeleton (lower tracks first, each mixing from what it replaced);
// start, interrupt, end, complete, dispose and event notifications are
// queued and delivered to the entry's and the state's listeners when the
// operation that caused them drains the queue. An entry is freed right after
// its dispose notification. The mix table gives how long one animation
// mixes into another.
#pragma once

#include "skeleton/animation.h"

struct spSkeletonData;
struct spSkeleton;
struct spEvent;
struct spAnimationState;
struct spTrackEntry;

enum spEventType {
    SP_ANIMATION_START = 0,
    SP_ANIMATION_INTERRUPT = 1,
    SP_ANIMATION_END = 2,
    SP_ANIMATION_COMPLETE = 3,
    SP_ANIMATION_DISPOSE = 4,
    SP_ANIMATION_EVENT = 5,
};

using spAnimationStateListener = void (*)(spAnimationState* state, int type, spTrackEntry* entry, spEvent* event);
using spTrackEntryArray = spArray<spTrackEntry*>;

// The mix table: from-entries, each with its to-entries, newest first.
struct spAnimationStateMixTo {
    spAnimation* animation;
    float duration;
    spAnimationStateMixTo* next;
};

struct spAnimationStateMixFrom {
    spAnimation* animation;
    spAnimationStateMixTo* toEntries;
    spAnimationStateMixFrom* next;
};


struct spAnimationStateData {
    spSkeletonData* skeletonData;
    float defaultMix;
    spAnimationStateMixFrom* entries;
};

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData);
void spAnimationStateData_dispose(spAnimationStateData* self);
void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration);
void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName,
                                       float duration);
float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to);

struct spTrackEntry {
    spAnimation* animation;
    spTrackEntry* previous;
    spTrackEntry* next;
    spTrackEntry* mixingFrom;
    spTrackEntry* mixingTo;
    spAnimationStateListener listener;
    int trackIndex;
    int loop;
    int holdPrevious;
    int reverse;
    float eventThreshold, attachmentThreshold, drawOrderThreshold;
    float animationStart, animationEnd, animationLast, nextAnimationLast;
    float delay, trackTime, trackLast, nextTrackLast, trackEnd, timeScale;
    float alpha, mixTime, mixDuration, interruptAlpha, totalAlpha;
    int mixBlend;
    spIntArray* timelineMode;
    spTrackEntryArray* timelineHoldMix;
    float* timelinesRotation;
    int timelinesRotationCount;
};

float spTrackEntry_getAnimationTime(const spTrackEntry* entry);
// Frees the entry's work arrays and the entry (the queue does it after dispose).
void spTrackEntry_dispose(spTrackEntry* entry);
float spTrackEntry_getTrackComplete(const spTrackEntry* entry);

struct spEventQueueItem {
    int type;
    spTrackEntry* entry;
    spEvent* event;
};

struct spEventQueue {
    spAnimationState* state;
    spEventQueueItem* objects;
    int objectsCount;
    int objectsCapacity;
    int drainDisabled;
};

spEventQueue* spEventQueue_create(spAnimationState* state);
void spEventQueue_free(spEventQueue* self);
void spEventQueue_start(spEventQueue* self, spTrackEntry* entry);
void spEventQueue_interrupt(spEventQueue* self, spTrackEntry* entry);
void spEventQueue_end(spEventQueue* self, spTrackEntry* entry);
void spEventQueue_dispose(spEventQueue* self, spTrackEntry* entry);
void spEventQueue_complete(spEventQueue* self, spTrackEntry* entry);
void spEventQueue_event(spEventQueue* self, spTrackEntry* entry, spEvent* event);
void spEventQueue_clear(spEventQueue* self);
void spEventQueue_drain(spEventQueue* self);

struct spAnimationState {
    spAnimationStateData* data;
    int tracksCount;
    spTrackEntry** tracks;
    spAnimationStateListener listener;
    float timeScale;
    void* rendererObject;
    int unkeyedState;
    // The events one entry's apply fires; grown to hold every event frame
    // of the animation being applied.
    int eventsCount;
    int eventsCapacity;
    spEvent** events;
    spEventQueue* queue;
    spPropertyId* propertyIds;
    int propertyIdsCount;
    int propertyIdsCapacity;
    int animationsChanged;
};

spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* self);
// Frees the shared empty animation; call after every state is disposed.
void spAnimationState_disposeStatics();
spAnimation* spAnimationState_getEmptyAnimation();
void spAnimationState_update(spAnimationState* self, float delta);
// -1 when at least one track entry was applied, else 0.
int spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* self);
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
// Null (and nothing changes) for a null animation or a negative track.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName,
                                                  int loop);
spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop,
                                            float delay);
spTrackEntry* spAnimationState_addAnimationByName(spAnimationState* self, int trackIndex, const char* animationName,
                                                  int loop, float delay);
spTrackEntry* spAnimationState_setEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration);
spTrackEntry* spAnimationState_addEmptyAnimation(spAnimationState* self, int trackIndex, float mixDuration,
                                                 float delay);
void spAnimationState_setEmptyAnimations(spAnimationState* self, float mixDuration);
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex);
void spAnimationState_clearListenerNotifications(spAnimationState* self);
void spAnimationState_disableQueue(spAnimationState* self);
void spAnimationState_enableQueue(spAnimationState* self);
