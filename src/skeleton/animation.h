// Animations: a named list of timelines with a duration, owned by the
// skeleton data. A timeline keys properties of one target with frames;
// applying it at a time writes the target's properties on a posed skeleton,
// mixed with the current pose by alpha, blend mode and mix direction.
#pragma once

#include <cstdint>

#include "skeleton/array.h"

struct spSkeleton;
struct spEvent;
struct spTimeline;

using spPropertyId = uint64_t;
using spPropertyIdArray = spArray<spPropertyId>;
using spTimelineArray = spArray<spTimeline*>;

enum spMixBlend { SP_MIX_BLEND_SETUP = 0, SP_MIX_BLEND_FIRST = 1, SP_MIX_BLEND_REPLACE = 2, SP_MIX_BLEND_ADD = 3 };
enum spMixDirection { SP_MIX_DIRECTION_IN = 0, SP_MIX_DIRECTION_OUT = 1 };

struct spTimeline {
    void (*apply)(spTimeline* self, spSkeleton* skeleton, float lastTime, float time, spEvent** events,
                  int* eventsCount, float alpha, int blend, int direction);
    void (*dispose)(spTimeline* self);
    void (*setBezier)(spTimeline* self, int bezier, int frame, float value, float time1, float value1, float cx1,
                      float cy1, float cx2, float cy2, float time2, float value2);
    spPropertyId propertyIds[3];
    int propertyIdsCount;
    spFloatArray* frames;
    int frameCount;
    int frameEntries;
    int type;
};

void spTimeline_dispose(spTimeline* self);

struct spAnimation {
    char* name;
    spTimelineArray* timelines;
    spPropertyIdArray* timelineIds;
    float duration;
};

// Takes ownership of the timeline array (null gives an empty one).
spAnimation* spAnimation_create(const char* name, spTimelineArray* timelines, float duration);
void spAnimation_dispose(spAnimation* self);
