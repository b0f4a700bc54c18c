#include "skeleton/animation.h"

void spTimeline_dispose(spTimeline* self)
{
    if (self->dispose) self->dispose(self);
    spArray_dispose(self->frames);
    SP_FREE(self);
}

spAnimation* spAnimation_create(const char* name, spTimelineArray* timelines, float duration)
{
    spAnimation* self = SP_NEW(spAnimation);
    self->name = spStrdup(name);
    self->timelines = timelines ? timelines : spArray_create<spTimeline*>(1);
    self->timelineIds = spArray_create<spPropertyId>(16);
    for (int i = 0; i < self->timelines->size; ++i) {
        const spTimeline* timeline = self->timelines->items[i];
        spArray_addAllValues(self->timelineIds, timeline->propertyIds, 0, timeline->propertyIdsCount);
    }
    self->duration = duration;
    return self;
}

void spAnimation_dispose(spAnimation* self)
{
    for (int i = 0; i < self->timelines->size; ++i) spTimeline_dispose(self->timelines->items[i]);
    spArray_dispose(self->timelines);
    spArray_dispose(self->timelineIds);
    SP_FREE(self->name);
    SP_FREE(self);
}
