/*
 * Keeps mix durations for pairs of animations in a two-level linked list: one from entry per
 * source animation, holding a list of to entries with their durations. setMix keeps both levels
 * free of duplicates, and getMix walks the same lists and falls back to defaultMix. The entries
 * belong to the data object, while the animations and skeleton data are borrowed.
 */
#include "skeleton/animation_state.h"
#include "skeleton/skeleton_data.h"

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData)
{
    // Relies on SP_NEW handing back zeroed memory: entries must start null for the list walks.
    spAnimationStateData* self = SP_NEW(spAnimationStateData);
    self->skeletonData = skeletonData;
    return self;
}

void spAnimationStateData_dispose(spAnimationStateData* self)
{
    spAnimationStateMixFrom* from = self->entries;
    while (from) {
        spAnimationStateMixTo* to = from->toEntries;
        while (to) {
            // Read before the free, because the link lives in the block being released.
            spAnimationStateMixTo* nextTo = to->next;
            SP_FREE(to);
            to = nextTo;
        }
        spAnimationStateMixFrom* nextFrom = from->next;
        SP_FREE(from);
        from = nextFrom;
    }
    SP_FREE(self);
}

// Direction counts: a mix from A to B says nothing about B to A. Setting A to B at 0.2 and again
// at 0.4 leaves one entry of 0.4.
void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration)
{
    spAnimationStateMixFrom* fromEntry = self->entries;
    while (fromEntry && fromEntry->animation != from) fromEntry = fromEntry->next;
    if (fromEntry) {
        for (spAnimationStateMixTo* toEntry = fromEntry->toEntries; toEntry; toEntry = toEntry->next) {
            if (toEntry->animation == to) {
                toEntry->duration = duration;
                return;
            }
        }
    } else {
        fromEntry = SP_NEW(spAnimationStateMixFrom);
        fromEntry->animation = from;
        fromEntry->next = self->entries;
        self->entries = fromEntry;
    }
    spAnimationStateMixTo* toEntry = SP_NEW(spAnimationStateMixTo);
    toEntry->animation = to;
    toEntry->duration = duration;
    toEntry->next = fromEntry->toEntries;
    fromEntry->toEntries = toEntry;
}

void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName,
                                       float duration)
{
    spAnimation* from = spSkeletonData_findAnimation(self->skeletonData, fromName);
    spAnimation* to = spSkeletonData_findAnimation(self->skeletonData, toName);
    // An unknown name on either side drops the request silently; otherwise null would become a key
    // in the lists.
    if (!from || !to) return;
    spAnimationStateData_setMix(self, from, to, duration);
}

float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to)
{
    for (const spAnimationStateMixFrom* fromEntry = self->entries; fromEntry; fromEntry = fromEntry->next) {
        if (fromEntry->animation != from) continue;
        for (const spAnimationStateMixTo* toEntry = fromEntry->toEntries; toEntry; toEntry = toEntry->next)
            if (toEntry->animation == to) return toEntry->duration;
    }
    return self->defaultMix;
}
