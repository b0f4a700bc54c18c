/*
 * Stores keyframes as flat float arrays and evaluates them at a time. The frames array holds a
 * time followed by its values per frame; curve timelines add an array with one curve code per
 * frame, followed by 18 floats for each Bezier. Evaluation finds the frame at or before the time,
 * then uses its code to interpolate linearly, hold the value or walk the Bezier samples. An
 * animation owns its timelines and applies them in list order to a skeleton.
 */
#include "skeleton/animation.h"

#include <cmath>

void spTimeline_init(spTimeline* self, int frameCount, int frameEntries, const spPropertyId* propertyIds,
                     int propertyIdsCount, int type, spTimelineDisposeFn dispose, spTimelineApplyFn apply,
                     spTimelineSetBezierFn setBezier)
{
    self->apply = apply;
    self->dispose = dispose;
    self->setBezier = setBezier;
    self->propertyIdsCount = propertyIdsCount;
    // The id array has room for three, so propertyIdsCount must not exceed 3.
    for (int i = 0; i < propertyIdsCount; ++i) self->propertyIds[i] = propertyIds[i];
    self->frameCount = frameCount;
    self->frameEntries = frameEntries;
    self->frames = spArray_create<float>(frameCount * frameEntries);
    self->frames->size = frameCount * frameEntries;
    self->type = type;
}

void spTimeline_apply(spTimeline* self, spSkeleton* skeleton, float lastTime, float time, spEvent** events,
                      int* eventsCount, float alpha, int blend, int direction)
{
    // Apply callbacks reached from here may thus rely on at least one frame.
    if (self->frameCount <= 0) return;
    self->apply(self, skeleton, lastTime, time, events, eventsCount, alpha, blend, direction);
}

void spTimeline_setBezier(spTimeline* self, int bezier, int frame, float value, float time1, float value1,
                          float cx1, float cy1, float cx2, float cy2, float time2, float value2)
{
    if (self->setBezier) self->setBezier(self, bezier, frame, value, time1, value1, cx1, cy1, cx2, cy2, time2, value2);
}

// Returns the last frame's time: three frames of two entries make size 6, and the time is at index
// 4. Without a full frame the duration is 0.
float spTimeline_getDuration(const spTimeline* self)
{
    if (self->frames->size < self->frameEntries || self->frameEntries <= 0) return 0;
    return self->frames->items[self->frames->size - self->frameEntries];
}

void spTimeline_dispose(spTimeline* self)
{
    // The type's own disposer runs first, while the struct is intact; it must leave frames and
    // self to the lines below.
    if (self->dispose) self->dispose(self);
    spArray_dispose(self->frames);
    SP_FREE(self);
}

// Gives the index of the last time not after `time`, or 0 when `time` lies before the first: for
// 0, 1, 2 the time 1 gives 1. Times must ascend; an empty array gives -1.
int spTimeline_search(const spFloatArray* frames, float time)
{
    int n = frames->size;
    for (int i = 1; i < n; ++i)
        if (time < frames->items[i]) return i - 1;
    return n - 1;
}

// Works like spTimeline_search, but the result is an array index rather than a frame number: with
// 3 entries and times 0, 1, 2, time 1.5 gives 3.
int spTimeline_searchEntries(const spFloatArray* frames, float time, int entries)
{
    int n = frames->size;
    for (int i = entries; i < n; i += entries)
        if (time < frames->items[i]) return i - entries;
    return n - entries;
}

void spCurveTimeline_init(spCurveTimeline* self, int frameCount, int frameEntries, int bezierCount,
                          const spPropertyId* propertyIds, int propertyIdsCount, int type,
                          spTimelineDisposeFn dispose, spTimelineApplyFn apply, spTimelineSetBezierFn setBezier)
{
    spTimeline_init(&self->super, frameCount, frameEntries, propertyIds, propertyIdsCount, type, dispose, apply,
                    setBezier);
    // Four frames and two Beziers take 4 + 36 floats, the second Bezier starting at 22.
    int length = frameCount + bezierCount * 18;
    self->curves = spArray_create<float>(length);
    self->curves->size = length;
    // The last frame is stepped because interpolation would read a frame after it.
    if (frameCount > 0) self->curves->items[frameCount - 1] = 1;
}

void spCurveTimeline_dispose(spTimeline* self)
{
    spArray_dispose(reinterpret_cast<spCurveTimeline*>(self)->curves);
}

void spCurveTimeline_setLinear(spCurveTimeline* self, int frame)
{
    self->curves->items[frame] = 0;
}

void spCurveTimeline_setStepped(spCurveTimeline* self, int frame)
{
    self->curves->items[frame] = 1;
}

void spCurveTimeline_setBezier(spTimeline* timeline, int bezier, int frame, float value, float time1, float value1,
                               float cx1, float cy1, float cx2, float cy2, float time2, float value2)
{
    // Prepares forward differences for a curve parameter step of 0.1, so the cubic's samples at
    // 0.1 to 0.9 need additions alone; both end points are the frames themselves. Times 0 and 1
    // with control times 1/3 and 2/3 give dx 0.1 and higher differences of about 0.
    float tmpx = (time1 - cx1 * 2 + cx2) * 0.03f, tmpy = (value1 - cy1 * 2 + cy2) * 0.03f;
    float dddx = ((cx1 - cx2) * 3 - time1 + time2) * 0.006f, dddy = ((cy1 - cy2) * 3 - value1 + value2) * 0.006f;
    float ddx = tmpx * 2 + dddx, ddy = tmpy * 2 + dddy;
    float dx = (cx1 - time1) * 0.3f + tmpx + dddx * 0.16666667f, dy = (cy1 - value1) * 0.3f + tmpy + dddy * 0.16666667f;
    spCurveTimeline_storeBezier(timeline, bezier, frame, value,
                                {time1 + dx, value1 + dy, dx, dy, ddx, ddy, dddx, dddy});
}

void spCurveTimeline_storeBezier(spTimeline* timeline, int bezier, int frame, float value, spBezierSteps s)
{
    spCurveTimeline* self = reinterpret_cast<spCurveTimeline*>(timeline);
    int i = timeline->frameCount + bezier * 18;
    // A bezier outside the reserved space or for a frame that does not exist is not recorded.
    if (bezier < 0 || i + 18 > self->curves->size || frame < 0 || frame >= timeline->frameCount) return;
    float* curves = self->curves->items;
    // Codes 0 and 1 mean linear and stepped, so a Bezier's array index is stored plus 2. Just the
    // first value sets the code; Beziers of a frame's other values must follow directly, as
    // spCurveTimeline_getValue steps 18 floats per value.
    if (value == 0) curves[frame] = static_cast<float>(2 + i);
    for (int n = i + 18; i < n; i += 2) {
        curves[i] = s.x;
        curves[i + 1] = s.y;
        // The first difference takes the second one before that is itself raised; swapping these
        // lines would bend the curve differently.
        s.dx += s.ddx;
        s.dy += s.ddy;
        s.ddx += s.dddx;
        s.ddy += s.dddy;
        s.x += s.dx;
        s.y += s.dy;
    }
}

float spCurveTimeline_getBezierValue(const spCurveTimeline* self, float time, int frameIndex, int valueOffset, int i)
{
    const float* curves = self->curves->items;
    const float* frames = self->super.frames->items;
    if (i < 0 || i + 18 > self->curves->size) return frames[frameIndex + valueOffset];
    // The stretch before the first sample starts at the frame's own time and value.
    if (curves[i] > time) {
        float x = frames[frameIndex], y = frames[frameIndex + valueOffset];
        return y + (time - x) / (curves[i] - x) * (curves[i + 1] - y);
    }
    int n = i + 18;
    for (i += 2; i < n; i += 2) {
        if (curves[i] >= time) {
            float x = curves[i - 2], y = curves[i - 1];
            return y + (time - x) / (curves[i] - x) * (curves[i + 1] - y);
        }
    }
    // Beyond the ninth sample the line runs to the next frame, or stays at that sample's value if
    // there is none.
    int entries = self->super.frameEntries;
    frameIndex += entries;
    float x = curves[n - 2], y = curves[n - 1];
    if (frameIndex + valueOffset >= self->super.frames->size) return y;
    return y + (time - x) / (frames[frameIndex] - x) * (frames[frameIndex + valueOffset] - y);
}

void spCurveTimeline1_setFrame(spCurveTimeline* self, int frame, float time, float value)
{
    float* frames = self->super.frames->items;
    frames[frame * 2] = time;
    frames[frame * 2 + 1] = value;
}

float spCurveTimeline1_getCurveValue(const spCurveTimeline* self, float time)
{
    const float* frames = self->super.frames->items;
    int n = self->super.frames->size;
    int i = n - 2;
    for (int ii = 2; ii <= n - 2; ii += 2) {
        if (frames[ii] > time) {
            i = ii - 2;
            break;
        }
    }
    // Two floats per frame, so i >> 1 is the frame number.
    int type = static_cast<int>(self->curves->items[i >> 1]);
    switch (type) {
    case 0: {
        float before = frames[i], value = frames[i + 1];
        return value + (time - before) / (frames[i + 2] - before) * (frames[i + 3] - value);
    }
    case 1:
        return frames[i + 1];
    default:
        return spCurveTimeline_getBezierValue(self, time, i, 1, type - 2);
    }
}

void spCurveTimeline2_setFrame(spCurveTimeline* self, int frame, float time, float value1, float value2)
{
    float* frames = self->super.frames->items;
    frames[frame * 3] = time;
    frames[frame * 3 + 1] = value1;
    frames[frame * 3 + 2] = value2;
}

float spCurveTimeline_getValue(const spCurveTimeline* self, float time, int offset)
{
    int entries = self->super.frameEntries;
    const float* frames = self->super.frames->items;
    int i = spTimeline_searchEntries(self->super.frames, time, entries);
    int type = static_cast<int>(self->curves->items[i / entries]);
    switch (type) {
    case 0: {
        float before = frames[i];
        float t = (time - before) / (frames[i + entries] - before);
        float value = frames[i + offset];
        return value + (frames[i + entries + offset] - value) * t;
    }
    case 1:
        return frames[i + offset];
    default:
        return spCurveTimeline_getBezierValue(self, time, i, offset, type - 2 + 18 * (offset - 1));
    }
}

spAnimation* spAnimation_create(const char* name, spTimelineArray* timelines, float duration)
{
    spAnimation* self = SP_NEW(spAnimation);
    self->name = spStrdup(name);
    self->timelines = timelines ? timelines : spArray_create<spTimeline*>(1);
    self->timelineIds = spArray_create<spPropertyId>(16);
    // Gathers the ids of the timelines once, so spAnimation_hasTimeline need not visit them.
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

// One shared id is enough for a match.
int spAnimation_hasTimeline(const spAnimation* self, const spPropertyId* ids, int idsCount)
{
    for (int i = 0; i < idsCount; ++i)
        if (spArray_contains(self->timelineIds, ids[i])) return 1;
    return 0;
}

void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                       spEvent** events, int* eventsCount, float alpha, int blend, int direction)
{
    // Duration 2 turns time 5 into 1 and lastTime 4.5 into 0.5. A zero duration must not reach
    // fmodf, which would give NaN, and a negative lastTime is kept as given.
    if (loop && self->duration != 0) {
        time = fmodf(time, self->duration);
        if (lastTime > 0) lastTime = fmodf(lastTime, self->duration);
    }
    for (int i = 0; i < self->timelines->size; ++i)
        spTimeline_apply(self->timelines->items[i], skeleton, lastTime, time, events, eventsCount, alpha, blend,
                         direction);
}
